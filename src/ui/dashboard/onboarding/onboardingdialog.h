#pragma once

#include <QDialog>

class QPushButton;
class Settings;

// The first-run welcome over the dashboard: which local sources the app
// reads, that it reads them locally, and two ways to finish. Both buttons
// store "onboarded", and so does the user closing the sheet itself; the app
// going away under it (Quit, a termination signal) does not, so the welcome
// shows again at the next start.
class OnboardingDialog final : public QDialog {
    Q_OBJECT
public:
    explicit OnboardingDialog(Settings& settings, QWidget* parent = nullptr);

    static QString onboardedKey();

    QPushButton* skipButton() const { return m_skip; }
    QPushButton* getStartedButton() const { return m_getStarted; }

    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void finish();

    Settings& m_settings;
    QPushButton* m_skip;
    QPushButton* m_getStarted;
    // Quitting closes every window, this one too: that is not the user's answer.
    bool m_appQuitting = false;
};
