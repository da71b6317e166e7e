#pragma once

#include <QDialog>

class QPushButton;
class Settings;

// The first-run welcome over the dashboard: which local sources the app
// reads, that it reads them locally, and two ways to finish. Both buttons
// store "onboarded"; the dashboard also stores it when the dialog closes
// any other way.
class OnboardingDialog final : public QDialog {
    Q_OBJECT
public:
    explicit OnboardingDialog(Settings& settings, QWidget* parent = nullptr);

    static QString onboardedKey();

    QPushButton* skipButton() const { return m_skip; }
    QPushButton* getStartedButton() const { return m_getStarted; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void finish();

    Settings& m_settings;
    QPushButton* m_skip;
    QPushButton* m_getStarted;
};
