/*
 * Lays out the chat page as a conversation column with the tool workspace beside it, and keeps
 * both in step with the store's active session. A session change replaces the message area, copies
 * the session's settings into the composer, points the workspace models at its folder and then
 * refreshes the workspace. The workspace is open only while a tool is chosen and a session is
 * active; each change to either ends in a reveal value between closed and open, from which the
 * pane's width and its veil are derived. Leaving the page asks about unsaved files first and
 * unfinished downloads second.
 */
#include "ui/chat/chatview.h"

#include "ui/components/errorbanner.h"

#include "chat/appevents.h"
#include "chat/chatmarkdown.h"
#include "chat/chatstore.h"
#include "chat/files/chatfilesmodel.h"
#include "chat/git/chatgitmodel.h"
#include "chat/run/chatrunmodel.h"
#include "chat/workspace/chatbrowsermodel.h"
#include "chat/workspace/chatterminalmodel.h"
#include "chat/workspace/chatworkspacecontroller.h"
#include "platform/logoutinhibitor.h"
#include "support/settings.h"
#include "ui/chat/chatcomposer.h"
#include "ui/chat/chatheader.h"
#include "ui/chat/chatmessagearea.h"
#include "ui/chat/chatmessagelist.h"
#include "ui/chat/chatsystemdialogs.h"
#include "ui/chat/chatworkspaceresizehandle.h"
#include "ui/chat/chatworkspacewidth.h"
#include "ui/chat/files/chatfilesview.h"
#include "ui/chat/workspace/chatworkspaceview.h"
#include "ui/components/errorbanner.h"
#include "ui/components/qvfocusorder.h"
#include "ui/components/qvpagetransition.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvmotion.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

// How far the message areas move as one conversation gives way to another.
constexpr qreal switchShift = 4;

// Fills only the top 0.75 of its height with the line colour. The constructor of the page gives it
// a fixed height of 1, so the layout still works in whole units.
class Hairline final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRectF(0, 0, width(), 0.75), QVCanvas::hairline());
    }
};

// The canvas laid over the workspace while it slides, thinning as it comes in
// and thickening as it goes: the workspace fades without an effect on its
// live panes (a web page among them).
class WorkspaceVeil final : public QWidget {
public:
    explicit WorkspaceVeil(QWidget* over)
        : QWidget(over)
    {
        setObjectName(QStringLiteral("workspaceVeil"));
        // The veil lies on top of the panes, so without this it would take their clicks during a
        // slide.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The veil is in no layout: it watches the workspace's resize events to keep covering it
        // as its width changes.
        over->installEventFilter(this);
        hide();
    }
    void setCover(qreal cover)
    {
        // The reveal can overshoot its end: at 1.03 the caller passes -0.03, which becomes 0 and
        // hides the veil.
        m_cover = std::clamp<qreal>(cover, 0, 1);
        setVisible(m_cover > 0);
        if (m_cover > 0) {
            setGeometry(parentWidget()->rect());
            // Panes added to the workspace after the veil would otherwise be stacked above it.
            raise();
        }
        update();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        // The event is only observed; returning true would keep the resize from the workspace
        // itself.
        return false;
    }
    void paintEvent(QPaintEvent*) override
    {
        QColor cover = QVCanvas::canvas();
        cover.setAlphaF(float(m_cover));
        QPainter(this).fillRect(rect(), cover);
    }

private:
    qreal m_cover = 0;
};

} // namespace

// The order of construction matters. The composer has to exist before the first message area,
// which reads its provider and project, and the header and hairline have to be in the layout
// already, since the message area goes in at index 2. The workspace view, its handle and the veil
// have to exist before updateWorkspace() runs at the end.
ChatView::ChatView(ChatStore& store, Settings& settings, AppEvents& events, DesktopServices& desktop,
    AppStore* appStore, std::unique_ptr<ChatDialogs> dialogs, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_settings(settings)
    , m_events(events)
    , m_desktop(desktop)
    , m_appStore(appStore)
    , m_dialogs(dialogs ? std::move(dialogs) : std::make_unique<ChatSystemDialogs>())
    , m_workspace(new ChatWorkspaceController(this))
    , m_logoutHold(new LogoutInhibitor(this))
{
    setAutoFillBackground(true);
    QPalette canvas = palette();
    canvas.setColor(QPalette::Window, QVCanvas::canvas());
    setPalette(canvas);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_conversation = new QWidget(this);
    m_conversation->setMinimumWidth(static_cast<int>(ChatWorkspaceWidth::conversationMinimum));
    m_conversationLayout = new QVBoxLayout(m_conversation);
    m_conversationLayout->setContentsMargins(0, 0, 0, 0);
    m_conversationLayout->setSpacing(0);
    m_header = new ChatHeader(m_store, m_settings, m_desktop, *m_dialogs, m_conversation);
    m_conversationLayout->addWidget(m_header);
    auto* hairline = new Hairline(m_conversation);
    hairline->setFixedHeight(1);
    m_conversationLayout->addWidget(hairline);
    m_composer = new ChatComposer(m_store, m_events, *m_dialogs, m_conversation);
    m_conversationLayout->addWidget(m_composer);
    // Before any message area listens: the one on screen is pictured while it
    // still shows the conversation that goes.
    connect(&m_store, &ChatStore::activeSessionIDChanged, this, &ChatView::activeSessionChanged);
    replaceMessageArea();
    connect(&m_store, &ChatStore::historyProblemChanged, this, &ChatView::updateHistoryBanner);
    updateHistoryBanner();
    row->addWidget(m_conversation, 1);

    m_handle = new ChatWorkspaceResizeHandle(this);
    row->addWidget(m_handle);
    m_workspaceView = new ChatWorkspaceView(*m_workspace, m_appStore, this);
    row->addWidget(m_workspaceView);
    // Kept as a plain QWidget pointer because the header cannot name a type of this file's unnamed
    // namespace. The static casts further down rely on this being the only assignment.
    m_workspaceVeil = new WorkspaceVeil(m_workspaceView);

    // SIGTERM asks nothing (the desktop may be logging out): the desktop is
    // asked to hold its logout instead while something would be lost.
    connect(&m_workspace->files(), &ChatFilesModel::isDirtyChanged, this, &ChatView::updateLogoutHold);
    connect(&m_workspace->files(), &ChatFilesModel::tabsChanged, this, &ChatView::updateLogoutHold);
    connect(&m_workspace->browser(), &ChatBrowserModel::unfinishedDownloadsChanged, this, &ChatView::updateLogoutHold);

    connect(m_header, &ChatHeader::toolToggled, this, [this](ChatToolKind kind) {
        toggleWorkspace(kind);
        syncWorkspaceProject();
    });
    connect(m_workspaceView, &ChatWorkspaceView::selectionChanged, this,
        [this](ChatToolKind kind) { setWorkspaceSelection(kind); });
    connect(m_workspaceView, &ChatWorkspaceView::closeRequested, this, &ChatView::closeWorkspace);
    // The handle only stores the width. The layout follows from the settings' change signal below,
    // so a width written elsewhere takes the same path.
    connect(m_handle, &ChatWorkspaceResizeHandle::resized, this,
        [this](double width) { m_settings.setValue(workspaceWidthKey, width); });
    connect(&m_settings, &Settings::valueChanged, this, [this](const QString& key) {
        if (key == workspaceWidthKey)
            layoutWorkspace();
    });
    connect(&m_store, &ChatStore::sessionsChanged, this, &ChatView::updateWorkspace);
    connect(&m_events, &AppEvents::chatOpenWorkspace, this, &ChatView::openWorkspaceRequested);
    connect(m_composer, &ChatComposer::requestShown, this,
        [this](const QString& messageId, const QString& requestId) { showRequest(messageId, requestId); });
    connect(m_composer, &ChatComposer::providerChanged, this, [this](AgentPlatform platform) {
        if (m_messageArea)
            m_messageArea->setDraftProvider(platform);
    });
    connect(m_composer, &ChatComposer::projectURLChanged, this, [this](const std::optional<QUrl>& url) {
        if (m_messageArea)
            m_messageArea->setProjectURL(url.value_or(QUrl()));
    });

    // No tool is chosen yet, so the target 0 equals the initial reveal and settles at once. That
    // hides the handle and the workspace, which would otherwise appear together with the page.
    updateWorkspace();
}

// Qt deletes remaining children only in the base class destructor, and the controller became a
// child before the workspace view did. Deleting the view by hand reverses that order; the veil
// goes with it as its child.
ChatView::~ChatView()
{
    // The panes hold their models, which the controller owns: they go first.
    delete m_workspaceView;
    m_workspaceView = nullptr;
}

void ChatView::replaceMessageArea()
{
    // Each conversation gets a fresh message area; no scroll position carries over.
    QVPageTransition::Snapshot outgoing;
    if (m_messageArea) {
        // The picture has to be taken before the old area leaves the layout and is hidden. A page
        // that is not visible takes none, and the switch then happens without a transition.
        if (isVisible())
            outgoing = QVPageTransition::snapshot(m_messageArea, m_conversation);
        m_conversationLayout->removeWidget(m_messageArea);
        // Gone: it no longer follows the store.
        QObject::disconnect(&m_store, nullptr, m_messageArea, nullptr);
        m_messageArea->hide();
        // Deferred, because the switch may have been set off from within one of the old area's own
        // signals.
        m_messageArea->deleteLater();
    }
    m_messageArea = new ChatMessageArea(m_store, m_desktop, &m_questionDrafts, m_conversation);
    // The composer's signals report only later changes, so a new area is given the current
    // provider and project by hand.
    m_messageArea->setDraftProvider(m_composer->provider());
    m_messageArea->setProjectURL(m_composer->projectURL().value_or(QUrl()));
    connect(m_messageArea, &ChatMessageArea::draftRequested, m_composer, &ChatComposer::setDraft);
    m_messageArea->setApprovalSupport(
        [store = &m_store](AgentPlatform platform) { return store->supportsApprovals(platform); });
    // Index 2 follows the header (0) and the hairline (1). A history banner and the composer come
    // after it and move down. The stretch of 1 gives the messages the spare height.
    m_conversationLayout->insertWidget(2, m_messageArea, 1);
    // Made after the workspace beside it: Tab reaches the messages between the header and the composer.
    QVFocusOrder::chain(QVFocusOrder::layoutOrder(m_conversation));
    // Shown now rather than on the layout's next turn, so that it is laid out
    // and can be pictured at once.
    m_messageArea->show();
    if (outgoing.picture.isNull())
        return;
    // The new conversation rises into place as the old one sinks away.
    if (QVPageTransition* switching = QVPageTransition::run(
            m_conversation, outgoing, m_messageArea, switchShift, QVMotion::navigation(), QVCanvas::canvas()))
        switching->setOutgoingDrop(switchShift);
}

bool ChatView::showRequest(const QString& messageId, const QString& requestId)
{
    // The list scrolls within the size it has: any layout still due is done first.
    QList<QLayout*> layouts;
    // Walks from the message area up to the window and prepends each layout, so the outermost is
    // activated first. An inner layout can only divide its space correctly once its parent has
    // given it its final size.
    for (QWidget* widget = m_messageArea; widget; widget = widget->parentWidget()) {
        if (widget->layout())
            layouts.prepend(widget->layout());
    }
    for (QLayout* layout : std::as_const(layouts))
        layout->activate();
    return m_messageArea->messageList()->showRequest(messageId, requestId);
}

void ChatView::showWaitingRequest()
{
    // Runs on the next turn of the event loop. The session is read inside the callback, so a
    // switch made in the meantime counts, and with no active session or no open request nothing
    // happens. The page as context object cancels the call if it is destroyed first.
    QTimer::singleShot(0, this, [this] {
        const std::optional<ChatSession> active = m_store.activeSession();
        if (const std::optional<ChatOpenRequest> open = active ? active->openRequest() : std::nullopt)
            showRequest(open->messageId, open->request.id);
    });
}

void ChatView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. They must not reset the draft or move the keyboard into the composer.
    if (!event->spontaneous()) {
        prepareDraftDefaults();
        m_composer->setFocus();
    }
}

void ChatView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutWorkspace();
}

// Fills gaps in the composer for a page that has just been shown: a project is set only if there
// is none, taken from the active session or else the first recent project. The sync at the end
// still overwrites these values when a session is active.
void ChatView::prepareDraftDefaults()
{
    const std::optional<ChatSession> active = m_store.activeSession();
    if (!m_composer->projectURL()) {
        if (active) {
            m_composer->setProjectURL(active->projectURL);
        } else if (const QList<QUrl> recent = m_store.recentProjects(); !recent.isEmpty()) {
            m_composer->setProjectURL(recent.first());
        }
    }
    // A draft whose provider has no path moves to the first platform in `allCases` that has one.
    // If none has, the choice stays as it is.
    if (!active && !m_store.availabilityOf(m_composer->provider()).path) {
        for (const AgentPlatform platform : AgentPlatforms::allCases) {
            if (m_store.availabilityOf(platform).path) {
                m_composer->setProvider(platform);
                break;
            }
        }
    }
    syncDraftConfiguration();
    syncWorkspaceProject();
}

// An active session dictates provider, mode and project. Without one the mode goes back to Ask,
// while provider and project carry over from what the composer last held; a recent project is used
// only when there is none.
void ChatView::syncDraftConfiguration()
{
    if (const std::optional<ChatSession> active = m_store.activeSession()) {
        m_composer->setProvider(active->platform);
        m_composer->setMode(active->mode);
        m_composer->setProjectURL(active->projectURL);
        return;
    }
    m_composer->setMode(ChatMode::Ask);
    if (!m_composer->projectURL()) {
        if (const QList<QUrl> recent = m_store.recentProjects(); !recent.isEmpty())
            m_composer->setProjectURL(recent.first());
    }
}

void ChatView::syncWorkspaceProject()
{
    const std::optional<ChatSession> active = m_store.activeSession();
    // Without a session the models stay on the last folder, so going to a draft and back to the
    // same conversation does not move them.
    if (!active)
        return;
    const QUrl folder = active->projectURL;
    m_workspace->git().setProjectURL(folder);
    m_workspace->terminal().setProjectURL(folder);
    m_workspace->files().setRoot(folder);
    m_workspace->run().setProjectURL(folder);
}

// The message area is replaced first, while the old one can still be pictured. It starts with the
// composer's old provider and project, and the composer's change signals then hand it the new
// ones. The models are moved to the new folder before updateWorkspace() takes its snapshot for the
// view.
void ChatView::activeSessionChanged()
{
    replaceMessageArea();
    syncDraftConfiguration();
    syncWorkspaceProject();
    updateWorkspace();
}

void ChatView::toggleWorkspace(ChatToolKind kind)
{
    // With Git open, toggling Git clears the selection and closes the workspace, while toggling
    // another tool switches to it directly.
    setWorkspaceSelection(m_workspaceSelection == kind ? std::nullopt : std::optional(kind));
}

void ChatView::closeWorkspace() { setWorkspaceSelection(std::nullopt); }

void ChatView::setUnfinishedWork(UnfinishedWork* unfinished)
{
    m_workspace->git().setUnfinishedWork(unfinished);
    m_workspace->files().setUnfinishedWork(unfinished);
}

void ChatView::updateLogoutHold()
{
    // Both reasons can hold at once; they are then joined as "unsaved changes and downloads that
    // have not finished". The text is rebuilt from the models each time, so the signals that lead
    // here need not say what changed.
    QStringList kept;
    if (m_workspace->files().hasUnsavedBuffers())
        kept.append(QStringLiteral("unsaved changes"));
    if (!m_workspace->browser().unfinishedDownloads().isEmpty())
        kept.append(QStringLiteral("downloads that have not finished"));
    m_logoutHold->setReason(
        kept.isEmpty() ? QString() : QStringLiteral("Vantrel has %1.").arg(kept.join(QStringLiteral(" and "))));
}

// Chains two questions and reports one answer through `done`. The guarded pointer is needed
// because the page may be destroyed while the first question is open.
void ChatView::askToLeave(QWidget* parent, QObject* context, std::function<void(bool)> done)
{
    const QPointer<ChatView> self = this;
    ChatFilesView::confirmDiscardingUnsavedBuffers(parent ? parent : this, m_workspace->files(), *m_dialogs, context,
        [self, parent, context, done](bool discard) {
            // A refusal ends here with false, and downloads are not asked about. If the page is
            // gone, the user's yes is passed on as it is.
            if (!discard || !self) {
                done(discard);
                return;
            }
            self->askToStopDownloads(parent, context, done);
        });
}

void ChatView::askToStopDownloads(QWidget* parent, QObject* context, std::function<void(bool)> done)
{
    // Downloads end with the page, like unsaved edits. The question follows
    // them while it is open: one that finishes meanwhile is no longer named.
    ChatBrowserModel& browser = m_workspace->browser();
    // Builds the message from the model's present state, so the same code serves the first text
    // and later updates. One file gives "a.zip has not finished downloading.", two give "a.zip,
    // b.zip have not finished downloading.", and none gives no message. Each name is cut to 200
    // characters. `browser` refers to the controller's model and not to a local object, so the
    // lambda may be called after this method has returned.
    const auto unfinished = [&browser]() -> std::optional<QString> {
        QStringList names;
        for (const QString& name : browser.unfinishedDownloads())
            names.append(ChatMarkdown::withVisibleControls(name.left(200)));
        if (names.isEmpty())
            return std::nullopt;
        return names.size() == 1
            ? QStringLiteral("%1 has not finished downloading.").arg(names.first())
            : QStringLiteral("%1 have not finished downloading.").arg(names.join(QStringLiteral(", ")));
    };
    const std::optional<QString> message = unfinished();
    // With nothing to lose, `done` is called directly, before this method returns.
    if (!message) {
        done(true);
        return;
    }
    ChatDialogs::Confirmation question { QStringLiteral("Stop downloads?"), *message, QStringLiteral("Stop Downloads"),
        true };
    question.watch = [this, &browser](std::function<void()> changed) {
        return connect(&browser, &ChatBrowserModel::changed, this, std::move(changed));
    };
    question.current = unfinished;
    m_dialogs->confirm(parent ? parent : this, question, context, std::move(done));
}

void ChatView::openWorkspaceRequested(std::optional<ChatToolKind> kind)
{
    if (!m_store.activeSession())
        return;
    // The pane that held the keyboard may go; the keyboard goes into the one shown.
    QWidget* focused = QApplication::focusWidget();
    // Read before the selection changes, because hiding the focused pane would move the focus. It
    // is true only for focus inside this window, so a request never pulls the keyboard over from
    // another one.
    const bool hadKeyboard = focused && window()->isAncestorOf(focused);
    setWorkspaceSelection(kind);
    syncWorkspaceProject();
    QWidget* pane = kind ? m_workspaceView->currentPane() : nullptr;
    if (!hadKeyboard || !pane || pane->isAncestorOf(QApplication::focusWidget()))
        return;
    // The focus chain is a ring through the whole window, so the walk ends when it is back at the
    // pane. Widgets outside the pane are passed over, as its parts need not be adjacent in the
    // chain.
    for (QWidget* next = pane->nextInFocusChain(); next && next != pane; next = next->nextInFocusChain()) {
        if (!pane->isAncestorOf(next))
            continue;
        // isVisibleTo() asks whether the widget would show together with its window, so the search
        // also works while the window itself is not on screen.
        if ((next->focusPolicy() & Qt::TabFocus) && next->isVisibleTo(window()) && next->isEnabled()) {
            next->setFocus(Qt::ShortcutFocusReason);
            return;
        }
    }
}

void ChatView::setWorkspaceSelection(std::optional<ChatToolKind> selection)
{
    if (selection == m_workspaceSelection)
        return;
    m_workspaceSelection = selection;
    updateWorkspace();
}

// The choice of tool outlasts the lack of a session: in a draft the workspace is closed although a
// tool is selected, and it opens again with the next active session.
bool ChatView::isWorkspaceShown() const { return m_workspaceSelection && m_store.activeSession().has_value(); }

// Also runs whenever the sessions change, so it has to be cheap to repeat: an unchanged state
// leads to the same reveal target. The view gets its tool and session before it is shown, so that
// it slides in with the right content. Hiding is left to revealSettled(), since the panes must
// stay visible while they slide out.
void ChatView::updateWorkspace()
{
    m_header->setWorkspaceSelection(m_workspaceSelection);
    const std::optional<ChatSession> active = m_store.activeSession();
    const bool shown = m_workspaceSelection && active;
    if (shown) {
        m_workspaceView->setSelection(*m_workspaceSelection);
        m_workspaceView->setSession(*active, m_workspace->snapshot(*active));
    }
    if (shown) {
        m_handle->show();
        m_workspaceView->show();
    }
    animateReveal(shown ? 1 : 0);
}

// A fresh animation per change: it starts where the last one was.
void ChatView::animateReveal(double target)
{
    // A slide already heading for this target goes on. Restarting it on every session change would
    // keep it from arriving.
    if (m_revealAnimation && m_revealAnimation->endValue().toDouble() == target)
        return;
    if (m_revealAnimation) {
        // Cut off before stopping, so that the old slide can no longer write to the reveal value
        // or settle the page at its own target.
        m_revealAnimation->disconnect(this);
        m_revealAnimation->stop();
    }
    const QVAnimationSpec spec = QVMotion::navigation();
    // The exact comparison of doubles works because every slide that finishes assigns the target
    // itself.
    if (QVMotion::reduceMotion() || spec.durationMs <= 0 || m_reveal == target) {
        m_reveal = target;
        revealSettled();
        return;
    }
    if (const std::optional<int> stopped = QVMotion::stoppedClock(); stopped && *stopped < spec.durationMs) {
        // A frame held for a picture.
        m_reveal += (target - m_reveal) * QVMotion::progressAt(spec, *stopped);
        static_cast<WorkspaceVeil*>(m_workspaceVeil)->setCover(1 - m_reveal);
        layoutWorkspace();
        return;
    }
    auto* animation = new QVariantAnimation(this);
    // A slide reversed at 0.3 goes back from 0.3 without a jump, though it takes the full
    // duration.
    animation->setStartValue(m_reveal);
    animation->setEndValue(target);
    animation->setDuration(spec.durationMs);
    animation->setEasingCurve(spec.easing);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_reveal = value.toDouble();
        static_cast<WorkspaceVeil*>(m_workspaceVeil)->setCover(1 - m_reveal);
        layoutWorkspace();
    });
    connect(animation, &QVariantAnimation::finished, this, [this, target] {
        m_reveal = target;
        revealSettled();
    });
    m_revealAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// The end of every reveal, animated or not. The veil goes in both directions: an open workspace is
// shown clear, and a closed one is hidden altogether.
void ChatView::revealSettled()
{
    static_cast<WorkspaceVeil*>(m_workspaceVeil)->setCover(0);
    if (m_reveal <= 0) {
        m_handle->hide();
        m_workspaceView->hide();
    }
    layoutWorkspace();
}

// Works out the widths from the page, the stored setting and the reveal, and is called for each
// step of a slide. The stored width is only read, so a narrow page does not overwrite the user's
// choice.
void ChatView::layoutWorkspace()
{
    const double page = width();
    const double stored = m_settings.positiveDouble(workspaceWidthKey, ChatWorkspaceWidth::defaultWidth);
    const double shown = ChatWorkspaceWidth::shownWidth(page, stored);
    m_handle->setAllowedRange(ChatWorkspaceWidth::allowedRange(page));
    m_handle->setShownWidth(shown);
    // The view is told its settled width apart from the width it has now: at 480 and a reveal of
    // 0.25 the full width is 480 while the widget is 120 wide.
    m_workspaceView->setFullWidth(static_cast<int>(std::lround(shown)));
    // The spring passes its end a little, beyond nothing while closing.
    m_workspaceView->setFixedWidth(static_cast<int>(std::max(0L, std::lround(shown * m_reveal))));
}

void ChatView::updateHistoryBanner()
{
    const std::optional<QString> problem = m_store.historyProblem();
    // The same problem reported again keeps its banner, which would otherwise be rebuilt and
    // animate in anew.
    if (m_historyBanner && problem && m_historyBanner->message() == *problem)
        return;
    if (m_historyBanner) {
        // The layout holds the inset and not the banner, so the inset is what has to be removed;
        // the banner is deleted with it. Deletion is deferred because dismissing the problem from
        // the banner can lead back here, and the pointer is cleared at once so that nobody uses a
        // banner about to go.
        QWidget* inset = m_historyBanner->parentWidget();
        m_conversationLayout->removeWidget(inset);
        inset->deleteLater();
        m_historyBanner = nullptr;
    }
    if (!problem)
        return;
    // A rounded strip inset as far as the composer below it, as on the Overview.
    auto* inset = new QWidget(m_conversation);
    auto* row = new QHBoxLayout(inset);
    row->setContentsMargins(40, 10, 40, 0);
    m_historyBanner = new ErrorBanner(
        *problem, [this] { m_store.dismissHistoryProblem(); }, {}, {}, inset);
    m_historyBanner->setAccessibleName(QStringLiteral("Chat history problem"));
    row->addWidget(m_historyBanner);
    // Placed by the composer's index rather than a fixed one: with the composer at 3 the banner
    // takes 3 and the composer moves to 4. The message area's own index of 2 stays valid.
    m_conversationLayout->insertWidget(m_conversationLayout->indexOf(m_composer), inset);
    m_historyBanner->showAnimated();
}
