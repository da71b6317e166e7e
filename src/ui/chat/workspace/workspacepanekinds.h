#pragma once

#include "chat/chatenums.h"

#include <QString>

// The title and symbol of each workspace pane, shared by the tabs and the
// Activity pane.
namespace WorkspacePaneKinds {

QString title(ChatToolKind kind);
QString symbol(ChatToolKind kind);

} // namespace WorkspacePaneKinds
