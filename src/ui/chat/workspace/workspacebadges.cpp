/*
 * Works out what a workspace tab's badge shows from the snapshot and the optional Git state.
 * Activity counts all events, Terminal, Run and Computer count the events of their own kind, and
 * the others take the size of a list.
 */
#include "ui/chat/workspace/workspacebadges.h"

#include "ui/chat/workspace/activitypresentation.h"

namespace WorkspaceBadges {

namespace {

    qsizetype eventsOfKind(const ChatWorkspaceSnapshot& snapshot, ChatToolKind kind)
    {
        return std::count_if(snapshot.events.cbegin(), snapshot.events.cend(),
            [kind](const ChatWorkspaceEvent& event) { return event.kind == kind; });
    }

} // namespace

Badge badge(ChatToolKind kind, const ChatWorkspaceSnapshot& snapshot, const std::optional<GitRepositorySnapshot>& git)
{
    switch (kind) {
    case ChatToolKind::Activity: {
        const qsizetype count = snapshot.events.size();
        // Only Activity can ask for attention, and an empty event list is never passed on to the
        // approval check.
        return { count, count > 0 && ActivityPresentation::awaitsApproval(snapshot.events) };
    }
    case ChatToolKind::Git:
        return { git ? git->changes.size() : 0, false };
    case ChatToolKind::Terminal:
    case ChatToolKind::Run:
    case ChatToolKind::Computer:
        return { eventsOfKind(snapshot, kind), false };
    case ChatToolKind::Files:
        return { snapshot.changedFiles.size(), false };
    case ChatToolKind::Browser:
        return { snapshot.detectedURLs.size(), false };
    }
    return {};
}

} // namespace WorkspaceBadges
