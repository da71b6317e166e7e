#pragma once

#include "chat/chatenums.h"
#include "chat/chatworkspacesnapshot.h"
#include "chat/git/gitrepositorysnapshot.h"

#include <optional>

// The dot on each workspace tab: shown when its pane has something to show,
// orange on the Activity tab while an approval waits.
namespace WorkspaceBadges {

struct Badge {
    qsizetype count = 0;
    bool attention = false; // orange instead of the accent colour
    friend bool operator==(const Badge&, const Badge&) = default;
};

Badge badge(ChatToolKind kind, const ChatWorkspaceSnapshot& snapshot, const std::optional<GitRepositorySnapshot>& git);

} // namespace WorkspaceBadges
