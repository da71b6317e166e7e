/*
 * Registers gallery scenes of the settings window. Each build goes through settingsWindow, which
 * sets up a fixture in the scene's work folder and opens the view on one section. A scene that
 * needs earlier state on disk writes it to that folder first.
 */
#include "galleryappfixture.h"
#include "galleryscene.h"

#include "platform/autostartentry.h"
#include "support/settings.h"
#include "sync/cloudaccount.h"
#include "ui/settings/settingsview.h"

using namespace Qt::StringLiterals;

namespace {

QWidget* settingsWindow(const QDir& work, SettingsSection section)
{
    auto* fixture = new GalleryAppFixture(work, {});
    // Set before the view is made, so the view starts from settings that already hold 45.
    fixture->settings().setValue(u"usagePollInterval"_s, 45);
    auto* view = new SettingsView(fixture->settings(), fixture->store(), fixture->account(),
        AutostartEntry(work.filePath(u"autostart"_s), u"/usr/bin/vantrel"_s));
    view->select(section);
    // The view is built on the fixture's settings, store and account, so the two lifetimes are
    // tied here.
    fixture->outlive(view);
    return view;
}

} // namespace

VANTREL_GALLERY_SCENE({
    .name = u"settings-general"_s,
    .build = [](const QDir& work) { return settingsWindow(work, SettingsSection::General); },
})

// An entry left by a build folder that is gone: the switch reads off and Repair is offered.
VANTREL_GALLERY_SCENE({
    .name = u"settings-general-autostart-mend"_s,
    .build =
        [](const QDir& work) {
            // Must come before settingsWindow: both entries use the autostart folder under work,
            // and this one names a program other than /usr/bin/vantrel.
            AutostartEntry(work.filePath(u"autostart"_s), u"/home/dev/old-build/src/vantrel"_s).setEnabled(true);
            return settingsWindow(work, SettingsSection::General);
        },
})

VANTREL_GALLERY_SCENE({
    .name = u"settings-data"_s,
    .build = [](const QDir& work) { return settingsWindow(work, SettingsSection::Data); },
})

VANTREL_GALLERY_SCENE({
    .name = u"settings-sync"_s,
    .build = [](const QDir& work) { return settingsWindow(work, SettingsSection::Sync); },
})

VANTREL_GALLERY_SCENE({
    .name = u"settings-page-change"_s,
    .build = [](const QDir& work) { return settingsWindow(work, SettingsSection::General); },
    // General to Data, caught while Data fades in from below.
    .play = [](QWidget* widget) { static_cast<SettingsView*>(widget)->select(SettingsSection::Data); },
})
