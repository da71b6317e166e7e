/*
 * Copies the settings of a legacy native store into the current one in a single pass, with a
 * marker key in the current settings recording that it has run.
 */
#include "store/appidentitymigration.h"

#include "support/settings.h"

#include <QFileInfo>
#include <QSettings>

namespace AppIdentityMigration {

void migrateIfNeeded(Settings& settings)
{
    const auto marker = QStringLiteral("vantrel.didMigrateLegacyDefaults");
    if (settings.boolValue(marker, false))
        return;

    QSettings legacy(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("com.kalvor.quorvane"));
    // Only the former app's own file, not the system-wide fallbacks.
    legacy.setFallbacksEnabled(false);
    if (QFileInfo::exists(legacy.fileName())) {
        const QStringList keys = legacy.allKeys();
        for (const QString& key : keys) {
            // A value already present wins, so nothing set under the current identity is
            // overwritten.
            if (!settings.contains(key))
                settings.setValue(key, legacy.value(key));
        }
        const auto currentFrame = QStringLiteral("NSWindow Frame VantrelDashboard");
        const auto legacyFrame = QStringLiteral("NSWindow Frame QuorvaneDashboard");
        if (!settings.contains(currentFrame) && legacy.contains(legacyFrame))
            settings.setValue(currentFrame, legacy.value(legacyFrame));
    }
    // Set even when no legacy file was found, so one that turns up later is not imported.
    settings.setValue(marker, true);
}

} // namespace AppIdentityMigration
