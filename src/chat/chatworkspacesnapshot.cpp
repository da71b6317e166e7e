/*
 * Derives the workspace's lists from a chat's messages in one pass after another. Blocks become
 * events first; the changed files and the addresses are then read from those events, so a block
 * that yields no event adds to neither list. The result is rebuilt whole on each call to make()
 * and keeps no link to the session.
 */
#include "chat/chatworkspacesnapshot.h"

#include "chat/chattoolclassifier.h"
#include "chat/chaturldetector.h"
#include "support/naturalorder.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

ChatToolKind kindOf(const ToolCall& call)
{
    // A kind stored with the call wins over the classifier's. The classifier runs either way,
    // since value_or() takes an evaluated argument.
    return call.workspaceKind.value_or(ChatToolClassifier::classify(call.name, call.summary));
}

void appendBlockEvents(const ChatMessage& message, qsizetype position, QList<ChatWorkspaceEvent>& events)
{
    const ChatBlock& block = message.blocks.at(position);
    // Block 2 of message "m1" gets "m1:2". The id rests on the position, so a block inserted
    // before it changes it.
    const QString base = message.id + QLatin1Char(':') + QString::number(position);
    auto add = [&](QString id, ChatWorkspaceEvent::Payload payload, ChatToolKind kind) {
        events.append({ std::move(id), message.timestamp, std::move(payload), kind });
    };
    switch (block.kind()) {
    case ChatBlock::Kind::ToolCall:
        add(base, *block.toolCall(), kindOf(*block.toolCall()));
        break;
    case ChatBlock::Kind::PermissionRequest: {
        const PermissionRequest& request = *block.permissionRequest();
        add(base, request, ChatToolClassifier::classify(request.toolName, request.summary));
        break;
    }
    case ChatBlock::Kind::FileChange:
        add(base, *block.fileChange(), ChatToolKind::Files);
        break;
    case ChatBlock::Kind::Activity: {
        const ChatActivity& activity = *block.activity();
        if (activity.toolCalls && !activity.toolCalls->isEmpty()) {
            // One event per call, with ids such as "m1:2:tool:0:c7". The index keeps two calls of
            // a group apart even when their own ids are equal.
            for (qsizetype t = 0; t < activity.toolCalls->size(); ++t) {
                const ToolCall& call = activity.toolCalls->at(t);
                add(base + QStringLiteral(":tool:") + QString::number(t) + QLatin1Char(':') + call.id, call,
                    kindOf(call));
            }
        } else {
            add(base, activity,
                ChatToolClassifier::classify(QStringLiteral("activity"), activity.actions.join(QLatin1Char(' '))));
        }
        break;
    }
    case ChatBlock::Kind::Error:
        add(base, ChatWorkspaceEvent::Error { block.string() }, ChatToolKind::Activity);
        break;
    // These kinds give no event, so addresses in the agent's prose are not picked up by the scan
    // in make().
    case ChatBlock::Kind::Text:
    case ChatBlock::Kind::Thinking:
    case ChatBlock::Kind::ToolResult:
        break;
    }
}

QStringList scannedTexts(const ChatWorkspaceEvent& event)
{
    // std::visit needs an overload for every payload type: adding one to the variant without
    // adding it here does not compile.
    struct Texts {
        QStringList operator()(const ToolCall& call) const
        {
            // The result is cut to its first 4000 characters, which bounds the scan of a long
            // output; the summary is scanned whole.
            return { call.summary,
                call.result.value_or(QString()).left(ChatWorkspaceSnapshot::scannedResultCharacters) };
        }
        QStringList operator()(const FileChange&) const { return {}; }
        QStringList operator()(const PermissionRequest& request) const { return { request.summary }; }
        QStringList operator()(const ChatActivity& activity) const { return activity.actions; }
        QStringList operator()(const ChatWorkspaceEvent::Error& error) const { return { error.text }; }
    };
    return std::visit(Texts {}, event.payload);
}

} // namespace

size_t qHash(const ChatWorkspaceEvent& event, size_t seed)
{
    // Each field hashed here also takes part in the defaulted ==, so equal events hash alike. The
    // index separates payload types whose contents hash the same.
    seed = qHashMulti(seed, event.id, event.timestamp, event.kind, event.payload.index());
    return std::visit(
        [seed](const auto& payload) {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, ChatWorkspaceEvent::Error>)
                return qHash(payload.text, seed);
            else
                return qHash(payload, seed);
        },
        event.payload);
}

ChatWorkspaceSnapshot ChatWorkspaceSnapshot::make(const ChatSession& session)
{
    ChatWorkspaceSnapshot snapshot;
    for (const ChatMessage& message : session.messages) {
        for (qsizetype b = 0; b < message.blocks.size(); ++b)
            appendBlockEvents(message, b, snapshot.events);
    }

    // Events run from oldest to newest and insert() overwrites, so the last change of a path
    // stays. One that was not made is passed over and cannot hide an earlier one that was.
    QHash<QString, FileChange> latest;
    for (const ChatWorkspaceEvent& event : snapshot.events) {
        if (const auto* change = std::get_if<FileChange>(&event.payload); change && !change->notMade())
            latest.insert(change->path, *change);
    }
    snapshot.changedFiles = latest.values();
    // values() comes in no defined order; without the sort the list could change places between
    // snapshots.
    std::sort(snapshot.changedFiles.begin(), snapshot.changedFiles.end(),
        [](const FileChange& a, const FileChange& b) { return NaturalOrder::lessThan(a.path, b.path); });

    QSet<QString> seen;
    // With 200 events the scan starts at 40; with 100 the difference is -60 and is raised to 0.
    const qsizetype first = std::max<qsizetype>(0, snapshot.events.size() - scannedEvents);
    for (qsizetype i = first; i < snapshot.events.size(); ++i) {
        for (const QString& text : scannedTexts(snapshot.events.at(i))) {
            for (const QUrl& url : ChatURLDetector::explicitURLs(text)) {
                // Addresses that encode to the same string count as one, and the first one met
                // keeps its place in the list.
                const QString key = url.toString(QUrl::FullyEncoded);
                if (!seen.contains(key)) {
                    seen.insert(key);
                    snapshot.detectedURLs.append(url);
                }
            }
        }
    }
    return snapshot;
}
