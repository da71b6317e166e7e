#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// A small org.freedesktop.Notifications service on its own connection to the
// session bus, recording what it is asked to show.
class FakeNotificationServer final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notification {
        QString appName;
        QString summary;
        QString body;
        QString appIcon;
        QStringList actions;
        QVariantMap hints;
        uint id = 0;
    };

    explicit FakeNotificationServer(
        QStringList capabilities = { QStringLiteral("body"), QStringLiteral("body-markup") },
        QObject* parent = nullptr);
    ~FakeNotificationServer() override;

    // False when the name is taken or the bus is missing.
    bool isRegistered() const { return m_registered; }
    QList<Notification> notifications;
    // Sends ActionInvoked, as when the user chose `action` of notification `id`.
    void invoke(uint id, const QString& action);

public Q_SLOTS:
    QStringList GetCapabilities();
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
        const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
    void CloseNotification(uint id);
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

Q_SIGNALS:
    void received();

private:
    QStringList m_capabilities;
    QDBusConnection m_bus;
    bool m_registered = false;
    uint m_nextId = 1;
};
