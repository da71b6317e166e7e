#pragma once

class Settings;

// Carries the settings of the app's former identity over, once: every key the
// current settings lack is copied from the legacy "com.kalvor.quorvane"
// settings, and the saved dashboard frame moves to its current name.
namespace AppIdentityMigration {

void migrateIfNeeded(Settings& settings);

} // namespace AppIdentityMigration
