/*
 * Keeps a chat's messages as entries in a virtual column and creates row widgets for them on
 * request. setSession compares the new session with the entries, updates what differs, measures it
 * again and places everything from the first moved entry on. The base class's calls to makeRow,
 * rowMade and keepsRow govern a row's life, so an entry's row may be null, while its message and
 * context stay in the entry to build the row again. showRequest forces a row into being to bring
 * an approval card into view.
 */
#include "ui/chat/chatmessagelist.h"

#include "ui/chat/chatapprovalbanner.h"

#include "chat/chatmessage.h"
#include "ui/components/qventrance.h"
#include "ui/theme/qvmotion.h"

#include <algorithm>

namespace {

// How far below its place a new message starts as it fades in.
constexpr qreal revealRise = 6;

// When this is true and the context is equal too, setSession leaves the row alone. A new message
// field that rows display has to be compared here, or its changes stay unseen.
bool sameMessage(const ChatMessage& a, const ChatMessage& b)
{
    if (a.id != b.id || a.role != b.role || a.timestamp != b.timestamp || a.platform != b.platform)
        return false;
    // Untouched messages share their blocks with the store's copy.
    return a.blocks.constData() == b.blocks.constData() || a.blocks == b.blocks;
}

} // namespace

// The list holds a pointer to the drafts, so an object passed in has to outlive it. With null it
// uses its own.
ChatMessageList::ChatMessageList(
    std::function<void(const QUrl&)> linkHandler, ChatQuestionForm::Drafts* questionDrafts, QWidget* parent)
    : ChatVirtualColumn({ .maximumWidth = maximumColumnWidth, .spacing = rowSpacing }, parent)
    , m_linkHandler(std::move(linkHandler))
    , m_drafts(questionDrafts ? questionDrafts : &m_ownDrafts)
{
    setAccessibleName(QStringLiteral("Messages"));
}

// Guesses from the block kinds, without a widget. An error followed by a file change gives 70 + 14
// + 60 + 14 = 158; a message without blocks gets the minimum of 22.
int ChatMessageList::estimateHeight(size_t index) const
{
    const ChatMessage& message = m_entries[index].message;
    if (message.role == ChatRole::User)
        return 16 + 22 + estimateTextHeight(message.textContent());
    int height = 0;
    for (const ChatBlock& block : message.blocks) {
        switch (block.kind()) {
        case ChatBlock::Kind::Text:
            height += estimateTextHeight(block.string());
            break;
        case ChatBlock::Kind::PermissionRequest:
            height += 150;
            break;
        case ChatBlock::Kind::Error:
            height += 70;
            break;
        case ChatBlock::Kind::FileChange:
            height += 60;
            break;
        default:
            height += 26;
            break;
        }
        height += 14;
    }
    return std::max(22, height);
}

void ChatMessageList::setSession(const ChatSession& session, const AgentWaits& agentWaits)
{
    const qsizetype count = session.messages.size();
    const auto contextFor = [&](qsizetype i) {
        const ChatMessage& message = session.messages.at(i);
        ChatMessageRow::Context context;
        // Only the last message can be streaming or part of a running turn, so adding a message
        // also changes the context of the one before it.
        context.isActivelyStreaming = session.status == ChatSessionStatus::Streaming && i == count - 1;
        context.turnRunning = ChatSessionStatuses::isBusy(session.status) && i == count - 1;
        context.platform = message.platform.value_or(session.platform);
        context.agentWaitsForApproval = agentWaits ? agentWaits(context.platform) : true;
        context.drafts = m_drafts;
        return context;
    };

    // Messages added to a conversation already shown fade in; imported
    // history arrives all at once and does not.
    const bool revealNew = session.id == m_sessionId && !session.historySource;
    if (session.id != m_sessionId) {
        for (Entry& entry : m_entries)
            delete entry.row;
        m_entries.clear();
        // revealNew is worked out before this assignment; afterwards every chat would look like
        // one already shown.
        m_sessionId = session.id;
        m_stickToBottom = true;
    }

    // Rows are kept by message id; the common case is the same prefix.
    bool samePrefix = m_entries.size() <= size_t(count);
    // From a, b to a, b, c the prefix holds and the rows stay in place. From a, b to a, c it
    // fails, and the entries are matched by id instead.
    for (size_t i = 0; samePrefix && i < m_entries.size(); ++i)
        samePrefix = m_entries[i].message.id == session.messages.at(qsizetype(i)).id;
    if (!samePrefix) {
        QHash<QString, Entry> old;
        for (Entry& entry : m_entries)
            old.insert(entry.message.id, std::move(entry));
        std::vector<Entry> entries;
        entries.reserve(size_t(count));
        for (const ChatMessage& message : session.messages) {
            // An id without an old entry yields a blank one with no row. Whatever is left in the
            // map afterwards has gone from the chat, so its row is deleted.
            Entry entry = old.take(message.id);
            entries.push_back(std::move(entry));
        }
        for (Entry& gone : old)
            delete gone.row;
        m_entries = std::move(entries);
        for (size_t i = 0; i < m_entries.size(); ++i)
            m_entries[i].message.id.clear(); // forces the update below
    }

    size_t firstMoved = m_entries.size();
    // After a rebuild this already equals the new count, so only messages appended to an unchanged
    // prefix get the fade.
    const size_t oldCount = m_entries.size();
    m_entries.resize(size_t(count));
    for (size_t i = 0; i < size_t(count); ++i) {
        Entry& entry = m_entries[i];
        const ChatMessage& message = session.messages.at(qsizetype(i));
        const ChatMessageRow::Context context = contextFor(qsizetype(i));
        const bool fresh = i >= oldCount || entry.message.id.isEmpty();
        if (!fresh && sameMessage(entry.message, message) && entry.context == context)
            continue;
        entry.message = message;
        entry.context = context;
        if (i >= oldCount && revealNew)
            entry.reveal = true;
        const int before = entry.height;
        if (entry.row)
            static_cast<ChatMessageRow*>(entry.row)->setMessage(message, context);
        entry.height = measure(i);
        // If entry 3 of 10 is the first to change height, placing restarts at 3 and the entries
        // above it stay where they are.
        if (fresh || entry.height != before)
            firstMoved = std::min(firstMoved, i);
    }
    if (oldCount > size_t(count))
        firstMoved = std::min(firstMoved, size_t(count));
    m_laidOutWidth = columnWidth();
    placeFrom(std::min(firstMoved, m_entries.size()));
    materialize();
}

QWidget* ChatMessageList::makeRow(size_t index, QWidget* canvas)
{
    const Entry& entry = m_entries[index];
    auto* row = new ChatMessageRow(m_linkHandler, canvas);
    connect(row, &ChatMessageRow::approveRequested, this, &ChatMessageList::approveRequested);
    connect(row, &ChatMessageRow::denyRequested, this, &ChatMessageList::denyRequested);
    row->setMessage(entry.message, entry.context);
    return row;
}

void ChatMessageList::rowMade(size_t index, QWidget* row)
{
    // The flag is cleared as it is read, so a row that is let go and made again does not fade in a
    // second time.
    if (std::exchange(m_entries[index].reveal, false))
        QVEntrance::run(row, revealRise, QVMotion::reveal());
}

bool ChatMessageList::keepsRow(size_t index) const
{
    // The last row and those with an unanswered request are kept. Writing index + 1 avoids the
    // unsigned wrap that size() - 1 has on an empty list.
    return index + 1 == m_entries.size() || holdsOpenRequest(m_entries[index].message);
}

bool ChatMessageList::rowIsGrowing(size_t index) const
{
    const auto* row = qobject_cast<const ChatMessageRow*>(m_entries[index].row);
    return row && !row->isComplete();
}

bool ChatMessageList::holdsOpenRequest(const ChatMessage& message)
{
    return std::any_of(message.blocks.cbegin(), message.blocks.cend(),
        [](const ChatBlock& block) { return block.permissionRequest() && block.permissionRequest()->isOpen(); });
}

bool ChatMessageList::showRequest(const QString& messageId, const QString& requestId)
{
    const auto entry
        = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.message.id == messageId; });
    if (entry == m_entries.end())
        return false;
    // A row far from the visible part may have been let go, or never made.
    const size_t index = size_t(entry - m_entries.begin());
    ChatApprovalBanner* banner = static_cast<ChatMessageRow*>(makeRowNow(index))->bannerFor(requestId);
    if (!banner)
        return false;
    // The card's view may have been made just now, and the row grown; the
    // list no longer follows the bottom, where the row would be let go.
    m_stickToBottom = false;
    // Takes over the row's new height and moves the rows below it before scrolling, so that the
    // scroll aims at the card's final place.
    if (const int height = measure(index); height != entry->height) {
        entry->height = height;
        placeFrom(index);
    }
    scrollToShow(banner);
    const QList<QWidget*> parts = banner->findChildren<QWidget*>();
    // Focus goes to the first part reachable by Tab that is not hidden. isInShownRequest relies on
    // the focus being inside the card.
    const auto focusable = std::find_if(parts.cbegin(), parts.cend(),
        [](const QWidget* part) { return part->isVisibleTo(part->window()) && (part->focusPolicy() & Qt::TabFocus); });
    if (focusable != parts.cend())
        (*focusable)->setFocus(Qt::OtherFocusReason);
    m_shownMessageId = messageId;
    m_shownRequestId = requestId;
    return true;
}

bool ChatMessageList::isInShownRequest() const
{
    ChatMessageRow* row = m_shownRequestId.isEmpty() ? nullptr : rowFor(m_shownMessageId);
    ChatApprovalBanner* banner = row ? row->bannerFor(m_shownRequestId) : nullptr;
    // True while the card shown by showRequest is unanswered and holds the focus.
    // ChatMessageArea::reload then leaves the scroll position alone.
    return banner && banner->request().isOpen() && banner->isAncestorOf(banner->window()->focusWidget());
}

// Null for an unknown id and also for a message whose row does not exist at present, so callers
// have to check.
ChatMessageRow* ChatMessageList::rowFor(const QString& messageId) const
{
    for (const Entry& entry : m_entries) {
        if (entry.message.id == messageId)
            return static_cast<ChatMessageRow*>(entry.row);
    }
    return nullptr;
}
