#pragma once

#include "support/result.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class SecretStore;
class Settings;

// The sync settings and status: the access token (kept in the system keyring),
// the service address, the background-sync switch, the last upload's time and
// error, whether an upload runs, and this computer's stable device id. Main
// thread only.
class CloudAccount final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString accessToken READ accessToken NOTIFY accessTokenChanged)
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY accessTokenChanged)
    Q_PROPERTY(QString apiBaseURL READ apiBaseURL WRITE setApiBaseURL NOTIFY apiBaseURLChanged)
    Q_PROPERTY(bool syncEnabled READ syncEnabled WRITE setSyncEnabled NOTIFY syncEnabledChanged)
    Q_PROPERTY(QDateTime lastSyncAt READ lastSyncAtOrNull NOTIFY lastSyncAtChanged)
    Q_PROPERTY(QString lastSyncError READ lastSyncErrorOrNull NOTIFY lastSyncErrorChanged)
    Q_PROPERTY(bool isSyncing READ isSyncing WRITE setSyncing NOTIFY isSyncingChanged)
    Q_PROPERTY(QString deviceId READ deviceId CONSTANT)

public:
    static const QString tokenService; // "com.kalvor.vantrel"
    static const QString legacyTokenService; // "com.kalvor.quorvane"
    static const QString tokenKey; // "accessToken"
    static const QString defaultApiBaseURL;

    // Reads the token from the keyring and the rest from the settings.
    CloudAccount(Settings& settings, SecretStore& secrets, QObject* parent = nullptr);
    ~CloudAccount() override;

    // The process-wide account. The composition root names the settings and
    // keyring it uses before the first call; otherwise it makes its own.
    static CloudAccount& shared();
    static void configureShared(Settings* settings, SecretStore* secrets);

    QString accessToken() const { return m_accessToken; }
    // Saves the trimmed token in the keyring (a blank one removes it). When the
    // keyring refuses, the token stays as it was and the failure is both
    // returned and shown as the last sync error.
    Status setAccessToken(const QString& token);
    bool isSignedIn() const { return !m_accessToken.trimmed().isEmpty(); }

    QString apiBaseURL() const { return m_apiBaseURL; }
    void setApiBaseURL(const QString& url);
    bool syncEnabled() const { return m_syncEnabled; }
    void setSyncEnabled(bool enabled);
    std::optional<QDateTime> lastSyncAt() const { return m_lastSyncAt; }
    std::optional<QString> lastSyncError() const { return m_lastSyncError; }
    bool isSyncing() const { return m_isSyncing; }
    void setSyncing(bool syncing);
    QString deviceId() const { return m_deviceId; }

    // `at` is the time of the successful upload (the caller's clock).
    void markSyncSuccess(const QDateTime& at = QDateTime::currentDateTime());
    void markSyncFailure(const QString& message);
    // Forgets the token (both keyring items) and turns sync off.
    Status signOut();

Q_SIGNALS:
    void accessTokenChanged();
    void apiBaseURLChanged();
    void syncEnabledChanged();
    void lastSyncAtChanged();
    void lastSyncErrorChanged();
    void isSyncingChanged();

private:
    QDateTime lastSyncAtOrNull() const { return m_lastSyncAt.value_or(QDateTime()); }
    QString lastSyncErrorOrNull() const { return m_lastSyncError.value_or(QString()); }
    void loadToken();
    Status persistToken(const QString& token);
    void setLastSyncError(std::optional<QString> error);

    Settings& m_settings;
    SecretStore& m_secrets;
    QString m_accessToken;
    QString m_apiBaseURL;
    bool m_syncEnabled = false;
    std::optional<QDateTime> m_lastSyncAt;
    std::optional<QString> m_lastSyncError;
    bool m_isSyncing = false;
    QString m_deviceId;
};
