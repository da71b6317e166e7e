/*
 * Drives SyncSettingsView on screen and checks what it shows for a token, an upload, a keyring
 * state and an address. A click on the page goes to the account or the store; the store calls
 * upload lambdas that reach the current CloudSyncClient, which posts prepared rows to a local HTTP
 * server, and the outcome comes back to the page through the account and the store. Before a test
 * runs, init() rebuilds the settings, account, server, client and store in that order, since the
 * later ones are built on the earlier. Tests with a failing or locked keyring build their own
 * CloudAccount over the same settings.
 */
#include "platform/keychainstore.h"
#include "store/appstore.h"
#include "support/fakenotifier.h"
#include "support/fakesecretstore.h"
#include "support/keyringwait.h"
#include "support/localhttpserver.h"
#include "support/refusingprompter.h"
#include "support/settings.h"
#include "sync/cloudaccount.h"
#include "sync/cloudsyncclient.h"
#include "ui/components/qvsettingsrow.h"
#include "ui/components/qvswitch.h"
#include "ui/settings/syncsettingsview.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;
using Reply = LocalHttpServer::Reply;

namespace {

// The session's real keyring, under service names of this run only, so that
// suites running side by side never share an item.
class RunKeyring final : public SecretStore {
public:
    KeychainStore real;
    // Added to the service name in get, set and remove alike, so what one call stores the others
    // find: "probe" becomes "probe.test-" and the run's id. A call that left it out would miss the
    // run's items.
    const QString suffix = u".test-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    int pending = 0; // calls not answered yet

    void get(const QString& service, const QString& key, QObject* context, ReadDone done) override
    {
        // Counted before the call is passed on, so an answer that came at once would still lower a
        // count already raised.
        ++pending;
        // The answer is routed through finish(), which needs this object alive. m_keyring is
        // declared before m_account, so it is destroyed after the account that calls it.
        real.get(service + suffix, key, context, [this, done](const Read& read) { finish(done, read); });
    }
    void set(const QString& service, const QString& key, const QString& value, QObject* context, Done done) override
    {
        ++pending;
        real.set(service + suffix, key, value, context, [this, done](const Status& status) { finish(done, status); });
    }
    void remove(const QString& service, const QString& key, QObject* context, Done done) override
    {
        ++pending;
        real.remove(service + suffix, key, context, [this, done](const Status& status) { finish(done, status); });
    }
    // Until every call made so far, and those its answers made, is answered.
    bool settle()
    {
        // Runs the event loop while waiting, which lets the keyring's answers arrive. It returns
        // true at once when nothing is pending and false when the timeout passes first.
        return QTest::qWaitFor([this] { return pending == 0; }, KeyringWait::timeoutMs);
    }

private:
    // Serves both kinds of answer, a Read from get and a Status from set and remove. The caller
    // may have passed an empty function, so it is tested before the call.
    template <typename Done, typename Value> void finish(const Done& done, const Value& value)
    {
        if (done)
            done(value);
        // Lowered after the callback has run. If the callback makes a further call, the count goes
        // from 1 to 2 and back to 1, so settle() cannot see 0 between the two and return too
        // early.
        --pending;
    }
};

} // namespace

// The members are declared in the order they depend on each other, and C++ destroys them in
// reverse: the store goes before the client, server and account, and the settings and the keyring
// outlast the account that refers to them.
class TestSyncSettingsView final : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<Settings> m_settings;
    RunKeyring m_keyring;
    FakeNotifier m_notifier;
    std::unique_ptr<CloudAccount> m_account;
    std::unique_ptr<LocalHttpServer> m_server;
    std::unique_ptr<CloudSyncClient> m_client;
    std::unique_ptr<AppStore> m_store;

    // Without an argument the view shows m_account. The store is whatever m_store holds at this
    // moment, so a test whose own account must also upload or sync calls makeStore() with it
    // first.
    std::unique_ptr<SyncSettingsView> makeView(CloudAccount* account = nullptr)
    {
        auto view = std::make_unique<SyncSettingsView>(account ? *account : *m_account, *m_store);
        view->resize(800, 700);
        // isVisible() is true only for a widget whose window is shown, so checks of it need this.
        // isHidden() tells just whether the widget itself was hidden.
        view->show();
        return view;
    }

    // Replaces the store with one over the given account. The upload sources capture this test
    // object and not a client.
    void makeStore(CloudAccount& account)
    {
        AppStore::Sources sources;
        sources.upload = [this](const CloudAccount& a, int days, QObject* context, CloudSyncClient::Completion done) {
            // m_client is looked up when an upload starts, so a test may swap the client after the
            // store was built. manualUploadAgainstTheService relies on it: init() makes the store,
            // then sendRows(3) puts in another client.
            m_client->upload(a, days, context, std::move(done));
        };
        sources.cancelUpload = [this] { m_client->cancel(); };
        AppStore::Timing timing;
        timing.quitWaitMs = 50;
        m_store = std::make_unique<AppStore>(*m_settings, account, m_notifier, sources, timing);
    }

    // The upload sends this many rows.
    void sendRows(int rows)
    {
        // A list of identical rows, as the tests look at their number and not at their content.
        // With 0 it is empty, which the "none of none" case uses.
        const QList<SyncUsageDayRow> sent(
            rows, SyncUsageDayRow { u"2024-05-01"_s, u"claude"_s, u"opus"_s, 1, 2, 0, 0, 0, 3, std::nullopt });
        m_client = std::make_unique<CloudSyncClient>(
            [sent](int) { return QtFuture::makeReadyFuture(QList<SyncUsageDayRow>(sent)); });
    }

    // Signed in, beside a service that trickles its answer: an upload runs until cancelled.
    std::unique_ptr<SyncSettingsView> signedInWithATricklingService()
    {
        if (!KeyringWait::setAccessToken(*m_account, u"tok"_s))
            return nullptr;
        m_server->setHandler([](const LocalHttpServer::Request&) {
            Reply reply = Reply::json(R"({"upserted": 3})");
            reply.trickleMs = 200;
            return reply;
        });
        return makeView();
    }

    // Saves as a user would, by field and button, then waits for m_keyring. A failed QVERIFY in
    // here returns from this helper alone; the calling test goes on, though it is marked as
    // failed.
    void saveToken(SyncSettingsView& view, const QString& token)
    {
        view.tokenField()->setText(token);
        view.saveButton()->click();
        QVERIFY(m_keyring.settle());
    }

private Q_SLOTS:
    // Tries a real write before the first test. A skip in initTestCase skips the whole suite, so a
    // session without a keyring gives a skip with its reason instead of a row of failures.
    void initTestCase()
    {
        const auto probe = KeyringWait::set(m_keyring, u"probe"_s, u"k"_s, u"v"_s);
        if (!probe)
            QSKIP(qPrintable(u"no keyring in this session: "_s + probe.error()));
        KeyringWait::remove(m_keyring, u"probe"_s, u"k"_s);
    }

    void init()
    {
        // m_dir lives as long as the suite, so each test opens the same s.conf. Clearing it keeps
        // an address, a switch value or a sync time of the last test from leaking into the next.
        m_settings = std::make_unique<Settings>(m_dir.filePath(u"s.conf"_s), nullptr);
        m_settings->raw().clear();
        // Must come before the account is built, because the account reads its token on its own
        // and would find one that an earlier test left.
        KeyringWait::remove(m_keyring, CloudAccount::tokenService, CloudAccount::tokenKey);
        m_account = std::make_unique<CloudAccount>(*m_settings, m_keyring);
        // Waits for that first read. A page made earlier could show a state that changes while the
        // test looks at it.
        QVERIFY(KeyringWait::tokenRead(*m_account));
        m_server = std::make_unique<LocalHttpServer>();
        QVERIFY(m_server->listen());
        // Comes after listen(), when the server has an address to give. Setting it also counts as
        // the user's choice of address, without which the upload button stays disabled.
        m_account->setApiBaseURL(m_server->url().toString());
        m_client = std::make_unique<CloudSyncClient>(
            [](int) { return QtFuture::makeReadyFuture(QList<SyncUsageDayRow> {}); });
        makeStore(*m_account);
    }
    // Runs after a failed test too. The store goes while the account and client it uses still
    // exist, and the token is removed so that the run leaves none in the session's keyring.
    void cleanup()
    {
        m_store.reset();
        KeyringWait::remove(m_keyring, CloudAccount::tokenService, CloudAccount::tokenKey);
    }

    void signedOut()
    {
        auto view = makeView();
        QCOMPARE(view->connectionRow()->title(), u"Not connected"_s);
        QCOMPARE(view->connectionRow()->detail(), u"Add an access token to enable sync."_s);
        QVERIFY(view->signOutButton()->isHidden());
        QVERIFY(!view->syncSwitch()->isEnabled());
        // The address was set in init(), so it is the missing token that disables the button here.
        QVERIFY(!view->syncButton()->isEnabled());
        QCOMPARE(view->syncNowRow()->detail(), u"Upload the last 14 days of supported usage."_s);
        QVERIFY(!view->errorRow());
        QVERIFY(!view->statusRow());
        QCOMPARE(view->deviceIdLabel()->text(), u"Device id: "_s + m_account->deviceId());
        QCOMPARE(view->tokenField()->placeholderText(), u"Access token"_s);
    }

    void savingATokenNeverShowsItAgain()
    {
        auto view = makeView();
        // The blanks and the newline are there to be trimmed: the keyring must hold "tok-51" and
        // nothing around it.
        saveToken(*view, u"  tok-51 \n"_s);
        QCOMPARE(view->statusMessage(), u"Token saved in system keyring."_s);
        QCOMPARE(KeyringWait::get(m_keyring, CloudAccount::tokenService, CloudAccount::tokenKey).value(), u"tok-51"_s);
        QCOMPARE(view->connectionRow()->title(), u"Connected"_s);
        QVERIFY(!view->signOutButton()->isHidden());
        QVERIFY(view->syncSwitch()->isEnabled());
        QVERIFY(view->syncButton()->isEnabled());
        QVERIFY(view->tokenField()->text().isEmpty());
        QCOMPARE(view->tokenField()->placeholderText(), u"A token is saved"_s);

        // A new view over the same account leaves the field empty too.
        auto other = makeView();
        QVERIFY(other->tokenField()->text().isEmpty());
        QCOMPARE(other->connectionRow()->title(), u"Connected"_s);

        // Saving an empty field clears the token but keeps the switch's value.
        m_account->setSyncEnabled(true);
        // Blanks alone trim to an empty token, which removes the stored item instead of storing an
        // empty one.
        saveToken(*view, u"   "_s);
        QCOMPARE(view->statusMessage(), u"Cleared."_s);
        QCOMPARE(KeyringWait::get(m_keyring, CloudAccount::tokenService, CloudAccount::tokenKey).value(), std::nullopt);
        QVERIFY(!view->syncSwitch()->isEnabled());
        // Disabled yet still checked: clearing the token leaves the user's wish for background
        // sync in place. Signing out differs, as signOut() expects the switch to be off.
        QVERIFY(view->syncSwitch()->isChecked());
        QVERIFY(!view->syncButton()->isEnabled());
        // The second view was not touched, so it must have followed the account's change.
        QCOMPARE(other->connectionRow()->title(), u"Not connected"_s);
    }

    void keyringRefusalIsReported()
    {
        FakeSecretStore refusing;
        // The text becomes the reason for each refused write and must reappear at the end of the
        // page's message.
        refusing.failSet = u"locked"_s;
        CloudAccount account(*m_settings, refusing);
        QVERIFY(KeyringWait::tokenRead(account));
        makeStore(account);
        auto view = makeView(&account);
        saveToken(*view, u"tok"_s);
        // saveToken() waited for m_keyring, which this account does not use, so the fake's answer
        // may still be on its way and the comparison is retried.
        QTRY_COMPARE(view->statusMessage(), u"Could not store the token in the system keyring: locked"_s);
        QVERIFY(view->statusRow());
        QCOMPARE(view->connectionRow()->title(), u"Not connected"_s);
    }

    // The real daemon, locked, and its unlock prompt dismissed: the page says
    // the token is kept in the locked keyring and offers to read it again;
    // background sync says why it does not run; the token stays stored.
    void aLockedKeyringIsNotSignedOut()
    {
        QVERIFY(KeyringWait::setAccessToken(*m_account, u"tok-kept"_s));
        // Kept in the settings, which the second account shares, so that one also starts with
        // background sync on.
        m_account->setSyncEnabled(true);
        RefusingPrompter prompter;
        if (!prompter.registered())
            QSKIP("the prompter's bus name is taken on this bus");
        // The token has to be stored before this point. The call returns an error text, and an
        // empty one means the keyring is locked.
        const QString locked = RefusingPrompter::lockLoginKeyring();
        QVERIFY2(locked.isEmpty(), qPrintable(locked));

        // Stands for the next start of the application: a new account over the same settings and
        // keyring, which must read the token while the keyring is locked.
        CloudAccount restarted(*m_settings, m_keyring);
        QVERIFY(KeyringWait::tokenRead(restarted));
        makeStore(restarted);
        // Declared after the account and before the view, so on leaving the test the view goes
        // first, then the store, then the account the store was built on. It also unlocks the
        // keyring when a check below fails, or later tests would find it locked.
        const auto storeGone = qScopeGuard([this] {
            m_store.reset();
            RefusingPrompter::unlockLoginKeyring();
        });
        auto view = makeView(&restarted);
        // Shows that the read really asked for an unlock and was turned down, so the title below
        // does not come from some other failure.
        QVERIFY(prompter.refused() > 0);
        QCOMPARE(view->connectionRow()->title(), u"System keyring locked"_s);
        QVERIFY(view->tryAgainButton()->isVisible());
        QVERIFY(!restarted.isSignedIn());
        m_store->maybeSyncToCloud(true);
        // This check returns from the test when there is no error, so the next one can dereference
        // the value.
        QVERIFY(restarted.lastSyncError().has_value()); // what the dashboard's banner shows
        QVERIFY2(
            restarted.lastSyncError()->contains(SecretStore::lockedMessage()), qPrintable(*restarted.lastSyncError()));
        QVERIFY(view->errorRow());

        // Unlocked, the same button brings the token back.
        QVERIFY(RefusingPrompter::unlockLoginKeyring());
        view->tryAgainButton()->click();
        // The click starts a new read; its result is looked at once that read is answered.
        QVERIFY(KeyringWait::tokenRead(restarted));
        QCOMPARE(restarted.accessToken(), u"tok-kept"_s);
        QCOMPARE(view->connectionRow()->title(), u"Connected"_s);
    }

    void signOut()
    {
        QVERIFY(KeyringWait::setAccessToken(*m_account, u"tok"_s));
        m_account->setSyncEnabled(true);
        // Marked before the view exists, so the error row shows that a new page picks up a failure
        // that is already recorded.
        m_account->markSyncFailure(u"HTTP 500"_s);
        auto view = makeView();
        QVERIFY(view->errorRow());
        view->signOutButton()->click();
        // Signing out removes the token through the keyring, and the outcome line is checked after
        // that answer.
        QVERIFY(m_keyring.settle());
        QCOMPARE(view->statusMessage(), u"Signed out."_s);
        QVERIFY(!view->syncSwitch()->isChecked());
        QVERIFY(!view->syncSwitch()->isEnabled());
        QVERIFY(!view->errorRow());
        QCOMPARE(KeyringWait::get(m_keyring, CloudAccount::tokenService, CloudAccount::tokenKey).value(), std::nullopt);
    }

    void manualUploadAgainstTheService()
    {
        QVERIFY(KeyringWait::setAccessToken(*m_account, u"tok"_s));
        sendRows(3);
        m_account->markSyncFailure(u"old failure"_s);
        m_server->setHandler([](const LocalHttpServer::Request&) {
            Reply reply = Reply::json(R"({"upserted": 3})");
            // Holds the answer back long enough to check the page while the upload runs. Without
            // it the upload could end before those checks.
            reply.delayMs = 300;
            return reply;
        });
        auto view = makeView();
        view->syncButton()->click();
        // Runs with background sync off; while it runs it cannot be pressed again.
        QVERIFY(m_account->isSyncing());
        QVERIFY(view->syncButton()->isHidden());
        // A second upload is refused while one runs. The request count of 1 below confirms that
        // nothing more was sent.
        QVERIFY(!m_store->uploadNow(nullptr, {}));
        QTRY_COMPARE_WITH_TIMEOUT(view->statusMessage(), std::optional<QString>(u"Uploaded 3 rows."_s), 10'000);
        QCOMPARE(m_server->requests().size(), 1);
        // The old failure marked above is cleared by the successful upload.
        QVERIFY(!view->errorRow());
        QVERIFY(view->syncNowRow()->detail()->startsWith(u"Last synced "_s));
        QVERIFY(!view->syncButton()->isHidden());

        m_server->setHandler([](const LocalHttpServer::Request&) { return Reply { 500, "service down" }; });
        view->syncButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(view->errorRow(), 10'000);
        // For an HTTP error the body of the answer is what the user reads, and the success line of
        // the upload before it is gone.
        QCOMPARE(view->errorRow()->detail(), u"service down"_s);
        QVERIFY(!view->statusRow());
    }

    // The service's count is checked against the rows sent: the same count is
    // an upload, fewer is said and is not one, more is an error.
    void theCountIsCheckedAgainstTheRowsSent_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("status"); // the page's status line, empty for none
        QTest::addColumn<QString>("error"); // the error row, empty for none
        QTest::addColumn<bool>("synced");
        QTest::newRow("all") << 3 << QByteArray(R"({"upserted":3})") << u"Uploaded 3 rows."_s << QString() << true;
        QTest::newRow("one of one") << 1 << QByteArray(R"({"upserted":1})") << u"Uploaded 1 row."_s << QString()
                                    << true;
        QTest::newRow("none of none") << 0 << QByteArray(R"({"upserted":0})") << u"Uploaded 0 rows."_s << QString()
                                      << true;
        QTest::newRow("fewer") << 3 << QByteArray(R"({"upserted":1})") << QString() << u"Uploaded 1 of 3 rows."_s
                               << false;
        QTest::newRow("none of three") << 3 << QByteArray(R"({"upserted":0})") << QString()
                                       << u"Uploaded 0 of 3 rows."_s << false;
        QTest::newRow("none of one") << 1 << QByteArray(R"({"upserted":0})") << QString() << u"Uploaded 0 of 1 row."_s
                                     << false;
        QTest::newRow("more") << 3 << QByteArray(R"({"upserted":1003})") << QString()
                              << u"The server reported 1003 rows stored, but 3 were sent."_s << false;
    }
    void theCountIsCheckedAgainstTheRowsSent()
    {
        QFETCH(int, rows);
        QFETCH(QByteArray, body);
        QFETCH(QString, status);
        QFETCH(QString, error);
        QFETCH(bool, synced);
        // Replaces the client that init() made. The store picks it up at the click, so the order
        // matters only towards that click.
        sendRows(rows);
        QVERIFY(KeyringWait::setAccessToken(*m_account, u"tok"_s));
        m_server->setHandler([body](const LocalHttpServer::Request&) { return Reply::json(body); });
        auto view = makeView();
        view->syncButton()->click();
        // The click sets the syncing state before it returns, so waiting for it to clear waits for
        // this upload and is not passed at once.
        QTRY_VERIFY_WITH_TIMEOUT(!m_account->isSyncing(), 10'000);
        if (status.isEmpty()) {
            QVERIFY2(!view->statusRow(), qPrintable(view->statusMessage().value_or(QString())));
        } else {
            QCOMPARE(view->statusMessage(), std::optional<QString>(status));
            QVERIFY(view->statusRow());
        }
        if (error.isEmpty()) {
            QVERIFY(!view->errorRow());
        } else {
            QVERIFY(view->errorRow());
            QCOMPARE(view->errorRow()->detail(), error);
        }
        // init() cleared the settings, so a sync time can come from this upload alone. A short or
        // excessive count must leave it unset.
        QCOMPARE(m_account->lastSyncAt().has_value(), synced);
        QCOMPARE(view->syncNowRow()->detail()->startsWith(u"Last synced "_s), synced);
    }

    // A dev server's page on the default address is not an upload: nothing
    // reads as stored and the page says what answered.
    void aWebPageIsNotAnUpload()
    {
        QVERIFY(KeyringWait::setAccessToken(*m_account, u"tok"_s));
        m_server->setHandler([](const LocalHttpServer::Request&) {
            // Status 200 on purpose: a successful HTTP status is not enough, the body must be the
            // service's own answer.
            Reply reply { 200, "<!doctype html><html><body><div id=root></div></body></html>" };
            reply.headers = { { "Content-Type", "text/html" } };
            return reply;
        });
        auto view = makeView();
        view->syncButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(view->errorRow(), 10'000);
        QCOMPARE(view->errorRow()->detail(), CloudSyncClient::SyncError::webPage());
        QVERIFY(!view->statusRow());
        QVERIFY(!m_account->lastSyncAt());
        QVERIFY(!view->syncNowRow()->detail()->startsWith(u"Last synced "_s));
    }

    // A service that trickles its answer keeps the upload running: the page
    // says so and offers Cancel, which ends it without an error.
    void anUploadUnderWayCanBeCancelled()
    {
        auto view = signedInWithATricklingService();
        QVERIFY(view);
        QVERIFY(!view->cancelButton()->isVisible());
        view->syncButton()->click();
        // Waits until the server has the request, so that Cancel ends an upload already on the
        // wire and not one about to start.
        QTRY_COMPARE(m_server->requests().size(), 1);
        QVERIFY(m_account->isSyncing());
        QVERIFY(view->cancelButton()->isVisible());
        QVERIFY(view->cancelButton()->isEnabled());
        QCOMPARE(view->syncNowRow()->detail(), u"Uploading the last 14 days\u2026"_s);
        view->cancelButton()->click();
        // Checked without waiting: the click itself ends the upload and does not depend on the
        // slow answer.
        QVERIFY(!m_account->isSyncing());
        // Cancelling is the user's own act, so it is told in the status line while the error row
        // stays away.
        QCOMPARE(view->statusMessage(), CloudSyncClient::SyncError::cancelled());
        QVERIFY(!view->errorRow());
        QVERIFY(!view->syncButton()->isHidden());
        QVERIFY(!view->cancelButton()->isVisible());
    }

    // While an upload runs the page shows it alone: neither the last upload's
    // error nor the last action's outcome stands beside "Uploading…"; signing
    // out ends it at once, so "Uploading…" never stands beside "Signed out.".
    void anUploadUnderWayShowsAlone_data()
    {
        QTest::addColumn<bool>("signOut");
        QTest::newRow("upload runs") << false;
        QTest::newRow("signed out meanwhile") << true;
    }

    void anUploadUnderWayShowsAlone()
    {
        QFETCH(bool, signOut);
        auto view = signedInWithATricklingService();
        QVERIFY(view);
        view->syncButton()->click();
        QTRY_COMPARE(m_server->requests().size(), 1);
        // This first upload is there to leave an outcome line behind. With the failure marked
        // next, both lines stand on the page before the second upload has to hide them.
        view->cancelButton()->click();
        QCOMPARE(view->statusMessage(), CloudSyncClient::SyncError::cancelled());
        m_account->markSyncFailure(u"old failure"_s);
        QVERIFY(view->errorRow());

        view->syncButton()->click();
        // The server's count includes the cancelled upload, so the second request makes it 2.
        QTRY_COMPARE(m_server->requests().size(), 2);
        QCOMPARE(view->syncNowRow()->detail(), u"Uploading the last 14 days\u2026"_s);
        QVERIFY(!view->errorRow());
        QVERIFY(!view->statusRow());
        if (!signOut)
            return;
        view->signOutButton()->click();
        // Checked before the keyring has been waited for: signing out stops the upload at once and
        // not when the token's removal is answered.
        QVERIFY(!m_account->isSyncing());
        QCOMPARE(view->syncNowRow()->detail(), u"Upload the last 14 days of supported usage."_s);
        QVERIFY(!view->cancelButton()->isVisible());
        QVERIFY(m_keyring.settle());
        QCOMPARE(view->statusMessage(), u"Signed out."_s);
        // Looked at again after the keyring's answer, to see that the answer has not set an upload
        // going.
        QVERIFY(!m_account->isSyncing());
        QVERIFY(!view->errorRow());
    }

    // Without a readable keyring the page says so under the token field.
    void anUnreadableKeyringIsShownHere()
    {
        auto view = makeView();
        QVERIFY(view->tokenProblem()->isHidden());
        FakeSecretStore broken;
        // Set before the account is built, since its first read must already fail.
        broken.failGet = u"no Secret Service on the bus"_s;
        CloudAccount account(*m_settings, broken);
        // True means that the read was answered, even by a failure; whether a token came of it is
        // a separate matter.
        QVERIFY(KeyringWait::tokenRead(account));
        auto other = makeView(&account);
        QVERIFY(!other->tokenProblem()->isHidden());
        QVERIFY(other->tokenProblem()->text().contains(u"no Secret Service on the bus"_s));
        QVERIFY(!other->errorRow());
    }

    // Without a keyring service the page says whether a token is kept there
    // at all: one saved earlier is "not read", none ever saved is not there.
    void noKeyringReadsByWhatWasSaved_data()
    {
        QTest::addColumn<bool>("savedEarlier");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        QTest::newRow("never saved") << false << u"Not connected"_s
                                     << u"No access token has been saved, and the system keyring is not available to "
                                        u"keep one."_s;
        QTest::newRow("saved earlier") << true << u"Token not read"_s
                                       << u"The system keyring did not hand over your access token."_s;
    }
    void noKeyringReadsByWhatWasSaved()
    {
        QFETCH(bool, savedEarlier);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        // Saved through m_account into the run's keyring, which the account below never sees. The
        // two share m_settings, so it is from there that the page can tell "Token not read" from
        // "Not connected".
        if (savedEarlier)
            QVERIFY(KeyringWait::setAccessToken(*m_account, u"tok"_s));
        FakeSecretStore broken;
        broken.failGet = u"The system keyring (Secret Service) is not available."_s;
        CloudAccount account(*m_settings, broken);
        QVERIFY(KeyringWait::tokenRead(account));
        auto view = makeView(&account);
        QCOMPARE(view->connectionRow()->title(), title);
        QCOMPARE(view->connectionRow()->detail(), detail);
        QVERIFY(view->tryAgainButton()->isVisible());
    }

    // A locked keyring does not read as "Not connected": the page says it is
    // locked and offers to read the token again.
    void aLockedKeyringOffersToTryAgain()
    {
        FakeSecretStore locked;
        // Put straight into the fake, so the token exists while reads fail. The read after the
        // failure is lifted then has something to find.
        locked.items.insert({ CloudAccount::tokenService, CloudAccount::tokenKey }, u"kept"_s);
        locked.failGet = SecretStore::lockedMessage();
        CloudAccount account(*m_settings, locked);
        QVERIFY(KeyringWait::tokenRead(account));
        auto view = makeView(&account);
        QCOMPARE(view->connectionRow()->title(), u"System keyring locked"_s);
        QVERIFY(!view->connectionRow()->detail()->contains(u"Add an access token"_s));
        QVERIFY(view->tryAgainButton()->isVisible());
        QVERIFY(view->signOutButton()->isHidden() || !view->signOutButton()->isVisible());

        // The account refers to this same fake, so its next read succeeds. Nothing happens until
        // the button asks for that read.
        locked.failGet.reset();
        view->tryAgainButton()->click();
        QTRY_COMPARE(view->connectionRow()->title(), u"Connected"_s);
        QVERIFY(!view->tryAgainButton()->isVisible());
        QVERIFY(view->syncSwitch()->isEnabled());
    }

    void addressMustBeSafeForTheToken_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("problem");
        // Https is accepted for any host in these rows, plain http just for the loopback ones. An
        // address that cannot be parsed and an empty one give the same problem.
        QTest::newRow("https") << u"https://sync.example.com"_s << QString();
        QTest::newRow("http to 127.0.0.1") << u"http://127.0.0.1:8080"_s << QString();
        QTest::newRow("http to ::1") << u"http://[::1]:8080"_s << QString();
        QTest::newRow("http to localhost") << u"http://localhost:3000"_s << QString();
        QTest::newRow("plain http elsewhere")
            << u"http://sync.example.com"_s << CloudSyncClient::SyncError::insecureURL();
        QTest::newRow("not an address") << u"sync example"_s << CloudSyncClient::SyncError::invalidURL();
        QTest::newRow("empty") << QString() << CloudSyncClient::SyncError::invalidURL();
    }
    void addressMustBeSafeForTheToken()
    {
        QFETCH(QString, address);
        QFETCH(QString, problem);
        // With a token in place the address alone decides whether the upload button is enabled.
        QVERIFY(KeyringWait::setAccessToken(*m_account, u"tok"_s));
        auto view = makeView();
        view->baseURLField()->selectAll();
        // Empties the field by a key press. The "empty" row types nothing afterwards, so typing
        // over the selection would not be enough to clear it.
        QTest::keyClick(view->baseURLField(), Qt::Key_Backspace);
        QTest::keyClicks(view->baseURLField(), address);
        // Every keystroke is stored at once.
        QCOMPARE(m_account->apiBaseURL(), address);
        // Bad addresses are stored as well: the field keeps what was typed, and the problem text
        // and the disabled button hold back the upload.
        QCOMPARE(m_settings->value(u"apiBaseURL"_s).toString(), address);
        QCOMPARE(view->baseURLProblem()->isHidden(), problem.isEmpty());
        QCOMPARE(view->baseURLProblem()->text(), problem);
        QCOMPARE(view->syncButton()->isEnabled(), problem.isEmpty());
    }

    // The default address is only a suggestion: the page says that nothing is
    // sent before the user sets or confirms one, and the upload waits for it.
    void theAddressIsTheUsersChoice_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::newRow("confirmed") << false;
        QTest::newRow("typed") << true;
    }
    void theAddressIsTheUsersChoice()
    {
        QFETCH(bool, typed);
        // init() has already chosen an address, so the setting is removed and the account rebuilt
        // to read the settings without it. The store goes first because it was built on the
        // account being replaced.
        m_settings->remove(u"apiBaseURL"_s);
        m_store.reset();
        m_account = std::make_unique<CloudAccount>(*m_settings, m_keyring);
        QVERIFY(KeyringWait::tokenRead(*m_account));
        makeStore(*m_account);
        QVERIFY(KeyringWait::setAccessToken(*m_account, u"tok"_s));
        auto view = makeView();
        QCOMPARE(view->baseURLField()->text(), CloudAccount::defaultApiBaseURL);
        QVERIFY(view->baseURLNote()->isVisible());
        QCOMPARE(view->baseURLNote()->text(), u"Nothing is sent until you set or confirm this address."_s);
        QVERIFY(view->useBaseURLButton()->isVisible());
        QVERIFY(!view->syncButton()->isEnabled());

        if (typed) {
            view->baseURLField()->selectAll();
            // The first key replaces the selected default, so the field ends up with the server's
            // address alone.
            QTest::keyClicks(view->baseURLField(), m_server->url().toString());
        } else {
            view->useBaseURLButton()->click();
        }
        QVERIFY(!view->baseURLNote()->isVisible());
        QVERIFY(!view->useBaseURLButton()->isVisible());
        QVERIFY(view->syncButton()->isEnabled());
        // Confirming leaves the text as it was, so the presence of the key is what tells a chosen
        // address from a suggested one.
        QVERIFY(m_settings->contains(u"apiBaseURL"_s));
    }

    // A screen reader names each button as it reads on the page.
    void buttonsAreNamedByTheirLabels()
    {
        // The locked state is chosen because it brings up the button to try again, which is then
        // among those compared.
        FakeSecretStore locked;
        locked.items.insert({ CloudAccount::tokenService, CloudAccount::tokenKey }, u"kept"_s);
        locked.failGet = SecretStore::lockedMessage();
        CloudAccount account(*m_settings, locked);
        QVERIFY(KeyringWait::tokenRead(account));
        auto view = makeView(&account);
        QVERIFY(view->tryAgainButton()->isVisible());
        const QList<QAbstractButton*> buttons = view->findChildren<QAbstractButton*>();
        // Keeps the loop from passing on an empty or nearly empty list. The search goes through
        // nested widgets and also finds hidden buttons.
        QVERIFY(buttons.size() >= 5);
        for (QAbstractButton* button : buttons) {
            // A button without text has no label to compare its accessible name with.
            if (button->text().isEmpty())
                continue;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
            QVERIFY(accessible);
            QCOMPARE(accessible->text(QAccessible::Name), button->text());
        }
    }

    void bothHostsShowOneAccount()
    {
        auto settingsPage = makeView();
        auto dashboardPage = makeView();
        saveToken(*settingsPage, u"tok"_s);
        // The token was saved on the other page; this one learns of it through the account they
        // share. The switch is then clicked here to check the opposite direction.
        QCOMPARE(dashboardPage->connectionRow()->title(), u"Connected"_s);
        dashboardPage->syncSwitch()->click();
        QVERIFY(settingsPage->syncSwitch()->isChecked());
        QVERIFY(m_account->syncEnabled());
        // The outcome line belongs to the view that acted.
        QVERIFY(!dashboardPage->statusRow());
    }
};

// Creates the QApplication that widgets need and runs the private slots as tests. The moc file is
// included below because the class with Q_OBJECT is defined in a source file.
QTEST_MAIN(TestSyncSettingsView)
#include "tst_syncsettingsview.moc"
