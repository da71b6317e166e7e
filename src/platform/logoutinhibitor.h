#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>

#include <optional>

// Asks the desktop to hold its logout while something the user would lose
// is open (unsaved edits, downloads still saving), as desktop editors do: the
// desktop then asks the user before it ends the session. Through the
// portal's Inhibit where there is one, otherwise the session manager's; where
// neither answers, nothing is held. Every call is asynchronous, and the hold
// ends with this object (or the process and its bus connection).
class LogoutInhibitor final : public QObject {
    Q_OBJECT
public:
    explicit LogoutInhibitor(QObject* parent = nullptr);
    LogoutInhibitor(const QDBusConnection& bus, QObject* parent);
    ~LogoutInhibitor() override;

    // Holds the logout, with `reason` for the desktop to show; an empty one lets it go.
    void setReason(const QString& reason);
    QString reason() const { return m_reason; }
    // The desktop has taken the hold.
    bool isHeld() const { return m_portalRequest || m_sessionCookie; }
    // The desktop has not answered yet.
    bool isAsking() const { return m_asking; }

Q_SIGNALS:
    void heldChanged();

private:
    void askPortal();
    void askSessionManager();
    void release();
    // A hold that came back after it was no longer wanted.
    void took();

    QDBusConnection m_bus;
    QString m_reason;
    bool m_asking = false;
    std::optional<QDBusObjectPath> m_portalRequest;
    std::optional<uint> m_sessionCookie;
};
