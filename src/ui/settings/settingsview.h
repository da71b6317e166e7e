#pragma once

#include "platform/autostartentry.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class AppStore;
class CloudAccount;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QVPressButton;
class QVStepper;
class QVSwitch;
class Settings;

// The pages of the Settings window, in sidebar order.
enum class SettingsSection { General, Data, Sync };

// The Settings window: a sidebar of three pages (General, Data & refresh,
// Cloud sync) beside the selected page. The switches and steppers write the
// settings the rest of the app reads; launch at login writes or removes the
// autostart entry; an interval change reschedules the store's timers. It
// opens on General; a page is built anew each time it is selected.
class SettingsView final : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize fixedSize { 760, 540 };

    SettingsView(Settings& settings, AppStore& store, CloudAccount& account, AutostartEntry autostart,
        QWidget* parent = nullptr);

    static QString rawValue(SettingsSection section);
    static std::optional<SettingsSection> sectionFromRawValue(const QString& raw);
    static QString title(SettingsSection section);
    static QString symbol(SettingsSection section);

    // Without a tray the windows keep their taskbar entry whatever the switch
    // says; the General page says so under it.
    void setTrayAvailable(bool available);
    QLabel* taskbarNote() const { return m_taskbarNote; }

    SettingsSection selection() const { return m_selection; }
    void select(SettingsSection section);
    QVPressButton* sidebarButton(SettingsSection section) const;
    // The page now shown.
    QWidget* page() const { return m_page; }

    // The controls of the page now shown, or null.
    QVSwitch* launchAtLoginSwitch() const { return m_launchAtLogin; }
    QLabel* launchAtLoginError() const { return m_launchError; }
    // Shown while the entry starts another or a missing program.
    QPushButton* launchAtLoginMend() const { return m_launchMend; }
    QVSwitch* switchFor(const QString& key) const;
    QVStepper* stepperFor(const QString& key) const;
    QLabel* intervalLabelFor(const QString& key) const;

    static QString launchAtLoginKey();
    static QString notifyOnAgentFinishKey();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildGeneralPage();
    QWidget* buildDataPage();
    QWidget* buildSyncPage();
    QWidget* scrollingPage(QWidget* content);
    QVSwitch* boundSwitch(const QString& key, const QString& accessibleName, bool fallback);
    void setLaunchAtLogin(bool enabled);
    // The switch and the note under it as the entry now reads; `failure` is the last change's error.
    void showLaunchAtLogin(const Status& failure);
    void refreshIntervals();
    void followTray();

    Settings& m_settings;
    AppStore& m_store;
    CloudAccount& m_account;
    AutostartEntry m_autostart;
    SettingsSection m_selection = SettingsSection::General;
    QList<QVPressButton*> m_sidebarButtons;
    QVBoxLayout* m_pageHost;
    QWidget* m_page = nullptr;

    QVSwitch* m_launchAtLogin = nullptr;
    QLabel* m_launchError = nullptr;
    QPushButton* m_launchMend = nullptr;
    QLabel* m_taskbarNote = nullptr;
    QPointer<QVSwitch> m_taskbarSwitch;
    bool m_trayAvailable;
    QList<QPair<QString, QVSwitch*>> m_switches;
    QList<QPair<QString, QVStepper*>> m_steppers;
    QList<QPair<QString, QLabel*>> m_intervalLabels;
};
