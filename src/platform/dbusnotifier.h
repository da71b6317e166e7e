#pragma once

#include "platform/notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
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
    void post(const QString& title, const QString& body, const QString& target = QString()) override;
    // Shows it before returning, for a process that is about to end; waits
    // at most `timeoutMs` for each of the two calls. False when no server took it.
    bool postAndWait(const QString& title, const QString& body, int timeoutMs = 2000);

    // The body text to send to a server with or without body markup.
    static QString bodyFor(const QString& plainBody, bool serverUsesMarkup);

Q_SIGNALS:
    // The user chose the default action of a notification posted with `target`.
    void activated(const QString& target);

private Q_SLOTS:
    // Slots only because QDBusConnection::connect takes nothing else.
    void onActionInvoked(uint id, const QString& action);
    void onClosed(uint id, uint reason);

private:
    void fetchCapabilities();
    struct Pending {
        QString title;
        QString body;
        QString target;
    };
    QDBusMessage notifyCall(const Pending& notification) const;
    void send(const Pending& notification);

    QDBusConnection m_bus;
    std::optional<bool> m_bodyMarkup;
    bool m_fetching = false;
    QList<Pending> m_waiting;
    // What the notifications still shown are about, by the server's id.
    QHash<uint, QString> m_targets;
};
