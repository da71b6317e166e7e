#pragma once

#include "models/agentplatform.h"

#include <QColor>

// Identity and status colours. The sRGB values are absolute: they do not
// follow the desktop's colour scheme.
namespace QVTheme {

QColor claude();
QColor cursor();
QColor zevev();
QColor accent(); // the application's tint
QColor working(); // an agent at work: live dots, the live pill
QColor idle(); // no agent at work

// The only mapping from platform to colour.
QColor platform(AgentPlatform platform);

} // namespace QVTheme
