#pragma once

#include "platform/notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>

#include <optional>

// Notifications through org.freedesktop.Notifications on the session bus.
// Every call is asynchronous; notifications posted before the server's
// capabilities are known wait for them.
class DBusNotifier final : public QObject, public Notifier {
    Q_OBJECT
public:
    explicit DBusNotifier(QObject* parent = nullptr);
    DBusNotifier(const QDBusConnection& bus, QObject* parent);

    void requestAuthorization() override;
    void post(const QString& title, const QString& body) override;
    // Shows it before returning, for a process that is about to end; waits
    // at most `timeoutMs` for each of the two calls. False when no server took it.
    bool postAndWait(const QString& title, const QString& body, int timeoutMs = 2000);

    // The body text to send to a server with or without body markup.
    static QString bodyFor(const QString& plainBody, bool serverUsesMarkup);

private:
    void fetchCapabilities();
    QDBusMessage notifyCall(const QString& title, const QString& body) const;
    void send(const QString& title, const QString& body);

    QDBusConnection m_bus;
    std::optional<bool> m_bodyMarkup;
    bool m_fetching = false;
    QList<std::pair<QString, QString>> m_waiting;
};
