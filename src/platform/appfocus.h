#pragma once

#include "models/agentplatform.h"

#include <QStringList>

class DesktopServices;

// Brings an agent platform's desktop application forward, or starts it.
namespace AppFocus {

// The display names tried after the platform's application ids.
QStringList applicationNames(AgentPlatform platform);

// Per application id, in order: a running instance comes forward, else an
// installed one is started; then the first application found by name is
// started. Nothing found: nothing happens.
void activate(AgentPlatform platform, DesktopServices& desktop);
// The same with the desktop of this session.
void activate(AgentPlatform platform);

} // namespace AppFocus
