#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

// A file manager on the session bus that records what it was asked to show.
class FakeFileManager final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    FakeFileManager();
    ~FakeFileManager() override;

    bool registered = false;
    QStringList calls; // "folders <uris>" or "items <uris>"

public Q_SLOTS:
    void ShowFolders(const QStringList& uris, const QString& startupId);
    void ShowItems(const QStringList& uris, const QString& startupId);

private:
    QDBusConnection m_bus;
};
