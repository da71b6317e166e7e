#include "galleryappfixture.h"
#include "galleryscene.h"

#include "platform/secretstore.h"
#include "support/settings.h"
#include "sync/cloudaccount.h"
#include "sync/cloudsyncclient.h"
#include "ui/dashboard/onboarding/onboardingdialog.h"
#include "ui/settings/syncsettingsview.h"

#include <QDateTime>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QWidget* syncPage(const QDir& work, bool signedIn, bool uploading = false, const QString& lastError = u"HTTP 503"_s)
{
    auto* fixture = new GalleryAppFixture(work, {});
    // As while an upload runs that has not answered yet.
    fixture->account().setSyncing(uploading);
    if (signedIn) {
        fixture->account().setApiBaseURL(u"https://sync.vantrel.example"_s);
        fixture->account().setAccessToken(u"gallery-token"_s);
        fixture->account().setSyncEnabled(true);
        fixture->account().markSyncSuccess(QDateTime(QDate(2026, 12, 14), QTime(9, 41)));
        fixture->account().markSyncFailure(lastError);
    } else {
        fixture->account().setApiBaseURL(u"http://sync.vantrel.example"_s);
    }
    auto* canvas = new GalleryCanvas;
    auto* layout = new QVBoxLayout(canvas);
    layout->setContentsMargins(28, 24, 28, 0);
    layout->addWidget(new SyncSettingsView(fixture->account(), fixture->store(), canvas));
    fixture->outlive(canvas);
    return canvas;
}

// A keyring that holds the token but is locked: its unlock prompt was dismissed.
class LockedKeyring final : public QObject, public SecretStore {
public:
    using QObject::QObject;
    void get(const QString&, const QString&, QObject* context, ReadDone done) override
    {
        QMetaObject::invokeMethod(
            context, [done] { done(Read::failure(SecretStore::lockedMessage())); }, Qt::QueuedConnection);
    }
    void set(const QString&, const QString&, const QString&, QObject*, Done) override { }
    void remove(const QString&, const QString&, QObject*, Done) override { }
};

} // namespace

VANTREL_GALLERY_SCENE({
    .name = u"cloud-sync"_s,
    .size = { 900, 720 },
    .build = [](const QDir& work) { return syncPage(work, false); },
})

VANTREL_GALLERY_SCENE({
    .name = u"cloud-sync-connected"_s,
    .size = { 900, 720 },
    .build =
        [](const QDir& work) {
            QWidget* page = syncPage(work, true);
            // The outcome of a manual upload, as after pressing "Sync 14 days".
            page->findChild<SyncSettingsView*>()->syncNow();
            return page;
        },
})

// The service stored fewer rows than were sent: no new "Last synced", and the shortfall is the error.
VANTREL_GALLERY_SCENE({
    .name = u"cloud-sync-short-count"_s,
    .size = { 900, 720 },
    .build =
        [](const QDir& work) {
            return syncPage(work, true, false, CloudSyncClient::SyncResult { 1, 3 }.summary());
        },
})

// A token saved while the address is still the default one nobody chose:
// nothing is sent until it is set or confirmed, and the page says so.
VANTREL_GALLERY_SCENE({
    .name = u"cloud-sync-address-unchosen"_s,
    .size = { 900, 720 },
    .build = [](const QDir& work) -> QWidget* {
        auto* fixture = new GalleryAppFixture(work, {});
        fixture->account().setAccessToken(u"gallery-token"_s);
        fixture->account().setSyncEnabled(true);
        auto* canvas = new GalleryCanvas;
        auto* layout = new QVBoxLayout(canvas);
        layout->setContentsMargins(28, 24, 28, 0);
        layout->addWidget(new SyncSettingsView(fixture->account(), fixture->store(), canvas));
        fixture->outlive(canvas);
        return canvas;
    },
    .ready = [](QWidget* page) { return page->findChild<SyncSettingsView*>()->useBaseURLButton()->isVisible(); },
})

// An upload under way: the progress indicator and its Cancel.
VANTREL_GALLERY_SCENE({
    .name = u"cloud-sync-uploading"_s,
    .size = { 900, 720 },
    .build = [](const QDir& work) { return syncPage(work, true, true); },
    .ready = [](QWidget* page) { return page->findChild<SyncSettingsView*>()->cancelButton()->isVisible(); },
})

// The token is in a locked keyring: said, with Try again in place of Sign out.
VANTREL_GALLERY_SCENE({
    .name = u"cloud-sync-keyring-locked"_s,
    .size = { 900, 720 },
    .build = [](const QDir& work) -> QWidget* {
        auto* fixture = new GalleryAppFixture(work, {});
        auto* keyring = new LockedKeyring(fixture);
        auto* account = new CloudAccount(fixture->settings(), *keyring, nullptr, fixture);
        account->setApiBaseURL(u"https://sync.vantrel.example"_s);
        account->setSyncEnabled(true);
        auto* canvas = new GalleryCanvas;
        auto* layout = new QVBoxLayout(canvas);
        layout->setContentsMargins(28, 24, 28, 0);
        layout->addWidget(new SyncSettingsView(*account, fixture->store(), canvas));
        fixture->outlive(canvas);
        return canvas;
    },
    .ready = [](QWidget* page) { return page->findChild<SyncSettingsView*>()->tryAgainButton()->isVisible(); },
})

VANTREL_GALLERY_SCENE({
    .name = u"onboarding"_s,
    .build = [](const QDir& work) -> QWidget* {
        auto* settings = new Settings(work.filePath(u"settings.conf"_s), nullptr);
        auto* dialog = new OnboardingDialog(*settings);
        settings->setParent(dialog);
        dialog->setWindowModality(Qt::NonModal);
        return dialog;
    },
})
