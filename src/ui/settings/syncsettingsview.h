#pragma once

#include <QWidget>

#include <optional>

class AppStore;
class CloudAccount;
class QLabel;
class QLineEdit;
class QPushButton;
class QVSettingsRow;
class QVSettingsDivider;
class QVSpinner;
class QVSwitch;

// Where the user connects cloud sync: the service address, the access token
// (kept in the system keyring and never shown again), the background-sync
// switch, a manual upload of the last 14 days, signing out, and the status.
// Everything lasting lives in the account, so every copy of this view shows
// the same state; the view keeps only the token being typed and the outcome
// of its last action.
class SyncSettingsView final : public QWidget {
    Q_OBJECT
public:
    SyncSettingsView(CloudAccount& account, AppStore& store, QWidget* parent = nullptr);

    std::optional<QString> statusMessage() const { return m_statusMessage; }
    // Why the address cannot carry the token, or none when it can.
    static std::optional<QString> addressProblem(const QString& baseURL);

    QLineEdit* baseURLField() const { return m_baseURL; }
    QLabel* baseURLProblem() const { return m_baseURLProblem; }
    // Says that nothing is sent before the address is set or confirmed;
    // hidden once it is.
    QLabel* baseURLNote() const { return m_baseURLNote; }
    QPushButton* useBaseURLButton() const { return m_useBaseURL; }
    QLineEdit* tokenField() const { return m_token; }
    // Why the saved token could not be read, under the field; hidden when it could.
    QLabel* tokenProblem() const { return m_tokenProblem; }
    QPushButton* saveButton() const { return m_save; }
    QVSwitch* syncSwitch() const { return m_syncSwitch; }
    QVSettingsRow* connectionRow() const { return m_connectionRow; }
    QPushButton* signOutButton() const { return m_signOut; }
    // In place of Sign out while the keyring keeps the token from the app.
    QPushButton* tryAgainButton() const { return m_tryAgain; }
    QVSettingsRow* syncNowRow() const { return m_syncNowRow; }
    QPushButton* syncButton() const { return m_syncButton; }
    // Shown, beside the progress indicator, while an upload runs.
    QPushButton* cancelButton() const { return m_cancelButton; }
    // Null while hidden.
    QVSettingsRow* errorRow() const;
    QVSettingsRow* statusRow() const;
    QLabel* deviceIdLabel() const { return m_deviceId; }

    void save();
    void signOut();
    void syncNow();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void setStatus(std::optional<QString> message, bool failure = false);

    CloudAccount& m_account;
    AppStore& m_store;
    std::optional<QString> m_statusMessage;
    bool m_statusIsFailure = false;

    QLineEdit* m_baseURL;
    QLabel* m_baseURLProblem;
    QWidget* m_baseURLUnchosen;
    QLabel* m_baseURLNote;
    QPushButton* m_useBaseURL;
    QLineEdit* m_token;
    QLabel* m_tokenProblem;
    QPushButton* m_save;
    QVSwitch* m_syncSwitch;
    QVSettingsRow* m_connectionRow;
    QPushButton* m_signOut;
    QLabel* m_localOnly;
    QPushButton* m_tryAgain;
    QVSettingsRow* m_syncNowRow;
    QPushButton* m_syncButton;
    QVSpinner* m_syncSpinner;
    QPushButton* m_cancelButton;
    QVSettingsDivider* m_errorDivider;
    QVSettingsRow* m_errorRow;
    QLabel* m_errorIcon;
    QVSettingsDivider* m_statusDivider;
    QVSettingsRow* m_statusRow;
    QLabel* m_statusIcon;
    QLabel* m_deviceId;
};
