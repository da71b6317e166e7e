/*
 * Shows one of five pages in a stack, picked from the state of the store's active chat. The
 * constructor builds the pages once; after that the store's signals run reload, which gathers the
 * session, its program's availability and the loading flag, lets chooseState decide, fills in the
 * chosen page and has showState switch to it. The m_shown fields hold what the previous reload
 * displayed, so that the next one can tell a new message from a growing one and scroll to suit.
 * Answers to approval requests travel the other way, from the list through respond to the store.
 */
#include "ui/chat/chatmessagearea.h"

#include "chat/chatmarkdown.h"
#include "chat/chatstore.h"
#include "chat/clidiscovery.h"
#include "platform/desktopservices.h"
#include "ui/chat/chatapprovalbanner.h"
#include "ui/chat/chatbackendsetup.h"
#include "ui/chat/chatmessagelist.h"
#include "ui/chat/chatstartercard.h"
#include "ui/components/handoff.h"
#include "ui/components/platformicon.h"
#include "ui/components/qvlabels.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The filled disc behind the welcome icon. Its side of 62 is used again in buildWelcome to centre
// the icon, so the two have to change together.
class Circle final : public QWidget {
public:
    explicit Circle(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(62, 62);
    }
    void setColor(const QColor& color)
    {
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_color;
};

// Wraps a page so that it scrolls vertically when the area is too low for it. The scroll area
// takes ownership of the content, which is why the builders may create their page without a
// parent.
QScrollArea* scrolling(QWidget* content, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    // The cards and buttons inside are the stops; the page itself is no control.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so text wraps to it; the horizontal scroll bar is
    // switched off below.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    return scroll;
}

// Lower case because the word is used in the middle of the ready page's sentence.
QString modeWord(ChatMode mode) { return ChatModes::rawValue(mode).toLower(); }

} // namespace

// Built on the first call and kept until the program ends, so the returned reference and the items
// in it stay valid. buildWelcome makes one card for each entry.
const QList<ChatMessageArea::Starter>& ChatMessageArea::starters()
{
    static const QList<Starter> list {
        { QStringLiteral("map"), QStringLiteral("Understand this project"),
            QStringLiteral("Map the architecture and important entry points"),
            QStringLiteral("Give me a concise tour of this project. Explain the architecture, key entry points, and "
                           "where I should start reading.") },
        { QStringLiteral("checkmark.bubble"), QStringLiteral("Review my changes"),
            QStringLiteral("Find bugs, risks, and missing tests"),
            QStringLiteral("Review my current changes for correctness, regressions, and missing tests. Lead with the "
                           "most important findings.") },
        { QStringLiteral("wrench.and.screwdriver"), QStringLiteral("Fix a failing test"),
            QStringLiteral("Diagnose the cause and implement a fix"),
            QStringLiteral("Run the relevant tests, diagnose any failures, and fix the underlying issue.") },
        { QStringLiteral("sparkles"), QStringLiteral("Build a feature"),
            QStringLiteral("Plan and implement an end-to-end change"),
            QStringLiteral("Help me build a feature in this project. First inspect the existing patterns, then "
                           "propose the smallest solid implementation.") },
    };
    return list;
}

bool ChatMessageArea::defaultApprovalSupport(AgentPlatform platform) { return platform == AgentPlatform::Claude; }

ChatMessageArea::State ChatMessageArea::chooseState(
    const std::optional<ChatSession>& session, const std::optional<CLIAvailability>& availability, bool hydrating)
{
    if (!session)
        return State::Welcome;
    // No availability at all means not known yet and passes on; an availability without a path
    // means the program is missing. This comes before the message tests, so a chat that has
    // messages shows the setup page too when its program is gone.
    if (availability && !availability->path)
        return State::Setup;
    // Loading needs an empty list. reload empties its copy of a partly read chat so that this rule
    // applies to it.
    if (hydrating && session->messages.isEmpty())
        return State::Loading;
    return session->messages.isEmpty() ? State::Ready : State::Conversation;
}

ChatMessageArea::ChatMessageArea(
    ChatStore& store, DesktopServices& desktop, ChatQuestionForm::Drafts* questionDrafts, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_desktop(desktop)
    , m_approvalSupport(&ChatMessageArea::defaultApprovalSupport)
    , m_stack(new QStackedWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    // The builders have to run before the first reload, which writes to the labels and views they
    // create.
    m_welcome = scrolling(buildWelcome(), m_stack);
    m_setupPage = scrolling(buildSetup(), m_stack);
    m_loading = buildLoading();
    m_ready = scrolling(buildReady(), m_stack);
    m_list = new ChatMessageList([this](const QUrl& url) { openLink(url); }, questionDrafts, m_stack);
    // The cast gives the braces a single element type, without which the loop does not compile.
    // The order of the pages is free, since showState selects by pointer and not by index.
    for (QWidget* page : { m_welcome, m_setupPage, m_loading, m_ready, static_cast<QWidget*>(m_list) })
        m_stack->addWidget(page);
    connect(m_list, &ChatMessageList::approveRequested, this,
        [this](const PermissionRequest& request, const ApprovalDetails& details) { respond(request, true, details); });
    connect(m_list, &ChatMessageList::denyRequested, this,
        [this](const PermissionRequest& request) { respond(request, false, {}); });

    connect(&m_store, &ChatStore::sessionsChanged, this, &ChatMessageArea::reload);
    connect(&m_store, &ChatStore::activeSessionIDChanged, this, &ChatMessageArea::reload);
    connect(&m_store, &ChatStore::hydratingHistorySessionIDsChanged, this, &ChatMessageArea::reload);
    // The checking mark is passed on here whichever page is in front; reload sets it only in the
    // Setup state.
    connect(&m_store, &ChatStore::availabilityChanged, this, [this] {
        m_setup->setChecking(m_store.isDiscoveringAvailability());
        reload();
    });
    // The signals report later changes, so the first page has to be chosen here.
    reload();
}

// ---- Pages ----

QWidget* ChatMessageArea::buildWelcome()
{
    auto* page = new QWidget;
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(24, 24, 24, 24);
    // Equal stretches above and below the column keep it in the middle while there is room to
    // spare.
    outer->addStretch(1);
    auto* column = new QWidget(page);
    column->setMaximumWidth(620);
    column->setMinimumHeight(390);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    layout->addStretch(1);

    auto* head = new QVBoxLayout;
    head->setSpacing(10);
    auto* circle = new Circle(column);
    m_welcomeCircle = circle;
    m_welcomeIcon = new PlatformIcon(m_draftProvider, 36, circle);
    // The icon is a plain child of the circle with no layout, so it is placed by hand: (62 - 36) /
    // 2 leaves 13 on each side.
    m_welcomeIcon->move((62 - 36) / 2, (62 - 36) / 2);
    head->addWidget(circle, 0, Qt::AlignHCenter);
    auto* title = QVLabels::make(QStringLiteral("What should the agent work on?"),
        QVFont::style(QVFont::TextStyle::Title3, QFont::DemiBold), QVPalette::primary(), column);
    head->addWidget(title, 0, Qt::AlignHCenter);
    m_welcomeSubtitle = QVLabels::make({}, QVFont::style(QVFont::TextStyle::Callout), QVPalette::secondary(), column);
    m_welcomeSubtitle->setAlignment(Qt::AlignHCenter);
    m_welcomeSubtitle->setWordWrap(true);
    head->addWidget(m_welcomeSubtitle);
    layout->addLayout(head);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    for (int i = 0; i < starters().size(); ++i) {
        const Starter& starter = starters().at(i);
        auto* card = new ChatStarterCard(starter.symbol, starter.title, starter.detail, column);
        // The lambda holds its own copy of the prompt. The click only emits the text; nothing is
        // sent to an agent from here.
        connect(
            card, &QAbstractButton::clicked, this, [this, prompt = starter.prompt] { Q_EMIT draftRequested(prompt); });
        // Two cards to a row: index 2 goes to row 1, column 0, and index 3 to row 1, column 1.
        grid->addWidget(card, i / 2, i % 2);
        m_starterButtons.append(card);
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    layout->addStretch(1);

    outer->addWidget(column, 0, Qt::AlignHCenter);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The minimum comes to 480, which together with the maximum set above keeps the column between
    // 480 and 620 wide.
    column->setMinimumWidth(std::min(620, 480));
    outer->addStretch(1);
    // Both setters run again with the stored values because the circle's colour and the subtitle's
    // text are set nowhere else.
    setDraftProvider(m_draftProvider);
    setProjectURL(m_projectURL);
    return page;
}

QWidget* ChatMessageArea::buildSetup()
{
    auto* page = new QWidget;
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(32, 32, 32, 32);
    m_setup = new ChatBackendSetup(m_desktop, page);
    m_setup->setMaximumWidth(ChatBackendSetup::intendedWidth);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Marks the view as one whose height depends on its width, as wrapped text does.
    policy.setHeightForWidth(true);
    m_setup->setSizePolicy(policy);
    outer->addWidget(m_setup, 0, Qt::AlignHCenter | Qt::AlignTop);
    outer->addStretch(1);
    connect(m_setup, &ChatBackendSetup::retryRequested, this, &ChatMessageArea::retryDiscovery);
    return page;
}

QWidget* ChatMessageArea::buildLoading()
{
    // This page is not wrapped in a scroll area, so it gets the stack as its parent directly.
    auto* page = new QWidget(m_stack);
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(12);
    layout->addStretch(1);
    auto* progress = new QProgressBar(page);
    // An empty range from 0 to 0 turns the bar into a busy indicator without a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(90, 4);
    layout->addWidget(progress, 0, Qt::AlignHCenter);
    m_loadingTitle
        = QVLabels::make({}, QVFont::style(QVFont::TextStyle::Callout, QFont::Medium), QVPalette::primary(), page);
    layout->addWidget(m_loadingTitle, 0, Qt::AlignHCenter);
    layout->addWidget(QVLabels::make(QStringLiteral("Reading the local Zevev transcript"),
                          QVFont::style(QVFont::TextStyle::Caption), QVPalette::secondary(), page),
        0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

QWidget* ChatMessageArea::buildReady()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(12);
    layout->addStretch(1);
    // Claude is just a starting value; reload sets the chat's own platform before this page is
    // shown.
    m_readyIcon = new PlatformIcon(AgentPlatform::Claude, 38, page);
    layout->addWidget(m_readyIcon, 0, Qt::AlignHCenter);
    m_readyTitle
        = QVLabels::make({}, QVFont::style(QVFont::TextStyle::Callout, QFont::DemiBold), QVPalette::primary(), page);
    layout->addWidget(m_readyTitle, 0, Qt::AlignHCenter);
    m_readyDetail = QVLabels::make({}, QVFont::style(QVFont::TextStyle::Caption), QVPalette::secondary(), page);
    m_readyDetail->setWordWrap(true);
    m_readyDetail->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_readyDetail, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    page->setMinimumHeight(280);
    return page;
}

// ---- Draft state ----

void ChatMessageArea::setDraftProvider(AgentPlatform platform)
{
    m_draftProvider = platform;
    if (m_welcomeIcon)
        m_welcomeIcon->setPlatform(platform);
    // The cast holds because buildWelcome stores nothing but a Circle here. The member is a plain
    // QWidget since Circle is known only inside this source file.
    if (auto* circle = static_cast<Circle*>(m_welcomeCircle))
        circle->setColor(QVPalette::withOpacity(QVTheme::platform(platform), 0.10));
}

void ChatMessageArea::setProjectURL(const QUrl& projectURL)
{
    m_projectURL = projectURL;
    if (m_welcomeSubtitle)
        m_welcomeSubtitle->setText(projectURL.isEmpty()
                ? QStringLiteral("Choose a project, then describe a task.")
                : QStringLiteral("Start with a task, a question, or a bug to investigate."));
}

void ChatMessageArea::setApprovalSupport(ApprovalSupport support)
{
    // An empty function brings back the default rule, so m_approvalSupport can be called at any
    // time.
    m_approvalSupport = support ? std::move(support) : ApprovalSupport(&ChatMessageArea::defaultApprovalSupport);
    // With the id forgotten, the next reload takes the chat as newly shown and refreshes its rows
    // under the new rule without asking the list to scroll.
    m_shownSessionId.clear();
    reload();
}

QString ChatMessageArea::welcomeSubtitle() const { return m_welcomeSubtitle->text(); }
QString ChatMessageArea::loadingTitle() const { return m_loadingTitle->text(); }
QString ChatMessageArea::readyTitle() const { return m_readyTitle->text(); }
QString ChatMessageArea::readyDetail() const { return m_readyDetail->text(); }

// ---- State ----

void ChatMessageArea::reload()
{
    // The states below are filled from this value, while the choice of state uses the copy in
    // shown, whose messages may be cleared.
    const std::optional<ChatSession> session = m_store.activeSession();
    std::optional<CLIAvailability> availability;
    bool hydrating = false;
    if (session) {
        const auto known = m_store.availability();
        const auto found = known.constFind(session->platform);
        // Three outcomes: a platform in the map uses its entry; one absent from a map with other
        // entries counts as missing and gets an empty path, which leads to Setup; an empty map
        // leaves the availability unknown, so the chat opens as usual.
        if (found != known.cend())
            availability = *found;
        else if (!known.isEmpty())
            availability = CLIAvailability { session->platform, CLIDiscovery::executableName(session->platform),
                std::nullopt, false };
        hydrating = m_store.hydratingHistorySessionIDs().contains(session->id);
    }
    // A saved chat holds only its first prompt and last answer until the
    // rest is read: it shows as loading, not as a two-message conversation.
    std::optional<ChatSession> shown = session;
    if (shown && !m_store.hasAllMessages(shown->id)) {
        // An empty list together with the flag leads to Loading even when the store does not list
        // the chat as being read. A missing program still takes precedence.
        shown->messages.clear();
        hydrating = true;
    }
    const State state = chooseState(shown, availability, hydrating);

    switch (state) {
    case State::Welcome:
        break;
    case State::Setup:
        // chooseState returns Setup only when both the session and its availability are present,
        // so the dereferences hold.
        m_setup->setAvailability(session->platform, *availability);
        m_setup->setChecking(m_store.isDiscoveringAvailability());
        break;
    case State::Loading:
        m_loadingTitle->setText(QStringLiteral("Loading ") + session->title() + QStringLiteral("\u2026"));
        break;
    case State::Ready: {
        m_readyIcon->setPlatform(session->platform);
        // A URL that is not a local file gives an empty path here, and the name is then taken from
        // the URL itself.
        const QString folder = QFileInfo(session->projectURL.toLocalFile()).fileName();
        m_readyTitle->setText(QStringLiteral("Ready in ")
            + (folder.isEmpty() ? session->projectURL.fileName(QUrl::PrettyDecoded) : folder));
        if (const auto note = m_store.historyNote(session->id))
            m_readyDetail->setText(*note);
        else
            m_readyDetail->setText(QStringLiteral("Send the first message to start this ") + modeWord(session->mode)
                + QStringLiteral(" task."));
        break;
    }
    case State::Conversation: {
        // Still compares with the previous reload: m_shownSessionId and m_state are overwritten
        // only after the switch. A different chat, or a return from another page, is not the same
        // session.
        const bool sameSession = m_listShown && m_shownSessionId == session->id && m_state == State::Conversation;
        // The rows are updated before any scrolling below, so that the bottom is that of the new
        // content.
        m_list->setSession(*session, m_approvalSupport);
        // Conversation is chosen only for a chat with messages, so last() has an element to
        // return.
        const QList<ChatBlock> tail = session->messages.last().blocks;
        // A card the user asked to see keeps them while they are in it.
        if (sameSession && !m_list->isInShownRequest()) {
            // Going from 3 messages to 4 takes the first branch. An answer that grows while the
            // count stays at 4 takes the second, where the pointers are compared first: lists that
            // share their storage are equal, which saves comparing every block.
            if (session->messages.size() != m_shownCount)
                m_list->scrollToBottom(true);
            else if (tail.constData() != m_shownTail.constData() && tail != m_shownTail)
                m_list->scrollToBottom(false);
        } else if (m_state == State::Ready && m_shownSessionId == session->id) {
            // The first message replaces the ready state.
            m_list->scrollToBottom(true);
        }
        m_listShown = true;
        m_shownCount = session->messages.size();
        m_shownTail = tail;
        break;
    }
    }
    if (state != State::Conversation && state != State::Ready)
        m_listShown = false;
    // Stored after the switch because its cases compare against the former id.
    m_shownSessionId = session ? session->id : QString();
    if (state != State::Conversation) {
        m_shownCount = session ? session->messages.size() : 0;
        m_shownTail.clear();
    }
    showState(state);
}

void ChatMessageArea::showState(State state)
{
    // Changed as reload's last step, since reload reads the old state to decide on scrolling.
    m_state = state;
    QWidget* page = nullptr;
    switch (state) {
    case State::Welcome:
        page = m_welcome;
        break;
    case State::Setup:
        page = m_setupPage;
        break;
    case State::Loading:
        page = m_loading;
        break;
    case State::Ready:
        page = m_ready;
        break;
    case State::Conversation:
        page = m_list;
        break;
    }
    if (m_stack->currentWidget() != page)
        m_stack->setCurrentWidget(page);
}

// ---- Actions ----

void ChatMessageArea::respond(const PermissionRequest& request, bool approve, const ApprovalDetails& details)
{
    // The request carries no chat of its own here, so the answer goes to the chat that is active
    // at this moment; without one it is dropped.
    const std::optional<QString> sessionId = m_store.activeSessionID();
    if (!sessionId)
        return;
    m_store.respond(request.id, approve, *sessionId, details);
    // The store marks the request answered only when the agent took the answer.
    const ChatSession* session = m_store.session(*sessionId);
    if (!session)
        return;
    for (const ChatMessage& message : session->messages) {
        for (const ChatBlock& block : message.blocks) {
            const PermissionRequest* stored = block.permissionRequest();
            // Passes over other blocks, other requests and the normal case, in which the request
            // is no longer open. What remains is an answer that was not taken.
            if (!stored || stored->id != request.id || !stored->isOpen())
                continue;
            // The list may hold no row for this message at the moment, and a row may have no
            // banner for the request; then no failure is shown.
            if (ChatMessageRow* row = m_list->rowFor(message.id))
                if (ChatApprovalBanner* banner = row->bannerFor(request.id))
                    banner->setAnswerFailed(QStringLiteral("The answer did not reach ")
                        + AgentPlatforms::displayName(message.platform.value_or(session->platform))
                        + QStringLiteral(": the agent is no longer waiting for it."));
            return;
        }
    }
}

void ChatMessageArea::retryDiscovery()
{
    // Set before the store is called, so that the page reacts at once; the availabilityChanged
    // handler later replaces it with the store's own value.
    m_setup->setChecking(true);
    m_store.rediscoverAvailability();
}

void ChatMessageArea::openLink(const QUrl& url)
{
    // A link that the markdown rules refuse is dropped without a message.
    if (ChatMarkdown::isOpenableLink(url))
        HandOff::openUrl(m_desktop, url, this);
}
