/*
 * Builds the Files pane: a header with toolbar and task changes strip, above a splitter holding an
 * explorer column and an editor column that are handed in later. Commands go to the shared
 * ChatFilesModel, whose signals come back to refresh the toolbar, show a failure or ask about a
 * save that could not go through. Prompts open without blocking: a begin method stores the target
 * in a member, the box is shown, and its finished handler takes the target out and calls the
 * model. A refused save is repeated with a wider SaveConsent once the user has answered.
 */
#include "ui/chat/files/chatfilesview.h"

#include "chat/files/chatfilesmodel.h"
#include "chat/files/workspacefilesystem.h"
#include "ui/chat/chatdialogs.h"
#include "ui/chat/files/chatfileseditor.h"
#include "ui/chat/files/workspaceimagedecoder.h"
#include "ui/components/handoff.h"
#include "ui/components/qvfocusorder.h"
#include "ui/components/qvhover.h"
#include "ui/components/qvmenupopup.h"
#include "ui/components/qvpagetransition.h"
#include "ui/components/qvpressbutton.h"
#include "ui/components/qvsymbolbutton.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvmotion.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Sizes in logical pixels. The two minimum widths and the splitter handle decide in updateLayout()
// whether both columns fit: 180 + 1 + 270 = 451.
constexpr int toolbarHeight = 38;
constexpr int stripHeight = 34;
constexpr int explorerMinimumWidth = 180;
constexpr int explorerIdealWidth = 225;
constexpr int explorerMaximumWidth = 330;
constexpr int editorMinimumWidth = 270;

// A separating line across its parent's width, which lets clicks through to whatever lies under
// it.
class Hairline final : public QWidget {
public:
    explicit Hairline(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        // Widget heights are whole numbers, so the widget is 1 high and paintEvent() fills only
        // 0.75 of it.
        setFixedHeight(1);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRectF(0, 0, width(), 0.75), QVCanvas::hairline());
    }
};

// A filled background for a pane's column.
class PaneBackground final : public QWidget {
public:
    PaneBackground(QColor color, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_color(std::move(color))
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_color);
    }

private:
    QColor m_color;
};

// Takes size and weight from the text style and then replaces only the family with the system's
// fixed-width one, so the text keeps its place in the type scale. The style hint guides the font
// matching should that family not be found.
QFont monospaced(QVFont::TextStyle style, std::optional<QFont::Weight> weight = std::nullopt)
{
    QFont font = QVFont::style(style, weight);
    font.setFamilies({ QFontDatabase::systemFont(QFontDatabase::FixedFont).family() });
    font.setStyleHint(QFont::Monospace);
    return font;
}

// One file of the task changes: a dot in the change's colour and the file name on a capsule.
class TaskChangeChip final : public QVPressButton {
public:
    TaskChangeChip(const FileChange& change, QWidget* parent)
        : QVPressButton(parent)
        , m_color(ChatFilesView::taskChangeColor(change.status))
        , m_name(WorkspaceFileSystem::displayName(QUrl::fromLocalFile(change.path).fileName()))
        , m_font(monospaced(QVFont::TextStyle::Caption2))
    {
        // A path that ends in a slash has no file name; the chip then shows the whole path rather
        // than an empty capsule.
        if (m_name.isEmpty())
            m_name = WorkspaceFileSystem::displayName(change.path);
        setToolTip(change.path);
        setAccessibleName(m_name);
        setFixedHeight(24);
        setCursor(Qt::PointingHandCursor);
        qvHover(this, 12);
    }

    QSize sizeHint() const override
    {
        // Left margin 7, dot 5, gap 5, text, right margin 7: a name 60.3 wide needs 84.3 and gets
        // 85. Rounding up keeps the last letter from being cut. paintButton() uses the same
        // numbers, so the two must change together.
        const qreal text = QFontMetricsF(m_font).horizontalAdvance(m_name);
        return QSize(int(std::ceil(7 + 5 + 5 + text + 7)), 24);
    }

protected:
    void paintButton(QPainter& painter, const QRectF& rect) override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QVPalette::white(0.045));
        painter.drawRoundedRect(rect, rect.height() / 2, rect.height() / 2);
        painter.setBrush(m_color);
        // The dot is 5 across and centred on the capsule: at a height of 24 it spans 9.5 to 14.5.
        painter.drawEllipse(QRectF(rect.left() + 7, rect.center().y() - 2.5, 5, 5));
        painter.setPen(QVPalette::primary());
        painter.setFont(m_font);
        // The text starts 17 from the left edge, past margin, dot and gap, and stops 7 before the
        // right one, as sizeHint() reckoned.
        painter.drawText(rect.adjusted(7 + 5 + 5, 0, -7, 0), Qt::AlignVCenter | Qt::AlignLeft, m_name);
    }

private:
    QColor m_color;
    QString m_name;
    QFont m_font;
};

QString lastComponent(const QUrl& url) { return WorkspaceFileSystem::displayName(url.fileName()); }

// A path on the clipboard as its own bytes, so that pasting it names the same
// file even where it is not UTF-8.
void copyPathText(const QString& path)
{
    // The clipboard takes ownership of the data in setMimeData(), so it is not deleted here.
    auto* data = new QMimeData;
    data->setData(QStringLiteral("text/plain"), WorkspaceFileSystem::encodeName(path));
    // Only an absolute path can be named by a file URL. A relative path, as from
    // copyRelativePath(), goes out as text alone. Entries of a URI list end in CR LF.
    if (path.startsWith(u'/'))
        data->setData(QStringLiteral("text/uri-list"), WorkspaceFileSystem::externalURL(path).toEncoded() + "\r\n");
    QGuiApplication::clipboard()->setMimeData(data);
}

// File names and error texts end up in these boxes, and a message box left to itself would render
// text that looks like markup as rich text. The label for the informative text is found by the
// object name Qt gives it and exists only once that text has been set, so this must run after
// setInformativeText().
void makePlain(QMessageBox* box)
{
    box->setTextFormat(Qt::PlainText);
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
}

// A reflex Return or Escape keeps the work: Cancel is the default and holds the keyboard.
void openWithCancelDefault(QMessageBox* box, QPushButton* cancel)
{
    // An auto-default button becomes the default as soon as it has the focus, so Return would
    // press it. With that turned off for the other buttons, Cancel stays the default wherever Tab
    // goes.
    for (QAbstractButton* button : box->buttons())
        if (auto* push = qobject_cast<QPushButton*>(button); push && push != cancel)
            push->setAutoDefault(false);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->open();
    // The focus is set once the box is open, so that opening it cannot move the keyboard elsewhere
    // afterwards.
    cancel->setFocus(Qt::OtherFocusReason);
}

} // namespace

// The inverse of newItemKind(). showNewItemPrompt() also uses the lower-cased value as a word in
// its title, as in "New folder", so a change here changes what the user reads.
QString ChatFilesView::rawValue(NewItemKind kind)
{
    return kind == NewItemKind::Folder ? QStringLiteral("Folder") : QStringLiteral("File");
}

// Matches exactly, including case: "Folder" gives a kind, while "folder" or an empty string gives
// none.
std::optional<ChatFilesView::NewItemKind> ChatFilesView::newItemKind(const QString& raw)
{
    if (raw == QLatin1String("File"))
        return NewItemKind::File;
    if (raw == QLatin1String("Folder"))
        return NewItemKind::Folder;
    return std::nullopt;
}

// Compares without regard to case, so "Removed" and "removed" are both red. A status that is
// neither a removal nor an addition, an empty one included, falls through to orange.
QColor ChatFilesView::taskChangeColor(const QString& status)
{
    const QString lowered = status.toLower();
    if (lowered == QLatin1String("deleted") || lowered == QLatin1String("removed"))
        return QVPalette::red();
    if (lowered == QLatin1String("added") || lowered == QLatin1String("created"))
        return QColor::fromRgbF(0.20f, 0.78f, 0.35f);
    return QVPalette::orange();
}

// The title serves as both tooltip and accessible name, since the button shows only a symbol.
QVSymbolButton* ChatFilesView::compactButton(const QString& title, const QString& symbol, QWidget* parent)
{
    auto* button = new QVSymbolButton(symbol, QVPalette::secondary(), 11, QSize(23, 23), parent);
    button->setToolTip(title);
    button->setAccessibleName(title);
    button->setCursor(Qt::PointingHandCursor);
    qvHover(button, 6);
    return button;
}

// Calls done(true) before returning when nothing is unsaved, and otherwise leaves the call to the
// dialog's answer. Callers must therefore be ready for done to run either during this call or
// after it.
void ChatFilesView::confirmDiscardingUnsavedBuffers(QWidget* parent, const ChatFilesModel& model, ChatDialogs& dialogs,
    QObject* context, std::function<void(bool)> done)
{
    const QList<QUrl> unsaved = model.unsavedURLs();
    if (unsaved.isEmpty()) {
        done(true);
        return;
    }
    QStringList names;
    for (const QUrl& url : unsaved)
        names.append(WorkspaceFileSystem::displayName(url.fileName()));
    dialogs.confirm(parent,
        { QStringLiteral("Discard unsaved changes?"),
            QStringLiteral("Your edits to %1 have not been saved.").arg(names.join(QStringLiteral(", "))),
            QStringLiteral("Discard Changes"), true },
        context, std::move(done));
}

ChatFilesView::ChatFilesView(
    ChatFilesModel& model, const ChatSession& session, const QList<FileChange>& changedFiles, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_session(session)
    , m_changedFiles(changedFiles)
    , m_header(new QWidget(this))
    , m_strip(new QScrollArea(m_header))
    , m_stripRow(nullptr)
    , m_stripHairline(new Hairline(m_header))
    , m_projectName(new QLabel(this))
    , m_hideButton(nullptr)
    , m_optionsButton(new QToolButton(this))
    , m_split(new QSplitter(Qt::Horizontal, this))
{
    setAccessibleName(QStringLiteral("Files"));
    // Both this and m_open are stored functions, and callers test them before use. The call
    // returns at once; a failure arrives later as the model's error message, which brings up the
    // failure alert.
    m_reveal = [this](const QString& path) {
        // The file manager selects the folder; nothing is opened with an application.
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
            QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
            QStringLiteral("ShowItems"));
        // The URI carries the name's own bytes.
        call << QStringList { QString::fromLatin1(WorkspaceFileSystem::externalURL(path).toEncoded()) } << QString();
        // Waits 5000 ms at most for an answer, without blocking the window. The watcher is a child
        // of the view, so it goes with the view if no answer has come by then; otherwise the
        // handler deletes it.
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 5000), this);
        // The name is worked out now because the handler runs later. Where the path has no slash,
        // lastIndexOf() gives -1 and the slice starts at 0, which keeps the whole path.
        const QString name = WorkspaceFileSystem::displayName(QStringView(path).sliced(path.lastIndexOf(u'/') + 1));
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, name] {
            watcher->deleteLater();
            if (watcher->isError())
                m_model.setErrorMessage(QStringLiteral("“%1” could not be shown: no file manager answered.").arg(name));
        });
    };
    m_open = [this](const QString& path) { HandOff::open(WorkspaceFileSystem::externalURL(path), this); };

    auto* headerLayout = new QVBoxLayout(m_header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(0);
    // buildToolbar() moves the project name label and the options button, both already created
    // above, into the toolbar, and it sets m_hideButton, which updateToolbar() uses without a null
    // check. It must run before the first updateToolbar().
    headerLayout->addWidget(buildToolbar());
    headerLayout->addWidget(new Hairline(m_header));
    // The cast holds because m_strip is created as a QScrollArea in the initializer list;
    // rebuildStrip() relies on the same.
    auto* scroll = static_cast<QScrollArea*>(m_strip);
    scroll->setFixedHeight(stripHeight);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAccessibleName(QStringLiteral("Task changes"));
    // Only a frame: Tab goes to the changes in it.
    scroll->setFocusPolicy(Qt::NoFocus);
    headerLayout->addWidget(m_strip);
    headerLayout->addWidget(m_stripHairline);

    // The user cannot drag a column down to nothing. Columns disappear only through
    // updateLayout(), which keeps the saved widths and the visible state in step.
    m_split->setChildrenCollapsible(false);
    m_split->setHandleWidth(1);
    // Plain backgrounds hold both places until setExplorer() and setEditor() put the real columns
    // there. Index 0 is the explorer and index 1 the editor throughout, so the order of these two
    // calls is fixed.
    m_split->addWidget(new PaneBackground(QColor(0, 0, 0, int(0.08 * 255)), m_split));
    m_split->addWidget(new PaneBackground(Qt::transparent, m_split));
    m_explorer = m_split->widget(0);
    m_editor = m_split->widget(1);
    m_explorer->setMinimumWidth(explorerMinimumWidth);
    m_explorer->setMaximumWidth(explorerMaximumWidth);
    m_editor->setMinimumWidth(editorMinimumWidth);
    // Extra width goes to the editor; the explorer keeps the width the user gave it when the
    // window grows.
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({ explorerIdealWidth, 600 });
    // The pane may be narrower than both columns; updateLayout() then shows one.
    m_split->setMinimumWidth(explorerMinimumWidth);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(m_split, 1);

    // Connected before setRoot() below, so that changes it causes in the root, the selection or
    // the error message already reach the view.
    connect(&m_model, &ChatFilesModel::rootURLChanged, this, &ChatFilesView::updateToolbar);
    connect(&m_model, &ChatFilesModel::selectedURLChanged, this, &ChatFilesView::updateToolbar);
    connect(&m_model, &ChatFilesModel::errorMessageChanged, this, &ChatFilesView::showFailureAlert);
    connect(&m_model, &ChatFilesModel::saveFinished, this, &ChatFilesView::askAfterSave);

    rebuildStrip();
    // The decoder is in place before setRoot() gives the model a folder to work with.
    m_model.setImageDecoder(&WorkspaceImageDecoder::decode);
    m_model.setRoot(m_session.projectURL);
    // With a file already selected the pane starts on the editor, and otherwise on the explorer,
    // where one can be picked.
    setExplorerVisible(m_model.selectedURL().isEmpty());
    updateToolbar();
    // Called directly because setExplorerVisible() returns early, without laying anything out,
    // when the visibility does not change.
    updateLayout();
    // An error set before the signals were connected would not be announced again, so it is looked
    // for once here.
    if (m_model.errorMessage())
        showFailureAlert();
}

ChatFilesView::~ChatFilesView()
{
    // The explorer's search field reports its focus to this view: let it lose
    // focus now, while the view is whole, rather than while QWidget tears the
    // view down and hides it.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
}

// Builds the row from left to right, which is also the order keepTabOrder() sees. The buttons that
// create an item ask the model for the creation directory when clicked, not when built, so they
// follow the explorer's current place.
QWidget* ChatFilesView::buildToolbar()
{
    auto* toolbar = new QWidget(m_header);
    toolbar->setFixedHeight(toolbarHeight);
    toolbar->setAccessibleName(QStringLiteral("Files toolbar"));
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(6);

    auto* folder = new QLabel(toolbar);
    folder->setPixmap(QVIcons::pixmap(QStringLiteral("folder.fill"), 11, QVTheme::accent(), devicePixelRatioF()));
    row->addWidget(folder);

    // The label was created as a child of the view; moving it under the toolbar makes it hide and
    // show together with the header.
    m_projectName->setParent(toolbar);
    m_projectName->setFont(monospaced(QVFont::TextStyle::Caption, QFont::DemiBold));
    // A folder name is free text, so it must not be read as markup.
    m_projectName->setTextFormat(Qt::PlainText);
    m_projectName->setStyleSheet(QStringLiteral("color: %1;").arg(QVPalette::primary().name(QColor::HexArgb)));
    row->addWidget(m_projectName);
    row->addSpacing(4);
    row->addStretch(1);

    m_hideButton = compactButton(QStringLiteral("Hide file explorer"), QStringLiteral("sidebar.left"), toolbar);
    connect(m_hideButton, &QAbstractButton::clicked, this, [this] { setExplorerVisible(false); });
    row->addWidget(m_hideButton);

    auto* search = compactButton(QStringLiteral("Search files (Ctrl+P)"), QStringLiteral("magnifyingglass"), toolbar);
    connect(search, &QAbstractButton::clicked, this, &ChatFilesView::focusFileSearch);
    row->addWidget(search);

    auto* newFile = compactButton(QStringLiteral("New file"), QStringLiteral("doc.badge.plus"), toolbar);
    connect(newFile, &QAbstractButton::clicked, this,
        [this] { beginCreate(NewItemKind::File, m_model.creationDirectory()); });
    row->addWidget(newFile);

    auto* newFolder = compactButton(QStringLiteral("New folder"), QStringLiteral("folder.badge.plus"), toolbar);
    connect(newFolder, &QAbstractButton::clicked, this,
        [this] { beginCreate(NewItemKind::Folder, m_model.creationDirectory()); });
    row->addWidget(newFolder);

    auto* refresh = compactButton(QStringLiteral("Refresh explorer"), QStringLiteral("arrow.clockwise"), toolbar);
    connect(refresh, &QAbstractButton::clicked, this, [this] {
        // Files and Git status are refreshed by separate calls; with only the first, the tree
        // could be new while its change marks are old.
        m_model.refreshFileSystem();
        m_model.refreshGitStatus();
    });
    row->addWidget(refresh);

    m_optionsButton->setParent(toolbar);
    m_optionsButton->setFixedSize(24, 24);
    m_optionsButton->setAutoRaise(true);
    m_optionsButton->setIcon(QVIcons::icon(QStringLiteral("ellipsis"), QVPalette::secondary(), 14));
    m_optionsButton->setIconSize(QSize(14, 14));
    m_optionsButton->setToolTip(QStringLiteral("Explorer options"));
    m_optionsButton->setAccessibleName(QStringLiteral("Explorer options"));
    m_optionsButton->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    qvHover(m_optionsButton, 6);
    auto* menu = new QMenu(m_optionsButton);
    // The menu is filled anew each time it opens, so that the hidden files entry always names the
    // opposite of the current state. clear() also deletes the previous actions, which the menu
    // owns; without it the entries would pile up.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        const bool shown = m_model.showHiddenFiles();
        menu->addAction(
            QVIcons::icon(shown ? QStringLiteral("eye.slash") : QStringLiteral("eye"), QVPalette::primary()),
            shown ? QStringLiteral("Hide hidden files") : QStringLiteral("Show hidden files"), this,
            [this] { m_model.setShowHiddenFiles(!m_model.showHiddenFiles()); });
        menu->addAction(QVIcons::icon(QStringLiteral("rectangle.compress.vertical"), QVPalette::primary()),
            QStringLiteral("Collapse folders"), this, [this] { m_model.collapseAllDirectories(); });
        menu->addSeparator();
        menu->addAction(QVIcons::icon(QStringLiteral("finder"), QVPalette::primary()),
            QStringLiteral("Show project in File Manager"), this, [this] {
                // The folder is read when the entry is chosen. projectFolder() may fall back to
                // the session's folder, so the model is asked whether it lies inside its root
                // before anything is shown.
                const QUrl folder = projectFolder();
                if (m_model.isInsideRoot(folder) && m_reveal)
                    m_reveal(folder.toLocalFile());
            });
        menu->addAction(QVIcons::icon(QStringLiteral("doc.on.doc"), QVPalette::primary()),
            QStringLiteral("Copy project path"), this, [this] {
                const QUrl folder = projectFolder();
                if (!m_model.isInsideRoot(folder))
                    return;
                copyPathText(folder.toLocalFile());
            });
    });
    QVMenuPopup::attach(m_optionsButton, menu);
    row->addWidget(m_optionsButton);
    return toolbar;
}

// The model's root comes first; the session's folder stands in only while the model has none.
QUrl ChatFilesView::projectFolder() const
{
    return !m_model.rootURL().isEmpty() ? m_model.rootURL() : m_session.projectURL;
}

// Runs on each change of root or selection, and after setSession().
void ChatFilesView::updateToolbar()
{
    const QUrl folder = projectFolder();
    // A URL ending in a slash has an empty file name: ".../project/" would show nothing, while
    // without the slash it gives "project".
    m_projectName->setText(WorkspaceFileSystem::displayName(folder.adjusted(QUrl::StripTrailingSlash).fileName()));
    m_projectName->setToolTip(folder.toLocalFile());
    // Hiding the explorer makes sense only with a file selected, as the editor would otherwise
    // have nothing to show in its place.
    m_hideButton->setVisible(!m_model.selectedURL().isEmpty());
}

// Builds the whole strip again instead of altering it. The scroll area owns its content, and
// setWidget() deletes the old one with its chips, so no pointer to a chip may be kept across this
// call.
void ChatFilesView::rebuildStrip()
{
    auto* scroll = static_cast<QScrollArea*>(m_strip);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(6);
    auto* label = new QLabel(QStringLiteral("TASK CHANGES"), content);
    QFont font = QVFont::system(9, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.55);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QVPalette::tertiary().name(QColor::HexArgb)));
    row->addWidget(label);
    for (const FileChange& change : std::as_const(m_changedFiles)) {
        auto* chip = new TaskChangeChip(change, content);
        // The change is captured by value, so the chip does not depend on m_changedFiles, which
        // setSession() replaces.
        connect(chip, &QAbstractButton::clicked, this, [this, change] { openChange(change); });
        row->addWidget(chip);
    }
    row->addStretch(1);
    scroll->setWidget(content);
    // The row belongs to the new content; the previous pointer went with the widget setWidget()
    // deleted.
    m_stripRow = row;
    // The strip is shown or hidden by whether there are changes at all, and the new chips have no
    // place in the Tab order until it is chained again.
    updateLayout();
    keepTabOrder();
}

// The one place that decides which parts are shown, from m_explorerVisible, the changed files and
// the width. With the explorer hidden, the header goes too and the editor has the pane to itself.
// At a width of 450 a shown explorer stands alone, since both columns need 451; at 451 both fit.
void ChatFilesView::updateLayout()
{
    m_header->setVisible(m_explorerVisible);
    m_strip->setVisible(!m_changedFiles.isEmpty());
    m_stripHairline->setVisible(!m_changedFiles.isEmpty());
    // Where both columns do not fit, the explorer, a file picker while it is
    // shown, takes the whole pane; opening a file hands the pane to the editor.
    const bool explorerAlone
        = m_explorerVisible && width() < explorerMinimumWidth + m_split->handleWidth() + editorMinimumWidth;
    if (!m_explorer || !m_editor)
        return;
    // isHidden() tells whether the editor itself was hidden, whereas isVisible() would also be
    // false while the whole pane is off screen and would make an ordinary pane look like one with
    // the explorer alone.
    const bool wasAlone = m_editor->isHidden();
    // Sizes are saved only on the way into the single column, while both columns are still shown.
    // Saving on later passes would replace the user's widths with those of the single column, and
    // a hidden explorer has no width worth keeping.
    if (explorerAlone && !wasAlone && !m_explorer->isHidden())
        m_splitSizes = m_split->sizes();
    // The usual limit of 330 would keep the explorer from filling the pane when it stands alone,
    // so it is lifted for that time and put back after.
    m_explorer->setMaximumWidth(explorerAlone ? QWIDGETSIZE_MAX : explorerMaximumWidth);
    m_explorer->setVisible(m_explorerVisible);
    m_editor->setVisible(!explorerAlone);
    // Applies whenever the editor comes back, whether the pane grew or the explorer was hidden.
    // With no saved pair, a width of 600 gives 225 and 375, and a width of 460 gives 225 and the
    // minimum of 270.
    if (wasAlone && !explorerAlone) {
        // Back to the widths the columns had before.
        m_split->setSizes(m_splitSizes.size() == 2
                ? m_splitSizes
                : QList<int> { explorerIdealWidth, std::max(editorMinimumWidth, width() - explorerIdealWidth) });
    }
}

void ChatFilesView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateLayout();
}

// Updates only what differs. An update for the same folder leaves the model's root and the
// explorer's visibility alone, and an unchanged list of files keeps its chips, along with any
// focus on them.
void ChatFilesView::setSession(const ChatSession& session, const QList<FileChange>& changedFiles)
{
    // Compared before m_session is overwritten in the next step; afterwards the two would always
    // be equal.
    const bool newFolder = session.projectURL != m_session.projectURL;
    m_session = session;
    if (changedFiles != m_changedFiles) {
        m_changedFiles = changedFiles;
        rebuildStrip();
    }
    if (newFolder) {
        m_model.setRoot(session.projectURL);
        setExplorerVisible(m_model.selectedURL().isEmpty());
    }
    updateToolbar();
}

// Puts the real explorer in the first place of the splitter, which takes ownership of it. Null and
// the current widget are ignored, so the column is not replaced by nothing or by itself.
void ChatFilesView::setExplorer(QWidget* explorer)
{
    if (!explorer || explorer == m_explorer)
        return;
    explorer->setMinimumWidth(explorerMinimumWidth);
    explorer->setMaximumWidth(explorerMaximumWidth);
    // The splitter lets go of the widget it replaces, so it must be deleted here. deleteLater()
    // lets any of its events still being handled finish first.
    QWidget* old = m_split->replaceWidget(0, explorer);
    if (old)
        old->deleteLater();
    m_explorer = explorer;
    // Gives the new column its ideal width again; in a pane 400 wide this asks for 225 and 270,
    // and updateLayout() then shows the explorer alone if it is visible.
    m_split->setSizes({ explorerIdealWidth, std::max(editorMinimumWidth, width() - explorerIdealWidth) });
    // The limits set above are those for two columns; this corrects them and the visibility for
    // the present width.
    updateLayout();
    keepTabOrder();
}

// The counterpart of setExplorer() for the second place. It leaves the column widths as they are.
// focusOpenedFile() works only if the widget given here is a ChatFilesEditor.
void ChatFilesView::setEditor(QWidget* editor)
{
    if (!editor || editor == m_editor)
        return;
    editor->setMinimumWidth(editorMinimumWidth);
    QWidget* old = m_split->replaceWidget(1, editor);
    if (old)
        old->deleteLater();
    m_editor = editor;
    updateLayout();
    keepTabOrder();
}

// To be called after each step that adds or replaces widgets, since new widgets otherwise join the
// end of the Tab chain instead of their place in the layout.
void ChatFilesView::keepTabOrder() { QVFocusOrder::chain(QVFocusOrder::layoutOrder(this)); }

// The picture of the old state must be taken before the flag changes and updateLayout() moves the
// columns. With the pane off screen or motion reduced the picture stays null and the change is
// immediate; the signal is emitted either way, after the new layout is in place.
void ChatFilesView::setExplorerVisible(bool visible)
{
    if (m_explorerVisible == visible)
        return;
    // The pane with and without the explorer cross-fade, ease-in-out over 0.16 s.
    const QVPageTransition::Snapshot before = isVisible() && !QVMotion::reduceMotion()
        ? QVPageTransition::snapshot(this, this)
        : QVPageTransition::Snapshot {};
    m_explorerVisible = visible;
    updateLayout();
    if (!before.picture.isNull())
        QVPageTransition::run(this, before, this, 0, { 160, QEasingCurve::InOutQuad }, QVCanvas::canvas());
    Q_EMIT explorerVisibleChanged(visible);
}

// Keeps the state and announces it only when it changes, so a listener that reports the same value
// back does not start a loop.
void ChatFilesView::setSearchIsFocused(bool focused)
{
    if (m_searchIsFocused == focused)
        return;
    m_searchIsFocused = focused;
    Q_EMIT searchIsFocusedChanged(focused);
}

void ChatFilesView::focusFileSearch()
{
    setExplorerVisible(true);
    // One turn later, once the explorer and its search field are on screen.
    QTimer::singleShot(0, this, [this] { setSearchIsFocused(true); });
}

// Files that could run something are shown in the file manager instead of opened: desktop entries
// in any case, such as "App.DESKTOP", and regular files with the executable bit. A script with
// that bit is revealed and the same script without it is opened. The isFile() test matters because
// folders normally carry the bit too, and they should open.
void ChatFilesView::openInDefaultApp(const QUrl& url)
{
    if (url.isEmpty() || !m_model.isInsideRoot(url))
        return;
    const QFileInfo info(url.toLocalFile());
    const bool launches
        = info.suffix().compare(u"desktop", Qt::CaseInsensitive) == 0 || (info.isFile() && info.isExecutable());
    if (launches) {
        if (m_reveal)
            m_reveal(info.filePath());
    } else if (m_open) {
        m_open(info.filePath());
    }
}

void ChatFilesView::showInFileManager(const QUrl& url)
{
    if (!url.isEmpty() && m_model.isInsideRoot(url) && m_reveal)
        m_reveal(url.toLocalFile());
}

// The clipboard gets the path as seen from the project's root. Nothing is copied, and the
// clipboard keeps what it held, for a URL that is empty or outside the root.
void ChatFilesView::copyRelativePath(const QUrl& url)
{
    if (url.isEmpty() || !m_model.isInsideRoot(url))
        return;
    copyPathText(m_model.relativePath(url));
}

void ChatFilesView::copyFullPath(const QUrl& url)
{
    if (url.isEmpty() || !m_model.isInsideRoot(url))
        return;
    copyPathText(url.toLocalFile());
}

// The explorer stays only when nothing was selected before and nothing is selected after, so there
// is nothing to show. Choosing a change whose file is already selected still brings the editor
// forward.
void ChatFilesView::openChange(const FileChange& change)
{
    const QUrl before = m_model.selectedURL();
    m_model.select(change);
    const QUrl after = m_model.selectedURL();
    if (after != before || !after.isEmpty()) {
        // Hidden before the focus moves: in a narrow pane the editor is itself hidden while the
        // explorer is shown, and a hidden widget cannot take the keys.
        setExplorerVisible(false);
        focusOpenedFile();
    }
}

void ChatFilesView::focusOpenedFile()
{
    // A large file's loading place holds the keys until its text replaces it.
    if (auto* editor = qobject_cast<ChatFilesEditor*>(m_editor))
        if (QWidget* body = editor->currentBody(); body && body->focusPolicy() != Qt::NoFocus)
            body->setFocus(Qt::OtherFocusReason);
}

// MARK: prompts

QMessageBox* ChatFilesView::prompt(const QString& title, const QString& text)
{
    // The box is returned unopened so that callers can add buttons and connect finished first. It
    // is modal to the window only and deletes itself once closed, so handlers read clickedButton()
    // while finished is being delivered and keep no use of the box beyond that.
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setWindowTitle(title);
    box->setText(title);
    if (!text.isEmpty())
        box->setInformativeText(text);
    // After the texts are set, because the label makePlain() looks for is created with the
    // informative text.
    makePlain(box);
    return box;
}

// Fills the members that showNewItemPrompt() reads, so they must be set before it runs. An empty
// parent means the project's root.
void ChatFilesView::beginCreate(NewItemKind kind, const QUrl& parent)
{
    m_proposedName = kind == NewItemKind::File ? QStringLiteral("untitled.txt") : QStringLiteral("New Folder");
    m_newItemParentURL = !parent.isEmpty() ? parent : m_model.rootURL();
    m_newItemKind = kind;
    showNewItemPrompt();
}

// The item is focused in the model first, so that the explorer points at what the prompt is about.
void ChatFilesView::beginRename(const QUrl& url)
{
    m_model.focus(url);
    // The plain file name, not its display form, goes into the field, because the field's text is
    // what rename() will receive.
    m_proposedName = url.fileName();
    m_renameTargetURL = url;
    showRenamePrompt();
}

void ChatFilesView::beginTrash(const QUrl& url)
{
    m_model.focus(url);
    m_trashTargetURL = url;
    showTrashPrompt();
}

// Asks at once, without checking whether the file has unsaved edits.
void ChatFilesView::beginClose(const QUrl& url)
{
    m_closeTargetURL = url;
    showDiscardPrompt();
}

// Shared by the prompts for creating and renaming. The field's text is mirrored into
// m_proposedName on each edit, so done can read it there without touching the field. done runs
// once the box ends, with true only for the action button; Cancel, Escape and closing the window
// all give false.
void ChatFilesView::showNamePrompt(
    const QString& title, const QString& message, const QString& actionTitle, const std::function<void(bool)>& done)
{
    QMessageBox* box = prompt(title, message);
    auto* field = new QLineEdit(m_proposedName, box);
    field->setPlaceholderText(QStringLiteral("Name"));
    field->setAccessibleName(QStringLiteral("Name"));
    field->setMinimumWidth(240);
    // Above the buttons, which QMessageBox keeps in its last row.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        // The field takes over the row of the buttons, and the buttons move one row down: if they
        // were in row 3, the field is now in row 3 and they are in row 4. Where the buttons are
        // not found in the grid, the field is appended below everything.
        auto* buttons = box->findChild<QDialogButtonBox*>();
        const int at = buttons ? grid->indexOf(buttons) : -1;
        if (at >= 0) {
            int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
            grid->getItemPosition(at, &row, &column, &rowSpan, &columnSpan);
            grid->removeWidget(buttons);
            grid->addWidget(field, row, 0, 1, grid->columnCount());
            grid->addWidget(buttons, row + 1, column, rowSpan, columnSpan);
        } else {
            grid->addWidget(field, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    connect(field, &QLineEdit::textChanged, this, [this](const QString& text) { m_proposedName = text; });
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* action = box->addButton(actionTitle, QMessageBox::AcceptRole);
    // Unlike the prompts that discard something, Return here accepts, so a name can be typed and
    // confirmed without leaving the keyboard.
    box->setDefaultButton(action);
    connect(box, &QMessageBox::finished, this, [box, action, done] { done(box->clickedButton() == action); });
    m_prompt = box;
    box->open();
    // With the proposed name selected, typing replaces it at once.
    field->setFocus();
    field->selectAll();
}

// The message names the first folder that is not empty out of the stored parent, the model's
// creation directory and the session's folder.
void ChatFilesView::showNewItemPrompt()
{
    const QString kindName = m_newItemKind ? rawValue(*m_newItemKind).toLower() : QStringLiteral("item");
    QUrl target = m_newItemParentURL;
    if (target.isEmpty())
        target = m_model.creationDirectory();
    if (target.isEmpty())
        target = m_session.projectURL;
    showNamePrompt(QStringLiteral("New ") + kindName,
        QStringLiteral("Create inside ") + m_model.displayPath(target) + QStringLiteral("."), QStringLiteral("Create"),
        [this](bool accepted) {
            // The kind is copied and cleared before anything else, so a cancelled prompt leaves
            // nothing behind and whatever create() sets off finds no request still pending.
            const auto kind = m_newItemKind;
            m_newItemKind.reset();
            if (accepted && kind)
                m_model.create(m_proposedName, *kind == NewItemKind::Folder, m_newItemParentURL);
        });
}

void ChatFilesView::showRenamePrompt()
{
    showNamePrompt(QStringLiteral("Rename item"), {}, QStringLiteral("Rename"), [this](bool accepted) {
        // Taken out and cleared on every ending, so that a later prompt cannot act on an old
        // target.
        const QUrl target = m_renameTargetURL;
        m_renameTargetURL.clear();
        if (accepted && !target.isEmpty())
            m_model.rename(target, m_proposedName);
    });
}

// The wording depends on whether the model holds unsaved edits for the item when the prompt opens:
// those are lost, while the item itself can be recovered.
void ChatFilesView::showTrashPrompt()
{
    const QString name = m_trashTargetURL.isEmpty() ? QStringLiteral("This item") : lastComponent(m_trashTargetURL);
    const QString message = !m_trashTargetURL.isEmpty() && m_model.hasUnsavedChanges(m_trashTargetURL)
        ? name + QStringLiteral(" has unsaved edits. They will be discarded, but the item can be recovered from Trash.")
        : name + QStringLiteral(" can be recovered from Trash.");
    QMessageBox* box = prompt(QStringLiteral("Move to Trash?"), message);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* trash = box->addButton(QStringLiteral("Move to Trash"), QMessageBox::DestructiveRole);
    connect(box, &QMessageBox::finished, this, [this, box, trash] {
        // The target comes from the member, not from the capture, and is cleared even when the
        // user cancels.
        const QUrl target = m_trashTargetURL;
        m_trashTargetURL.clear();
        if (box->clickedButton() == trash && !target.isEmpty())
            m_model.trash(target);
    });
    m_prompt = box;
    openWithCancelDefault(box, cancel);
}

// The file stays open, with its edits, unless "Discard and Close" itself was clicked.
void ChatFilesView::showDiscardPrompt()
{
    const QString name = m_closeTargetURL.isEmpty() ? QStringLiteral("this file") : lastComponent(m_closeTargetURL);
    QMessageBox* box = prompt(QStringLiteral("Discard unsaved changes?"),
        QStringLiteral("Your edits to ") + name + QStringLiteral(" have not been saved."));
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* discard = box->addButton(QStringLiteral("Discard and Close"), QMessageBox::DestructiveRole);
    connect(box, &QMessageBox::finished, this, [this, box, discard] {
        const QUrl target = m_closeTargetURL;
        m_closeTargetURL.clear();
        if (box->clickedButton() == discard && !target.isEmpty())
            m_model.closeTab(target, true);
    });
    m_prompt = box;
    openWithCancelDefault(box, cancel);
}

// Follows the model's error message with a single box: no message closes it, a new message
// replaces the text of an open one, and only otherwise is a box created. Several failures in a row
// therefore show the latest text instead of stacking up boxes.
void ChatFilesView::showFailureAlert()
{
    const std::optional<QString> message = m_model.errorMessage();
    if (!message) {
        if (m_failureAlert)
            m_failureAlert->close();
        return;
    }
    if (m_failureAlert) {
        m_failureAlert->setInformativeText(*message);
        return;
    }
    QMessageBox* box = prompt(QStringLiteral("File operation failed"), *message);
    box->setIcon(QMessageBox::Warning);
    box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    // Dismissing the box in any way clears the error in the model, so the next failure counts as a
    // change even when its text is the same.
    connect(box, &QMessageBox::finished, this, [this] { m_model.setErrorMessage(std::nullopt); });
    m_failureAlert = box;
    box->open();
}

namespace {

// "an access control list and the extended attribute user.origin"
QString attributesText(const QStringList& names)
{
    // The two access control lists are named in words, and the remaining attributes are gathered
    // into one last part. An access list with user.a and user.b gives "an access control list and
    // the extended attributes user.a, user.b". An empty list gives an empty string.
    QStringList parts;
    QStringList others;
    for (const QString& name : names) {
        if (name == QLatin1String("system.posix_acl_access"))
            parts.append(QStringLiteral("an access control list"));
        else if (name == QLatin1String("system.posix_acl_default"))
            parts.append(QStringLiteral("a default access control list"));
        else
            others.append(WorkspaceFileSystem::displayName(name));
    }
    if (!others.isEmpty())
        parts.append((others.size() == 1 ? QStringLiteral("the extended attribute ")
                                         : QStringLiteral("the extended attributes "))
            + others.join(QStringLiteral(", ")));
    return parts.join(QStringLiteral(" and "));
}

} // namespace

void ChatFilesView::askToOverwrite(const QList<QUrl>& files, const QList<QUrl>& keepsChanging,
    const ChatFilesModel::SaveConsent& consent, const std::function<void(const ChatFilesModel::SaveConsent&)>& save)
{
    // The files as the user is told about them: a change made after this is
    // asked about again, unless the file kept changing while the user was
    // asked before; then the user overwrites what is there when it is written.
    ChatFilesModel::SaveConsent more = consent;
    // The stamps are taken before the question is shown, and the same ones decide its wording and
    // go into the consent. What the user agrees to is thus the state described to them.
    const QHash<QUrl, WorkspaceFileSystem::FileStamp> stamps = m_model.diskStamps(files);
    more.overwriting.insert(stamps);
    QList<QUrl> changed;
    QList<QUrl> deleted;
    QList<QUrl> changing;
    for (const QUrl& url : files) {
        // A file that kept changing but is gone by now counts as deleted, and its consent covers
        // only that state, not any later change.
        if (keepsChanging.contains(url) && stamps.value(url).exists) {
            changing.append(url);
            more.overwritingAnyChange.insert(url);
        } else {
            (stamps.value(url).exists ? changed : deleted).append(url);
        }
    }
    // One sentence for each group that has files, in the order changing, changed, deleted, and
    // then one on what saving will do.
    QStringList sentences;
    if (!changing.isEmpty())
        sentences.append(namesText(changing)
            + (changing.size() == 1
                    ? QStringLiteral(" keeps changing on disk: another program writes it again and again. Overwrite "
                                     "writes your edits over whatever it holds then.")
                    : QStringLiteral(" keep changing on disk: another program writes them again and again. "
                                     "Overwrite writes your edits over whatever they hold then.")));
    if (!changed.isEmpty())
        sentences.append(namesText(changed)
            + (changed.size() == 1 ? QStringLiteral(" changed on disk since it was opened.")
                                   : QStringLiteral(" changed on disk since they were opened.")));
    if (!deleted.isEmpty())
        sentences.append(namesText(deleted)
            + (deleted.size() == 1 ? QStringLiteral(" was deleted since it was opened.")
                                   : QStringLiteral(" were deleted since they were opened.")));
    // The closing sentence covers the changed and deleted groups only, as the sentence on files
    // that keep changing already says what Overwrite does. The last branch is reached only when
    // both groups have files: one changed and two deleted files end with "the deleted files".
    if (!changed.isEmpty() && deleted.isEmpty())
        sentences.append(QStringLiteral("Saving replaces those changes with your edits."));
    else if (changed.isEmpty() && !deleted.isEmpty())
        sentences.append(deleted.size() == 1 ? QStringLiteral("Saving writes it again with your edits.")
                                             : QStringLiteral("Saving writes them again with your edits."));
    else if (!changed.isEmpty())
        sentences.append(deleted.size() == 1
                ? QStringLiteral("Saving replaces those changes with your edits and writes the deleted file again.")
                : QStringLiteral("Saving replaces those changes with your edits and writes the deleted files again."));
    QMessageBox* box = prompt(QStringLiteral("Overwrite changes on disk?"), sentences.join(u' '));
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* replace = box->addButton(QStringLiteral("Overwrite"), QMessageBox::DestructiveRole);
    // The widened consent is held by the handler and passed on only for Overwrite. Any other
    // ending drops it, and nothing is saved.
    connect(box, &QMessageBox::finished, this, [box, replace, more, save] {
        if (box->clickedButton() == replace)
            save(more);
    });
    m_prompt = box;
    openWithCancelDefault(box, cancel);
}

void ChatFilesView::askToChangeOwner(const QList<QUrl>& files, const ChatFilesModel::SaveConsent& consent,
    const std::function<void(const ChatFilesModel::SaveConsent&)>& save)
{
    bool ownerNotKept = false;
    QStringList attributes;
    // Both start true and are narrowed file by file, because one answer applies to all the files.
    // If one file out of three cannot be written in place, that choice is not offered for any of
    // them.
    bool inPlace = true;
    bool asOwnFile = true;
    for (const QUrl& url : files) {
        // A file may have nothing to report here. An owner problem in one file is enough to
        // mention it, and each attribute is listed once however many files carry it.
        if (const auto failure = m_model.notKept(url)) {
            ownerNotKept = ownerNotKept || failure->ownerNotKept;
            for (const QString& name : failure->attributesNotKept)
                if (!attributes.contains(name))
                    attributes.append(name);
        }
        inPlace = inPlace && m_model.canWriteInPlace(url);
        asOwnFile = asOwnFile && WorkspaceFileSystem::mayReplace(url.toLocalFile());
    }
    const QString subject = namesText(files);
    QString text;
    if (ownerNotKept) {
        // A single file can be given its owner's name; several files may have different owners, so
        // the text says only "another user".
        text = files.size() == 1 ? QString(subject + QStringLiteral(" belongs to ")
                   + WorkspaceFileSystem::ownerDescription(files.constFirst().toLocalFile()))
                                 : QString(subject + QStringLiteral(" belong to another user"));
        text += files.size() == 1
            ? QStringLiteral(", which its saved copy cannot be given to: saving makes it yours.")
            : QStringLiteral(", which their saved copies cannot be given to: saving makes them yours.");
    }
    // Starts with the names when it opens the text, and with "It also has" or "They also have"
    // when the sentence about the owner came before it.
    if (!attributes.isEmpty())
        text += files.size() == 1
            ? (text.isEmpty() ? subject + QStringLiteral(" has ") : QStringLiteral(" It also has "))
                + attributesText(attributes)
                + QStringLiteral(", which a saved copy cannot keep: saving it as your own file loses that.")
            : (text.isEmpty() ? subject + QStringLiteral(" have ") : QStringLiteral(" They also have "))
                + attributesText(attributes)
                + QStringLiteral(", which saved copies cannot keep: saving them as your own files loses that.");
    if (!asOwnFile)
        text += files.size() == 1 ? QStringLiteral(" The folder lets only the file's owner replace it.")
                                  : QStringLiteral(" Their folders let only each file's owner replace it.");
    if (inPlace)
        text += QStringLiteral(" Writing in place keeps everything but the text, and puts the old text back if "
                               "the write fails.");
    text += QStringLiteral(" Nothing has been saved yet.");
    // Where only writing in place can save, the question asks that.
    const QString title = asOwnFile
        ? (files.size() == 1 ? QStringLiteral("Save as your own file?") : QStringLiteral("Save as your own files?"))
        : inPlace           ? QStringLiteral("Write in place?")
        : files.size() == 1 ? QStringLiteral("This file cannot be saved")
                            : QStringLiteral("These files cannot be saved");
    QMessageBox* box = prompt(title, text);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // A sticky folder lets only the file's owner and its own replace the file.
    QPushButton* proceed
        = asOwnFile ? box->addButton(QStringLiteral("Save as Mine"), QMessageBox::DestructiveRole) : nullptr;
    QPushButton* inPlaceButton
        = inPlace ? box->addButton(QStringLiteral("Write in Place"), QMessageBox::DestructiveRole) : nullptr;
    connect(box, &QMessageBox::finished, this, [box, proceed, inPlaceButton, files, consent, save] {
        ChatFilesModel::SaveConsent more = consent;
        // The null check must come first. A choice that was not offered is a null pointer, so a
        // box closed without a click would otherwise match it and be taken as consent.
        QAbstractButton* clicked = box->clickedButton();
        if (!clicked || (clicked != proceed && clicked != inPlaceButton))
            return;
        // The one answer is recorded for each file in the set that belongs to the clicked button,
        // on top of the consent the earlier save already had.
        for (const QUrl& url : files)
            (clicked == proceed ? more.asOwnFile : more.inPlace).insert(url);
        save(more);
    });
    m_prompt = box;
    openWithCancelDefault(box, cancel);
}

// Joins paths relative to the project for use in a sentence: "a", "a and b", "a, b and c".
QString ChatFilesView::namesText(const QList<QUrl>& files) const
{
    QStringList names;
    for (const QUrl& url : files)
        names.append(WorkspaceFileSystem::displayName(m_model.relativePath(url)));
    // Also covers an empty list, which gives an empty string; takeLast() below needs at least one
    // name.
    if (names.size() <= 1)
        return names.join(QString());
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// Sorts the files by reason: other hard links, or else a folder that refuses new files. A file is
// put in one group only, so each name appears once, and when both groups have files the two
// sentences are joined.
void ChatFilesView::askToWriteInPlace(const QList<QUrl>& files, const ChatFilesModel::SaveConsent& consent,
    const std::function<void(const ChatFilesModel::SaveConsent&)>& save)
{
    QList<QUrl> refused;
    QList<QUrl> linked;
    for (const QUrl& url : files)
        (m_model.hasOtherNames(url) ? linked : refused).append(url);
    QStringList why;
    if (!refused.isEmpty())
        why.append((refused.size() == 1 ? QStringLiteral("The folder of %1 does not let Vantrel create files, so its "
                                                         "saved copy cannot take its place.")
                                        : QStringLiteral("The folders of %1 do not let Vantrel create files, so their "
                                                         "saved copies cannot take their places."))
                       .arg(namesText(refused)));
    if (!linked.isEmpty())
        why.append((linked.size() == 1 ? QStringLiteral("%1 has other names (hard links), which a saved copy taking "
                                                        "its place would not reach.")
                                       : QStringLiteral("%1 have other names (hard links), which saved copies taking "
                                                        "their places would not reach."))
                       .arg(namesText(linked)));
    const QString text = why.join(u' ')
        + QStringLiteral(" Writing in place overwrites the file itself; its old text is kept in a copy until the "
                         "new text is on disk, and put back if the write fails. Nothing has been saved yet.");
    QMessageBox* box = prompt(QStringLiteral("Write in place?"), text);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* inPlace = box->addButton(QStringLiteral("Write in Place"), QMessageBox::DestructiveRole);
    connect(box, &QMessageBox::finished, this, [box, inPlace, files, consent, save] {
        if (box->clickedButton() != inPlace)
            return;
        // Adds to the given consent instead of starting afresh, so what the user agreed to in an
        // earlier question of the same save is not asked again.
        ChatFilesModel::SaveConsent more = consent;
        for (const QUrl& url : files)
            more.inPlace.insert(url);
        save(more);
    });
    m_prompt = box;
    openWithCancelDefault(box, cancel);
}

// The first attempt carries an empty consent, so it agrees to nothing in advance.
void ChatFilesView::saveSelected() { saveSelectedFile({}); }

void ChatFilesView::saveSelectedFile(const ChatFilesModel::SaveConsent& consent) { m_model.save(consent); }

void ChatFilesView::saveAllFiles() { saveAllFiles({}); }

void ChatFilesView::saveAllFiles(const ChatFilesModel::SaveConsent& consent) { m_model.saveAll(consent); }

// Asks one question for each report, even if it names several kinds of trouble: changes on disk
// first, then owner and attributes, then writing in place. The answer starts the save again with a
// wider consent, and what is still in the way comes back as another report through saveFinished.
void ChatFilesView::askAfterSave(const ChatFilesModel::SaveReport& report)
{
    // A save that ended after the project changed asks nothing: it was about the other project's files.
    if (report.rootURL != m_model.rootURL())
        return;
    // An answer holds for the files its question names; every other file is
    // compared with the disk again when it is saved, and an answer given
    // after the project changed goes to nothing.
    std::function<void(const ChatFilesModel::SaveConsent&)> again;
    // The box does not block the model, so the root or the selection may change while it is open.
    // Saving everything is repeated only if the root is still the same, and saving one file only
    // if that file is still selected, since save() works on the selection and would otherwise
    // write a different file.
    if (report.all)
        again = [this, root = report.rootURL](const ChatFilesModel::SaveConsent& more) {
            if (m_model.rootURL() == root)
                saveAllFiles(more);
        };
    else
        again = [this, file = report.file](const ChatFilesModel::SaveConsent& more) {
            if (m_model.selectedURL() == file)
                saveSelectedFile(more);
        };
    if (!report.changedOnDisk.isEmpty())
        askToOverwrite(report.changedOnDisk, report.keepsChanging, report.consent, again);
    else if (!report.ownerNotKept.isEmpty())
        askToChangeOwner(report.ownerNotKept, report.consent, again);
    else if (!report.needInPlace.isEmpty())
        askToWriteInPlace(report.needInPlace, report.consent, again);
}
