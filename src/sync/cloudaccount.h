#pragma once

#include "support/result.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class SecretStore;
class Settings;
class UnfinishedWork;

// The sync settings and status: the access token (kept in the system keyring),
// the service address, the background-sync switch, the last upload's time and
// error, whether an upload runs, and this computer's stable device id. Main
// thread only. The keyring is never waited for: the token read at start-up and
// the outcome of each save are published when the keyring answers.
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

    using Completion = std::function<void(const Status&)>;

    // Reads the settings, and starts reading the token from the keyring. Each
    // change to the keyring counts as `unfinished` work until it is answered.
    CloudAccount(
        Settings& settings, SecretStore& secrets, UnfinishedWork* unfinished = nullptr, QObject* parent = nullptr);
    ~CloudAccount() override;

    // The process-wide account. The composition root names the settings and
    // keyring it uses before the first call; otherwise it makes its own.
    static CloudAccount& shared();
    static void configureShared(Settings* settings, SecretStore* secrets, UnfinishedWork* unfinished = nullptr);

    QString accessToken() const { return m_accessToken; }
    // Saves the trimmed token in the keyring (a blank one removes it); once
    // saved, it becomes the token. When the keyring refuses, the token stays
    // as it was and the failure is shown as the last sync error. `done` gets
    // the outcome on `context` (skipped once `context` is gone). Of several
    // saves, only the last one decides the token.
    void setAccessToken(const QString& token, QObject* context = nullptr, Completion done = {});
    bool isSignedIn() const { return !m_accessToken.trimmed().isEmpty(); }
    // True until the keyring has answered the start-up read.
    bool isReadingToken() const { return m_readingToken; }
    // Why the keyring could not be read at start-up, until a save succeeds.
    // It matters only to sync, so only the sync settings show it.
    std::optional<QString> keyringProblem() const { return m_keyringProblem; }
    // The token could not be read because the keyring is locked; it is kept there.
    bool isKeyringLocked() const { return m_keyringLocked; }
    // Whether the keyring should hold a token: true once one was saved or
    // read, false from the first start until then; unknown for settings
    // older than this record. Only the fact is kept, never the token.
    std::optional<bool> hasSavedToken() const;
    // Reads the token from the keyring again (after it was locked or away);
    // tokenReadFinished() follows.
    void retryTokenRead();

    QString apiBaseURL() const { return m_apiBaseURL; }
    // Typing an address sets it; so does confirming the one shown.
    void setApiBaseURL(const QString& url);
    // Whether the user has set or confirmed the address. Until then it is
    // only the default (a local development server's port, which any local
    // user's process may hold) and the token goes nowhere.
    bool isApiBaseURLChosen() const { return m_apiBaseURLChosen; }
    // Takes the address shown (the default, until one is typed) as the user's choice.
    void confirmApiBaseURL() { setApiBaseURL(m_apiBaseURL); }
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
    // Forgets the token and turns sync off at once, then removes both keyring
    // items; `done` as for setAccessToken. A removal the app quit before is
    // made again at the next start, which stays signed out.
    void signOut(QObject* context = nullptr, Completion done = {});

Q_SIGNALS:
    void accessTokenChanged();
    // The keyring answered the start-up read (the token may be unchanged).
    void tokenReadFinished();
    void apiBaseURLChanged();
    void syncEnabledChanged();
    void lastSyncAtChanged();
    void lastSyncErrorChanged();
    void keyringProblemChanged();
    void isSyncingChanged();

private:
    QDateTime lastSyncAtOrNull() const { return m_lastSyncAt.value_or(QDateTime()); }
    QString lastSyncErrorOrNull() const { return m_lastSyncError.value_or(QString()); }
    void loadToken();
    void tokenRead(const QString& token);
    void persistToken(const QString& token, Completion done);
    void setLastSyncError(std::optional<QString> error);
    void setKeyringProblem(std::optional<QString> problem, bool locked);
    void recordSavedToken(const QString& token);
    // A keyring change that has not been answered yet, kept in the settings
    // until it is, so that the next start knows one that never was.
    std::shared_ptr<void> beginKeyringChange(const QString& token);
    // What the start-up read says of a save the last run quit before.
    void settleUnfinishedChange(const std::optional<QString>& read);

    Settings& m_settings;
    SecretStore& m_secrets;
    UnfinishedWork* m_unfinished;
    QString m_accessToken;
    QString m_apiBaseURL;
    bool m_apiBaseURLChosen = false;
    bool m_syncEnabled = false;
    std::optional<QDateTime> m_lastSyncAt;
    std::optional<QString> m_lastSyncError;
    std::optional<QString> m_keyringProblem;
    bool m_keyringLocked = false;
    bool m_isSyncing = false;
    QString m_deviceId;
    bool m_readingToken = true;
    quint64 m_tokenGeneration = 0; // bumped by every save
};
