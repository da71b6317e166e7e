/*
 * Builds the Git pane (toolbar, stacked content pages, notice bar) and keeps it in step with a
 * ChatGitModel held by reference. Control goes out when buttons, menu entries, the commit shortcut
 * and dialogs call the model. It comes back through the model's change signals, whose handlers
 * read the model's state again and redraw their part of the pane. The constructor must create the
 * widgets before it runs those update methods, since they use the widgets without null checks.
 * Dialogs open without blocking, delete themselves on closing, and at most one of each kind is up
 * at a time.
 */
#include "ui/chat/git/chatgitview.h"

#include "chat/git/chatgitmodel.h"
#include "ui/chat/git/gitcommitbutton.h"
#include "ui/chat/git/gitdiffpane.h"
#include "ui/chat/git/gitemptystate.h"
#include "ui/chat/git/gitfailuredialog.h"
#include "ui/chat/git/gitpanepresentation.h"
#include "ui/chat/git/gitpanewidgets.h"
#include "ui/chat/git/gitsourcecontrolsidebar.h"
#include "ui/components/qvhover.h"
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
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using GitPanePresentation::ContentState;

namespace {

// Shared by BranchButton's sizeHint and paintButton, so that the width measured for a branch name
// is the width it takes when drawn.
QFont monoCaption(QFont::Weight weight)
{
    return GitPanePresentation::monospace(QVFont::style(QVFont::TextStyle::Caption).pixelSize(), weight);
}

// The branch menu's label: the branch symbol, the branch and a chevron on a
// faint rounded plate.
class BranchButton final : public QVPressButton {
public:
    explicit BranchButton(QWidget* parent)
        : QVPressButton(parent)
    {
        setFixedHeight(26);
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }

    QSize sizeHint() const override
    {
        const int textWidth = QFontMetrics(monoCaption(QFont::Medium)).horizontalAdvance(text());
        // From left to right: margin 7, symbol 12, gap 5, text, gaps 4 and 5, chevron 8, margin 7,
        // so 48 plus the text. An 80-pixel name gives 128, of which paintButton leaves 84 for the
        // text; the 4 to spare keep rounding from eliding a name that fits.
        return { 7 + 12 + 5 + textWidth + 4 + 5 + 8 + 7, 26 };
    }
    QSize minimumSizeHint() const override { return { 60, 26 }; }

protected:
    void paintButton(QPainter& painter, const QRectF& rect) override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        plate.addRoundedRect(rect, 7, 7);
        painter.fillPath(plate, QVPalette::white(0.045));
        const QRectF inner = rect.adjusted(7, 0, -7, 0);
        QVIcons::paint(painter, QRectF(inner.left(), inner.center().y() - 6, 12, 12), u"arrow.triangle.branch"_s,
            QVPalette::secondary());
        QVIcons::paint(
            painter, QRectF(inner.right() - 8, inner.center().y() - 4, 8, 8), u"chevron.down"_s, QVPalette::tertiary());
        const QFont font = monoCaption(QFont::Medium);
        // 17 is the symbol's 12 plus a gap of 5, and 13 the chevron's 8 plus a gap of 5. These
        // insets have to change together with the sum in sizeHint, or names get elided at their
        // natural width.
        const QRectF textRect = inner.adjusted(17, 0, -13, 0);
        painter.setFont(font);
        painter.setPen(QVPalette::secondary());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(font).elidedText(text(), Qt::ElideRight, textRect.width()));
    }
};

// The success notice: a green check, the message and a close button.
class NoticeBar final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor tint = GitPanePresentation::green();
        tint.setAlphaF(0.07f);
        painter.fillRect(rect(), tint);
        // Drawn after the tint, which would otherwise lie over the line.
        painter.fillRect(QRectF(0, 0, width(), 0.75), QVCanvas::hairline());
    }
};

} // namespace

// The model has to outlive the view, which keeps only a reference to it. The URL is just stored
// here; the model hears of it from showEvent or setProjectURL.
ChatGitView::ChatGitView(ChatGitModel& model, const QUrl& projectURL, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_projectURL(projectURL)
{
    setAccessibleName(u"Git"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Toolbar
    auto* toolbar = new QWidget(this);
    toolbar->setFixedHeight(38);
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(7);
    m_branchButton = new BranchButton(toolbar);
    m_branchButton->setAccessibleName(u"Branch"_s);
    row->addWidget(m_branchButton);
    // Ahead and behind: an arrow symbol with its count each, 5 apart.
    m_counters = new QWidget(toolbar);
    auto* counters = new QHBoxLayout(m_counters);
    counters->setContentsMargins(0, 0, 0, 0);
    counters->setSpacing(5);
    // The last statement of the loop tells the two labels apart by whether m_aheadCount is still
    // null: the first pass fills it, the second fills m_behindCount. The ahead pair must therefore
    // stay first, and m_aheadCount must be null before the loop.
    for (const auto& [symbol, name] :
        { std::pair(u"arrow.up"_s, u"Ahead"_s), std::pair(u"arrow.down"_s, u"Behind"_s) }) {
        auto* counter = new QWidget(m_counters);
        counter->setAccessibleName(name);
        auto* pair = new QHBoxLayout(counter);
        pair->setContentsMargins(0, 0, 0, 0);
        pair->setSpacing(1);
        auto* arrow = new QLabel(counter);
        arrow->setPixmap(QVIcons::pixmap(symbol, 10, QVPalette::secondary(), devicePixelRatioF()));
        arrow->setAccessibleName(name);
        auto* count
            = QVLabels::make(QString(), QVFont::style(QVFont::TextStyle::Caption2), QVPalette::secondary(), counter);
        pair->addWidget(arrow);
        pair->addWidget(count);
        counters->addWidget(counter);
        (m_aheadCount ? m_behindCount : m_aheadCount) = count;
    }
    row->addWidget(m_counters);
    m_pendingOperation = QVLabels::make(
        QString(), QVFont::style(QVFont::TextStyle::Caption2, QFont::DemiBold), QVPalette::orange(), toolbar);
    m_pendingOperation->hide();
    row->addWidget(m_pendingOperation);
    // Takes the place of the branch button while the model has no snapshot; updateToolbar shows
    // one or the other.
    m_sourceControlLabel = new QWidget(toolbar);
    {
        auto* label = new QHBoxLayout(m_sourceControlLabel);
        label->setContentsMargins(0, 0, 0, 0);
        label->setSpacing(5);
        // Needs no parent here: the layout already belongs to a widget, so adding the label to it
        // gives the label that widget as its parent.
        auto* icon = new QLabel;
        icon->setPixmap(QVIcons::pixmap(u"arrow.triangle.branch"_s, 12, QVPalette::secondary(), devicePixelRatioF()));
        label->addWidget(icon);
        label->addWidget(QVLabels::make(
            u"Source Control"_s, QVFont::style(QVFont::TextStyle::Caption, QFont::DemiBold), QVPalette::secondary()));
    }
    row->addWidget(m_sourceControlLabel);
    // Takes up the free width, which keeps the busy group and the two symbol buttons at the right
    // edge.
    row->addStretch(1);
    m_busy = new QWidget(toolbar);
    {
        auto* busy = new QHBoxLayout(m_busy);
        busy->setContentsMargins(0, 0, 0, 0);
        busy->setSpacing(5);
        m_busySpinner = new QVSpinner(10, m_busy);
        busy->addWidget(m_busySpinner);
        m_busyLabel = QVLabels::make({}, QVFont::style(QVFont::TextStyle::Caption2), QVPalette::secondary());
        busy->addWidget(m_busyLabel);
        m_cancelButton = new QPushButton(u"Cancel"_s, m_busy);
        m_cancelButton->setAccessibleName(u"Cancel Git command"_s);
        m_cancelButton->setToolTip(u"Stop the running Git command"_s);
        m_cancelButton->setCursor(Qt::PointingHandCursor);
        m_cancelButton->setFont(QVFont::style(QVFont::TextStyle::Caption2));
        m_cancelButton->setStyleSheet(u"QPushButton { background: rgba(255,255,255,22); color: rgba(255,255,255,225); "
                                      "border: none; border-radius: 5px; padding: 2px 8px; }"_s);
        busy->addWidget(m_cancelButton);
    }
    row->addWidget(m_busy);
    m_remoteButton = new QVSymbolButton(u"arrow.up.arrow.down"_s, QVPalette::secondary(), 13, QSize(24, 24), toolbar);
    m_remoteButton->setToolTip(u"Fetch, pull, or push"_s);
    m_remoteButton->setAccessibleName(u"Remote actions"_s);
    qvHover(m_remoteButton, 6);
    row->addWidget(m_remoteButton);
    m_refreshButton = new QVSymbolButton(u"arrow.clockwise"_s, QVPalette::secondary(), 13, QSize(24, 24), toolbar);
    m_refreshButton->setToolTip(u"Refresh source control"_s);
    m_refreshButton->setAccessibleName(u"Refresh source control"_s);
    qvHover(m_refreshButton, 6);
    row->addWidget(m_refreshButton);
    layout->addWidget(toolbar);
    layout->addWidget(GitPaneWidgets::hairline(this));

    // Content
    m_content = new QStackedWidget(this);
    m_checking = new GitEmptyState(u"arrow.triangle.branch"_s, u"Reading repository"_s,
        u"Checking branches and local changes\u2026"_s, true, m_content);
    m_repository = new QSplitter(Qt::Horizontal, m_content);
    m_repository->setChildrenCollapsible(false);
    m_repository->setHandleWidth(1);
    m_sidebar = new GitSourceControlSidebar(m_model, m_repository);
    m_sidebar->setMinimumWidth(165);
    m_sidebar->setMaximumWidth(235);
    m_diffPane = new GitDiffPane(m_model, m_repository);
    m_diffPane->setMinimumWidth(180);
    m_repository->addWidget(m_sidebar);
    m_repository->addWidget(m_diffPane);
    // Only the diff pane has a stretch factor, so it gets the extra width when the view grows. The
    // sizes 190 and 600 are a starting split, which QSplitter adapts to the width it really has
    // within the limits set above.
    m_repository->setStretchFactor(1, 1);
    m_repository->setSizes({ 190, 600 });
    // The detail stays empty here because it names the project folder; updateContent and
    // setProjectURL fill it in.
    m_notRepository = new GitEmptyState(u"arrow.triangle.branch"_s, u"No Git repository"_s, {}, false, m_content);
    m_initializeButton = new QPushButton(u"Initialize Repository"_s);
    m_initializeButton->setAccessibleName(u"Initialize Repository"_s);
    m_initializeButton->setCursor(Qt::PointingHandCursor);
    m_initializeButton->setStyleSheet(
        u"QPushButton { background: %1; color: white; border: none; border-radius: 6px; "
        "padding: 5px 12px; } QPushButton:disabled { color: rgba(255,255,255,120); }"_s.arg(QVTheme::accent().name()));
    m_notRepository->addBelow(m_initializeButton, 14);
    m_unreadable
        = new GitEmptyState(u"exclamationmark.triangle"_s, u"Git cannot read this repository"_s, {}, false, m_content);
    // The detail is the model's error message, which a user may want to copy.
    m_unreadable->setDetailSelectable(true);
    // A read that hangs (a misbehaving hook) can be stopped before the idle limit ends it.
    m_cancelReadingButton = new QPushButton(u"Cancel"_s);
    m_cancelReadingButton->setAccessibleName(u"Cancel reading the repository"_s);
    m_cancelReadingButton->setCursor(Qt::PointingHandCursor);
    m_checking->addBelow(m_cancelReadingButton, 14);
    m_blank = new QWidget(m_content);
    // The pages have different classes, so the casts give the list the single element type that
    // the loop needs.
    for (QWidget* page : { static_cast<QWidget*>(m_checking), static_cast<QWidget*>(m_repository),
             static_cast<QWidget*>(m_notRepository), static_cast<QWidget*>(m_unreadable), m_blank })
        m_content->addWidget(page);
    layout->addWidget(m_content, 1);

    // Notice bar
    m_noticeBar = new NoticeBar(this);
    // A minimum and not a fixed height, because updateNotice makes the scroller inside taller for
    // longer messages.
    m_noticeBar->setMinimumHeight(34);
    {
        auto* notice = new QHBoxLayout(m_noticeBar);
        notice->setContentsMargins(10, 4, 10, 4);
        notice->setSpacing(7);
        auto* icon = new QLabel;
        icon->setPixmap(
            QVIcons::pixmap(u"checkmark.circle.fill"_s, 13, GitPanePresentation::green(), devicePixelRatioF()));
        notice->addWidget(icon);
        m_noticeLabel = QVLabels::make({}, QVFont::style(QVFont::TextStyle::Caption), QVPalette::primary());
        m_noticeLabel->setWordWrap(true);
        // Commit ids and commands in git's warnings are there to be copied.
        m_noticeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        m_noticeLabel->setCursor(Qt::IBeamCursor);
        // A notice with warnings scrolls within a few lines instead of taking over the pane.
        auto* scroller = new QScrollArea(m_noticeBar);
        scroller->setWidget(m_noticeLabel);
        // The label follows the scroller's width and wraps there, which is why no horizontal
        // scroll bar is needed.
        scroller->setWidgetResizable(true);
        scroller->setFrameShape(QFrame::NoFrame);
        scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroller->viewport()->setAutoFillBackground(false);
        // QScrollArea::setWidget switches background filling on for the widget it is given, so
        // this must come after that call. Otherwise the label would paint over the bar's green
        // tint.
        m_noticeLabel->setAutoFillBackground(false);
        m_noticeScroller = scroller;
        notice->addWidget(scroller, 1);
        auto* close = new QVSymbolButton(u"xmark"_s, QVPalette::secondary(), 8, QSize(20, 20), m_noticeBar);
        close->setAccessibleName(u"Close notice"_s);
        close->setToolTip(u"Close"_s);
        notice->addWidget(close);
        connect(close, &QAbstractButton::clicked, &m_model, &ChatGitModel::clearNoticeMessage);
    }
    layout->addWidget(m_noticeBar);
    // After a commit comes a push: forward Tab goes from the commit box to the remote actions, then into the diff.
    QWidget::setTabOrder(m_sidebar->commitButton(), m_remoteButton);
    QWidget::setTabOrder(m_remoteButton, m_refreshButton);

    connect(m_refreshButton, &QAbstractButton::clicked, &m_model, &ChatGitModel::refresh);
    connect(m_cancelButton, &QPushButton::clicked, &m_model, &ChatGitModel::cancelOperation);
    connect(m_cancelReadingButton, &QPushButton::clicked, &m_model, &ChatGitModel::cancelReading);
    connect(m_initializeButton, &QPushButton::clicked, this, &ChatGitView::showInitializeConfirmation);
    m_branchMenu = new QMenu(m_branchButton);
    m_branchMenu->setObjectName(u"branchMenu"_s);
    m_remoteMenu = new QMenu(m_remoteButton);
    m_remoteMenu->setObjectName(u"remoteMenu"_s);
    // Opening either menu rebuilds both, so the entries match the snapshot of that moment.
    // updateToolbar builds them as well, so that branchMenuActions and remoteMenuActions have
    // entries before a menu was ever opened.
    for (QMenu* menu : { m_branchMenu, m_remoteMenu })
        connect(menu, &QMenu::aboutToShow, this, &ChatGitView::buildMenus);
    QVMenuPopup::attach(m_branchButton, m_branchMenu);
    QVMenuPopup::attach(m_remoteButton, m_remoteMenu);
    // Neither request passes the change along: the confirmation takes it from the model's
    // selection, so both panes can share one slot.
    connect(m_sidebar, &GitSourceControlSidebar::discardRequested, this, &ChatGitView::showDiscardConfirmation);
    connect(m_diffPane, &GitDiffPane::discardRequested, this, &ChatGitView::showDiscardConfirmation);
    auto* commitShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    // Works while the focus is on this view or a widget inside it, so the same keys stay free for
    // other parts of the window.
    commitShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(commitShortcut, &QShortcut::activated, this, [this] {
        // Comes before the check because both canCommit and commit() go by the message held in the
        // model, not by the sidebar's editor. The check is needed here since a shortcut has no
        // disabled button in front of it.
        m_sidebar->flushMessage();
        if (GitPanePresentation::canCommit(
                m_model.committableCount(), m_model.commitMessage(), m_model.busyOperation().has_value()))
            m_model.commit();
    });

    // A snapshot decides both which page is shown and what the toolbar says, so both are updated;
    // the signals below concern one part each.
    connect(&m_model, &ChatGitModel::snapshotChanged, this, [this] {
        updateContent();
        updateToolbar();
    });
    connect(&m_model, &ChatGitModel::checkingChanged, this, &ChatGitView::updateContent);
    connect(&m_model, &ChatGitModel::repositoryErrorChanged, this, &ChatGitView::updateContent);
    connect(&m_model, &ChatGitModel::busyOperationChanged, this, &ChatGitView::updateBusy);
    connect(&m_model, &ChatGitModel::noticeMessageChanged, this, &ChatGitView::updateNotice);
    connect(&m_model, &ChatGitModel::errorMessageChanged, this, &ChatGitView::updateErrorAlert);

    // The signals report later changes only. Running each update once shows the state the model
    // already has, so an error message that is already set opens its dialog straight away.
    updateContent();
    updateToolbar();
    updateBusy();
    updateNotice();
    updateErrorAlert();
}

// The same URL again is ignored, so the model is not called for nothing. For a new one,
// m_projectURL is replaced first because folderName() derives the name from it.
void ChatGitView::setProjectURL(const QUrl& projectURL)
{
    if (projectURL == m_projectURL)
        return;
    m_projectURL = projectURL;
    // Updated directly, so that the page does not go on naming the former folder until a signal
    // from the model leads to updateContent.
    m_notRepository->setDetail(GitPanePresentation::notRepositoryDetail(folderName()));
    m_model.setProjectURL(projectURL);
}

// Runs each time the view is shown, not just the first time, and also when the window system
// restores the window, because spontaneous events are not filtered out. The model thus gets show()
// repeatedly with the same URL.
void ChatGitView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_model.show(m_projectURL);
}

// This and the next three return null while no such dialog exists. The dialogs delete themselves
// after closing, so callers should not keep the pointers.
GitFailureDialog* ChatGitView::errorAlert() const { return m_errorAlert.data(); }
QMessageBox* ChatGitView::discardConfirmation() const { return m_discardAlert.data(); }
QInputDialog* ChatGitView::newBranchPrompt() const { return m_newBranchPrompt.data(); }
QMessageBox* ChatGitView::initializeConfirmation() const { return m_initializeAlert.data(); }

QWidget* ChatGitView::currentContent() const { return m_content->currentWidget(); }

QString ChatGitView::folderName() const { return QFileInfo(m_projectURL.toLocalFile()).fileName(); }

void ChatGitView::updateContent()
{
    // contentState picks the page from four flags: checking, checked, has a snapshot, has an
    // error. The switch has no default, so a compiler can point out a state that was added without
    // a case here.
    switch (GitPanePresentation::contentState(m_model.isChecking(), m_model.didCheckRepository(),
        m_model.snapshot().has_value(), m_model.repositoryError().has_value())) {
    case ContentState::Checking:
        m_content->setCurrentWidget(m_checking);
        break;
    case ContentState::Repository:
        m_content->setCurrentWidget(m_repository);
        break;
    case ContentState::NotRepository:
        // The detail is set before the page is switched to, so the page never comes up with an
        // outdated text. The unreadable case below does the same.
        m_notRepository->setDetail(GitPanePresentation::notRepositoryDetail(folderName()));
        m_content->setCurrentWidget(m_notRepository);
        break;
    case ContentState::Unreadable:
        m_unreadable->setDetail(m_model.repositoryError().value_or(QString()));
        m_content->setCurrentWidget(m_unreadable);
        break;
    case ContentState::Blank:
        m_content->setCurrentWidget(m_blank);
        break;
    }
}

void ChatGitView::updateToolbar()
{
    const auto& snapshot = m_model.snapshot();
    m_branchButton->setVisible(snapshot.has_value());
    m_remoteButton->setVisible(snapshot.has_value());
    m_sourceControlLabel->setVisible(!snapshot);
    // Without a snapshot both counts stay 0, which hides the counters left over from the previous
    // repository.
    qint64 ahead = 0;
    qint64 behind = 0;
    if (snapshot) {
        m_branchButton->setText(GitPanePresentation::branchLabel(*snapshot));
        m_branchButton->setAccessibleName(u"Branch "_s + GitPanePresentation::branchLabel(*snapshot));
        // sizeHint measures the current text, so this has to follow setText. If it were left out
        // after a change of branch, the width fixed for the earlier name would remain.
        m_branchButton->setFixedWidth(m_branchButton->sizeHint().width());
        ahead = snapshot->aheadCount;
        behind = snapshot->behindCount;
    }
    m_aheadCount->setText(QString::number(ahead));
    // The parent is the small widget that holds arrow and number, so the two disappear together.
    // With 2 ahead and 0 behind, only the up arrow and its 2 are visible.
    m_aheadCount->parentWidget()->setVisible(ahead > 0);
    m_behindCount->setText(QString::number(behind));
    m_behindCount->parentWidget()->setVisible(behind > 0);
    // The group is hidden as a whole when both counts are 0, because a visible but empty widget
    // would still take its spacing in the toolbar row.
    m_counters->setVisible(ahead > 0 || behind > 0);
    // An empty text, from a missing snapshot or from pendingOperationText itself, hides the label
    // below.
    const QString pending
        = snapshot ? GitPanePresentation::pendingOperationText(snapshot->pendingOperation) : QString();
    m_pendingOperation->setText(pending);
    m_pendingOperation->setAccessibleName(pending);
    m_pendingOperation->setVisible(!pending.isEmpty());
    buildMenus();
}

void ChatGitView::buildMenus()
{
    // Clearing deletes the actions the menu owns. Pointers taken earlier from branchMenuActions or
    // remoteMenuActions are invalid after any rebuild, whether it came from opening a menu or from
    // a new snapshot.
    m_branchMenu->clear();
    m_remoteMenu->clear();
    const auto& snapshot = m_model.snapshot();
    // Returns after the clearing, so that both menus are left empty and offer no entries from a
    // repository that is gone.
    if (!snapshot)
        return;
    const QColor iconColour = QVPalette::secondary();

    m_branchMenu->addSection(u"Branches"_s);
    for (const QString& name : snapshot->branches) {
        // With a detached HEAD no branch counts as current, even if currentBranch equals one of
        // the names, so every branch can be chosen.
        const bool current = !snapshot->isDetached && name == snapshot->currentBranch;
        const QString text = GitPanePresentation::menuText(name);
        // The current branch gets a check mark and no slot. The others capture the name by value,
        // since the loop variable refers into a snapshot that may be replaced before the click.
        // They switch with the real name, not with the label that menuText returned.
        QAction* action = current ? m_branchMenu->addAction(QVIcons::icon(u"checkmark"_s, iconColour), text)
                                  : m_branchMenu->addAction(text, this, [this, name] { m_model.switchBranch(name); });
        action->setEnabled(!current);
    }
    m_branchMenu->addSeparator();
    m_branchMenu->addAction(
        QVIcons::icon(u"plus"_s, iconColour), u"New branch\u2026"_s, this, &ChatGitView::showNewBranchPrompt);

    // These three entries call the model directly, with no confirmation in between.
    m_remoteMenu->addAction(
        QVIcons::icon(u"arrow.down.circle"_s, iconColour), u"Fetch"_s, &m_model, &ChatGitModel::fetch);
    m_remoteMenu->addAction(QVIcons::icon(u"arrow.down"_s, iconColour), u"Pull"_s, &m_model, &ChatGitModel::pull);
    m_remoteMenu->addAction(QVIcons::icon(u"arrow.up"_s, iconColour), u"Push"_s, &m_model, &ChatGitModel::push);
}

// The list includes the "Branches" section header and the separator, as QMenu represents both as
// actions. It is empty while there is no snapshot.
QList<QAction*> ChatGitView::branchMenuActions() const { return m_branchMenu->actions(); }

QList<QAction*> ChatGitView::remoteMenuActions() const { return m_remoteMenu->actions(); }

// The optional holds the text to show while an operation runs. For that time the controls that
// would start another one are disabled, which also keeps the two menus shut; Cancel is the
// exception and appears.
void ChatGitView::updateBusy()
{
    const auto& busy = m_model.busyOperation();
    m_busy->setVisible(busy.has_value());
    m_busyLabel->setText(busy.value_or(QString()));
    m_cancelButton->setVisible(busy.has_value());
    m_branchButton->setEnabled(!busy);
    m_remoteButton->setEnabled(!busy);
    m_refreshButton->setEnabled(!busy);
    m_initializeButton->setEnabled(!busy);
}

void ChatGitView::updateNotice()
{
    const auto& notice = m_model.noticeMessage();
    m_noticeBar->setVisible(notice.has_value());
    // Set before the height below is worked out, because heightForWidth measures the label's
    // current text.
    m_noticeLabel->setText(notice.value_or(QString()));
    // As tall as the text up to the scroller's limit.
    const int most = 5 * QFontMetrics(m_noticeLabel->font()).lineSpacing() + 4;
    // With a line spacing of 16 the limit is 5 * 16 + 4 = 84. A text that needs 32 gets 34, one
    // that needs 160 gets 84 and scrolls. The width counts as at least 100, so that a scroller not
    // laid out yet does not make the text wrap into a very narrow column.
    m_noticeScroller->setFixedHeight(
        std::min(most, m_noticeLabel->heightForWidth(std::max(100, m_noticeScroller->width())) + 2));
}

// Brings the dialog in line with the model's message: none closes it, a further one replaces the
// text of the open dialog instead of stacking a second, and a first one opens it.
void ChatGitView::updateErrorAlert()
{
    const auto& message = m_model.errorMessage();
    if (!message) {
        // Closing a visible dialog emits finished, so clearErrorMessage is called once more
        // although the message is already gone.
        if (m_errorAlert)
            m_errorAlert->close();
        return;
    }
    if (m_errorAlert) {
        m_errorAlert->setMessage(*message);
        return;
    }
    auto* alert = new GitFailureDialog(this);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setMessage(*message);
    // finished is emitted whether the dialog is accepted or rejected, so each way of dismissing it
    // also clears the message in the model.
    connect(alert, &QDialog::finished, &m_model, &ChatGitModel::clearErrorMessage);
    m_errorAlert = alert;
    // open() returns at once and blocks input only to the parent window, so the model's signals
    // keep arriving while the dialog is up.
    alert->open();
}

void ChatGitView::showNewBranchPrompt()
{
    // A second request leaves the open prompt, and what was typed in it, alone. A snapshot is
    // required because the suggested name is chosen with its branches in view.
    if (m_newBranchPrompt || !m_model.snapshot())
        return;
    // Kept in a member that follows each edit in the field. It starts as the suggestion, so
    // pressing Create without typing uses that name.
    m_proposedBranchName = GitPanePresentation::suggestedBranchName(m_model.snapshot()->branches);
    auto* prompt = new QInputDialog(this);
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    prompt->setWindowTitle(u"Create branch"_s);
    prompt->setLabelText(u"The new branch starts at the current commit and becomes active immediately."_s);
    prompt->setTextValue(m_proposedBranchName);
    prompt->setOkButtonText(u"Create"_s);
    prompt->setCancelButtonText(u"Cancel"_s);
    // QInputDialog offers no accessor for its line edit, so it is looked up among the children. If
    // none is found, the prompt still works, only without the placeholder and the accessible name.
    if (auto* field = prompt->findChild<QLineEdit*>()) {
        field->setPlaceholderText(u"Branch name"_s);
        field->setAccessibleName(u"Branch name"_s);
    }
    connect(
        prompt, &QInputDialog::textValueChanged, this, [this](const QString& text) { m_proposedBranchName = text; });
    // Connected to accepted alone, so cancelling or closing the prompt creates nothing.
    connect(prompt, &QInputDialog::accepted, this, [this] { m_model.createBranch(m_proposedBranchName); });
    m_newBranchPrompt = prompt;
    prompt->open();
}

void ChatGitView::showDiscardConfirmation()
{
    if (m_discardAlert)
        return;
    // The confirmation names one change; that change, as it is now, is what Discard acts on.
    const auto change = m_model.selectedChange();
    // Taken now along with the change, so selecting something else later does not alter what the
    // button does. The click handler requires a change and this flag; with another area selected,
    // or nothing at all, Discard only closes the dialog.
    const bool workingTree = m_model.selection() && m_model.selection()->area == GitChangeArea::WorkingTree;
    // The content of the diff on screen: an edit made while the confirmation is up is not discarded unseen.
    std::optional<QByteArray> seen;
    // While a diff is still loading there is nothing on screen to compare with, so seen stays
    // without a value, which is different from an empty content.
    if (!m_model.isLoadingDiff())
        seen = m_model.diffContent();
    auto* alert = new QMessageBox(
        QMessageBox::Warning, u"Discard local changes?"_s, u"Discard local changes?"_s, QMessageBox::Cancel, this);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(GitPanePresentation::discardMessage(change));
    QPushButton* discard = alert->addButton(u"Discard"_s, QMessageBox::DestructiveRole);
    discard->setAccessibleName(u"Discard"_s);
    // Push buttons in a dialog are auto-default, and such a button becomes the default one when it
    // gets the focus. Switched off, Discard cannot take over Return from Cancel in that way.
    discard->setAutoDefault(false);
    // change, workingTree and seen are captured by value because this function has long returned
    // when the button is clicked.
    connect(discard, &QPushButton::clicked, this, [this, change, workingTree, seen] {
        if (change && workingTree)
            m_model.discardChange(*change, seen);
    });
    // A reflex Return or Escape keeps the work.
    QAbstractButton* cancel = alert->button(QMessageBox::Cancel);
    alert->setDefaultButton(QMessageBox::Cancel);
    alert->setEscapeButton(cancel);
    m_discardAlert = alert;
    alert->open();
    // Follows open(), since a dialog settles its initial focus when it is shown and could override
    // an earlier choice.
    cancel->setFocus(Qt::OtherFocusReason);
}

// Follows the pattern of the discard confirmation, but captures nothing: the model initializes the
// project it was last given. Default and escape buttons are left to QMessageBox, which uses Cancel
// for Escape.
void ChatGitView::showInitializeConfirmation()
{
    if (m_initializeAlert)
        return;
    auto* alert = new QMessageBox(QMessageBox::Question, u"Initialize Git repository?"_s,
        u"Initialize Git repository?"_s, QMessageBox::Cancel, this);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(GitPanePresentation::initializeMessage(folderName()));
    QPushButton* initialize = alert->addButton(u"Initialize"_s, QMessageBox::AcceptRole);
    // Bound to this button's own click, so that closing the dialog in any other way leaves the
    // folder as it is.
    connect(initialize, &QPushButton::clicked, &m_model, &ChatGitModel::initializeRepository);
    m_initializeAlert = alert;
    alert->open();
}
