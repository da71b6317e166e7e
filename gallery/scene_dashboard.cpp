#include "galleryscene.h"

#include "dashboardfixture.h"
#include "store/appstore.h"
#include "ui/commandpalette/commandpaletteview.h"
#include "ui/dashboard/dashboardview.h"

#include <QLineEdit>
#include <QPointer>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// The dashboard on fixture data, on `page`; the fixture lives as long as the view.
DashboardView* dashboardOn(const QDir& work, const QString& page, DashboardFixture::Options options = {},
    const std::function<void(DashboardFixture&)>& then = {})
{
    auto fixture = std::make_shared<DashboardFixture>(work, options);
    fixture->settings->setValue(u"sidebarSelection"_s, page);
    auto* view = new DashboardView(fixture->context());
    QObject::connect(view, &QObject::destroyed, [fixture] {});
    fixture->store->start();
    if (then)
        then(*fixture);
    return view;
}

// A failed upload's banner over `page`, with nothing else going on.
QWidget* syncBannerOn(const QDir& work, const QString& page)
{
    DashboardFixture::Options options;
    options.syncFailure = true;
    options.workingAgents = 0;
    options.conversations = 0;
    return dashboardOn(work, page, options);
}

// The settings of the scene whose page is switched while it is pictured.
QPointer<Settings>& switchingSettings()
{
    static QPointer<Settings> settings;
    return settings;
}

// The store of the scene whose palette opens while it is pictured.
QPointer<AppStore>& revealingStore()
{
    static QPointer<AppStore> store;
    return store;
}

} // namespace

VANTREL_GALLERY_SCENE({
    .name = u"dashboard-overview"_s,
    .size = { 1320, 900 },
    .build = [](const QDir& work) -> QWidget* { return dashboardOn(work, u"overview"_s); },
    .settleMs = 900,
})

// A chat that could not be read, named on the Overview and on the chat page.
VANTREL_GALLERY_SCENE({
    .name = u"dashboard-overview-unreadable-chat"_s,
    .size = { 1320, 900 },
    .build = [](const QDir& work) -> QWidget* {
        DashboardFixture::Options options;
        options.unreadableChat = true;
        return dashboardOn(work, u"overview"_s, options);
    },
    .settleMs = 900,
})

VANTREL_GALLERY_SCENE({
    .name = u"dashboard-chat-unreadable-chat"_s,
    .size = { 1320, 900 },
    .build = [](const QDir& work) -> QWidget* {
        DashboardFixture::Options options;
        options.unreadableChat = true;
        return dashboardOn(work, u"chat"_s, options);
    },
    .settleMs = 900,
})

VANTREL_GALLERY_SCENE({
    .name = u"dashboard-agents"_s,
    .size = { 1320, 820 },
    .build = [](const QDir& work) -> QWidget* {
        DashboardFixture::Options options;
        options.workingAgents = 6;
        return dashboardOn(work, u"agents"_s, options);
    },
    .settleMs = 900,
})

// Chats that wait for the user, each named for what it waits on, above the live agents.
VANTREL_GALLERY_SCENE({
    .name = u"dashboard-agents-waiting"_s,
    .size = { 1320, 820 },
    .build = [](const QDir& work) -> QWidget* {
        DashboardFixture::Options options;
        options.workingAgents = 4;
        options.waitingChats = true;
        return dashboardOn(work, u"agents"_s, options, [](DashboardFixture& fixture) {
            // Asked again until the asking agent's program was found.
            auto* asking = new QTimer(fixture.chat.get());
            QObject::connect(asking, &QTimer::timeout, asking, [asking, &fixture] {
                if (fixture.askInChats())
                    asking->deleteLater();
            });
            asking->start(100);
        });
    },
    .settleMs = 1500,
})

// A wide window: the Profile column in the middle of the detail area.
VANTREL_GALLERY_SCENE({
    .name = u"dashboard-profile"_s,
    .size = { 1320, 820 },
    .build = [](const QDir& work) -> QWidget* { return dashboardOn(work, u"profile"_s); },
    .settleMs = 1500,
})

VANTREL_GALLERY_SCENE({
    .name = u"dashboard-sync-banner"_s,
    .size = { 1320, 820 },
    .build = [](const QDir& work) -> QWidget* { return syncBannerOn(work, u"agents"_s); },
    .settleMs = 900,
})

// On the Sync page itself the banner offers no way to the page it is on.
VANTREL_GALLERY_SCENE({
    .name = u"dashboard-sync-banner-on-sync"_s,
    .size = { 1320, 820 },
    .build = [](const QDir& work) -> QWidget* { return syncBannerOn(work, u"sync"_s); },
    .settleMs = 900,
})

// The palette narrowed to one command: the panel shrinks with nothing left behind it.
VANTREL_GALLERY_SCENE({
    .name = u"command-palette-narrowed"_s,
    .size = { 1320, 820 },
    .build = [](const QDir& work) -> QWidget* {
        return dashboardOn(
            work, u"overview"_s, {}, [](DashboardFixture& fixture) { fixture.store->setShowCommandPalette(true); });
    },
    .ready =
        [](QWidget* widget) {
            auto* view = static_cast<DashboardView*>(widget);
            if (view->palette() && view->palette()->searchField()->text().isEmpty())
                view->palette()->searchField()->setText(u"quit"_s);
            return view->palette() != nullptr;
        },
    .settleMs = 900,
})

VANTREL_GALLERY_SCENE({
    .name = u"command-palette"_s,
    .size = { 1320, 820 },
    .build = [](const QDir& work) -> QWidget* {
        return dashboardOn(work, u"overview"_s, {}, [](DashboardFixture& fixture) {
            // Opened as the search button opens it.
            fixture.store->setShowCommandPalette(true);
        });
    },
    .ready =
        [](QWidget* widget) {
            auto* view = static_cast<DashboardView*>(widget);
            if (view->palette())
                view->palette()->searchField()->setFocus();
            return view->palette() != nullptr;
        },
    .settleMs = 900,
})

VANTREL_GALLERY_SCENE({
    .name = u"dashboard-page-switch"_s,
    .size = { 1320, 820 },
    .build = [](const QDir& work) -> QWidget* {
        DashboardFixture::Options options;
        options.workingAgents = 6;
        return dashboardOn(
            work, u"ports"_s, options, [](DashboardFixture& fixture) { switchingSettings() = fixture.settings.get(); });
    },
    // From Ports to Agents, caught in the middle: Agents rising and fading in, Ports fading out.
    .play =
        [](QWidget*) {
            if (switchingSettings())
                switchingSettings()->setValue(u"sidebarSelection"_s, u"agents"_s);
        },
    .settleMs = 900,
})

VANTREL_GALLERY_SCENE({
    .name = u"command-palette-reveal"_s,
    .size = { 1320, 820 },
    .build = [](const QDir& work) -> QWidget* {
        return dashboardOn(
            work, u"overview"_s, {}, [](DashboardFixture& fixture) { revealingStore() = fixture.store.get(); });
    },
    // The palette caught while it grows into place and fades in.
    .play =
        [](QWidget*) {
            if (revealingStore())
                revealingStore()->setShowCommandPalette(true);
        },
    .settleMs = 900,
})
