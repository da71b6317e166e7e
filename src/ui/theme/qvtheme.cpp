/*
 * Holds the fixed identity and status colours and picks one for a platform.
 */
#include "ui/theme/qvtheme.h"

#include "ui/theme/qvpalette.h"

namespace QVTheme {

QColor claude() { return QColor::fromRgbF(0.78f, 0.48f, 0.32f); }
QColor cursor() { return QColor::fromRgbF(0.42f, 0.56f, 0.82f); }
QColor zevev() { return QColor::fromRgbF(0.34f, 0.67f, 0.58f); }
QColor accent() { return QColor::fromRgbF(0.43f, 0.56f, 0.84f); }
QColor working() { return QColor::fromRgbF(0.42f, 0.70f, 0.55f); }
// Fades a colour that is already translucent: 0.55 * 0.55 leaves an alpha of 0.3025.
QColor idle() { return QVPalette::withOpacity(QVPalette::secondary(), 0.55); }

QColor platform(AgentPlatform platform)
{
    switch (platform) {
    case AgentPlatform::Claude:
        return claude();
    case AgentPlatform::Cursor:
        return cursor();
    case AgentPlatform::Zevev:
        return zevev();
    }
    // A value that matches no case gets the application's tint.
    return accent();
}

} // namespace QVTheme
