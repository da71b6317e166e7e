#include "sync/cloudaccount.h"

#include "platform/keychainstore.h"
#include "support/settings.h"
#include "support/unfinishedwork.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QRandomGenerator>
#include <QUuid>

namespace {

const auto keyApiBaseURL = QStringLiteral("apiBaseURL");
const auto keySyncEnabled = QStringLiteral("syncEnabled");
const auto keyDeviceId = QStringLiteral("deviceId");
const auto keyLastSyncAt = QStringLiteral("lastSyncAt");
const auto keyLastSyncError = QStringLiteral("lastSyncError");
const auto keyTokenSaved = QStringLiteral("accessTokenSaved");
// "save" or "signOut" while the keyring has not answered the latest change.
const auto keyTokenChangePending = QStringLiteral("accessTokenChangePending");
const auto pendingSave = QStringLiteral("save");
const auto pendingSignOut = QStringLiteral("signOut");
// A save made before the keyring answered a sign-out: until the save is
// answered, the token the keyring may still hold is one the user signed out of.
const auto pendingSaveAfterSignOut = QStringLiteral("saveAfterSignOut");
// Which token that save was for, as a salted fingerprint: enough to know it
// again, never enough to stand for it.
const auto keyTokenChangePendingCheck = QStringLiteral("accessTokenChangePendingCheck");

QString fingerprint(const QByteArray& salt, const QString& token)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(salt);
    hash.addData(token.trimmed().toUtf8());
    return QString::fromLatin1(salt.toBase64() + ':' + hash.result().left(12).toBase64());
}

QString newFingerprint(const QString& token)
{
    QByteArray salt(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), salt.size() / 4);
    return fingerprint(salt, token);
}

bool sameToken(const QString& check, const QString& token)
{
    const qsizetype colon = check.indexOf(QLatin1Char(':'));
    return colon > 0 && fingerprint(QByteArray::fromBase64(check.left(colon).toLatin1()), token) == check;
}

Settings* sharedSettings = nullptr;
SecretStore* sharedSecrets = nullptr;
UnfinishedWork* sharedUnfinished = nullptr;

} // namespace

const QString CloudAccount::tokenService = QStringLiteral("com.kalvor.vantrel");
const QString CloudAccount::legacyTokenService = QStringLiteral("com.kalvor.quorvane");
const QString CloudAccount::tokenKey = QStringLiteral("accessToken");
const QString CloudAccount::defaultApiBaseURL = QStringLiteral("http://localhost:3000");

CloudAccount::CloudAccount(Settings& settings, SecretStore& secrets, UnfinishedWork* unfinished, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_secrets(secrets)
    , m_unfinished(unfinished)
{
    // Only the user writes the address, so a stored one is the user's choice.
    m_apiBaseURLChosen = m_settings.contains(keyApiBaseURL);
    m_apiBaseURL = m_settings.stringValue(keyApiBaseURL, defaultApiBaseURL);
    m_syncEnabled = m_settings.boolValue(keySyncEnabled, false);
    m_deviceId = m_settings.stringValue(keyDeviceId);
    if (m_deviceId.isEmpty()) {
        m_deviceId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        m_settings.setValue(keyDeviceId, m_deviceId);
        // A first start: no token can have been saved before it.
        if (!m_settings.contains(keyTokenSaved))
            m_settings.setValue(keyTokenSaved, false);
    }

    const QVariant at = m_settings.value(keyLastSyncAt);
    if (at.typeId() == QMetaType::QDateTime && at.toDateTime().isValid())
        m_lastSyncAt = at.toDateTime();
    if (m_settings.contains(keyLastSyncError))
        m_lastSyncError = m_settings.stringValue(keyLastSyncError);
    loadToken();
}

CloudAccount::~CloudAccount() = default;

void CloudAccount::configureShared(Settings* settings, SecretStore* secrets, UnfinishedWork* unfinished)
{
    sharedSettings = settings;
    sharedSecrets = secrets;
    sharedUnfinished = unfinished;
}

CloudAccount& CloudAccount::shared()
{
    struct Holder {
        std::unique_ptr<Settings> ownSettings;
        std::unique_ptr<SecretStore> ownSecrets;
        std::unique_ptr<CloudAccount> account;
        Holder()
        {
            if (!sharedSettings)
                ownSettings = std::make_unique<Settings>();
            if (!sharedSecrets)
                ownSecrets = std::make_unique<KeychainStore>();
            account = std::make_unique<CloudAccount>(sharedSettings ? *sharedSettings : *ownSettings,
                sharedSecrets ? *sharedSecrets : *ownSecrets, sharedUnfinished);
        }
    };
    static Holder holder;
    return *holder.account;
}

void CloudAccount::loadToken()
{
    if (m_settings.stringValue(keyTokenChangePending) == pendingSignOut) {
        // The last run quit before the keyring removed what the user signed
        // out of: it stays signed out, and the removal is made again.
        setSyncEnabled(false);
        setAccessToken(QString());
        // Answered later, like a read of the keyring.
        QMetaObject::invokeMethod(
            this, [this] { tokenRead(QString()); }, Qt::QueuedConnection);
        return;
    }
    const quint64 generation = m_tokenGeneration;
    m_secrets.get(tokenService, tokenKey, this, [this, generation](const SecretStore::Read& current) {
        if (current)
            settleUnfinishedChange(current.value());
        if (generation != m_tokenGeneration) // a save came first and decides
            return tokenRead(m_accessToken);
        if (!current) {
            // A keyring that could not be read must not pass for "signed out".
            setKeyringProblem(
                QStringLiteral("Could not read the access token from the system keyring: ") % current.error(),
                current.error() == SecretStore::lockedMessage());
            return tokenRead(m_accessToken);
        }
        setKeyringProblem(std::nullopt, false);
        if (current.value()) {
            recordSavedToken(*current.value());
            return tokenRead(*current.value());
        }
        m_secrets.get(legacyTokenService, tokenKey, this, [this, generation](const SecretStore::Read& legacy) {
            if (generation != m_tokenGeneration)
                return tokenRead(m_accessToken);
            if (legacy)
                recordSavedToken(legacy.value().value_or(QString()));
            if (!legacy || !legacy.value())
                return tokenRead(m_accessToken);
            // The legacy item stays; a failed copy is tried again at the next start.
            m_secrets.set(tokenService, tokenKey, legacy.value()->trimmed(), this, {});
            tokenRead(*legacy.value());
        });
    });
}

void CloudAccount::retryTokenRead()
{
    if (m_readingToken)
        return;
    m_readingToken = true;
    loadToken();
}

void CloudAccount::setKeyringProblem(std::optional<QString> problem, bool locked)
{
    if (problem == m_keyringProblem && locked == m_keyringLocked)
        return;
    m_keyringProblem = std::move(problem);
    m_keyringLocked = locked;
    Q_EMIT keyringProblemChanged();
}

std::optional<bool> CloudAccount::hasSavedToken() const
{
    if (!m_settings.contains(keyTokenSaved))
        return std::nullopt;
    return m_settings.boolValue(keyTokenSaved, false);
}

void CloudAccount::recordSavedToken(const QString& token)
{
    m_settings.setValue(keyTokenSaved, !token.trimmed().isEmpty());
}

void CloudAccount::settleUnfinishedChange(const std::optional<QString>& read)
{
    // A change made in this run has replaced the record.
    const QString pending = m_settings.stringValue(keyTokenChangePending);
    if ((pending != pendingSave && pending != pendingSaveAfterSignOut) || m_tokenGeneration != 0)
        return;
    const QString check = m_settings.stringValue(keyTokenChangePendingCheck);
    m_settings.remove(keyTokenChangePending);
    m_settings.remove(keyTokenChangePendingCheck);
    const bool saved = read && !read->trimmed().isEmpty() && !check.isEmpty() && sameToken(check, *read);
    if (pending == pendingSaveAfterSignOut && !saved) {
        // What the keyring holds is the token the user signed out of: it
        // stays out, and its removal is made again.
        setSyncEnabled(false);
        setAccessToken(QString());
        markSyncFailure(QStringLiteral("The access token was not saved: Vantrel quit before the system keyring "
                                       "stored it. Paste it again."));
    } else if (!read || read->trimmed().isEmpty()) {
        markSyncFailure(QStringLiteral("The access token was not saved: Vantrel quit before the system keyring "
                                       "stored it. Paste it again."));
    } else if (!check.isEmpty() && !sameToken(check, *read)) {
        // The keyring still holds the token the user replaced: nothing
        // uploads with it until the user has said which one counts.
        setSyncEnabled(false);
        markSyncFailure(QStringLiteral("The new access token was not saved: Vantrel quit before the system keyring "
                                       "stored it, and still holds the one saved before. Sync is off; paste the new "
                                       "token again, or turn sync on to keep the old one."));
    }
}

std::shared_ptr<void> CloudAccount::beginKeyringChange(const QString& token)
{
    const bool removing = token.trimmed().isEmpty();
    const QString before = m_settings.stringValue(keyTokenChangePending);
    const bool signedOut = before == pendingSignOut || before == pendingSaveAfterSignOut;
    const QString pending = removing ? pendingSignOut : pendingSave;
    m_settings.setValue(keyTokenChangePending, !removing && signedOut ? pendingSaveAfterSignOut : pending);
    if (removing)
        m_settings.remove(keyTokenChangePendingCheck);
    else
        m_settings.setValue(keyTokenChangePendingCheck, newFingerprint(token));
    // On disk before the keyring is asked: the app may be killed before it
    // answers, and the next start must find the record.
    m_settings.sync();
    if (!m_unfinished)
        return {};
    return m_unfinished->begin(removing ? QStringLiteral("the removal of the access token from the system keyring")
                                        : QStringLiteral("the saving of the access token in the system keyring"));
}

void CloudAccount::tokenRead(const QString& token)
{
    m_readingToken = false;
    if (token != m_accessToken) {
        m_accessToken = token;
        Q_EMIT accessTokenChanged();
    }
    Q_EMIT tokenReadFinished();
}

void CloudAccount::persistToken(const QString& token, Completion done)
{
    const QString trimmed = token.trimmed();
    if (!trimmed.isEmpty()) {
        m_secrets.set(tokenService, tokenKey, trimmed, this, [done = std::move(done)](const Status& saved) {
            done(saved ? saved
                       : Status::failure(
                           QStringLiteral("Could not store the token in the system keyring: ") % saved.error()));
        });
        return;
    }
    const auto removed = [done](const Status& status) {
        done(status ? status
                    : Status::failure(QStringLiteral("Could not remove the access token from the system keyring: ")
                        % status.error()));
    };
    m_secrets.remove(tokenService, tokenKey, this, [this, removed](const Status& current) {
        if (!current)
            return removed(current);
        m_secrets.remove(legacyTokenService, tokenKey, this, removed);
    });
}

void CloudAccount::setAccessToken(const QString& token, QObject* context, Completion done)
{
    const quint64 generation = ++m_tokenGeneration;
    const bool removing = token.trimmed().isEmpty();
    QPointer<QObject> receiver(context);
    // Shared by every copy of the completion: the first answer ends the work.
    const auto running = std::make_shared<std::shared_ptr<void>>(beginKeyringChange(token));
    persistToken(
        token, [this, token, generation, removing, receiver, done = std::move(done), running](const Status& persisted) {
            running->reset();
            // A removal the keyring refused is made again at the next start,
            // and so is one a refused save came after.
            if (generation == m_tokenGeneration && !persisted && !removing
                && m_settings.stringValue(keyTokenChangePending) == pendingSaveAfterSignOut) {
                m_settings.setValue(keyTokenChangePending, pendingSignOut);
                m_settings.remove(keyTokenChangePendingCheck);
            } else if (generation == m_tokenGeneration && !(removing && !persisted)) {
                m_settings.remove(keyTokenChangePending);
                m_settings.remove(keyTokenChangePendingCheck);
            }
            if (generation == m_tokenGeneration) {
                if (!persisted) {
                    markSyncFailure(persisted.error());
                } else {
                    recordSavedToken(token);
                    setKeyringProblem(std::nullopt, false);
                    if (token != m_accessToken) {
                        m_accessToken = token;
                        Q_EMIT accessTokenChanged();
                    }
                }
            }
            if (done && receiver)
                done(persisted);
        });
}

void CloudAccount::setApiBaseURL(const QString& url)
{
    m_settings.setValue(keyApiBaseURL, url);
    if (url == m_apiBaseURL && m_apiBaseURLChosen)
        return;
    m_apiBaseURL = url;
    m_apiBaseURLChosen = true;
    Q_EMIT apiBaseURLChanged();
}

void CloudAccount::setSyncEnabled(bool enabled)
{
    m_settings.setValue(keySyncEnabled, enabled);
    if (enabled == m_syncEnabled)
        return;
    m_syncEnabled = enabled;
    Q_EMIT syncEnabledChanged();
}

void CloudAccount::setSyncing(bool syncing)
{
    if (syncing == m_isSyncing)
        return;
    m_isSyncing = syncing;
    Q_EMIT isSyncingChanged();
}

void CloudAccount::setLastSyncError(std::optional<QString> error)
{
    if (error)
        m_settings.setValue(keyLastSyncError, *error);
    else
        m_settings.remove(keyLastSyncError);
    if (error == m_lastSyncError)
        return;
    m_lastSyncError = std::move(error);
    Q_EMIT lastSyncErrorChanged();
}

void CloudAccount::markSyncSuccess(const QDateTime& at)
{
    m_settings.setValue(keyLastSyncAt, at);
    if (m_lastSyncAt != at) {
        m_lastSyncAt = at;
        Q_EMIT lastSyncAtChanged();
    }
    setLastSyncError(std::nullopt);
}

void CloudAccount::markSyncFailure(const QString& message) { setLastSyncError(message); }

void CloudAccount::signOut(QObject* context, Completion done)
{
    // Forgotten before the keyring answers, so that no upload uses it any
    // more; a failed removal shows up as the last error when it answers.
    setSyncEnabled(false);
    setLastSyncError(std::nullopt);
    setAccessToken(QString(), context, std::move(done));
    if (!m_accessToken.isEmpty()) {
        m_accessToken.clear();
        Q_EMIT accessTokenChanged();
    }
}
