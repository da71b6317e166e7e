#include "sync/cloudaccount.h"

#include "platform/keychainstore.h"
#include "support/settings.h"

#include <QUuid>

namespace {

const auto keyApiBaseURL = QStringLiteral("apiBaseURL");
const auto keySyncEnabled = QStringLiteral("syncEnabled");
const auto keyDeviceId = QStringLiteral("deviceId");
const auto keyLastSyncAt = QStringLiteral("lastSyncAt");
const auto keyLastSyncError = QStringLiteral("lastSyncError");

Settings* sharedSettings = nullptr;
SecretStore* sharedSecrets = nullptr;

} // namespace

const QString CloudAccount::tokenService = QStringLiteral("com.kalvor.vantrel");
const QString CloudAccount::legacyTokenService = QStringLiteral("com.kalvor.quorvane");
const QString CloudAccount::tokenKey = QStringLiteral("accessToken");
const QString CloudAccount::defaultApiBaseURL = QStringLiteral("http://localhost:3000");

CloudAccount::CloudAccount(Settings& settings, SecretStore& secrets, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_secrets(secrets)
{
    loadToken();
    const std::optional<QString> keyringError = m_lastSyncError;

    m_apiBaseURL = m_settings.stringValue(keyApiBaseURL, defaultApiBaseURL);
    m_syncEnabled = m_settings.boolValue(keySyncEnabled, false);
    m_deviceId = m_settings.stringValue(keyDeviceId);
    if (m_deviceId.isEmpty()) {
        m_deviceId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        m_settings.setValue(keyDeviceId, m_deviceId);
    }

    const QVariant at = m_settings.value(keyLastSyncAt);
    if (at.typeId() == QMetaType::QDateTime && at.toDateTime().isValid())
        m_lastSyncAt = at.toDateTime();
    if (m_settings.contains(keyLastSyncError))
        m_lastSyncError = m_settings.stringValue(keyLastSyncError);
    // A keyring that could not be read must not pass for "signed out".
    if (keyringError)
        m_lastSyncError = keyringError;
}

CloudAccount::~CloudAccount() = default;

void CloudAccount::configureShared(Settings* settings, SecretStore* secrets)
{
    sharedSettings = settings;
    sharedSecrets = secrets;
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
            account = std::make_unique<CloudAccount>(
                sharedSettings ? *sharedSettings : *ownSettings, sharedSecrets ? *sharedSecrets : *ownSecrets);
        }
    };
    static Holder holder;
    return *holder.account;
}

void CloudAccount::loadToken()
{
    const auto current = m_secrets.get(tokenService, tokenKey);
    if (!current) {
        m_lastSyncError = QStringLiteral("Could not read the access token from the system keyring: ") % current.error();
        return;
    }
    if (current.value()) {
        m_accessToken = *current.value();
        return;
    }
    const auto legacy = m_secrets.get(legacyTokenService, tokenKey);
    if (!legacy || !legacy.value())
        return;
    m_accessToken = *legacy.value();
    // The legacy item stays; a failed copy is tried again at the next start.
    m_secrets.set(tokenService, tokenKey, m_accessToken.trimmed());
}

Status CloudAccount::persistToken(const QString& token)
{
    const QString trimmed = token.trimmed();
    if (!trimmed.isEmpty()) {
        const Status saved = m_secrets.set(tokenService, tokenKey, trimmed);
        if (!saved)
            return Status::failure(QStringLiteral("Could not store the token in the system keyring: ") % saved.error());
        return Status::success();
    }
    Status removed = m_secrets.remove(tokenService, tokenKey);
    if (removed)
        removed = m_secrets.remove(legacyTokenService, tokenKey);
    if (!removed)
        return Status::failure(
            QStringLiteral("Could not remove the access token from the system keyring: ") % removed.error());
    return Status::success();
}

Status CloudAccount::setAccessToken(const QString& token)
{
    const Status persisted = persistToken(token);
    if (!persisted) {
        markSyncFailure(persisted.error());
        return persisted;
    }
    if (token != m_accessToken) {
        m_accessToken = token;
        Q_EMIT accessTokenChanged();
    }
    return persisted;
}

void CloudAccount::setApiBaseURL(const QString& url)
{
    m_settings.setValue(keyApiBaseURL, url);
    if (url == m_apiBaseURL)
        return;
    m_apiBaseURL = url;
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

Status CloudAccount::signOut()
{
    const Status removed = setAccessToken(QString());
    setSyncEnabled(false);
    setLastSyncError(std::nullopt);
    if (!removed)
        setLastSyncError(removed.error());
    return removed;
}
