/*
 * Checks how an account keeps its access token in a keyring and its sync state in a settings file,
 * and what a later start makes of both. A restart is played by building another account over the
 * same settings and keyring. The plain paths run against the real keyring through the KeyringWait
 * helpers, failures come from FakeSecretStore, and HeldSecretStore queues its answers so that a
 * test can reorder them or drop them as a quit would. The tests share one settings path and one
 * real keyring, so they rely on init() to clear both first.
 */
#include "platform/keychainstore.h"
#include "support/fakesecretstore.h"
#include "support/keyringwait.h"
#include "support/settings.h"
#include "support/unfinishedwork.h"
#include "sync/cloudaccount.h"

#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A keyring that answers only when told to, in any order.
class HeldSecretStore final : public SecretStore {
public:
    QHash<QPair<QString, QString>, QString> items;
    QList<std::function<void()>> answers; // in the order of the calls

    // The item is looked up at the call, not at the answer, so a read held back still delivers the
    // old value after a later set has been answered.
    void get(const QString& service, const QString& key, QObject* context, ReadDone done) override
    {
        const auto it = items.constFind({ service, key });
        const Read read(it == items.cend() ? std::nullopt : std::optional<QString>(*it));
        hold(context, [done, read] { done(read); });
    }
    // The item changes when the answer runs, so a call that is dropped leaves the keyring as it
    // was, as if the app had quit first. The callback may be empty, which is why it is checked.
    void set(const QString& service, const QString& key, const QString& value, QObject* context, Done done) override
    {
        hold(context, [this, service, key, value, done] {
            items.insert({ service, key }, value);
            if (done)
                done(Status::success());
        });
    }
    void remove(const QString& service, const QString& key, QObject* context, Done done) override
    {
        hold(context, [this, service, key, done] {
            items.remove({ service, key });
            if (done)
                done(Status::success());
        });
    }
    // takeAt takes the call out of the list before running it, so the call may queue further ones.
    // Later entries move down by one: with two held, answer(1) and then answer(0) run them in
    // reverse.
    void answer(int index) { answers.takeAt(index)(); }

private:
    void hold(QObject* context, std::function<void()> call)
    {
        // The QPointer turns null when the context is destroyed, and the whole call is then
        // skipped, the change to items included. A null context counts as destroyed.
        answers.append([context = QPointer<QObject>(context), call = std::move(call)] {
            if (context)
                call();
        });
    }
};

} // namespace

// Runs against the real Secret Service of the test session.
class TestCloudAccount final : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    KeychainStore m_keyring;

    QString settingsFile() const { return m_dir.filePath(QStringLiteral("Vantrel.conf")); }
    // No value means the item is absent. A keyring error comes back as text, so a comparison fails
    // and shows the message instead of passing as absent.
    std::optional<QString> item(const QString& service)
    {
        const auto r = KeyringWait::get(m_keyring, service, CloudAccount::tokenKey);
        return r ? r.value() : std::optional<QString>(QStringLiteral("<error: %1>").arg(r.error()));
    }
    // Reads the raw file, past the Settings object, to see what is on disk. A file that cannot be
    // opened gives empty bytes.
    QByteArray settingsBytes()
    {
        QFile f(settingsFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row. Both token items must go, as
    // a leftover legacy one would sign the next account in.
    void init()
    {
        QFile::remove(settingsFile());
        QVERIFY(KeyringWait::remove(m_keyring, CloudAccount::tokenService, CloudAccount::tokenKey));
        QVERIFY(KeyringWait::remove(m_keyring, CloudAccount::legacyTokenService, CloudAccount::tokenKey));
    }

    // The account keeps the token as typed for this run, while the keyring gets it trimmed, so the
    // next start reads the trimmed one.
    void tokenIsSavedTrimmedInTheKeyringOnly()
    {
        const QString secret = QStringLiteral("tok-4f1e9c0d7a");
        {
            // The block ends this Settings and its account, so the pair below has to load its
            // state from the file and the keyring.
            Settings settings(settingsFile(), nullptr);
            CloudAccount account(settings, m_keyring);
            QVERIFY(KeyringWait::tokenRead(account));
            QVERIFY(!account.isSignedIn());
            QSignalSpy changed(&account, &CloudAccount::accessTokenChanged);
            QVERIFY(KeyringWait::setAccessToken(account, QStringLiteral("  ") + secret + QStringLiteral("\n")));
            QCOMPARE(changed.count(), 1);
            QVERIFY(account.isSignedIn());
            QCOMPARE(account.accessToken(), QStringLiteral("  ") + secret + QStringLiteral("\n"));
            QCOMPARE(item(CloudAccount::tokenService), secret);
            account.setSyncEnabled(true);
            settings.sync();
        }
        // Without this check a missing file would read as empty and pass the search for the
        // secret.
        QVERIFY(!settingsBytes().isEmpty());
        QVERIFY(!settingsBytes().contains(secret.toUtf8()));

        Settings settings(settingsFile(), nullptr);
        CloudAccount next(settings, m_keyring);
        QVERIFY(KeyringWait::tokenRead(next));
        QCOMPARE(next.accessToken(), secret);
        QVERIFY(next.syncEnabled());
    }

    // A token of nothing but white space counts as signing out. Both items have to go, since a
    // legacy one left behind would be copied back at the next start.
    void blankTokenSignsOutAndRemovesBothItems()
    {
        QVERIFY(KeyringWait::set(m_keyring, CloudAccount::tokenService, CloudAccount::tokenKey, QStringLiteral("a")));
        QVERIFY(
            KeyringWait::set(m_keyring, CloudAccount::legacyTokenService, CloudAccount::tokenKey, QStringLiteral("b")));
        Settings settings(settingsFile(), nullptr);
        CloudAccount account(settings, m_keyring);
        QVERIFY(KeyringWait::tokenRead(account));
        QVERIFY(account.isSignedIn());
        QVERIFY(KeyringWait::setAccessToken(account, QStringLiteral(" \n\t")));
        QVERIFY(!account.isSignedIn());
        QCOMPARE(item(CloudAccount::tokenService), std::nullopt);
        QCOMPARE(item(CloudAccount::legacyTokenService), std::nullopt);
    }

    void legacyItem_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("expected");
        QTest::newRow("only legacy: copied") << QString() << QStringLiteral("legacy");
        QTest::newRow("both: current wins") << QStringLiteral("current") << QStringLiteral("current");
    }
    void legacyItem()
    {
        QFETCH(QString, current);
        QFETCH(QString, expected);
        QVERIFY(KeyringWait::set(
            m_keyring, CloudAccount::legacyTokenService, CloudAccount::tokenKey, QStringLiteral("legacy")));
        if (!current.isEmpty())
            QVERIFY(KeyringWait::set(m_keyring, CloudAccount::tokenService, CloudAccount::tokenKey, current));
        Settings settings(settingsFile(), nullptr);
        CloudAccount account(settings, m_keyring);
        QVERIFY(KeyringWait::tokenRead(account));
        QCOMPARE(account.accessToken(), expected);
        // The copy is written after the token is read: a busy keyring may
        // still be storing it when the token is there.
        QTRY_COMPARE(item(CloudAccount::tokenService), expected);
        QCOMPARE(item(CloudAccount::legacyTokenService), QStringLiteral("legacy"));
    }

    // The accounts here use one Settings object in turn, so what a later one reports has come
    // through the stored settings and the keyring, not from the account before it.
    void syncStatusAndSignOut()
    {
        Settings settings(settingsFile(), nullptr);
        QString deviceId;
        const QDateTime at(QDate(2024, 5, 1), QTime(10, 0, 0));
        {
            CloudAccount account(settings, m_keyring);
            QVERIFY(KeyringWait::tokenRead(account));
            deviceId = account.deviceId();
            QCOMPARE(deviceId.size(), 36);
            QCOMPARE(deviceId, deviceId.toUpper());
            QVERIFY(KeyringWait::setAccessToken(account, QStringLiteral("t")));
            account.setSyncEnabled(true);
            account.markSyncSuccess(at);
            account.markSyncFailure(QStringLiteral("HTTP 500"));
            QCOMPARE(account.lastSyncAt(), at);
            QCOMPARE(account.lastSyncError(), QStringLiteral("HTTP 500"));
        }
        {
            CloudAccount account(settings, m_keyring);
            QVERIFY(KeyringWait::tokenRead(account));
            QCOMPARE(account.deviceId(), deviceId);
            QCOMPARE(account.lastSyncAt(), at);
            QCOMPARE(account.lastSyncError(), QStringLiteral("HTTP 500"));
            // Sign-out clears the token, the sync switch and the error, but keeps the time of the
            // last sync.
            QVERIFY(KeyringWait::signOut(account));
            QVERIFY(!account.isSignedIn());
            QVERIFY(!account.syncEnabled());
            QCOMPARE(account.lastSyncError(), std::nullopt);
            QCOMPARE(account.lastSyncAt(), at);
        }
        CloudAccount account(settings, m_keyring);
        QVERIFY(KeyringWait::tokenRead(account));
        QVERIFY(!account.isSignedIn());
        QVERIFY(!account.syncEnabled());
        QCOMPARE(account.lastSyncError(), std::nullopt);
        // The device id is made when the settings have none: with the key removed, the next
        // account makes a different one and stores it.
        settings.remove(QStringLiteral("deviceId"));
        CloudAccount fresh(settings, m_keyring);
        QVERIFY(KeyringWait::tokenRead(fresh));
        QVERIFY(fresh.deviceId() != deviceId);
        QCOMPARE(settings.stringValue(QStringLiteral("deviceId")), fresh.deviceId());
    }

    // The text does not parse as a date-time, and must give no value rather than an invalid
    // QDateTime.
    void lastSyncAtThatIsNoDateReadsAsNone()
    {
        Settings settings(settingsFile(), nullptr);
        settings.setValue(QStringLiteral("lastSyncAt"), QStringLiteral("yesterday"));
        CloudAccount account(settings, m_keyring);
        QVERIFY(KeyringWait::tokenRead(account));
        QCOMPARE(account.lastSyncAt(), std::nullopt);
    }

    // Nothing waits for the keyring: the token read at start-up and each save
    // take effect when their answer arrives, and the last save decides.
    void answersArriveLater()
    {
        Settings settings(settingsFile(), nullptr);
        HeldSecretStore held;
        held.items.insert({ CloudAccount::tokenService, CloudAccount::tokenKey }, QStringLiteral("stored"));
        {
            // The constructor queues one read and returns, so the account starts out as reading
            // and not signed in.
            CloudAccount account(settings, held);
            QSignalSpy changed(&account, &CloudAccount::accessTokenChanged);
            QSignalSpy read(&account, &CloudAccount::tokenReadFinished);
            QVERIFY(account.isReadingToken());
            QVERIFY(!account.isSignedIn());
            QCOMPARE(held.answers.size(), 1);
            held.answer(0);
            QCOMPARE(account.accessToken(), QStringLiteral("stored"));
            QCOMPARE(changed.count(), 1);
            QCOMPARE(read.count(), 1);
            QVERIFY(!account.isReadingToken());

            QStringList outcomes;
            account.setAccessToken(QStringLiteral("first"), &account, [&](const Status& s) {
                outcomes.append(QStringLiteral("first:") + (s ? QStringLiteral("ok") : s.error()));
            });
            account.setAccessToken(QStringLiteral("second"), &account, [&](const Status& s) {
                outcomes.append(QStringLiteral("second:") + (s ? QStringLiteral("ok") : s.error()));
            });
            QCOMPARE(account.accessToken(), QStringLiteral("stored")); // not saved yet
            // Both saves are out at once: index 0 is the first, index 1 the second.
            QCOMPARE(held.answers.size(), 2);
            held.answer(1); // the second save answers first
            QCOMPARE(account.accessToken(), QStringLiteral("second"));
            // The older save answers last. Its caller is still told ok, but the token stays at the
            // newer one, so outcomes lists second before first.
            held.answer(0);
            QCOMPARE(account.accessToken(), QStringLiteral("second"));
            QCOMPARE(outcomes, (QStringList { QStringLiteral("second:ok"), QStringLiteral("first:ok") }));
        }

        // A save made while the start-up read is out wins over what it reads.
        held.items.insert({ CloudAccount::tokenService, CloudAccount::tokenKey }, QStringLiteral("old"));
        // Index 0 will be this account's read, which picks up "old" as it is queued, and index 1
        // the save of "typed".
        CloudAccount account(settings, held);
        account.setAccessToken(QStringLiteral("typed"));
        held.answer(1);
        QCOMPARE(account.accessToken(), QStringLiteral("typed"));
        // The read answers with "old" after the save is done: it ends the reading state but must
        // not replace "typed".
        held.answer(0);
        QCOMPARE(account.accessToken(), QStringLiteral("typed"));
        QVERIFY(!account.isReadingToken());

        // An answer for a caller that is gone is dropped.
        bool called = false;
        {
            // The caller dies before the answer. Its callback is dropped, yet the save itself
            // counts, as the account is still there.
            QObject caller;
            account.setAccessToken(QStringLiteral("later"), &caller, [&](const Status&) { called = true; });
        }
        held.answer(0);
        QVERIFY(!called);
        QCOMPARE(account.accessToken(), QStringLiteral("later"));
    }

    // A keyring that refuses must never look like a saved token or a
    // signed-out user.
    void keyringFailuresAreReported()
    {
        Settings settings(settingsFile(), nullptr);
        FakeSecretStore fake;
        {
            CloudAccount account(settings, fake);
            QVERIFY(KeyringWait::tokenRead(account));
            fake.failSet = QStringLiteral("locked");
            QSignalSpy changed(&account, &CloudAccount::accessTokenChanged);
            const Status saved = KeyringWait::setAccessToken(account, QStringLiteral("secret-77"));
            QVERIFY(!saved);
            // An error text can end up in the settings, as lastSyncError does, so it must not
            // quote the token.
            QVERIFY(!saved.error().contains(QStringLiteral("secret-77")));
            QCOMPARE(changed.count(), 0);
            QVERIFY(!account.isSignedIn());
            QVERIFY(account.lastSyncError().has_value());
            QVERIFY(account.lastSyncError()->contains(QStringLiteral("locked")));
        }
        fake.failSet.reset();
        fake.items.insert({ CloudAccount::tokenService, CloudAccount::tokenKey }, QStringLiteral("kept"));
        fake.failGet = QStringLiteral("no keyring");
        // The failed save above left its error in these settings. Without this line the next
        // account would load it, and the check for no sync error would fail.
        settings.remove(QStringLiteral("lastSyncError"));
        CloudAccount account(settings, fake);
        // Attached after the constructor, so the count of 1 below also requires that the failed
        // read is reported later, not during construction.
        QSignalSpy problem(&account, &CloudAccount::keyringProblemChanged);
        QVERIFY(KeyringWait::tokenRead(account));
        QVERIFY(!account.isSignedIn());
        // Not a failed upload (that is what every page's banner is for): the
        // Cloud Sync page says it.
        QCOMPARE(account.lastSyncError(), std::nullopt);
        QCOMPARE(problem.count(), 1);
        QVERIFY(account.keyringProblem().has_value());
        QVERIFY(account.keyringProblem()->contains(QStringLiteral("no keyring")));
        QCOMPARE(fake.items.value({ CloudAccount::tokenService, CloudAccount::tokenKey }), QStringLiteral("kept"));

        // A token saved later shows the keyring works after all.
        fake.failGet.reset();
        QVERIFY(KeyringWait::setAccessToken(account, QStringLiteral("fresh")));
        QCOMPARE(account.keyringProblem(), std::nullopt);
    }

    // A locked keyring (its unlock prompt dismissed) keeps the token: the
    // account says it is locked, and reads the token once asked to again.
    void aLockedKeyringIsReadAgainWhenAsked()
    {
        Settings settings(settingsFile(), nullptr);
        FakeSecretStore fake;
        fake.items.insert({ CloudAccount::tokenService, CloudAccount::tokenKey }, QStringLiteral("kept"));
        // This message is what sets a locked keyring apart: a failed read with another text,
        // further down, is a problem but not a lock.
        fake.failGet = SecretStore::lockedMessage();
        CloudAccount account(settings, fake);
        QVERIFY(KeyringWait::tokenRead(account));
        QVERIFY(account.isKeyringLocked());
        QVERIFY(!account.isSignedIn());

        // Asking again while the keyring is still locked starts a new read at once and ends in the
        // same locked state, with the item untouched.
        account.retryTokenRead();
        QVERIFY(account.isReadingToken());
        QVERIFY(KeyringWait::tokenRead(account));
        QVERIFY(account.isKeyringLocked());
        QCOMPARE(fake.items.value({ CloudAccount::tokenService, CloudAccount::tokenKey }), QStringLiteral("kept"));

        fake.failGet.reset();
        QSignalSpy changed(&account, &CloudAccount::accessTokenChanged);
        account.retryTokenRead();
        QVERIFY(KeyringWait::tokenRead(account));
        QCOMPARE(account.accessToken(), QStringLiteral("kept"));
        QCOMPARE(changed.count(), 1);
        QVERIFY(!account.isKeyringLocked());
        QCOMPARE(account.keyringProblem(), std::nullopt);

        // A keyring that is missing is not called locked.
        fake.failGet = QStringLiteral("no Secret Service on the bus");
        CloudAccount other(settings, fake);
        QVERIFY(KeyringWait::tokenRead(other));
        QVERIFY(other.keyringProblem().has_value());
        QVERIFY(!other.isKeyringLocked());
    }
    // A keyring change the app quits before: sign-out is in force at once, the
    // change counts as unfinished work while the keyring has not answered, and
    // a change that never finished is known at the next start.
    void aKeyringChangeCutShortIsKnownAtTheNextStart_data()
    {
        // Three changes by three endings make nine rows. "save" starts without a token, "sign out"
        // and "replace" start with token-a. No row has both answered and killed set.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("answered");
        // The app is killed the moment the change is made: the next start
        // finds the settings file as it was then.
        QTest::addColumn<bool>("killed");
        for (const QString& change : { u"sign out"_s, u"save"_s, u"replace"_s }) {
            QTest::newRow(qPrintable(change + u", answered before the quit"_s)) << change << true << false;
            QTest::newRow(qPrintable(change + u", the quit came first"_s)) << change << false << false;
            QTest::newRow(qPrintable(change + u", killed at once"_s)) << change << false << true;
        }
    }
    void aKeyringChangeCutShortIsKnownAtTheNextStart()
    {
        QFETCH(QString, change);
        QFETCH(bool, answered);
        QFETCH(bool, killed);
        const QString afterKill = m_dir.filePath(QStringLiteral("killed.conf"));
        QFile::remove(afterKill);
        const bool signingOut = change == u"sign out"_s;
        const bool replacing = change == u"replace"_s;
        const QPair<QString, QString> current { CloudAccount::tokenService, CloudAccount::tokenKey };
        Settings settings(settingsFile(), nullptr);
        HeldSecretStore held;
        if (signingOut || replacing)
            held.items.insert(current, QStringLiteral("token-a"));
        // Loops until the list is empty because an answer may lead to another call, which joins
        // the end of the list.
        const auto answerAll = [&held] {
            while (!held.answers.isEmpty())
                held.answer(0);
        };
        {
            UnfinishedWork unfinished;
            CloudAccount account(settings, held, &unfinished);
            answerAll();
            QCOMPARE(account.isSignedIn(), signingOut || replacing);
            // Sync is on in the rows that start with a token, so that the checks after the restart
            // can tell whether it was switched off.
            account.setSyncEnabled(signingOut || replacing);
            if (signingOut)
                account.signOut();
            else
                account.setAccessToken(replacing ? QStringLiteral("token-b") : QStringLiteral("typed"));
            // The copy is taken before the keyring answers the change and with no sync of the
            // settings here, so the record of the change has to be on disk by the time the call
            // returns.
            if (killed) {
                QFile copy(afterKill);
                QVERIFY(copy.open(QIODevice::WriteOnly));
                copy.write(settingsBytes());
            }
            if (signingOut) {
                // At once: nothing may upload with the token from now on.
                QVERIFY(!account.isSignedIn());
                QVERIFY(account.accessToken().isEmpty());
                QVERIFY(!account.syncEnabled());
            }
            QCOMPARE(unfinished.running().size(), 1);
            QVERIFY2(unfinished.running().constFirst().contains(QStringLiteral("system keyring")),
                qPrintable(unfinished.running().constFirst()));
            // In the other rows the block ends with the calls still held, which stands for the
            // quit.
            if (answered) {
                answerAll();
                QTRY_VERIFY(unfinished.running().isEmpty());
            }
        }
        held.answers.clear(); // the keyring never heard the rest
        // By row: a sign-out leaves the item when unanswered (true != false) and removes it when
        // answered; a save stores it when answered (false != true) and not otherwise; a
        // replacement has an item either way.
        QCOMPARE(held.items.contains(current), signingOut != answered || replacing);
        // Nothing of the token is in the settings file, the record of a save included.
        for (const char* token : { "token-a", "token-b", "typed" })
            QVERIFY(!settingsBytes().contains(token));

        // A killed row restarts from the copy, so nothing written to the settings after the change
        // can help it.
        Settings killedSettings(afterKill, nullptr);
        Settings& restarted = killed ? killedSettings : settings;
        CloudAccount next(restarted, held);
        answerAll();
        QTRY_VERIFY(!next.isReadingToken());
        // Signed in after an answered save, and after a replacement either way, since the old
        // token is still stored when the new one did not arrive. A sign-out holds even if the
        // keyring missed it.
        QCOMPARE(next.isSignedIn(), !signingOut && (answered || replacing));
        if (signingOut) {
            // What the user signed out of stays out, and the keyring is asked again.
            QVERIFY(!next.syncEnabled());
            QVERIFY(!held.items.contains(current));
        }
        if (replacing)
            QCOMPARE(next.accessToken(), answered ? QStringLiteral("token-b") : QStringLiteral("token-a"));
        if (!signingOut && !answered) {
            QVERIFY(next.lastSyncError().has_value());
            QVERIFY2(
                next.lastSyncError()->contains(QStringLiteral("was not saved")), qPrintable(*next.lastSyncError()));
            // The token the user replaced uploads nothing until the user says so.
            if (replacing)
                QVERIFY(!next.syncEnabled());
        } else {
            QCOMPARE(next.lastSyncError(), std::nullopt);
            if (replacing)
                QVERIFY(next.syncEnabled());
        }
        // Said once: the start after it is an ordinary one.
        CloudAccount third(restarted, held);
        answerAll();
        QTRY_VERIFY(!third.isReadingToken());
        QCOMPARE(third.lastSyncError(), next.lastSyncError());
        QCOMPARE(third.isSignedIn(), next.isSignedIn());
    }

    // Two keyring changes in a row, the quit coming before the last answer:
    // a token the user signed out of never comes back, and a save that did
    // not reach the keyring is said at the next start.
    void aSecondChangeCutShortKeepsTheFirst_data()
    {
        // A first save that was answered has put token-b in the keyring, so that one is kept;
        // unanswered, token-a is still there. After a sign-out no token is kept, though token-a
        // was stored at first.
        QTest::addColumn<QString>("first");
        QTest::addColumn<bool>("firstAnswered");
        QTest::addColumn<QString>("keptToken"); // what the next start signs in with
        for (const bool answered : { false, true }) {
            const QString when = answered ? u"answered"_s : u"not answered"_s;
            QTest::newRow(qPrintable(u"sign out (" + when + u"), then a save"))
                << u"sign out"_s << answered << QString();
            QTest::newRow(qPrintable(u"a save (" + when + u"), then another"))
                << u"save"_s << answered << (answered ? u"token-b"_s : u"token-a"_s);
        }
    }
    void aSecondChangeCutShortKeepsTheFirst()
    {
        QFETCH(QString, first);
        QFETCH(bool, firstAnswered);
        QFETCH(QString, keptToken);
        const QPair<QString, QString> current { CloudAccount::tokenService, CloudAccount::tokenKey };
        Settings settings(settingsFile(), nullptr);
        HeldSecretStore held;
        held.items.insert(current, QStringLiteral("token-a"));
        const auto answerAll = [&held] {
            while (!held.answers.isEmpty())
                held.answer(0);
        };
        {
            CloudAccount account(settings, held);
            answerAll();
            QVERIFY(account.isSignedIn());
            account.setSyncEnabled(true);
            if (first == u"sign out"_s)
                account.signOut();
            else
                account.setAccessToken(QStringLiteral("token-b"));
            if (firstAnswered)
                answerAll();
            account.setAccessToken(QStringLiteral("token-c"));
            // Something must still be pending, or the quit would cut nothing short.
            QVERIFY(!held.answers.isEmpty());
        }
        held.answers.clear(); // the keyring never heard the rest
        // The settings may record that a change was under way, but not which token it was about.
        for (const char* token : { "token-a", "token-b", "token-c" })
            QVERIFY(!settingsBytes().contains(token));

        CloudAccount next(settings, held);
        answerAll();
        QTRY_VERIFY(!next.isReadingToken());
        QCOMPARE(next.accessToken(), keptToken);
        // Sync was switched on before the changes and must be off now, so that a kept token
        // uploads nothing unasked.
        QVERIFY(!next.syncEnabled());
        QVERIFY(next.lastSyncError().has_value());
        QVERIFY2(next.lastSyncError()->contains(QStringLiteral("was not saved")), qPrintable(*next.lastSyncError()));
        if (keptToken.isEmpty()) {
            // Nor is it offered back, and the keyring is rid of it.
            QVERIFY2(
                !next.lastSyncError()->contains(QStringLiteral("keep the old one")), qPrintable(*next.lastSyncError()));
            // In the unanswered sign-out row token-a was still stored at the quit, so this start
            // has to remove it: the later save must not erase the record of the sign-out.
            QVERIFY(!held.items.contains(current));
        }
        CloudAccount third(settings, held);
        answerAll();
        QTRY_VERIFY(!third.isReadingToken());
        QCOMPARE(third.accessToken(), keptToken);
        QCOMPARE(third.lastSyncError(), next.lastSyncError());
    }
};

// The waits need an event loop but no window, so a core application is enough. The moc include has
// to follow because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCloudAccount)
#include "tst_cloudaccount.moc"
