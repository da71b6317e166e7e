/*
 * Builds the editor side of the files pane: a row of tabs, a toolbar with the path, a stack of
 * pages of which one shows, and a status line. The model holds the tabs, the selection and the
 * text; its signals lead to the rebuild and refresh methods, which read that state anew. Typing
 * goes the other way, from the code editor into the model, with m_forwardingEdit set so that the
 * model's answer does not write the text back into the editor. Saving, renaming, trashing and the
 * explorer go through the view. The body is refreshed before the status line, which looks at the
 * page shown.
 */
#include "ui/chat/files/chatfileseditor.h"

#include "chat/files/chatfilesmodel.h"
#include "chat/files/workspaceeditortext.h"
#include "chat/files/workspacefilemenus.h"
#include "chat/files/workspacefilesystem.h"
#include "support/futurehandoff.h"
#include "ui/chat/files/chatfilesview.h"
#include "ui/chat/files/fileglyph.h"
#include "ui/chat/files/filespanestyle.h"
#include "ui/chat/files/workspacecodeeditor.h"
#include "ui/chat/files/workspaceimagepreview.h"
#include "ui/chat/files/workspacemarkdownpreview.h"
#include "ui/components/qvlabels.h"
#include "ui/components/qvmenupopup.h"
#include "ui/components/qvspinner.h"
#include "ui/components/qvsymbolbutton.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {

using FilesPaneStyle::addMenuItems;
using FilesPaneStyle::hairline;
using FilesPaneStyle::monospace;

// A button reads "&" as a mnemonic mark; a file name shows it as typed.
QString plainButtonText(QString text) { return text.replace(u'&', QStringLiteral("&&")); }

// HexArgb keeps the colour's alpha, which a plain name() would drop.
QString colorStyle(const QColor& color) { return QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)); }

// A path bar folder's name before it is shortened to fit.
const char* const fullNameProperty = "vantrelFullName";

// A label that takes its text literally: by default QLabel guesses at markup, and a file name
// holding tags would be drawn as rich text.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setStyleSheet(colorStyle(color));
    return label;
}

// `icon` empty: a progress indicator in its place.
QWidget* emptyState(const QString& icon, const QString& title, QLabel* detail, QWidget* action, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(9);
    layout->addStretch();
    if (icon.isEmpty()) {
        layout->addWidget(new QVSpinner(16, box), 0, Qt::AlignHCenter);
    } else {
        auto* glyph = new QLabel(box);
        glyph->setPixmap(QVIcons::pixmap(icon, 20, QVPalette::tertiary(), box->devicePixelRatioF()));
        glyph->setAlignment(Qt::AlignCenter);
        layout->addWidget(glyph);
    }
    auto* heading
        = plainLabel(title, QVFont::style(QVFont::TextStyle::Caption, QFont::DemiBold), QVPalette::primary(), box);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    // The caller may make the label without a parent; from here on the box owns it.
    detail->setParent(box);
    detail->setTextFormat(Qt::PlainText);
    detail->setFont(QVFont::style(QVFont::TextStyle::Caption2));
    detail->setStyleSheet(colorStyle(QVPalette::tertiary()));
    QVLabels::addCentredWrapped(layout, detail, 230);
    // Adding the action to the layout makes it a child of the box as well, whatever parent it had.
    if (action)
        layout->addWidget(action, 0, Qt::AlignHCenter);
    layout->addStretch();
    return box;
}

// One editor tab: glyph and title, and a close control that shows an orange
// dot for unsaved edits, or a dashed ring while its text is being saved,
// until the pointer is over the tab.
class EditorTab final : public QWidget {
public:
    // Copies what it shows from `tab` and does not follow later changes; rebuildTabs() makes new
    // tabs instead. The editor and the model are kept by reference in the handlers, so both must
    // outlive the tab.
    EditorTab(
        ChatFilesEditor& editor, ChatFilesModel& model, const WorkspaceEditorTab& tab, bool selected, QWidget* parent)
        : QWidget(parent)
        , m_url(tab.url)
        , m_dirty(tab.isDirty)
        , m_saving(tab.isSaving)
        , m_selected(selected)
    {
        setFixedHeight(33);
        setMinimumWidth(105);
        setMaximumWidth(190);
        setAttribute(Qt::WA_Hover);
        setAccessibleName(WorkspaceFileSystem::displayName(tab.url.fileName()));
        setContextMenuPolicy(Qt::CustomContextMenu);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 0, 5, 0);
        row->setSpacing(5);
        m_title = new QToolButton(this);
        m_title->setAutoRaise(true);
        m_title->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        m_title->setIcon(QIcon(glyphPixmap()));
        m_title->setIconSize(QSize(12, 12));
        m_title->setText(plainButtonText(WorkspaceFileSystem::displayName(tab.url.fileName())));
        m_title->setFont(monospace(10.5));
        m_title->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; %1 }")
                                   .arg(colorStyle(selected ? QVPalette::primary() : QVPalette::secondary())));
        m_title->setAccessibleName(WorkspaceFileSystem::displayName(tab.url.fileName()));
        m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        row->addWidget(m_title, 1, Qt::AlignLeft);
        m_close = new QVSymbolButton(QStringLiteral("xmark"), QVPalette::secondary(), 8.5, QSize(15, 18), this);
        // Saving comes before unsaved here, as in updateClose(), so the words and the symbol agree
        // on a tab that is both.
        const QString state = m_saving ? QStringLiteral(" (saving)")
            : m_dirty                  ? QStringLiteral(" (unsaved changes)")
                                       : QString();
        m_close->setToolTip(QStringLiteral("Close") + state);
        m_close->setAccessibleName(
            QStringLiteral("Close ") + WorkspaceFileSystem::displayName(tab.url.fileName()) + state);
        row->addWidget(m_close);
        updateClose(false);
        // The URL is captured by value, so the handler does not depend on the model's list of
        // tabs, which may change.
        QObject::connect(m_title, &QToolButton::clicked, this, [&model, url = m_url] { model.select(url, true); });
        QObject::connect(m_close, &QAbstractButton::clicked, this, [&editor, url = m_url] { editor.closeTab(url); });
        QObject::connect(this, &QWidget::customContextMenuRequested, this, [this, &editor](const QPoint& at) {
            // The menu is a child of this tab and deletes itself when closed; if the tab is
            // deleted first, the menu goes with it.
            QMenu* menu = editor.tabMenu(m_url, this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(mapToGlobal(at));
        });
        // NoContextMenu passes a right click on the title on to the tab, whose own handler above
        // opens the menu.
        m_title->setContextMenuPolicy(Qt::NoContextMenu);
    }

    QString closeSymbol() const { return m_close->symbol(); }

protected:
    // Moving onto the title or the close button sends the tab no leave event, so the cross stays
    // while the pointer is over either of them.
    void enterEvent(QEnterEvent*) override { updateClose(true); }
    void leaveEvent(QEvent*) override { updateClose(false); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (m_selected) {
            painter.fillRect(rect(), QVPalette::white(0.055));
            painter.fillRect(QRectF(0, 0, width(), 1.5), QVTheme::accent());
        }
        painter.fillRect(QRectF(width() - 0.75, 0, 0.75, height()), QVCanvas::hairline());
    }

private:
    QPixmap glyphPixmap() const
    {
        const qreal dpr = devicePixelRatioF();
        // Made in device pixels, then given the ratio, so that painting still uses 12 by 12 units:
        // at a ratio of 2 the pixmap holds 24 by 24 pixels and the glyph stays sharp.
        QPixmap pixmap(QSize(12, 12) * dpr);
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        FileGlyph::paint(painter, QRectF(0, 0, 12, 12), m_url, false, false, true);
        return pixmap;
    }
    // Sets symbol and colour together for all three states. Under the pointer the cross wins over
    // both marks, so the control shows what a click does.
    void updateClose(bool hovered)
    {
        if (m_saving && !hovered) {
            m_close->setSymbol(QStringLiteral("circle.dashed"));
            m_close->setColor(QVPalette::secondary());
        } else if (m_dirty && !hovered) {
            m_close->setSymbol(QStringLiteral("circle.fill"));
            m_close->setColor(QVPalette::orange());
        } else {
            m_close->setSymbol(QStringLiteral("xmark"));
            m_close->setColor(QVPalette::secondary());
        }
    }

    QUrl m_url;
    bool m_dirty;
    bool m_saving;
    bool m_selected;
    QToolButton* m_title;
    QVSymbolButton* m_close;
};

} // namespace

ChatFilesEditor::ChatFilesEditor(ChatFilesView& view, QWidget* parent)
    : QWidget(parent)
    , m_view(view)
    , m_model(view.model())
    , m_tabsScroll(new QScrollArea(this))
    , m_tabsRow(new QWidget)
    , m_tabsLayout(new QHBoxLayout(m_tabsRow))
    , m_body(new QStackedWidget(this))
    , m_code(new WorkspaceCodeEditor(this))
    , m_markdown(new WorkspaceMarkdownPreview(this))
    , m_image(new WorkspaceImagePreview(this))
    , m_unavailableDetail(new QLabel(this))
    , m_blank(new QWidget(this))
    , m_statusLeft(new QLabel(this))
    , m_statusRight(new QLabel(this))
    , m_statusIcon(new QLabel(this))
{
    setAccessibleName(QStringLiteral("Editor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_tabsScroll->setFixedHeight(33);
    m_tabsScroll->setFrameShape(QFrame::NoFrame);
    m_tabsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tabsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the row grow to the viewport's width, so that the stretch at its end can keep the tabs
    // to the left.
    m_tabsScroll->setWidgetResizable(true);
    m_tabsScroll->setStyleSheet(QStringLiteral("QScrollArea { background: rgba(0,0,0,26); }"));
    m_tabsScroll->viewport()->setAutoFillBackground(false);
    m_tabsRow->setAutoFillBackground(false);
    m_tabsLayout->setContentsMargins(0, 0, 0, 0);
    m_tabsLayout->setSpacing(0);
    // The row was made without a parent; the scroll area owns it from here on.
    m_tabsScroll->setWidget(m_tabsRow);
    m_tabsScroll->setAccessibleName(QStringLiteral("Open files"));
    // Only a frame: Tab goes to the tabs in it.
    m_tabsScroll->setFocusPolicy(Qt::NoFocus);
    column->addWidget(m_tabsScroll);
    column->addWidget(hairline(this));
    column->addWidget(buildToolbar());
    column->addWidget(hairline(this));

    // Body.
    m_emptyState = emptyState(QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("Open a file"),
        new QLabel(QStringLiteral("Browse the project tree or press Ctrl+P to search every project file.")), nullptr,
        m_body);
    m_body->addWidget(m_emptyState);
    m_body->addWidget(m_code);
    m_markdown->setAccessibleName(QStringLiteral("Markdown preview"));
    m_body->addWidget(m_markdown);
    m_body->addWidget(m_image);
    auto* open = new QPushButton(QVIcons::icon(QStringLiteral("arrow.up.forward.app"), QVPalette::primary()),
        QStringLiteral("Open in Default App"));
    open->setFont(QVFont::style(QVFont::TextStyle::Caption2, QFont::Medium));
    open->setFixedHeight(27);
    // The page is made once and serves every file without a preview, so the URL is asked for at
    // the click and not stored now.
    connect(open, &QPushButton::clicked, this, [this] { m_view.openInDefaultApp(m_model.actionURL()); });
    m_unavailable = emptyState(
        QStringLiteral("doc.badge.ellipsis"), QStringLiteral("No editor preview"), m_unavailableDetail, open, m_body);
    // A file opened in its place hands the keys to its action, which tells what the notice says.
    m_unavailableAction = open;
    m_unavailable->setFocusPolicy(Qt::StrongFocus);
    m_unavailable->setFocusProxy(open);
    m_body->addWidget(m_unavailable);
    m_loading = emptyState(QString(), QStringLiteral("Loading file"),
        new QLabel(QStringLiteral("Reading the selected file\u2026")), nullptr, m_body);
    m_loading->setAccessibleName(QStringLiteral("Loading file"));
    // A file opened with the keyboard keeps the keys here until its text shows.
    m_loading->setFocusPolicy(Qt::StrongFocus);
    m_body->addWidget(m_loading);
    // Shown for an image file whose picture is null, see refreshBody().
    m_body->addWidget(m_blank);
    column->addWidget(m_body, 1);

    // Status line.
    m_statusRule = hairline(this);
    column->addWidget(m_statusRule);
    m_status = new QWidget(this);
    m_status->setFixedHeight(23);
    auto* statusRow = new QHBoxLayout(m_status);
    statusRow->setContentsMargins(8, 0, 8, 0);
    statusRow->setSpacing(8);
    for (QLabel* label : { m_statusLeft, m_statusRight }) {
        label->setTextFormat(Qt::PlainText);
        label->setFont(monospace(9.5));
        label->setStyleSheet(colorStyle(QVPalette::tertiary()));
    }
    statusRow->addWidget(m_statusLeft);
    statusRow->addStretch();
    // The unsaved mark's dot sits closer to its word than the row's items do to each other.
    auto* right = new QHBoxLayout;
    right->setSpacing(3);
    right->addWidget(m_statusIcon);
    right->addWidget(m_statusRight);
    m_statusIcon->hide();
    statusRow->addLayout(right);
    column->addWidget(m_status);

    // The code editor edits the model's buffer.
    connect(m_code, &WorkspaceCodeEditor::textSpliced, this,
        [this](qsizetype at, qsizetype removedLength, const QString& inserted) {
            // While this is true, the previewTextChanged handler below leaves the body alone, or
            // each keystroke would set the whole text again. The former value is put back at the
            // end rather than false, so an edit nested in another does not lift the outer one's
            // guard.
            const bool editing = std::exchange(m_forwardingEdit, true);
            m_model.editPreviewText(at, removedLength, inserted);
            // A length that differs after the splice means the model's text was not the one the
            // editor changed; the whole text is then handed over.
            if (m_model.previewText().size() != m_code->text().size())
                m_model.setPreviewText(m_code->text());
            m_forwardingEdit = editing;
        });
    connect(m_code, &WorkspaceCodeEditor::positionChanged, this, [this](const WorkspaceEditorPosition& position) {
        // Stored first, because refreshStatus() reads the position back from the view.
        m_view.setEditorPosition(position);
        refreshStatus();
    });
    connect(m_code, &WorkspaceCodeEditor::characterCountChanged, this, &ChatFilesEditor::refreshStatus);

    // Owned by the view and not by this widget, so the keys also work while the focus is elsewhere
    // in the files pane, such as in the explorer.
    m_saveShortcut = new QShortcut(QKeySequence::Save, &m_view, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(m_saveShortcut, &QShortcut::activated, this, [this] {
        if (m_model.isDirty())
            m_view.saveSelected();
    });
    m_searchShortcut
        = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), &m_view, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(m_searchShortcut, &QShortcut::activated, &m_view, &ChatFilesView::focusFileSearch);
    // The usual tab keys: close the tab (see eventFilter), the next and the previous one.
    m_view.installEventFilter(this);
    const auto stepTabs = [this](int step) {
        const QList<QUrl>& tabs = m_model.openTabURLs();
        const qsizetype at = tabs.indexOf(m_model.selectedURL());
        // Nothing to step to with a single tab, and no place to step from when the selection is
        // not among the tabs.
        if (tabs.size() < 2 || at < 0)
            return;
        // Adding the size keeps the sum from going negative, as % would keep the sign: with three
        // tabs, one step back from the first gives (0 - 1 + 3) % 3 = 2, the last.
        m_model.select(tabs.at((at + step + tabs.size()) % tabs.size()), true);
    };
    for (const auto& [keys, step] : { std::pair { QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1 },
             std::pair { QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1 } }) {
        auto* shortcut = new QShortcut(keys, &m_view, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [stepTabs, step = step] { stepTabs(step); });
    }

    // The whole pane, for changes that touch each part of it. refreshStatus() must come after
    // refreshBody(): it checks whether the code editor is the page shown before it uses that
    // editor's character count.
    auto everything = [this] {
        rebuildTabs();
        rebuildPathBar();
        refreshToolbar();
        refreshBody();
        refreshStatus();
    };
    // The editor's histories are kept by file URL; this hands it the mapping from old URL to new
    // one, so that they follow a file that moved.
    connect(&m_model, &ChatFilesModel::itemMoved, this, [this](const QUrl& from, const QUrl& to) {
        m_code->moveHistories([&](const QUrl& url) { return ChatFilesModel::movedURL(url, from, to); });
    });
    connect(&m_model, &ChatFilesModel::tabsChanged, this, [this] {
        // Histories of files without a tab need not be kept, so the editor is told which ones are
        // still open.
        m_code->keepHistoriesOf(m_model.openTabURLs());
        rebuildTabs();
    });
    connect(&m_model, &ChatFilesModel::selectedURLChanged, this, everything);
    connect(&m_model, &ChatFilesModel::previewChanged, this, everything);
    connect(&m_model, &ChatFilesModel::editorModeChanged, this, everything);
    connect(&m_model, &ChatFilesModel::previewTextChanged, this, [this] {
        // The editor's own edit: it holds the text already.
        if (!m_forwardingEdit)
            refreshBody();
        refreshStatus();
    });
    connect(&m_model, &ChatFilesModel::isDirtyChanged, this, [this] {
        refreshToolbar();
        refreshStatus();
    });
    connect(&m_model, &ChatFilesModel::historyChanged, this, &ChatFilesEditor::refreshToolbar);
    connect(&m_model, &ChatFilesModel::gitStatusChanged, this, &ChatFilesEditor::refreshStatus);
    connect(&m_model, &ChatFilesModel::currentURLChanged, this, &ChatFilesEditor::rebuildPathBar);
    connect(&m_model, &ChatFilesModel::rootURLChanged, this, &ChatFilesEditor::rebuildPathBar);
    connect(&m_view, &ChatFilesView::explorerVisibleChanged, this, &ChatFilesEditor::refreshToolbar);
    // The signals tell only of changes, so the first filling is done by hand. It has to stay at
    // the end: it uses the toolbar, the pages and the save shortcut made above.
    everything();
}

ChatFilesEditor::~ChatFilesEditor() = default;

// Called from eventFilter() for each watched object; what it does not claim goes on to the base
// class.
bool ChatFilesEditor::eventFilterForKeys(QObject* watched, QEvent* event)
{
    // The window closes itself on the same keys; with the keyboard in the
    // pane they close the tab. Claiming them before the shortcuts are looked
    // up keeps the two from cancelling each other out.
    if (watched == &m_view && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto* key = static_cast<QKeyEvent*>(event);
        // With no file selected there is no tab to close, and the keys keep their meaning for the
        // window.
        if (key->matches(QKeySequence::Close) && !m_model.selectedURL().isEmpty()) {
            key->accept();
            // One press arrives here twice, as ShortcutOverride and then as KeyPress. Acting on
            // the second alone keeps one press from closing two tabs.
            if (event->type() == QEvent::KeyPress)
                closeTab(m_model.selectedURL());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Makes the buttons and the empty path row; their enabled, visible and checked states are set
// later by refreshToolbar(), the path by rebuildPathBar(). Both rely on the members filled here,
// so this runs before either.
QWidget* ChatFilesEditor::buildToolbar()
{
    auto* bar = new QWidget(this);
    bar->setFixedHeight(34);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(7, 0, 7, 0);
    row->setSpacing(4);
    m_back = ChatFilesView::compactButton(QStringLiteral("Back"), QStringLiteral("chevron.left"), bar);
    m_forward = ChatFilesView::compactButton(QStringLiteral("Forward"), QStringLiteral("chevron.right"), bar);
    connect(m_back, &QAbstractButton::clicked, &m_model, &ChatFilesModel::goBack);
    connect(m_forward, &QAbstractButton::clicked, &m_model, &ChatFilesModel::goForward);
    row->addWidget(m_back);
    row->addWidget(m_forward);

    m_pathScroll = new QScrollArea(bar);
    m_pathScroll->setFrameShape(QFrame::NoFrame);
    m_pathScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pathScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pathScroll->setWidgetResizable(true);
    m_pathScroll->setFixedHeight(24);
    m_pathScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_pathRow = new QWidget;
    m_pathScroll->viewport()->setAutoFillBackground(false);
    m_pathScroll->setWidget(m_pathRow);
    m_pathScroll->setAccessibleName(QStringLiteral("Path"));
    m_pathScroll->setFocusPolicy(Qt::NoFocus);
    // A change of the viewport's width reaches eventFilter(), which shortens or restores the
    // folder names to suit.
    m_pathScroll->viewport()->installEventFilter(this);
    row->addWidget(m_pathScroll, 1);
    row->addSpacing(3);

    const QString save
        = QStringLiteral("Save (%1)").arg(QKeySequence(QKeySequence::Save).toString(QKeySequence::NativeText));
    m_save = ChatFilesView::compactButton(save, QStringLiteral("square.and.arrow.down"), bar);
    connect(m_save, &QAbstractButton::clicked, &m_view, &ChatFilesView::saveSelected);
    row->addWidget(m_save);

    m_modePicker = new QWidget(bar);
    // The selector by object name keeps this background to the picker; without it the two buttons
    // inside would take it too.
    m_modePicker->setStyleSheet(QStringLiteral("#modes { background: rgba(0,0,0,41); border-radius: 6px; }"));
    m_modePicker->setObjectName(QStringLiteral("modes"));
    m_modePicker->setAttribute(Qt::WA_StyledBackground);
    auto* modes = new QHBoxLayout(m_modePicker);
    modes->setContentsMargins(2, 2, 2, 2);
    modes->setSpacing(1);
    m_sourceMode = new QToolButton(m_modePicker);
    m_previewMode = new QToolButton(m_modePicker);
    for (auto [button, mode] : { std::pair { m_sourceMode, WorkspaceEditorMode::Source },
             std::pair { m_previewMode, WorkspaceEditorMode::Preview } }) {
        // The text is more than a label: refreshToolbar() compares it with the model's mode to
        // find the current button. A different wording here needs a change there.
        button->setText(WorkspaceEditorModes::rawValue(mode));
        button->setAccessibleName(button->text());
        button->setFixedHeight(22);
        button->setCheckable(true);
        connect(button, &QToolButton::clicked, this, [this, mode = mode] { m_model.setEditorMode(mode); });
        modes->addWidget(button);
    }
    row->addWidget(m_modePicker);

    const QString search = QStringLiteral("Search files (%1)")
                               .arg(QKeySequence(Qt::CTRL | Qt::Key_P).toString(QKeySequence::NativeText));
    auto* searchButton = ChatFilesView::compactButton(search, QStringLiteral("magnifyingglass"), bar);
    connect(searchButton, &QAbstractButton::clicked, &m_view, &ChatFilesView::focusFileSearch);
    row->addWidget(searchButton);
    // The tooltip is only a first value; refreshToolbar() sets it by whether the explorer is
    // visible.
    m_explorerToggle
        = ChatFilesView::compactButton(QStringLiteral("Hide file explorer"), QStringLiteral("sidebar.left"), bar);
    connect(m_explorerToggle, &QAbstractButton::clicked, this,
        [this] { m_view.setExplorerVisible(!m_view.explorerVisible()); });
    row->addWidget(m_explorerToggle);
    m_attach = ChatFilesView::compactButton(QStringLiteral("Attach to chat"), QStringLiteral("paperclip"), bar);
    connect(m_attach, &QAbstractButton::clicked, &m_model, &ChatFilesModel::attachSelected);
    row->addWidget(m_attach);

    m_fileActions = new QToolButton(bar);
    m_fileActions->setIcon(QVIcons::icon(QStringLiteral("ellipsis"), QVPalette::secondary()));
    m_fileActions->setToolTip(QStringLiteral("File actions"));
    m_fileActions->setAccessibleName(QStringLiteral("File actions"));
    m_fileActions->setAutoRaise(true);
    m_fileActions->setFixedSize(23, 23);
    auto* menu = new QMenu(m_fileActions);
    // Filled each time it opens, so that its items match the selection and the unsaved edits of
    // that moment.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        // The last filling goes with its items, or each opening would keep one more.
        qDeleteAll(menu->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly));
        // Adding an existing action to a menu does not pass on its ownership, so `built` must live
        // on while its items are shown. It stays a child of `menu` until the next opening deletes
        // it above.
        QMenu* built = fileActionsMenu(menu);
        for (QAction* action : built->actions())
            menu->addAction(action);
    });
    QVMenuPopup::attach(m_fileActions, menu);
    row->addWidget(m_fileActions);
    return bar;
}

// The items depend on three things: whether a file is selected, whether it has unsaved edits, and
// whether some open tab has.
QMenu* ChatFilesEditor::fileActionsMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    bool anyDirty = false;
    for (const WorkspaceEditorTab& tab : m_model.tabs())
        anyDirty = anyDirty || tab.isDirty;
    const QUrl selected = m_model.selectedURL();
    using WorkspaceFileMenus::Action;
    // `selected` is captured by value, so copying a path, renaming and trashing act on the file
    // selected when the menu was built. The two opening actions ask the model for its actionURL()
    // when chosen.
    addMenuItems(*menu, WorkspaceFileMenus::fileActionsItems(!selected.isEmpty(), m_model.isDirty(), anyDirty),
        [this, selected](Action action) {
            switch (action) {
            case Action::SaveAll:
                m_view.saveAllFiles();
                break;
            case Action::RevertUnsaved:
                m_model.revertSelected();
                break;
            case Action::OpenInDefaultApp:
                m_view.openInDefaultApp(m_model.actionURL());
                break;
            case Action::ShowInFileManager:
                m_view.showInFileManager(m_model.actionURL());
                break;
            case Action::CopyRelativePath:
                m_view.copyRelativePath(selected);
                break;
            case Action::CopyFullPath:
                m_view.copyFullPath(selected);
                break;
            case Action::Rename:
                m_view.beginRename(selected);
                break;
            case Action::MoveToTrash:
                m_view.beginTrash(selected);
                break;
            // The actions are shared with tabMenu(); values handled only there, such as Close, end
            // here and do nothing.
            default:
                break;
            }
        });
    return menu;
}

// The menu is for the tab at `url`, which need not be the selected one. If no tab has that URL any
// more, it counts as having no unsaved edits.
QMenu* ChatFilesEditor::tabMenu(const QUrl& url, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    bool dirty = false;
    for (const WorkspaceEditorTab& tab : m_model.tabs())
        if (tab.url == url)
            dirty = tab.isDirty;
    using WorkspaceFileMenus::Action;
    addMenuItems(*menu, WorkspaceFileMenus::tabItems(dirty), [this, url](Action action) {
        switch (action) {
        case Action::Save:
            // saveSelected() takes no URL and works on the selection, so the tab is selected first
            // and stays so afterwards.
            m_model.select(url, true);
            m_view.saveSelected();
            break;
        case Action::Close:
            closeTab(url);
            break;
        case Action::CloseOtherSavedTabs:
            m_model.closeOtherTabs(url);
            break;
        case Action::ShowInFileManager:
            m_view.showInFileManager(url);
            break;
        case Action::CopyRelativePath:
            m_view.copyRelativePath(url);
            break;
        default:
            break;
        }
    });
    return menu;
}

void ChatFilesEditor::closeTab(const QUrl& url)
{
    // The model is tried first; if it answers false, the tab is still open and the view's
    // beginClose() takes over.
    if (!m_model.closeTab(url, false))
        m_view.beginClose(url);
}

// Throws the whole row away and makes it again from the model, so a tab never has to be updated in
// place.
void ChatFilesEditor::rebuildTabs()
{
    while (QLayoutItem* item = m_tabsLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // Deleted later, not now: a click on a tab's own close button can lead here through
            // the model, and that button is then still in its handler. Hiding it at once keeps the
            // old tab from being seen meanwhile.
            w->deleteLater();
        }
        // Deleting a layout item leaves its widget alone, which is why the widget is dealt with
        // separately above.
        delete item;
    }
    const QList<WorkspaceEditorTab> tabs = m_model.tabs();
    if (tabs.isEmpty()) {
        auto* none = plainLabel(QStringLiteral("No open files"), QVFont::style(QVFont::TextStyle::Caption2),
            QVPalette::tertiary(), m_tabsRow);
        none->setContentsMargins(10, 0, 10, 0);
        m_tabsLayout->addWidget(none);
    } else {
        for (const WorkspaceEditorTab& tab : tabs)
            m_tabsLayout->addWidget(new EditorTab(*this, m_model, tab, tab.url == m_model.selectedURL(), m_tabsRow));
        const QString tip = QStringLiteral("Open file (%1)")
                                .arg(QKeySequence(Qt::CTRL | Qt::Key_P).toString(QKeySequence::NativeText));
        // Comes after the last tab, and only when there are tabs; an empty row has the "No open
        // files" label instead.
        auto* plus = new QVSymbolButton(QStringLiteral("plus"), QVPalette::secondary(), 9.5, QSize(30, 32), m_tabsRow);
        plus->setToolTip(tip);
        plus->setAccessibleName(tip);
        connect(plus, &QAbstractButton::clicked, &m_view, &ChatFilesView::focusFileSearch);
        m_tabsLayout->addWidget(plus);
    }
    m_tabsLayout->addStretch();
    // Qt puts new widgets at the end of the window's Tab order, so the order has to be set again
    // after each rebuild.
    m_view.keepTabOrder();
}

// The tabs' titles as text, with the same order of states as the tabs themselves: a file being
// saved reads "a.txt (saving)" even when it has unsaved edits, and otherwise "a.txt *".
QStringList ChatFilesEditor::tabTitles() const
{
    QStringList titles;
    for (const WorkspaceEditorTab& tab : m_model.tabs())
        titles << WorkspaceFileSystem::displayName(tab.url.fileName())
                + (tab.isSaving       ? QStringLiteral(" (saving)")
                        : tab.isDirty ? QStringLiteral(" *")
                                      : QString());
    return titles;
}

// Makes the path again from the model's breadcrumbs: a button for each folder, a bold label for
// the selected file and a chevron between neighbours. fitPathBar() then trims it to the width at
// hand.
void ChatFilesEditor::rebuildPathBar()
{
    // A widget holds one layout, so the old one must go before the new one is made. On the first
    // run there is none, and deleting null does nothing. The widgets outlive their layout and are
    // removed below.
    delete m_pathRow->layout();
    for (QWidget* child : m_pathRow->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        // Later, because a click on one of these folders may be what led here.
        child->deleteLater();
    }
    auto* row = new QHBoxLayout(m_pathRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    // A file hundreds of folders down shows the project and the folders
    // nearest to it: a button for each of them all would take long to make
    // and could not be read in the bar anyway.
    qsizetype leftOut = 0;
    const QList<QUrl> urls = m_model.breadcrumbURLs(pathBarFolders, &leftOut);
    const QFont font = monospace(QVFont::style(QVFont::TextStyle::Caption2).pixelSize());
    QFont bold = font;
    bold.setWeight(QFont::DemiBold);
    for (qsizetype i = 0; i < urls.size(); ++i) {
        const QUrl& url = urls[i];
        // The folders left out lie right after the first entry. This adds a chevron and the
        // ellipsis, and the code below then adds the next chevron, giving "project › … › folder".
        if (i == 1 && leftOut > 0) {
            auto* separator = new QLabel(m_pathRow);
            separator->setPixmap(QVIcons::pixmap(QStringLiteral("chevron.right"), 7,
                QVPalette::withOpacity(QVPalette::primary(), 0.25), devicePixelRatioF()));
            row->addWidget(separator);
            auto* ellipsis = plainLabel(QStringLiteral("\u2026"), font, QVPalette::secondary(), m_pathRow);
            ellipsis->setToolTip(QStringLiteral("%1 more folders").arg(leftOut));
            ellipsis->setAccessibleName(ellipsis->toolTip());
            row->addWidget(ellipsis);
        }
        if (i > 0) {
            auto* separator = new QLabel(m_pathRow);
            separator->setPixmap(QVIcons::pixmap(QStringLiteral("chevron.right"), 7,
                QVPalette::withOpacity(QVPalette::primary(), 0.25), devicePixelRatioF()));
            row->addWidget(separator);
        }
        const QString name = WorkspaceFileSystem::displayName(QFileInfo(url.toLocalFile()).fileName());
        // The selected file's label carries no full name property, so fitPathBar() counts it as
        // fixed and does not shorten it.
        if (url == m_model.selectedURL()) {
            row->addWidget(plainLabel(name, bold, QVPalette::primary(), m_pathRow));
        } else {
            auto* button = new QToolButton(m_pathRow);
            button->setAutoRaise(true);
            button->setText(plainButtonText(name));
            button->setFont(font);
            button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; %1 }")
                                      .arg(colorStyle(QVPalette::secondary())));
            // Marks the button as a folder that may be shortened and keeps the name it is restored
            // from; the button's text may be cut and has its "&" doubled.
            button->setProperty(fullNameProperty, name);
            button->setAccessibleName(name);
            // `url` refers into a list that ends with this method; the capture makes a copy of the
            // URL.
            connect(button, &QToolButton::clicked, this, [this, url] {
                m_model.revealInTree(url);
                m_view.setExplorerVisible(true);
            });
            row->addWidget(button);
        }
    }
    row->addStretch();
    // Needs the finished row, since it walks the layout's items and sums their widths.
    fitPathBar();
    m_view.keepTabOrder();
}

// Puts the full names back, works out how many pixels the row is too wide, then takes that excess
// from one folder after another until none is left.
void ChatFilesEditor::fitPathBar()
{
    // The file's name stays whole; its folders give up their width first,
    // the outermost first, down to an ellipsis each.
    QList<QToolButton*> folders;
    int fixed = 0;
    const auto* row = qobject_cast<QHBoxLayout*>(m_pathRow->layout());
    // The viewport can be resized before the first path is built, when the row has no layout yet.
    if (!row)
        return;
    for (int i = 0; i < row->count(); ++i) {
        QWidget* widget = row->itemAt(i)->widget();
        // The stretch at the end is an item without a widget.
        if (!widget)
            continue;
        auto* button = qobject_cast<QToolButton*>(widget);
        if (button && button->property(fullNameProperty).isValid()) {
            // Starting from the full name each time lets a bar that has grown wider show its
            // folders whole again.
            button->setText(plainButtonText(button->property(fullNameProperty).toString()));
            folders.append(button);
        } else {
            fixed += widget->sizeHint().width();
        }
    }
    // Of the row's items the last is the stretch, and n widgets have n - 1 gaps, hence count - 2:
    // five widgets and the stretch are six items with four gaps, 12 px at a spacing of 3.
    fixed += row->spacing() * std::max(0, row->count() - 2);
    int needed = fixed;
    for (QToolButton* folder : std::as_const(folders))
        needed += folder->sizeHint().width();
    int excess = needed - m_pathScroll->viewport()->width();
    for (QToolButton* folder : std::as_const(folders)) {
        if (excess <= 0)
            break;
        const QString name = folder->property(fullNameProperty).toString();
        const QFontMetrics metrics(folder->font());
        const int full = metrics.horizontalAdvance(name);
        // With an excess of 50, a folder 80 wide is cut to 30 at most and the loop ends. One of 40
        // would need -10, so it goes down to the ellipsis; if that is 8 wide, 32 are gained and
        // the next folder must give 18. A name narrower than the ellipsis fits as it is and gives
        // nothing.
        const QString shortened = metrics.elidedText(
            name, Qt::ElideRight, std::max(metrics.horizontalAdvance(QStringLiteral("…")), full - excess));
        folder->setText(plainButtonText(shortened));
        // Subtracts the width really gained, which may be more than was asked for, since the text
        // is cut at whole characters.
        excess -= full - metrics.horizontalAdvance(shortened);
    }
    // Still too narrow: the start of the path goes out of sight, not the name.
    if (excess > 0)
        QTimer::singleShot(0, m_pathScroll, [scroll = m_pathScroll] {
            // Put off to the next turn of the event loop, because the scroll bar's maximum is out
            // of date until the new texts have been laid out. With the scroll area as context, the
            // call is dropped if that is deleted first.
            scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
        });
}

bool ChatFilesEditor::eventFilter(QObject* watched, QEvent* event)
{
    // The resize is only noted here and still reaches the viewport, as the event goes on below.
    if (watched == m_pathScroll->viewport() && event->type() == QEvent::Resize)
        fitPathBar();
    return eventFilterForKeys(watched, event);
}

// Sets the state of every toolbar button whose look depends on the model or the explorer. It
// changes nothing in the model, so it may be called at any time after the constructor has made the
// shortcuts.
void ChatFilesEditor::refreshToolbar()
{
    const bool hasSelection = !m_model.selectedURL().isEmpty();
    m_back->setEnabled(m_model.canGoBack());
    m_forward->setEnabled(m_model.canGoForward());
    m_save->setVisible(m_model.isDirty());
    // A disabled shortcut does not claim its keys, so with nothing unsaved they are left to
    // others.
    m_saveShortcut->setEnabled(m_model.isDirty());
    // Only Markdown that is shown as text has two modes; while the file is loading, or has no
    // preview, the picker stays hidden.
    const bool markdownText
        = m_model.isMarkdownSelected() && m_model.previewKind().kind == ChatFilesModel::PreviewKind::Kind::Text;
    m_modePicker->setVisible(markdownText);
    for (QToolButton* button : { m_sourceMode, m_previewMode }) {
        // Matches by the text given to the buttons in buildToolbar().
        const bool current = button->text() == WorkspaceEditorModes::rawValue(m_model.editorMode());
        button->setChecked(current);
        QFont font = QVFont::system(9.5, current ? QFont::DemiBold : QFont::Normal);
        button->setFont(font);
        button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 5px; padding: 0 6px; "
                                             "background: %1; %2 }")
                                  .arg(current ? QStringLiteral("rgba(255,255,255,20)") : QStringLiteral("transparent"),
                                      colorStyle(current ? QVPalette::primary() : QVPalette::secondary())));
    }
    const bool visible = m_view.explorerVisible();
    m_explorerToggle->setToolTip(visible ? QStringLiteral("Hide file explorer") : QStringLiteral("Browse files"));
    m_explorerToggle->setAccessibleName(m_explorerToggle->toolTip());
    m_explorerToggle->setColor(visible ? QVPalette::primary() : QVPalette::secondary());
    m_attach->setEnabled(hasSelection);
    m_fileActions->setEnabled(hasSelection);
}

QWidget* ChatFilesEditor::currentBody() const { return m_body->currentWidget(); }

// Brings the page that fits the model's preview kind to the front and fills it. It is called for
// many changes, some of which leave the body as it was, so the Markdown preview is filled only
// when its text or file differs.
void ChatFilesEditor::refreshBody()
{
    using Kind = ChatFilesModel::PreviewKind::Kind;
    const auto& kind = m_model.previewKind();
    // Keys still waiting on the loading place go on into what replaces it;
    // keys the user has taken elsewhere meanwhile stay there.
    const bool keysWaiting = m_loading->hasFocus();
    // Runs on leaving the method, when the switch has chosen the page. The focus is read before
    // that, because hiding the loading page would take the focus from it and the answer would be
    // lost.
    const auto passKeysOn = qScopeGuard([this, keysWaiting] {
        QWidget* shown = m_body->currentWidget();
        if (keysWaiting && shown != m_loading && shown->focusPolicy() != Qt::NoFocus)
            shown->setFocus(Qt::OtherFocusReason);
    });
    switch (kind.kind) {
    case Kind::Empty:
        m_body->setCurrentWidget(m_emptyState);
        break;
    case Kind::Unavailable:
        m_unavailableDetail->setText(kind.message);
        // The focus lands on this button and not on the notice, so a screen reader gets the reason
        // from the button's description.
        m_unavailableAction->setAccessibleDescription(QStringLiteral("No editor preview. ") + kind.message);
        m_body->setCurrentWidget(m_unavailable);
        break;
    case Kind::Loading:
        m_body->setCurrentWidget(m_loading);
        break;
    case Kind::Image: {
        const QImage image = m_model.previewImage().value<QImage>();
        // Also the case when the model's value holds no image at all, as value<QImage>() then
        // gives a null one.
        if (image.isNull()) {
            m_body->setCurrentWidget(m_blank);
        } else {
            m_image->setImage(image);
            m_body->setCurrentWidget(m_image);
        }
        break;
    }
    case Kind::Text:
        if (m_model.isMarkdownSelected() && m_model.editorMode() == WorkspaceEditorMode::Preview) {
            // The URL is compared as well as the text, since two files may hold the same text and
            // the second must not open at the first one's place.
            if (m_markdown->text() != m_model.previewText() || m_previewURL != m_model.selectedURL()) {
                // New text for the same file (a change on disk) keeps the reader's place.
                const bool sameFile = m_previewURL == m_model.selectedURL();
                // Changed after sameFile is worked out; the other way round, every file would pass
                // for the one already shown.
                m_previewURL = m_model.selectedURL();
                // Sized and shown first: a page not shown yet has no width, and
                // the first parts are to be made at the width they are shown at.
                if (!sameFile && m_body->currentWidget() != m_markdown) {
                    m_markdown->setGeometry(m_body->contentsRect());
                    m_body->setCurrentWidget(m_markdown);
                }
                m_markdown->setText(m_model.previewText(), sameFile);
            }
            m_body->setCurrentWidget(m_markdown);
        } else {
            m_code->setFileURL(m_model.selectedURL());
            // Markdown source is prose and wraps; the lines of other files keep their length.
            m_code->setWrapLines(m_model.isMarkdownSelected());
            m_code->setText(m_model.previewText());
            m_code->setReadOnly(m_model.isReadOnly());
            m_body->setCurrentWidget(m_code);
        }
        break;
    }
}

// Rewrites both ends of the status line from the model, the view's stored position and the page
// shown. With no file selected the line and the rule above it are hidden and the texts are left as
// they are.
void ChatFilesEditor::refreshStatus()
{
    m_statusIcon->setVisible(m_model.isDirty());
    const QUrl selected = m_model.selectedURL();
    m_statusRule->setVisible(!selected.isEmpty());
    m_status->setVisible(!selected.isEmpty());
    if (selected.isEmpty())
        return;
    QStringList left;
    if (m_model.previewKind().kind == ChatFilesModel::PreviewKind::Kind::Text) {
        const QString& text = m_model.previewText();
        // The editor keeps its count edit by edit; a recount per keystroke would lag in a large file.
        const bool counted = m_body->currentWidget() == m_code && m_code->text().size() == text.size();
        // The preview has no caret, so the number of lines stands where the source shows the
        // position.
        if (m_model.isMarkdownSelected() && m_model.editorMode() == WorkspaceEditorMode::Preview)
            left << WorkspaceEditorText::lineCountText(WorkspaceEditorText::lineCount(text));
        else
            left << WorkspaceEditorText::positionText(m_view.editorPosition());
        // A large text is counted on another thread; its count follows in a moment.
        const qsizetype characters = counted ? m_code->characterCount() : characterCount(text);
        // -1 means the count is still running. The item is left out until refreshStatus() is
        // called again with the result.
        if (characters >= 0)
            left << QLocale().toString(qlonglong(characters)) + QStringLiteral(" chars");
        left << QStringLiteral("UTF-8");
    } else {
        left << WorkspaceEditorText::fileKindText(selected);
    }
    m_statusLeft->setText(left.join(QStringLiteral("  ")));
    // The first that applies is shown: unsaved edits, then a text that is read-only, then the
    // file's Git state. A changed file with unsaved edits therefore reads "Unsaved" until it is
    // saved.
    if (m_model.isDirty()) {
        m_statusIcon->setPixmap(
            QVIcons::pixmap(QStringLiteral("circle.fill"), 8, QVPalette::orange(), m_statusIcon->devicePixelRatioF()));
        m_statusRight->setText(QStringLiteral("Unsaved"));
        m_statusRight->setStyleSheet(colorStyle(QVPalette::orange()));
    } else if (m_model.previewKind().kind == ChatFilesModel::PreviewKind::Kind::Text && m_model.isReadOnly()) {
        m_statusRight->setText(QStringLiteral("Read-only"));
        m_statusRight->setStyleSheet(colorStyle(QVPalette::secondary()));
    } else if (const auto change = m_model.gitChange(selected)) {
        // Git gives a file two codes, one for the index and one for the working tree. The
        // description is made from both, and the single letter drawn from them picks the colour.
        const auto [index, worktree] = WorkspaceEditorText::gitStatusCodes(*change);
        const QString letter = WorkspaceEditorText::gitStatusLetter(index, worktree);
        m_statusRight->setText(WorkspaceEditorText::gitStatusDescription(index, worktree));
        m_statusRight->setStyleSheet(colorStyle(FileGlyph::gitStatusColor(letter)));
    } else {
        m_statusRight->clear();
    }
}

// The number of characters, or -1 while another thread is still counting. The last large text and
// its count are remembered, so repeated refreshes of the status line do not count it again.
qsizetype ChatFilesEditor::characterCount(const QString& text)
{
    // Texts up to this length are counted on the spot and leave the remembered count untouched.
    if (text.size() <= WorkspaceCodeEditor::immediateLength)
        return WorkspaceEditorText::characterCount(text);
    // Also true while the count runs: it then gives -1 and starts no second count of the same
    // text.
    if (text == m_countedText)
        return m_countedCharacters;
    // Recorded before the work starts, as the check above and the one on the result both compare
    // with it.
    m_countedText = text;
    m_countedCharacters = -1;
    // The captured QString shares its data with the original until one of them changes, so the
    // capture is cheap and later edits do not reach the counting thread.
    handOffToMainThread(QtConcurrent::run([text] { return WorkspaceEditorText::characterCount(text); }), this,
        [this, text](qsizetype count) {
            // The text has changed since and another count was started; an old result must not be
            // stored for the new text.
            if (text != m_countedText)
                return;
            m_countedCharacters = count;
            // Leads back into characterCount(), which now finds the same text and returns the
            // stored count, so the item appears in the status line.
            refreshStatus();
        });
    return -1;
}

// isHidden() is true only when the line itself was hidden, as refreshStatus() does without a file.
// isVisible() would also be false while the window is not shown, and the text would be missing
// then.
QString ChatFilesEditor::statusLeftText() const { return m_status->isHidden() ? QString() : m_statusLeft->text(); }

QString ChatFilesEditor::statusRightText() const { return m_status->isHidden() ? QString() : m_statusRight->text(); }
