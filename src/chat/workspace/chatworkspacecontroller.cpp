/*
 * Builds the pane models as children of the controller and keeps one cached workspace snapshot,
 * that of the session last asked about. snapshot() first reduces the session to a key:
 * snapshotKey() walks the blocks and hashes those that yield events, while blockSignature()
 * describes the last block. If the key equals the stored one, the cached snapshot is returned;
 * otherwise a new one is made and stored with its key. The explorer's Git looks run apart from
 * this on a worker pool and share a control object with the controller, through which its
 * destructor cancels them.
 */
#include "chat/workspace/chatworkspacecontroller.h"

#include "chat/files/chatfilesmodel.h"
#include "chat/git/chatgitmodel.h"
#include "chat/git/gitcommandrunner.h"
#include "chat/git/gitrepositoryclient.h"
#include "chat/run/chatrunmodel.h"
#include "chat/workspace/chatbrowsermodel.h"
#include "chat/workspace/chatcomputermodel.h"
#include "chat/workspace/chatterminalmodel.h"

#include <QHashFunctions>
#include <QtConcurrent>

namespace {

// Lengths are counted in UTF-16 code units: cheaper than user-perceived
// characters, and a character that joins the one before still changes them.
qsizetype lengthOf(const std::optional<QString>& text) { return text ? text->size() : 0; }

// Serves both single tool call blocks and the calls inside an activity, so both notice the same
// changes. A missing kind is hashed as -1; a missing result counts as length 0, the same as an
// empty one.
size_t feedToolCall(size_t hash, const ToolCall& call)
{
    return qHashMulti(hash, call.id, static_cast<int>(call.status), lengthOf(call.result), call.name, call.summary,
        call.workspaceKind ? static_cast<int>(*call.workspaceKind) : -1);
}

} // namespace

ChatWorkspaceController::ChatWorkspaceController(QObject* parent)
    : QObject(parent)
    , m_gitControl(std::make_shared<GitRunControl>())
    , m_git(new ChatGitModel(this))
    , m_terminal(new ChatTerminalModel(this))
    , m_files(new ChatFilesModel(this))
    , m_browser(new ChatBrowserModel(this))
    , m_computer(new ChatComputerModel(this))
    , m_run(new ChatRunModel(this))
{
    // The explorer's Git marks come from their own look at the repository,
    // which ends with this controller. The look writes no index: an agent's
    // own git would find it locked.
    m_files->setGitSnapshotProvider([control = m_gitControl](const QUrl& projectURL) {
        // The task holds its own copies of the URL and the shared control, so both stay valid if
        // the controller goes while the task is queued or running. Capturing `this` would lose
        // that.
        return QtConcurrent::run(GitCommandRunner::pool(), [projectURL, control] {
            GitResult<GitRepositorySnapshot> snapshot = GitRepositoryClient::snapshot(projectURL, control);
            if (!snapshot)
                return Result<GitRepositorySnapshot>::failure(snapshot.error().errorDescription());
            return Result<GitRepositorySnapshot>(std::move(snapshot).value());
        });
    });
}

// This runs before QObject's destructor deletes the child models, and tasks that still hold the
// control see the cancel through their own reference.
ChatWorkspaceController::~ChatWorkspaceController() { m_gitControl->cancel(); }

ChatWorkspaceSnapshot ChatWorkspaceController::snapshot(const ChatSession& session)
{
    SnapshotKey key = snapshotKey(session);
    // The first call finds nothing cached and builds. Only one snapshot is kept, so going from
    // session A to B and back to A builds three times.
    if (m_cachedSnapshot && m_cachedKey == key)
        return *m_cachedSnapshot;
    m_cachedSnapshot = ChatWorkspaceSnapshot::make(session);
    // The key must be replaced together with its snapshot: an old key beside a new snapshot, or
    // the reverse, would let the comparison above return the wrong one.
    m_cachedKey = std::move(key);
    return *m_cachedSnapshot;
}

ChatWorkspaceController::SnapshotKey ChatWorkspaceController::snapshotKey(const ChatSession& session)
{
    SnapshotKey key;
    key.sessionID = session.id;
    key.messageCount = session.messages.size();
    // The hash is chained: each step takes the previous value as its seed, so the order of events
    // counts as well as their contents.
    size_t hash = qHash(session.id, 0x5eed);
    for (const ChatMessage& message : session.messages) {
        bool messageFed = false;
        for (qsizetype position = 0; position < message.blocks.size(); ++position) {
            const ChatBlock& block = message.blocks.at(position);
            // Counted before the skip below, so an added text, thinking or result block changes
            // the key although it never enters the hash.
            ++key.blockCount;
            const ChatBlock::Kind kind = block.kind();
            if (kind == ChatBlock::Kind::Text || kind == ChatBlock::Kind::Thinking
                || kind == ChatBlock::Kind::ToolResult)
                continue;
            // Events carry their message's id and time and their block's position.
            if (!messageFed) {
                // Fed once, before the message's first event block. A message of plain text alone
                // adds nothing to the hash and shows only in the counts and the last block's
                // signature.
                hash = qHashMulti(hash, message.id, message.timestamp);
                messageFed = true;
            }
            hash = qHashMulti(hash, position, static_cast<int>(kind));
            switch (kind) {
            case ChatBlock::Kind::ToolCall:
                ++key.eventCount;
                hash = feedToolCall(hash, *block.toolCall());
                break;
            case ChatBlock::Kind::PermissionRequest: {
                ++key.eventCount;
                const PermissionRequest& request = *block.permissionRequest();
                // No answer is hashed as 0 and an answer as its enum value plus one, so an answer
                // whose value is 0 still differs from a pending request.
                hash = qHashMulti(hash, request.id, request.response ? 1 + static_cast<int>(*request.response) : 0,
                    request.toolName, request.summary);
                break;
            }
            case ChatBlock::Kind::FileChange: {
                ++key.eventCount;
                const FileChange& change = *block.fileChange();
                hash = qHashMulti(hash, change.path, change.status, lengthOf(change.diff));
                break;
            }
            case ChatBlock::Kind::Activity: {
                const ChatActivity& activity = *block.activity();
                const qsizetype calls = activity.toolCalls ? activity.toolCalls->size() : 0;
                // An activity without tool calls counts as one event, one with three calls as
                // three.
                key.eventCount += std::max<qsizetype>(1, calls);
                hash = qHashMulti(hash, activity.id, activity.actions, calls);
                if (activity.toolCalls) {
                    for (const ToolCall& call : *activity.toolCalls)
                        hash = feedToolCall(hash, call);
                }
                break;
            }
            case ChatBlock::Kind::Error:
                ++key.eventCount;
                hash = qHashMulti(hash, block.string());
                break;
            case ChatBlock::Kind::Text:
            case ChatBlock::Kind::Thinking:
            case ChatBlock::Kind::ToolResult:
                break;
            }
        }
    }
    key.eventVersion = hash;
    // A last message without blocks gives a null pointer, and so the signature "none", even when
    // earlier messages have blocks.
    const ChatBlock* last = session.messages.isEmpty() || session.messages.constLast().blocks.isEmpty()
        ? nullptr
        : &session.messages.constLast().blocks.constLast();
    key.lastBlockSignature = blockSignature(last);
    return key;
}

// Catches changes the hash leaves out, above all streamed text: a last block growing from 120 to
// 125 code units goes from "text:120" to "text:125", which makes snapshot() rebuild. The prefix
// keeps kinds apart, so thinking of the same length gives another signature.
QString ChatWorkspaceController::blockSignature(const ChatBlock* block)
{
    if (!block)
        return QStringLiteral("none");
    const QString length = QString::number(block->string().size());
    switch (block->kind()) {
    case ChatBlock::Kind::Text:
        return QStringLiteral("text:") + length;
    case ChatBlock::Kind::Thinking:
        return QStringLiteral("thinking:") + length;
    case ChatBlock::Kind::ToolCall: {
        const ToolCall& call = *block->toolCall();
        return QStringLiteral("tool:") + call.id + u':' + ToolCallStatuses::rawValue(call.status) + u':'
            + QString::number(lengthOf(call.result));
    }
    case ChatBlock::Kind::ToolResult:
        return QStringLiteral("result:") + length;
    case ChatBlock::Kind::PermissionRequest: {
        const PermissionRequest& request = *block->permissionRequest();
        return QStringLiteral("approval:") + request.id + u':'
            + (request.response ? ApprovalResponses::rawValue(*request.response) : QStringLiteral("pending"));
    }
    case ChatBlock::Kind::FileChange: {
        const FileChange& change = *block->fileChange();
        return QStringLiteral("file:") + change.path + u':' + change.status + u':'
            + QString::number(lengthOf(change.diff));
    }
    case ChatBlock::Kind::Activity: {
        const ChatActivity& activity = *block->activity();
        return QStringLiteral("activity:") + QString::number(activity.toolCalls ? activity.toolCalls->size() : 0);
    }
    case ChatBlock::Kind::Error:
        return QStringLiteral("error:") + length;
    }
    // Each case above returns, so this is reached only by a kind that has no case.
    return QStringLiteral("none");
}
