#pragma once

#include "models/localport.h"

#include <QDir>
#include <QList>
#include <QObject>
#include <QWidget>

#include <memory>

class AppStore;
class CloudAccount;
class DesktopServices;
class Settings;
class SecretStore;
class Notifier;

// A dashboard page's background, for scenes that show a page alone.
class GalleryCanvas final : public QWidget {
protected:
    void paintEvent(QPaintEvent* event) override;
};

// The app's stores on fixture data for a scene: settings in the scene's
// folder, an in-memory keyring, and a store whose port scan answers with
// `ports` at once and whose uploads report `uploadedRows`. It lives until
// the scene's widget is destroyed.
class GalleryAppFixture final : public QObject {
    Q_OBJECT
public:
    GalleryAppFixture(const QDir& work, const QList<LocalPort>& ports);
    ~GalleryAppFixture() override;

    // Deletes the fixture after `view` (whose pages refer to it).
    void outlive(QObject* view);

    Settings& settings() { return *m_settings; }
    CloudAccount& account() { return *m_account; }
    AppStore& store() { return *m_store; }
    DesktopServices& desktop() { return *m_desktop; }

    // What the next port scans answer.
    void setPorts(const QList<LocalPort>& ports);

    // The ports of a few projects in a home folder "/home/ana".
    static QList<LocalPort> projectPorts();
    // The same with a blog's server started between them.
    static QList<LocalPort> morePorts();

private:
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<SecretStore> m_secrets;
    std::unique_ptr<Notifier> m_notifier;
    std::unique_ptr<CloudAccount> m_account;
    std::unique_ptr<AppStore> m_store;
    std::unique_ptr<DesktopServices> m_desktop;
    std::shared_ptr<QList<LocalPort>> m_ports;
};
