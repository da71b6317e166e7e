#include "chat/chatstore.h"
#include "support/futurehandoff.h"

#include "chat/agentchatbackend.h"
#include "chat/backends/claudechatbackend.h"
#include "chat/backends/cursorchatbackend.h"
#include "chat/backends/zevevchatbackend.h"
#include "chat/chatevent.h"
#include "chat/chathistoryindex.h"
#include "chat/chatsessionpersistence.h"
#include "chat/chatturn.h"
#include "chat/chatturnmark.h"
#include "chat/clidiscovery.h"
#include "support/settings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QUuid>
#include <QtConcurrent>

#include <algorithm>

struct ChatStore::Turn {
    quint64 token = 0;
    QString sessionId;
    QString assistantMessageId;
    std::unique_ptr<ChatTurn> stream;
    bool stopped = false; // its answer is marked so when its stream ends
    qsizetype endedInBackground = 0; // background tasks the stop ended with it
    // The agent started it on its own; its answer is made when it first
    // says something.
    bool own = false;
    // Where the file changes the agent reported under an item id are, by
    // item id and path: a repeat replaces them in place.
    QHash<QString, qsizetype> fileChangeBlocks = {};
    // An own turn run while the user's prompt waited: the answer to that
    // prompt, which it goes before.
    QString answerAfter = {};
    // Its first call went to disk at once; later ones wait for the quiet
    // period, so a burst of calls is not written call by call.
    bool firstCallSaved = false;
};

namespace {

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

qsizetype indexOfMessage(const ChatSession& session, const QString& messageId)
{
    for (qsizetype i = 0; i < session.messages.size(); ++i) {
        if (session.messages.at(i).id == messageId)
            return i;
    }
    return -1;
}

const QString paragraphBreak = QStringLiteral("\n\n");

ChatBlock makePiece(ChatBlock::Kind kind, const QString& text)
{
    return kind == ChatBlock::Kind::Text ? ChatBlock::makeText(text) : ChatBlock::makeThinking(text);
}

// Takes prose the agent streamed as thinking back off the end of the last
// thinking block, with the paragraph break before it; an emptied block goes.
void takeBackThinking(ChatMessage& message, const QString& streamed)
{
    if (streamed.isEmpty() || message.blocks.isEmpty() || message.blocks.last().kind() != ChatBlock::Kind::Thinking)
        return;
    QString thinking = message.blocks.last().string();
    if (!thinking.endsWith(streamed))
        return;
    thinking.chop(streamed.size());
    if (thinking.endsWith(paragraphBreak))
        thinking.chop(paragraphBreak.size());
    if (thinking.isEmpty())
        message.blocks.removeLast();
    else
        message.blocks.last() = ChatBlock::makeThinking(thinking);
}

// Puts prose the agent streamed as thinking where it streamed: the paragraphs
// it took in the latest thinking block that holds them become a text block
// there (part of a text block just before it), splitting the thinking around
// it. Whether it found them.
bool placeNarration(ChatMessage& message, const QString& streamed, const QString& text)
{
    if (streamed.isEmpty())
        return false;
    for (qsizetype i = message.blocks.size() - 1; i >= 0; --i) {
        if (message.blocks.at(i).kind() != ChatBlock::Kind::Thinking)
            continue;
        const QString thinking = message.blocks.at(i).string();
        for (qsizetype at = thinking.lastIndexOf(streamed); at >= 0;
             at = at > 0 ? thinking.lastIndexOf(streamed, at - 1) : -1) {
            const qsizetype end = at + streamed.size();
            const bool starts = at == 0 || (at >= 2 && QStringView(thinking).mid(at - 2, 2) == paragraphBreak);
            const bool ends = end == thinking.size() || QStringView(thinking).mid(end, 2) == paragraphBreak;
            if (!starts || !ends)
                continue;
            const QString head = thinking.left(at > 0 ? at - 2 : 0);
            const QString tail = thinking.mid(end == thinking.size() ? end : end + 2);
            message.blocks.removeAt(i);
            qsizetype place = i;
            if (!tail.isEmpty())
                message.blocks.insert(place, ChatBlock::makeThinking(tail));
            if (!head.isEmpty())
                message.blocks.insert(place++, ChatBlock::makeThinking(head));
            if (place > 0 && message.blocks.at(place - 1).kind() == ChatBlock::Kind::Text) {
                QString joined = message.blocks.at(place - 1).string();
                if (!joined.isEmpty() && !text.isEmpty())
                    joined += paragraphBreak;
                joined += text;
                message.blocks[place - 1] = ChatBlock::makeText(joined);
            } else {
                message.blocks.insert(place, ChatBlock::makeText(text));
            }
            return true;
        }
    }
    return false;
}

// Adds a text or thinking piece to the message: to its last block when that
// is of the same kind (a new paragraph when the piece begins a block of the
// agent's), else as a new block. A restated piece first takes the text it
// replaces off the end of that block.
void appendPiece(ChatMessage& message, ChatBlock::Kind kind, const ChatEvent& event)
{
    const QString& text = event.text;
    if (event.replacesThinking && placeNarration(message, event.replacedText, text))
        return;
    if (event.replacesThinking)
        takeBackThinking(message, event.replacedText);
    const QString replaced = event.replacesThinking ? QString() : event.replacedText;
    if (!message.blocks.isEmpty() && message.blocks.last().kind() == kind) {
        QString current = message.blocks.last().string();
        if (!replaced.isEmpty() && current.endsWith(replaced))
            current.chop(replaced.size());
        if (event.startsBlock && !current.isEmpty() && !text.isEmpty())
            current += paragraphBreak;
        current += text;
        message.blocks.last() = makePiece(kind, current);
        return;
    }
    message.blocks.append(makePiece(kind, text));
}

void replaceOrAppendToolCall(ChatMessage& message, const ToolCall& call)
{
    for (ChatBlock& block : message.blocks) {
        if (block.toolCall() && block.toolCall()->id == call.id) {
            // A report that does not name the sub-agent's parent keeps it.
            ToolCall replacement = call;
            if (replacement.parentId.isEmpty())
                replacement.parentId = block.toolCall()->parentId;
            block = ChatBlock::makeToolCall(replacement);
            return;
        }
    }
    message.blocks.append(ChatBlock::makeToolCall(call));
}

// An answered or expired request is a record of what happened: a repeated
// question with its id gets a card of its own.
void replaceOrAppendRequest(ChatMessage& message, const PermissionRequest& request)
{
    for (ChatBlock& block : message.blocks) {
        if (block.permissionRequest() && block.permissionRequest()->id == request.id
            && block.permissionRequest()->isOpen()) {
            block = ChatBlock::makePermissionRequest(request);
            return;
        }
    }
    message.blocks.append(ChatBlock::makePermissionRequest(request));
}

// A request the agent took back can no longer be answered, like one whose
// turn ended. Whether any request of the message is still open.
bool withdrawRequest(ChatMessage& message, const QString& id, bool& changed)
{
    bool open = false;
    for (ChatBlock& block : message.blocks) {
        PermissionRequest* request = block.permissionRequest();
        if (!request || !request->isOpen())
            continue;
        if (request->id == id) {
            request->expired = true;
            request->withdrawn = true;
            changed = true;
        } else {
            open = true;
        }
    }
    return open;
}

bool updateToolCalls(ChatMessage& message, const QString& id, ToolCallStatus status,
    const std::optional<QString>& result, bool inBackground = false)
{
    bool changed = false;
    for (ChatBlock& block : message.blocks) {
        if (ToolCall* call = block.toolCall(); call && call->id == id) {
            // What the user denied stays denied, whatever the agent reports after.
            if (call->status != ToolCallStatus::Denied)
                call->status = status;
            if (result)
                call->result = result;
            call->inBackground |= inBackground;
            changed = true;
        }
    }
    return changed;
}

bool holdsCall(const ChatMessage& message, const QString& callId)
{
    return std::any_of(message.blocks.cbegin(), message.blocks.cend(),
        [&callId](const ChatBlock& block) { return block.toolCall() && block.toolCall()->id == callId; });
}

// The latest message that holds the call `callId`; null for none.
ChatMessage* messageHoldingCall(ChatSession& session, const QString& callId)
{
    if (callId.isEmpty())
        return nullptr;
    for (qsizetype i = session.messages.size() - 1; i >= 0; --i) {
        if (holdsCall(session.messages.at(i), callId))
            return &session.messages[i];
    }
    return nullptr;
}

ChatMessage* lastAnswer(ChatSession& session)
{
    for (qsizetype i = session.messages.size() - 1; i >= 0; --i) {
        if (session.messages.at(i).role == ChatRole::Assistant)
            return &session.messages[i];
    }
    return nullptr;
}

bool runsInBackground(const ToolCall& call) { return call.inBackground && call.status == ToolCallStatus::Running; }

// Background calls still running when the agent's process ended end with it.
bool endBackgroundCalls(ChatMessage& message, const QString& result)
{
    bool changed = false;
    for (ChatBlock& block : message.blocks) {
        if (ToolCall* call = block.toolCall(); call && runsInBackground(*call)) {
            call->status = ToolCallStatus::Failed;
            call->result = result;
            changed = true;
        }
    }
    return changed;
}

// Ends holding the store's changes back; whether some were held.
bool heldChangesReleased(bool& holding, bool& held)
{
    holding = false;
    return std::exchange(held, false);
}

bool notStarted(const ToolCall& call)
{
    return call.status == ToolCallStatus::Pending || call.status == ToolCallStatus::Running;
}

// The block of the call each request of `message` holds back, by the
// request's block. A request holds the call under its own id; agents that ask
// under an id of their own ask for their calls in order, so each such request
// holds the first call of its tool and action that no earlier request holds.
QHash<qsizetype, qsizetype> heldCalls(const ChatMessage& message)
{
    QHash<qsizetype, qsizetype> held;
    QSet<qsizetype> taken;
    const QList<ChatBlock>& blocks = message.blocks;
    for (qsizetype r = 0; r < blocks.size(); ++r) {
        const PermissionRequest* request = blocks.at(r).permissionRequest();
        if (!request)
            continue;
        qsizetype found = -1;
        for (qsizetype c = 0; c < blocks.size() && found < 0; ++c) {
            if (const ToolCall* call = blocks.at(c).toolCall(); call && call->id == request->id)
                found = c;
        }
        for (qsizetype c = 0; c < blocks.size() && found < 0; ++c) {
            if (const ToolCall* call = blocks.at(c).toolCall(); call && !taken.contains(c) && request->holds(*call))
                found = c;
        }
        if (found >= 0) {
            held.insert(r, found);
            taken.insert(found);
        }
    }
    return held;
}

// The blocks of the calls that requests still open hold back.
QSet<qsizetype> heldByOpenRequests(const ChatMessage& message)
{
    QSet<qsizetype> held;
    const QHash<qsizetype, qsizetype> calls = heldCalls(message);
    for (auto it = calls.cbegin(); it != calls.cend(); ++it) {
        if (!message.blocks.at(it.key()).permissionRequest()->response)
            held.insert(it.value());
    }
    return held;
}

// What a finished turn leaves behind: requests still open can no longer be
// answered, and the calls they held back never ran. When the agent reported
// the turn complete, calls still running count as done; otherwise (stopped,
// the stream ended, the app quit) nothing is marked done that never said so.
bool settleTurn(ChatMessage& message, bool completed)
{
    bool changed = false;
    for (ChatBlock& block : message.blocks) {
        if (PermissionRequest* request = block.permissionRequest(); request && request->isOpen()) {
            request->expired = true;
            changed = true;
        }
    }
    const QSet<qsizetype> held = heldByOpenRequests(message);
    for (qsizetype at = 0; at < message.blocks.size(); ++at) {
        ToolCall* call = message.blocks[at].toolCall();
        if (!call)
            continue;
        if (notStarted(*call) && held.contains(at)) {
            if (call->status != ToolCallStatus::Pending) {
                call->status = ToolCallStatus::Pending;
                changed = true;
            }
        } else if (runsInBackground(*call)) {
            // Its end comes later, from the agent.
            continue;
        } else if (completed && (call->status == ToolCallStatus::Running || call->status == ToolCallStatus::Approved)) {
            call->status = ToolCallStatus::Completed;
            changed = true;
        }
    }
    return changed;
}

// Settles every message, touching (and so copying) only those that change.
void settleTurns(QList<ChatMessage>& messages)
{
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const QList<ChatBlock>& blocks = messages.at(i).blocks;
        const bool settles = std::any_of(blocks.cbegin(), blocks.cend(), [](const ChatBlock& block) {
            return block.kind() == ChatBlock::Kind::PermissionRequest || block.kind() == ChatBlock::Kind::ToolCall;
        });
        if (!settles)
            continue;
        ChatMessage message = messages.at(i);
        // Read back, no agent's process of the last run lives on.
        bool changed = settleTurn(message, false);
        changed = endBackgroundCalls(message, BackgroundCalls::endedWithTheAppResult()) || changed;
        if (changed)
            messages[i] = std::move(message);
    }
}

template <typename T, typename Handler> void whenReady(QFuture<T> future, QObject* context, Handler handler)
{
    handOffToMainThread(std::move(future), context, std::move(handler));
}

ChatSession sessionFromRecord(const ZevevChatHistoryRecord& record)
{
    ChatSession session;
    session.id = ChatStore::historyIdPrefix + record.providerSessionID;
    session.platform = AgentPlatform::Zevev;
    session.projectURL = record.projectURL;
    session.mode = record.mode;
    session.providerSessionId = record.providerSessionID;
    session.status = ChatSessionStatus::Idle;
    session.startedAt = record.updatedAt;
    session.autoApply = false;
    session.historySource = ChatHistorySource::Zevev;
    session.historyTitle = record.title;
    session.historyTranscriptURL = record.transcriptURL;
    return session;
}

} // namespace

ChatStore::Backends ChatStore::standardBackends(const CLIDiscovery& discovery)
{
    Backends backends;
    backends.push_back(std::make_unique<ClaudeChatBackend>(discovery));
    backends.push_back(std::make_unique<ZevevChatBackend>(discovery));
    backends.push_back(std::make_unique<CursorChatBackend>(discovery));
    return backends;
}

ChatStore::ChatStore(Settings& settings, CLIDiscovery& discovery, Backends backends, QObject* parent)
    : ChatStore(settings, discovery, std::move(backends), Options {}, parent)
{
}

ChatStore::ChatStore(Settings& settings, CLIDiscovery& discovery, Backends backends, Options options, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_discovery(discovery)
    , m_options(options)
    , m_backends(std::move(backends))
    , m_persistence(std::make_unique<ChatSessionPersistence>(
          ChatSessionPersistence::Options { options.saveDelay, options.saveRetryDelay, options.maximumSaveDelay },
          nullptr))
{
    watchPersistence();
    for (const auto& agent : m_backends)
        agent->setOwnTurnHandler([this](const QString& sessionId, std::unique_ptr<ChatTurn> stream, bool beforeAnswer) {
            adoptOwnTurn(sessionId, std::move(stream), beforeAnswer);
        });
    for (const auto& agent : m_backends)
        agent->setDetachedEventHandler(
            [this](const QString& sessionId, const ChatEvent& event) { applyDetached(sessionId, event); });
    for (const auto& agent : m_backends)
        agent->setBackgroundWorkHandler([this](const QString& sessionId, const QStringList& commands) {
            if (commands.isEmpty() ? !m_backgroundWork.remove(sessionId)
                                   : m_backgroundWork.value(sessionId) == commands)
                return;
            if (!commands.isEmpty())
                m_backgroundWork.insert(sessionId, commands);
            Q_EMIT backgroundWorkChanged(sessionId);
        });
    // The window and the rest of the app do not wait for the history: the
    // saved conversations join the list once they are read.
    connect(m_persistence.get(), &ChatSessionPersistence::loaded, this, &ChatStore::historyRead);
    connect(m_persistence.get(), &ChatSessionPersistence::messagesLoaded, this, &ChatStore::messagesRead);
    m_persistence->loadInBackground();

    // Quitting must not lose the last changes nor leave agents running.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &ChatStore::shutdown);

    loadAvailability();
}

ChatStore::~ChatStore() { shutdown(); }

bool ChatStore::isLoadingHistory() const { return m_persistence->isLoading(); }

void ChatStore::waitForHistory()
{
    m_persistence->waitForLoad();
    // The open chat's messages too.
    if (m_activeSessionID && m_loadingMessages.contains(*m_activeSessionID))
        m_persistence->waitForMessages();
}

void ChatStore::historyRead(QList<ChatSession> saved)
{
    // No turn survives a restart; one that was running when the app ended
    // says so in its answer.
    QSet<QString> present;
    for (const ChatSession& session : std::as_const(m_sessions))
        present.insert(session.id);
    // Conversations started while the file was read stay first.
    saved.removeIf([&present](const ChatSession& session) { return present.contains(session.id); });
    // Chats not opened yet hold only what the list shows; their messages are
    // read when they open.
    const QSet<QString> summarised = m_persistence->summarised();
    for (const ChatSession& session : std::as_const(saved)) {
        if (summarised.contains(session.id))
            m_unloaded.insert(session.id);
    }
    for (ChatSession& session : saved) {
        if (ChatSessionStatuses::isBusy(session.status)) {
            session.status = ChatSessionStatus::Idle;
            if (!session.messages.isEmpty() && session.messages.last().role != ChatRole::User)
                ChatTurnMark::mark(session.messages.last(), ChatTurnMark::Kind::Interrupted);
        }
        // Also what a chat not opened yet shows: no request of an earlier run waits.
        settleTurns(session.messages);
    }
    const bool chosen = m_activeSessionID.has_value();
    m_sessions.append(saved);
    sessionsWritten();
    Q_EMIT historyLoadingChanged(false);

    if (!chosen) {
        const QString stored = m_settings.stringValue(activeSessionKey);
        if (!stored.isEmpty() && indexOf(stored) >= 0)
            setActiveSessionID(stored);
        else
            setActiveSessionID(m_sessions.isEmpty() ? std::nullopt : std::optional(m_sessions.first().id));
    }
    if (m_shutDown)
        return;
    reloadProviderHistory();
    if (m_activeSessionID) {
        ensureMessages(*m_activeSessionID);
        hydrateHistoryIfNeeded(*m_activeSessionID);
    }
}

void ChatStore::loadAvailability()
{
    auto take = [this] {
        m_availability = m_discovery.results();
        Q_EMIT availabilityChanged();
        releaseWaitingTurns();
    };
    // Also every later search's result.
    connect(&m_discovery, &CLIDiscovery::finished, this, take);
    if (m_discovery.isFinished()) {
        m_availability = m_discovery.results();
        return;
    }
    m_discovery.discover();
}

void ChatStore::rediscoverAvailability() { m_discovery.rediscover(); }

bool ChatStore::isDiscoveringAvailability() const { return m_discovery.isRunning(); }

const ChatSession* ChatStore::session(const QString& id) const
{
    const qsizetype index = indexOf(id);
    return index < 0 ? nullptr : &m_sessions.at(index);
}

qsizetype ChatStore::indexOf(const QString& sessionId) const
{
    for (qsizetype i = 0; i < m_sessions.size(); ++i) {
        if (m_sessions.at(i).id == sessionId)
            return i;
    }
    return -1;
}

AgentChatBackend* ChatStore::backend(AgentPlatform platform) const
{
    for (const auto& backend : m_backends) {
        if (backend->platform() == platform)
            return backend.get();
    }
    return nullptr;
}

CLIAvailability ChatStore::availabilityOf(AgentPlatform platform) const
{
    const auto found = m_availability.constFind(platform);
    return found != m_availability.cend() ? *found : m_discovery.availability(platform);
}

void ChatStore::messagesRead(const QString& id, QList<ChatMessage> messages)
{
    m_loadingMessages.remove(id);
    const qsizetype index = indexOf(id);
    if (!m_unloaded.remove(id) || index < 0) {
        setHydrating(id, false);
        return;
    }
    settleTurns(messages);
    m_sessions[index].messages = std::move(messages);
    sessionsWritten();
    setHydrating(id, false);
    if (m_activeSessionID == id)
        hydrateHistoryIfNeeded(id);
}

void ChatStore::ensureMessages(const QString& id)
{
    if (!m_unloaded.contains(id) || m_loadingMessages.contains(id))
        return;
    m_loadingMessages.insert(id);
    setHydrating(id, true);
    m_persistence->loadMessages(id);
}

// Chats found unreadable later (as one opens) join those the notice already
// names, until the user dismisses it.
void ChatStore::unreadableChats(const QStringList& names, const QStringList& keptAt)
{
    if (!m_historyProblem || *m_historyProblem != m_unreadableNotice) {
        m_unreadableNames.clear();
        m_unreadablePlaces.clear();
    }
    m_unreadableNames += names;
    // The files keep their names beside the chats' own; the folder says where.
    for (const QString& path : keptAt) {
        const QString folder = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
        if (!m_unreadablePlaces.contains(folder))
            m_unreadablePlaces.append(folder);
    }
    QStringList named;
    for (const QString& name : std::as_const(m_unreadableNames))
        named.append(name.isEmpty() ? QStringLiteral("a chat without a readable title")
                                    : QStringLiteral("\u201c") + name + QStringLiteral("\u201d"));
    const QStringList& places = m_unreadablePlaces;
    const bool one = m_unreadableNames.size() == 1;
    m_unreadableNotice
        = (one ? QStringLiteral("1 chat couldn\u2019t be read")
               : QString::number(m_unreadableNames.size()) + QStringLiteral(" chats couldn\u2019t be read"))
        + QStringLiteral(": ") + named.join(QStringLiteral(", ")) + QStringLiteral(". ")
        + (one ? QStringLiteral("It was set aside, unchanged, in ")
               : QStringLiteral("They were set aside, unchanged, in "))
        + places.join(QStringLiteral(" and ")) + QStringLiteral(". Every other chat is here.");
    setHistoryProblem(m_unreadableNotice);
}

void ChatStore::sessionsWritten()
{
    m_persistence->schedule(m_sessions, m_unloaded);
    if (m_holdingChanges) {
        m_changesHeld = true;
        return;
    }
    Q_EMIT sessionsChanged();
}

// The events an agent delivers in one pass of the event loop change the
// chats once for those who show them, however many there were; a turn's end
// tells them at once.
void ChatStore::holdChanges()
{
    if (std::exchange(m_holdingChanges, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (heldChangesReleased(m_holdingChanges, m_changesHeld))
                Q_EMIT sessionsChanged();
        },
        Qt::QueuedConnection);
}

bool ChatStore::hasPendingSave() const { return m_persistence->hasPendingSave(); }

void ChatStore::watchPersistence()
{
    connect(m_persistence.get(), &ChatSessionPersistence::unreadableFileMoved, this, [this](const QString& path) {
        setHistoryProblem(QStringLiteral("Your chat history couldn\u2019t be read, so it was moved to ") + path
            + QStringLiteral(". New chats are saved in a fresh file."));
    });
    connect(m_persistence.get(), &ChatSessionPersistence::unreadableChats, this,
        [this](const QStringList& names, const QStringList& keptAt) { unreadableChats(names, keptAt); });
    // One whose messages turn out unreadable when it opens leaves the list.
    connect(m_persistence.get(), &ChatSessionPersistence::messagesUnreadable, this, [this](const QString& id) {
        m_loadingMessages.remove(id);
        m_unloaded.remove(id);
        setHydrating(id, false);
        const qsizetype index = indexOf(id);
        if (index < 0)
            return;
        m_sessions.removeAt(index);
        sessionsWritten();
        if (m_activeSessionID == id)
            setActiveSessionID(m_sessions.isEmpty() ? std::nullopt : std::optional(m_sessions.first().id));
    });
    connect(m_persistence.get(), &ChatSessionPersistence::saveFailed, this, [this](const QString& reason) {
        if (std::exchange(m_saveFailureTold, true))
            return;
        setHistoryProblem(QStringLiteral("Chats can\u2019t be saved: ") + reason
            + QStringLiteral(". They stay open here, and saving is tried again."));
    });
    connect(m_persistence.get(), &ChatSessionPersistence::saved, this, [this] {
        if (!std::exchange(m_saveFailureTold, false))
            return;
        if (m_historyProblem && m_historyProblem->startsWith(QStringLiteral("Chats can\u2019t be saved")))
            dismissHistoryProblem();
    });
}

void ChatStore::setHistoryProblem(const QString& text)
{
    if (m_historyProblem == text)
        return;
    m_historyProblem = text;
    Q_EMIT historyProblemChanged();
}

void ChatStore::dismissHistoryProblem()
{
    if (!m_historyProblem)
        return;
    m_historyProblem.reset();
    Q_EMIT historyProblemChanged();
}

void ChatStore::setActiveSessionID(const std::optional<QString>& id)
{
    if (id)
        m_settings.setValue(activeSessionKey, *id);
    else
        m_settings.remove(activeSessionKey);
    if (id)
        ensureMessages(*id);
    if (m_activeSessionID == id)
        return;
    m_activeSessionID = id;
    Q_EMIT activeSessionIDChanged(id);
}

std::optional<ChatSession> ChatStore::activeSession() const
{
    if (!m_activeSessionID)
        return std::nullopt;
    const ChatSession* found = session(*m_activeSessionID);
    return found ? std::optional(*found) : std::nullopt;
}

bool ChatStore::isSending(const QString& sessionId) const
{
    const ChatSession* found = session(sessionId);
    return found && ChatSessionStatuses::isBusy(found->status);
}

// ---- Turns ----

Status ChatStore::send(const QString& prompt, const QString& sessionId)
{
    if (m_shutDown)
        return Status::failure(QStringLiteral("Vantrel is quitting."));
    const qsizetype index = indexOf(sessionId);
    if (index < 0)
        return Status::failure(QStringLiteral("This chat no longer exists."));
    ChatSession& session = m_sessions[index];
    const QString name = AgentPlatforms::displayName(session.platform);
    AgentChatBackend* agent = backend(session.platform);
    if (!agent)
        return Status::failure(name + QStringLiteral(" chats are not available."));
    if (ChatSessionStatuses::isBusy(session.status))
        return Status::failure(name + QStringLiteral(" is still working on this chat. Wait for it or stop it first."));
    if (m_hydrating.contains(sessionId) || m_unloaded.contains(sessionId))
        return Status::failure(QStringLiteral("This chat\u2019s history is still loading."));
    const QString folder = session.projectURL.toLocalFile();
    if (!QDir::isAbsolutePath(folder) || !QFileInfo(folder).isDir())
        return Status::failure(QStringLiteral("This chat\u2019s folder is gone: ")
            + (folder.isEmpty() ? session.projectURL.toString() : QDir::cleanPath(folder))
            + QStringLiteral(". Start a new chat in another folder."));
    if (programsKnown(session.platform) && !availabilityOf(session.platform).path)
        return Status::failure(programMissingText(session.platform));

    const ChatSession before = session;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString userId = newId();
    session.messages.append({ userId, ChatRole::User, { ChatBlock::makeText(prompt) }, now, session.platform });
    const QString assistantId = newId();
    session.messages.append({ assistantId, ChatRole::Assistant, {}, now, session.platform });
    session.status = ChatSessionStatus::Streaming;
    sessionsWritten();
    // The agent starts now (or once its program is found); the prompt goes
    // to the file behind it, without the usual quiet period.
    m_persistence->saveNow();
    m_waitingTurns.insert(sessionId, { prompt, userId, assistantId, before.status });
    releaseWaitingTurns();
    return Status::success();
}

bool ChatStore::programsKnown(AgentPlatform platform) const
{
    return m_availability.contains(platform) || m_discovery.isFinished();
}

bool ChatStore::isWaitingForDiscovery(const QString& sessionId) const
{
    const qsizetype index = indexOf(sessionId);
    return m_waitingTurns.contains(sessionId) && index >= 0 && !programsKnown(m_sessions.at(index).platform);
}

QString ChatStore::programMissingText(AgentPlatform platform)
{
    return AgentPlatforms::displayName(platform)
        + QStringLiteral(" CLI isn\u2019t available. Install it or choose another provider.");
}

bool ChatStore::isDiscoveringPrograms() const { return !m_discovery.isFinished() && m_availability.isEmpty(); }

bool ChatStore::supportsApprovals(AgentPlatform platform) const
{
    const AgentChatBackend* agent = backend(platform);
    return agent && agent->supportsApprovals();
}

void ChatStore::startTurn(
    const QString& sessionId, const QString& prompt, const ChatSession& before, const QString& assistantMessageId)
{
    AgentChatBackend* agent = backend(before.platform);
    std::unique_ptr<ChatTurn> stream = agent->send(prompt, before);
    const qsizetype after = indexOf(sessionId);
    if (!stream) {
        if (after >= 0) {
            m_sessions[after].status = ChatSessionStatus::Idle;
            sessionsWritten();
        }
        return;
    }
    m_currentTurns.insert(sessionId, addTurn(sessionId, assistantMessageId, std::move(stream))->token);
}

ChatStore::Turn* ChatStore::addTurn(
    const QString& sessionId, const QString& assistantMessageId, std::unique_ptr<ChatTurn> stream)
{
    auto* turn = new Turn { ++m_nextToken, sessionId, assistantMessageId, std::move(stream) };
    const quint64 token = turn->token;
    m_turns.insert(token, turn);
    connect(turn->stream.get(), &ChatTurn::eventReceived, this, [this, token](const ChatEvent& event) {
        holdChanges();
        apply(token, event);
    });
    connect(turn->stream.get(), &ChatTurn::finished, this, [this, token] { finishTurn(token); });
    return turn;
}

// Called while the agent's output is read, before the store has seen the
// end of the user's turn that the agent may still be running.
void ChatStore::adoptOwnTurn(const QString& sessionId, std::unique_ptr<ChatTurn> stream, bool beforeAnswer)
{
    if (m_shutDown || indexOf(sessionId) < 0)
        return;
    Turn* turn = addTurn(sessionId, newId(), std::move(stream));
    turn->own = true;
    if (const Turn* current = m_turns.value(m_currentTurns.value(sessionId)); current && beforeAnswer)
        turn->answerAfter = current->assistantMessageId;
    if (!ownTurnLeads(*turn))
        return;
    // Between the user's turns it is the chat's turn: busy until it ends, and
    // its answer is there from the start, so that an end of the app that cuts
    // it short says so.
    ChatSession& session = m_sessions[indexOf(sessionId)];
    ownTurnMessage(session, *turn);
    session.status = ChatSessionStatus::Streaming;
    sessionsWritten();
}

bool ChatStore::ownTurnLeads(const Turn& turn) const
{
    return turn.own && !hasRunningTurn(turn.sessionId) && !m_waitingTurns.contains(turn.sessionId);
}

// A turn the agent runs on its own is an answer of its own. Run while the
// user's prompt waited for its answer it goes before that prompt, so the
// answer stays under it and last; else after the last message.
ChatMessage* ChatStore::ownTurnMessage(ChatSession& session, const Turn& turn)
{
    qsizetype place = turn.answerAfter.isEmpty() ? -1 : indexOfMessage(session, turn.answerAfter);
    if (place < 0)
        place = session.messages.size();
    else if (place > 0 && session.messages.at(place - 1).role == ChatRole::User)
        --place;
    session.messages.insert(
        place, { turn.assistantMessageId, ChatRole::Assistant, {}, QDateTime::currentDateTimeUtc(), session.platform });
    return &session.messages[place];
}

// The prompts whose agent's program has been looked for: each starts its
// turn now, or ends with the reason in its answer.
void ChatStore::releaseWaitingTurns()
{
    QHash<QString, WaitingTurn> waiting;
    for (auto it = m_waitingTurns.begin(); it != m_waitingTurns.end();) {
        const qsizetype index = indexOf(it.key());
        if (index >= 0 && !m_shutDown && !programsKnown(m_sessions.at(index).platform)) {
            ++it;
            continue;
        }
        waiting.insert(it.key(), *it);
        it = m_waitingTurns.erase(it);
    }
    for (auto it = waiting.cbegin(); it != waiting.cend(); ++it) {
        const qsizetype index = indexOf(it.key());
        if (index < 0 || m_shutDown)
            continue;
        ChatSession& session = m_sessions[index];
        if (!availabilityOf(session.platform).path) {
            const QString reason = programMissingText(session.platform);
            const qsizetype answer = indexOfMessage(session, it->assistantMessageId);
            if (answer >= 0)
                session.messages[answer].blocks.append(ChatBlock::makeError(reason));
            session.status = ChatSessionStatus::Error;
            session.lastError = reason;
            sessionsWritten();
            continue;
        }
        ChatSession before = session;
        before.messages.removeIf([&](const ChatMessage& message) {
            return message.id == it->userMessageId || message.id == it->assistantMessageId;
        });
        before.status = it->statusBefore;
        startTurn(it.key(), it->prompt, before, it->assistantMessageId);
    }
}

bool ChatStore::settleTurnMessage(const Turn& turn)
{
    const qsizetype index = indexOf(turn.sessionId);
    if (index < 0)
        return false;
    const qsizetype messageIndex = indexOfMessage(m_sessions.at(index), turn.assistantMessageId);
    return messageIndex >= 0 && settleTurn(m_sessions[index].messages[messageIndex], false);
}

bool ChatStore::markTurn(
    const QString& sessionId, const QString& assistantMessageId, ChatTurnMark::Kind kind, qsizetype endedInBackground)
{
    const qsizetype index = indexOf(sessionId);
    if (index < 0)
        return false;
    const qsizetype messageIndex = indexOfMessage(m_sessions.at(index), assistantMessageId);
    return messageIndex >= 0 && ChatTurnMark::mark(m_sessions[index].messages[messageIndex], kind, endedInBackground);
}

bool ChatStore::isCurrentTurn(const QString& sessionId, quint64 token) const
{
    const auto found = m_currentTurns.constFind(sessionId);
    return found != m_currentTurns.cend() && *found == token;
}

void ChatStore::apply(quint64 token, const ChatEvent& event)
{
    Turn* turn = m_turns.value(token);
    if (!turn)
        return;
    const qsizetype index = indexOf(turn->sessionId);
    if (index < 0)
        return;
    ChatSession& session = m_sessions[index];
    const bool current = isCurrentTurn(turn->sessionId, token);
    const qsizetype messageIndex = indexOfMessage(session, turn->assistantMessageId);
    ChatMessage* message = messageIndex < 0 ? nullptr : &session.messages[messageIndex];
    if (!message && turn->own) {
        switch (event.kind) {
        case ChatEvent::Kind::SessionReady:
        case ChatEvent::Kind::ToolCallUpdate:
        case ChatEvent::Kind::PermissionWithdrawn:
        case ChatEvent::Kind::TurnComplete:
        case ChatEvent::Kind::ModeReported:
            break;
        default:
            message = ownTurnMessage(session, *turn);
        }
    }

    // A sub-agent that outlived the turn that started it: its calls and
    // requests go with the call that started it.
    if (message && (event.kind == ChatEvent::Kind::ToolCallStart || event.kind == ChatEvent::Kind::PermissionRequest)
        && !event.toolCall.parentId.isEmpty() && !holdsCall(*message, event.toolCall.parentId)) {
        if (ChatMessage* holder = messageHoldingCall(session, event.toolCall.parentId))
            message = holder;
    }

    // A stopped turn's mark stays below what it still delivers.
    std::optional<ChatBlock> stoppedMark;
    if (turn->stopped && messageIndex >= 0 && !session.messages.at(messageIndex).blocks.isEmpty()
        && ChatTurnMark::of(session.messages.at(messageIndex).blocks.last()))
        stoppedMark = session.messages[messageIndex].blocks.takeLast();

    // Only the turn that leads the chat sets its status.
    const bool leads = current || ownTurnLeads(*turn);
    bool changed = false;
    // What a crash must not lose goes to disk at once: the program's session
    // (without it the next prompt starts a conversation afresh), the turn's
    // first call and a request.
    bool urgent = false;
    switch (event.kind) {
    case ChatEvent::Kind::SessionReady: {
        const std::optional<QString> named
            = event.providerSessionId.isEmpty() ? std::nullopt : std::optional(event.providerSessionId);
        urgent = session.providerSessionId != named;
        session.providerSessionId = named;
        changed = true;
        break;
    }
    case ChatEvent::Kind::TextDelta:
    case ChatEvent::Kind::ThinkingDelta:
        if (message) {
            appendPiece(*message,
                event.kind == ChatEvent::Kind::TextDelta ? ChatBlock::Kind::Text : ChatBlock::Kind::Thinking, event);
            changed = true;
        }
        break;
    case ChatEvent::Kind::ToolCallStart:
        if (message) {
            urgent = !std::exchange(turn->firstCallSaved, true);
            replaceOrAppendToolCall(*message, event.toolCall);
            changed = true;
        }
        break;
    case ChatEvent::Kind::ToolCallUpdate:
        // Agents reuse call ids from turn to turn: the turn's own call first,
        // else the latest earlier one.
        if (message)
            changed
                = updateToolCalls(*message, event.toolCallId, event.status, event.result, event.toolCall.inBackground);
        if ((current || turn->own) && !changed) {
            for (qsizetype i = session.messages.size() - 1; i >= 0 && !changed; --i)
                changed = updateToolCalls(
                    session.messages[i], event.toolCallId, event.status, event.result, event.toolCall.inBackground);
        }
        break;
    case ChatEvent::Kind::PermissionRequest:
        if (message) {
            noteHeldCall(turn->sessionId, event);
            replaceOrAppendRequest(*message, event.permissionRequest);
            if (leads)
                session.status = ChatSessionStatus::AwaitingApproval;
            changed = true;
            urgent = true;
        }
        break;
    case ChatEvent::Kind::PermissionWithdrawn:
        if (message) {
            const bool stillAsking = withdrawRequest(*message, event.permissionRequest.id, changed);
            if (changed && leads && !stillAsking && session.status == ChatSessionStatus::AwaitingApproval)
                session.status = ChatSessionStatus::Streaming;
        }
        break;
    case ChatEvent::Kind::Notice:
        if (message) {
            message->blocks.append(ChatBlock::makeActivity({ newId(), { event.text }, std::nullopt }));
            changed = true;
        }
        break;
    case ChatEvent::Kind::FileChange:
        if (message) {
            const QString key = event.itemId + QLatin1Char('\n') + event.fileChange.path;
            const qsizetype at = event.itemId.isEmpty() ? -1 : turn->fileChangeBlocks.value(key, -1);
            const ChatBlock* earlier = at >= 0 && at < message->blocks.size() ? &message->blocks.at(at) : nullptr;
            if (earlier && earlier->fileChange() && earlier->fileChange()->path == event.fileChange.path) {
                message->blocks[at] = ChatBlock::makeFileChange(event.fileChange);
            } else {
                if (!event.itemId.isEmpty())
                    turn->fileChangeBlocks.insert(key, message->blocks.size());
                message->blocks.append(ChatBlock::makeFileChange(event.fileChange));
            }
            changed = true;
        }
        break;
    case ChatEvent::Kind::Error:
        // Never lost: without its answer message the error gets one of its own.
        if (message)
            message->blocks.append(ChatBlock::makeError(event.text));
        else
            session.messages.append({ newId(), ChatRole::Assistant, { ChatBlock::makeError(event.text) },
                QDateTime::currentDateTimeUtc(), session.platform });
        if (current) {
            session.status = ChatSessionStatus::Error;
            session.lastError = event.text;
        }
        changed = true;
        break;
    case ChatEvent::Kind::TurnComplete:
        if (message)
            changed = settleTurn(*message, current || turn->own);
        break;
    case ChatEvent::Kind::ModeReported:
        // The agent's own word on its mode is the chat's mode from now on
        // (Ask runs in plan mode too); the next start of its program uses it.
        if (event.mode != session.mode && !(event.mode == ChatMode::Plan && session.mode == ChatMode::Ask)) {
            session.mode = event.mode;
            urgent = true;
            changed = true;
        }
        break;
    case ChatEvent::Kind::OwnTurnEnded:
        // What the answer holds so far was that turn's: an answer of its own
        // above the prompt, ended; the prompt's answer starts afresh.
        if (message && (!message->blocks.isEmpty() || !event.text.isEmpty())) {
            ChatMessage earlier { newId(), ChatRole::Assistant, std::exchange(message->blocks, {}), message->timestamp,
                session.platform };
            if (!event.text.isEmpty())
                earlier.blocks.append(ChatBlock::makeError(event.text));
            settleTurn(earlier, true);
            turn->fileChangeBlocks.clear();
            qsizetype place = messageIndex;
            if (place > 0 && session.messages.at(place - 1).role == ChatRole::User)
                --place;
            session.messages.insert(place, earlier);
            if (current && session.status == ChatSessionStatus::AwaitingApproval)
                session.status = ChatSessionStatus::Streaming;
            changed = true;
        }
        break;
    }
    if (const qsizetype at = stoppedMark ? indexOfMessage(session, turn->assistantMessageId) : -1; at >= 0)
        session.messages[at].blocks.append(*stoppedMark);
    if (changed)
        sessionsWritten();
    if (urgent)
        m_persistence->saveNow();
}

// What a sub-agent does and asks between turns: it joins the message that
// holds the call that started the sub-agent, and leaves the chat's status as
// it is, so the user can go on while it works.
void ChatStore::applyDetached(const QString& sessionId, const ChatEvent& event)
{
    const qsizetype index = m_shutDown ? -1 : indexOf(sessionId);
    if (index < 0)
        return;
    ChatSession& session = m_sessions[index];
    bool changed = false;
    bool urgent = false;
    switch (event.kind) {
    case ChatEvent::Kind::ToolCallStart:
    case ChatEvent::Kind::PermissionRequest: {
        // A question is never dropped: without its call's message, the last answer takes it.
        ChatMessage* holder = messageHoldingCall(session, event.toolCall.parentId);
        if (!holder)
            holder = lastAnswer(session);
        if (holder) {
            if (event.kind == ChatEvent::Kind::ToolCallStart) {
                replaceOrAppendToolCall(*holder, event.toolCall);
            } else {
                noteHeldCall(sessionId, event);
                replaceOrAppendRequest(*holder, event.permissionRequest);
            }
            changed = true;
            urgent = event.kind == ChatEvent::Kind::PermissionRequest;
        }
        break;
    }
    case ChatEvent::Kind::ToolCallUpdate:
        for (qsizetype i = session.messages.size() - 1; i >= 0 && !changed; --i)
            changed = updateToolCalls(
                session.messages[i], event.toolCallId, event.status, event.result, event.toolCall.inBackground);
        break;
    case ChatEvent::Kind::PermissionWithdrawn:
        for (qsizetype i = session.messages.size() - 1; i >= 0 && !changed; --i)
            withdrawRequest(session.messages[i], event.permissionRequest.id, changed);
        break;
    default:
        break;
    }
    if (changed)
        sessionsWritten();
    if (urgent)
        m_persistence->saveNow();
}

QString ChatStore::heldCallKey(const QString& sessionId, const QString& requestId)
{
    return sessionId + QChar(0x1f) + requestId;
}

void ChatStore::noteHeldCall(const QString& sessionId, const ChatEvent& event)
{
    const QString key = heldCallKey(sessionId, event.permissionRequest.id);
    if (event.toolCall.id.isEmpty())
        m_heldCalls.remove(key);
    else
        m_heldCalls.insert(key, event.toolCall.id);
}

void ChatStore::finishTurn(quint64 token)
{
    Turn* turn = m_turns.take(token);
    if (!turn)
        return;
    bool changed = settleWrittenAnswers(turn->sessionId, false);
    changed |= settleTurnMessage(*turn);
    if (turn->stopped)
        changed |= markTurn(
            turn->sessionId, turn->assistantMessageId, ChatTurnMark::Kind::Stopped, turn->endedInBackground);
    if (turn->own)
        changed |= endOwnTurn(*turn);
    if (changed && !isCurrentTurn(turn->sessionId, token))
        sessionsWritten();
    if (isCurrentTurn(turn->sessionId, token)) {
        m_currentTurns.remove(turn->sessionId);
        const qsizetype index = indexOf(turn->sessionId);
        if (index >= 0) {
            ChatSession& session = m_sessions[index];
            if (session.status != ChatSessionStatus::Error && session.status != ChatSessionStatus::Ended)
                session.status = ChatSessionStatus::Idle;
            sessionsWritten();
        }
    }
    // Called from the stream's own signal.
    turn->stream.release()->deleteLater();
    delete turn;
    if (heldChangesReleased(m_holdingChanges, m_changesHeld))
        Q_EMIT sessionsChanged();
}

// A turn of the agent's own that said nothing leaves nothing; one that led
// the chat hands it back.
bool ChatStore::endOwnTurn(const Turn& turn)
{
    const qsizetype index = indexOf(turn.sessionId);
    if (index < 0)
        return false;
    ChatSession& session = m_sessions[index];
    bool changed = false;
    const qsizetype at = indexOfMessage(session, turn.assistantMessageId);
    if (at >= 0 && session.messages.at(at).blocks.isEmpty()) {
        session.messages.removeAt(at);
        changed = true;
    }
    const bool othersRun = std::any_of(m_turns.cbegin(), m_turns.cend(),
        [&turn](const Turn* other) { return other->sessionId == turn.sessionId && other != &turn; });
    if (ownTurnLeads(turn) && !othersRun && ChatSessionStatuses::isBusy(session.status)) {
        session.status = ChatSessionStatus::Idle;
        changed = true;
    }
    return changed;
}

void ChatStore::dropTurns(const QString& sessionId)
{
    m_currentTurns.remove(sessionId);
    m_waitingTurns.remove(sessionId);
    for (auto it = m_turns.begin(); it != m_turns.end();) {
        Turn* turn = it.value();
        if (turn->sessionId != sessionId) {
            ++it;
            continue;
        }
        it = m_turns.erase(it);
        disconnect(turn->stream.get(), nullptr, this, nullptr);
        turn->stream.release()->deleteLater();
        delete turn;
    }
}

void ChatStore::respond(
    const QString& approvalId, bool approve, const QString& sessionId, const ApprovalDetails& details)
{
    const qsizetype index = indexOf(sessionId);
    if (index < 0)
        return;
    AgentChatBackend* agent = backend(m_sessions.at(index).platform);
    if (!agent)
        return;
    // Only an open request with this id of a running turn is answered (the
    // prompt's, or one the agent runs on its own); earlier requests under the
    // same id keep the answer they got.
    QList<const Turn*> running;
    if (const Turn* current = m_turns.value(m_currentTurns.value(sessionId)))
        running.append(current);
    for (const Turn* turn : std::as_const(m_turns)) {
        if (turn->own && turn->sessionId == sessionId)
            running.append(turn);
    }
    const Turn* turn = nullptr;
    qsizetype messageIndex = -1;
    qsizetype blockIndex = -1;
    for (const Turn* candidate : std::as_const(running)) {
        const qsizetype at = indexOfMessage(m_sessions.at(index), candidate->assistantMessageId);
        if (at < 0)
            continue;
        const QList<ChatBlock>& blocks = m_sessions.at(index).messages.at(at).blocks;
        const auto open = std::find_if(blocks.cbegin(), blocks.cend(), [&approvalId](const ChatBlock& block) {
            const PermissionRequest* request = block.permissionRequest();
            return request && request->id == approvalId && request->isOpen();
        });
        if (open != blocks.cend()) {
            turn = candidate;
            messageIndex = at;
            blockIndex = open - blocks.cbegin();
            break;
        }
    }
    // Else a request of a sub-agent working in the background, which went to
    // the message that holds its call.
    if (!turn) {
        const QList<ChatMessage>& messages = m_sessions.at(index).messages;
        for (qsizetype at = messages.size() - 1; at >= 0 && messageIndex < 0; --at) {
            const QList<ChatBlock>& blocks = messages.at(at).blocks;
            for (qsizetype b = 0; b < blocks.size(); ++b) {
                const PermissionRequest* request = blocks.at(b).permissionRequest();
                if (request && request->id == approvalId && request->isOpen()) {
                    messageIndex = at;
                    blockIndex = b;
                    break;
                }
            }
        }
        if (messageIndex < 0)
            return;
    }
    // The agent must still be waiting for this answer.
    if (!agent->canAnswer(approvalId, approve, details, m_sessions.at(index)))
        return;

    ChatSession& session = m_sessions[index];
    ChatMessage& message = session.messages[messageIndex];
    PermissionRequest& request = *message.blocks[blockIndex].permissionRequest();
    request.response = approve ? ApprovalResponse::Approved : ApprovalResponse::Denied;
    request.delivery = AnswerDelivery::Written;
    if (approve) {
        request.answers = details.answers;
        if (details.plan && request.plan)
            request.plan = details.plan;
    }
    // The call says what its card says from now on, on disk too. Claude
    // asks under an id of its own and names the call it holds.
    const QString named = m_heldCalls.take(heldCallKey(sessionId, approvalId));
    ToolCall* held = nullptr;
    if (named.isEmpty()) {
        if (const qsizetype at = heldCalls(message).value(blockIndex, -1); at >= 0)
            held = message.blocks[at].toolCall();
    } else {
        for (ChatBlock& block : message.blocks) {
            if (ToolCall* call = block.toolCall(); call && call->id == named) {
                held = call;
                break;
            }
        }
    }
    if (held && !notStarted(*held))
        held = nullptr;
    if (held)
        held->status = approve ? ToolCallStatus::Approved : ToolCallStatus::Denied;
    if (!turn) {
        // The chat's own turn, if one waited on it, goes on.
        if (session.status == ChatSessionStatus::AwaitingApproval && hasRunningTurn(sessionId))
            session.status = ChatSessionStatus::Streaming;
    } else if (approve && (!turn->own || ownTurnLeads(*turn))) {
        session.status = ChatSessionStatus::Streaming;
    }
    sessionsWritten();
    // What the user answered is on disk before the agent acts on it: after a
    // crash the chat says what the agent was told.
    const quint64 answer = ++m_nextAnswer;
    m_answersInFlight.insert(answer, { sessionId, approvalId, approve, details, held ? held->id : QString() });
    m_persistence->saveNow([this, guard = QPointer<ChatStore>(this), answer](const Status&) {
        if (!guard || m_shutDown)
            return;
        if (const auto found = m_answersInFlight.take(answer); !found.sessionId.isEmpty())
            deliverAnswer(found);
    });
}

// Hands a recorded answer to the agent, as soon as the disk says it was
// given. One that no longer waits for it (it took the question back, or its
// process ended meanwhile) never got it, and the card says so.
void ChatStore::deliverAnswer(const AnswerInFlight& answer)
{
    const qsizetype index = indexOf(answer.sessionId);
    AgentChatBackend* agent = index < 0 ? nullptr : backend(m_sessions.at(index).platform);
    if (!agent)
        return;
    if (agent->answer(answer.approvalId, answer.approve, answer.details, m_sessions.at(index)))
        m_answersWritten.append(answer);
    else
        recordUndelivered(answer);
}

bool ChatStore::recordUndelivered(const AnswerInFlight& answer)
{
    const qsizetype index = indexOf(answer.sessionId);
    if (index < 0)
        return false;
    // The latest request under the id: agents reuse ids from turn to turn.
    const ApprovalResponse given = answer.approve ? ApprovalResponse::Approved : ApprovalResponse::Denied;
    ChatSession& session = m_sessions[index];
    for (qsizetype at = session.messages.size() - 1; at >= 0; --at) {
        ChatMessage& message = session.messages[at];
        for (ChatBlock& block : message.blocks) {
            PermissionRequest* request = block.permissionRequest();
            if (!request || request->id != answer.approvalId || request->response != given)
                continue;
            if (request->delivery == AnswerDelivery::Lost)
                return false;
            request->delivery = AnswerDelivery::Lost;
            // Only the call this answer marked: another of the same command
            // may have taken an answer of its own.
            for (ChatBlock& other : message.blocks) {
                ToolCall* call = other.toolCall();
                if (call && !answer.heldCallId.isEmpty() && call->id == answer.heldCallId
                    && call->status != ToolCallStatus::Completed && call->status != ToolCallStatus::Failed)
                    call->status = ToolCallStatus::Pending;
            }
            sessionsWritten();
            return true;
        }
    }
    return false;
}

// Answers written to the conversation's program that it never read (it ended
// first) did not reach the agent; those it read need no more watching.
bool ChatStore::settleWrittenAnswers(const QString& sessionId, bool ending, QList<AnswerInFlight>* read)
{
    bool changed = false;
    for (qsizetype i = m_answersWritten.size() - 1; i >= 0; --i) {
        const AnswerInFlight answer = m_answersWritten.at(i);
        if (!sessionId.isEmpty() && answer.sessionId != sessionId)
            continue;
        const ChatSession* found = session(answer.sessionId);
        AgentChatBackend* agent = found ? backend(found->platform) : nullptr;
        const auto state = agent ? agent->answerRead(answer.approvalId, *found) : AgentChatBackend::AnswerRead::Never;
        if (state == AgentChatBackend::AnswerRead::NotYet && !ending)
            continue;
        m_answersWritten.removeAt(i);
        if (state != AgentChatBackend::AnswerRead::Yes)
            changed |= recordUndelivered(answer);
        else if (read)
            read->append(answer);
    }
    return changed;
}

bool ChatStore::recordEndedBeforeRun(const AnswerInFlight& answer)
{
    const qsizetype index = indexOf(answer.sessionId);
    if (index < 0 || !answer.approve || answer.heldCallId.isEmpty())
        return false;
    // The latest request under the id, and the call it held in its message.
    QList<ChatMessage>& messages = m_sessions[index].messages;
    for (qsizetype at = messages.size() - 1; at >= 0; --at) {
        QList<ChatBlock>& blocks = messages[at].blocks;
        const bool holds = std::any_of(blocks.cbegin(), blocks.cend(), [&answer](const ChatBlock& block) {
            const PermissionRequest* request = block.permissionRequest();
            return request && request->id == answer.approvalId && request->response == ApprovalResponse::Approved
                && !request->undelivered();
        });
        if (!holds)
            continue;
        for (ChatBlock& block : blocks) {
            ToolCall* call = block.toolCall();
            if (call && call->id == answer.heldCallId && call->status == ToolCallStatus::Running) {
                call->status = ToolCallStatus::Approved;
                sessionsWritten();
                return true;
            }
        }
        return false;
    }
    return false;
}

void ChatStore::interrupt(const QString& sessionId)
{
    const qsizetype index = indexOf(sessionId);
    if (index < 0)
        return;
    AgentChatBackend* agent = backend(m_sessions.at(index).platform);
    if (!agent)
        return;
    // What runs in the background ends with the agent's process; the stop says so.
    const qsizetype endedInBackground = agent->stopEndsBackgroundWork() ? m_backgroundWork.value(sessionId).size() : 0;
    // The running turn is retired first: what it still delivers stays in its
    // own answer, and what it asked can no longer be answered.
    if (Turn* turn = m_turns.value(m_currentTurns.value(sessionId))) {
        settleTurnMessage(*turn);
        turn->stopped = true;
        turn->endedInBackground = endedInBackground;
        markTurn(sessionId, turn->assistantMessageId, ChatTurnMark::Kind::Stopped, endedInBackground);
    } else if (const auto waiting = m_waitingTurns.constFind(sessionId); waiting != m_waitingTurns.cend()) {
        markTurn(sessionId, waiting->assistantMessageId, ChatTurnMark::Kind::Stopped, endedInBackground);
    }
    // And a turn the agent runs on its own, which stopping the agent ends.
    for (Turn* turn : std::as_const(m_turns)) {
        if (turn->own && turn->sessionId == sessionId && !turn->stopped) {
            settleTurnMessage(*turn);
            turn->stopped = true;
            markTurn(sessionId, turn->assistantMessageId, ChatTurnMark::Kind::Stopped);
        }
    }
    if (agent->stopEndsBackgroundWork()) {
        for (ChatMessage& message : m_sessions[index].messages)
            endBackgroundCalls(message, BackgroundCalls::stoppedResult());
    }
    m_currentTurns.remove(sessionId);
    m_waitingTurns.remove(sessionId);
    agent->interrupt(m_sessions.at(index));
    const qsizetype after = indexOf(sessionId);
    if (after < 0)
        return;
    m_sessions[after].status = ChatSessionStatus::Idle;
    sessionsWritten();
    // A crash right after a Stop finds it stopped, with all it said.
    m_persistence->saveNow();
}

void ChatStore::stopBackgroundWork(const QString& sessionId)
{
    const ChatSession* found = session(sessionId);
    if (!found)
        return;
    if (AgentChatBackend* agent = backend(found->platform))
        agent->stopBackgroundWork(*found);
}

void ChatStore::deleteSession(const QString& id)
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    const ChatSession copy = m_sessions.at(index);
    if (copy.historySource && copy.providerSessionId)
        hideHistory(*copy.providerSessionId);
    if (AgentChatBackend* agent = backend(copy.platform))
        agent->end(copy);
    dropTurns(id);
    if (m_backgroundWork.remove(id))
        Q_EMIT backgroundWorkChanged(id);
    m_sessions.removeAt(indexOf(id));
    m_unloaded.remove(id);
    sessionsWritten();
    if (m_activeSessionID == id)
        setActiveSessionID(m_sessions.isEmpty() ? std::nullopt : std::optional(m_sessions.first().id));
}

void ChatStore::setAutoApply(bool autoApply, const QString& sessionId)
{
    const qsizetype index = indexOf(sessionId);
    if (index < 0)
        return;
    m_sessions[index].autoApply = autoApply;
    sessionsWritten();
}

void ChatStore::shutdown()
{
    if (m_shutDown)
        return;
    // What the user answered reaches the agent before the agent is ended,
    // once it is on disk (the save's own completion delivers it).
    if (!m_answersInFlight.isEmpty() && m_persistence->flush()) {
        const QHash<quint64, AnswerInFlight> answers = std::exchange(m_answersInFlight, {});
        for (const AnswerInFlight& answer : answers)
            deliverAnswer(answer);
    }
    // Then each program reads what it was given before it is ended: an
    // answer counts once its program has read it from its input. One read
    // before the quit may have been acted on; one read only now never is.
    settleWrittenAnswers({}, false);
    QList<AnswerInFlight> readAtTheEnd;
    QDeadlineTimer bound(answerReadBound);
    while (!m_answersWritten.isEmpty()) {
        settleWrittenAnswers({}, bound.hasExpired(), &readAtTheEnd);
        if (!m_answersWritten.isEmpty())
            QThread::msleep(2);
    }
    for (const AnswerInFlight& answer : std::as_const(readAtTheEnd))
        recordEndedBeforeRun(answer);
    m_shutDown = true;
    bool changed = true;
    for (ChatSession& session : m_sessions) {
        if (AgentChatBackend* agent = backend(session.platform))
            agent->end(session);
        if (ChatSessionStatuses::isBusy(session.status)) {
            session.status = ChatSessionStatus::Idle;
            changed = true;
        }
    }
    for (const Turn* turn : std::as_const(m_turns)) {
        if (turn->stopped)
            changed |= markTurn(turn->sessionId, turn->assistantMessageId, ChatTurnMark::Kind::Stopped);
        else if (isCurrentTurn(turn->sessionId, turn->token) || turn->own)
            changed |= markTurn(turn->sessionId, turn->assistantMessageId, ChatTurnMark::Kind::Interrupted);
    }
    for (auto it = m_waitingTurns.cbegin(); it != m_waitingTurns.cend(); ++it)
        changed |= markTurn(it.key(), it->assistantMessageId, ChatTurnMark::Kind::Interrupted);
    for (const Turn* turn : std::as_const(m_turns))
        changed |= settleTurnMessage(*turn);
    const QStringList running = m_currentTurns.keys();
    for (const QString& id : running)
        dropTurns(id);
    while (!m_turns.isEmpty())
        dropTurns(m_turns.begin().value()->sessionId);
    if (changed)
        m_persistence->schedule(m_sessions, m_unloaded);
    m_persistence->flush();
}

// ---- Projects and selection ----

QList<QUrl> ChatStore::recentProjects() const
{
    QList<QUrl> projects;
    const QStringList pieces = m_settings.stringValue(recentProjectsKey).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        const QUrl url(piece, QUrl::StrictMode);
        if (!url.isValid() || url.isRelative())
            continue;
        const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
        if (!path.isEmpty() && QFileInfo::exists(path))
            projects.append(url);
    }
    return projects;
}

void ChatStore::rememberProject(const QUrl& projectURL)
{
    QList<QUrl> projects = recentProjects();
    projects.removeAll(projectURL);
    projects.prepend(projectURL);
    QStringList texts;
    for (const QUrl& url : projects.mid(0, maximumRecentProjects))
        texts.append(url.toString(QUrl::FullyEncoded));
    m_settings.setValue(recentProjectsKey, texts.join(QLatin1Char('\n')));
}

QString ChatStore::startSession(AgentPlatform platform, const QUrl& projectURL, ChatMode mode)
{
    rememberProject(projectURL);
    ChatSession session;
    session.id = newId();
    session.platform = platform;
    session.projectURL = projectURL;
    session.mode = mode;
    session.status = ChatSessionStatus::Idle;
    session.startedAt = QDateTime::currentDateTimeUtc();
    session.autoApply = false;
    m_sessions.prepend(session);
    sessionsWritten();
    m_persistence->saveNow();
    setActiveSessionID(session.id);
    return session.id;
}

void ChatStore::selectSession(const QString& id)
{
    setActiveSessionID(id);
    ensureMessages(id);
    hydrateHistoryIfNeeded(id);
}

// ---- History ----

void ChatStore::reloadProviderHistory()
{
    if (m_loadingProviderHistory)
        return;
    m_loadingProviderHistory = true;
    Q_EMIT loadingProviderHistoryChanged(true);
    const int limit = m_options.historyImportLimit;
    whenReady(QtConcurrent::run([limit] { return ChatHistoryIndex::loadZevevHistory(limit); }), this,
        [this](const QList<ZevevChatHistoryRecord>& records) {
            mergeHistory(records);
            m_loadingProviderHistory = false;
            Q_EMIT loadingProviderHistoryChanged(false);
        });
}

void ChatStore::mergeHistory(const QList<ZevevChatHistoryRecord>& records)
{
    const QStringList hiddenList = m_settings.stringList(hiddenHistoryKey);
    const QSet<QString> hidden(hiddenList.cbegin(), hiddenList.cend());
    QSet<QString> present;
    for (const ChatSession& session : std::as_const(m_sessions)) {
        if (session.platform == AgentPlatform::Zevev && session.providerSessionId)
            present.insert(*session.providerSessionId);
    }
    QList<ChatSession> imported;
    for (const ZevevChatHistoryRecord& record : records) {
        if (hidden.contains(record.providerSessionID) || present.contains(record.providerSessionID))
            continue;
        // Also the same thread listed twice.
        present.insert(record.providerSessionID);
        imported.append(sessionFromRecord(record));
    }
    if (imported.isEmpty())
        return;
    m_sessions.append(imported);
    sortByLastActivity();
    sessionsWritten();
}

void ChatStore::sortByLastActivity()
{
    std::stable_sort(m_sessions.begin(), m_sessions.end(),
        [](const ChatSession& a, const ChatSession& b) { return a.lastActivityAt() > b.lastActivityAt(); });
}

void ChatStore::setHydrating(const QString& id, bool hydrating)
{
    if (hydrating)
        m_hydrating.insert(id);
    else
        m_hydrating.remove(id);
    Q_EMIT hydratingHistorySessionIDsChanged();
}

void ChatStore::hydrateHistoryIfNeeded(const QString& sessionId)
{
    if (m_hydrating.contains(sessionId))
        return;
    const ChatSession* found = session(sessionId);
    if (!found || !found->historySource || !found->historyTranscriptURL)
        return;
    const QUrl transcript = *found->historyTranscriptURL;
    setHydrating(sessionId, true);
    using Loaded = std::pair<QList<ChatMessage>, bool>;
    whenReady(QtConcurrent::run([transcript] {
        return Loaded { ChatHistoryIndex::loadZevevMessages(transcript),
            ChatHistoryIndex::transcriptExists(transcript) };
    }),
        this, [this, sessionId, transcript](const Loaded& loaded) {
            const auto& [messages, exists] = loaded;
            if (exists)
                m_historyNotes.remove(sessionId);
            else
                m_historyNotes.insert(sessionId,
                    QStringLiteral("The transcript of this chat is gone, so its messages can\u2019t be shown: ")
                        + transcript.toLocalFile());
            const qsizetype index = indexOf(sessionId);
            if (!messages.isEmpty() && index >= 0 && !ChatSessionStatuses::isBusy(m_sessions.at(index).status)) {
                m_sessions[index].messages = messages;
                m_unloaded.remove(sessionId);
                sortByLastActivity();
                sessionsWritten();
            }
            setHydrating(sessionId, false);
        });
}

std::optional<QString> ChatStore::historyNote(const QString& sessionId) const
{
    const auto found = m_historyNotes.constFind(sessionId);
    if (found == m_historyNotes.cend())
        return std::nullopt;
    return *found;
}

void ChatStore::hideHistory(const QString& providerSessionId)
{
    QStringList hidden = m_settings.stringList(hiddenHistoryKey);
    hidden.append(providerSessionId);
    hidden.sort();
    hidden.removeDuplicates();
    m_settings.setValue(hiddenHistoryKey, hidden);
}
