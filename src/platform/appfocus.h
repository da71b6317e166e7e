#pragma once

#include "models/agentplatform.h"

class DesktopServices;

// Brings an agent platform's desktop application forward, or starts it.
namespace AppFocus {

// Per application id, in order: a running instance comes forward, else an
// installed one is started; then the first application found by one of the
// platform's names is started. Nothing found: nothing happens.
void activate(AgentPlatform platform, DesktopServices& desktop);
// The same with the desktop of this session.
void activate(AgentPlatform platform);
// Whether activate() finds an application to bring forward or start.
bool canActivate(AgentPlatform platform, DesktopServices& desktop);

} // namespace AppFocus
