#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QObject>

// The desktop's prompter for the keyring daemon, as a user who dismisses every
// prompt: each "unlock" it is asked to show is answered with a refusal. It
// serves the bus name the daemon asks, so it belongs on a bus of its own.
// lockLoginKeyring() locks the real daemon's keyring without any prompt.
class RefusingPrompter final : public QDBusVirtualObject {
    Q_OBJECT
public:
    RefusingPrompter();
    ~RefusingPrompter() override;

    bool registered() const { return m_registered; }
    // The prompts it refused.
    int refused() const { return m_refused; }

    // Locks every collection of the session's keyring daemon; the result is the daemon's error, if any.
    static QString lockLoginKeyring();
    // Unlocks the login keyring again with the password the test set-up gave it, without a prompt.
    static bool unlockLoginKeyring();

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    void callBack(const QDBusMessage& to, const QString& method, const QVariantList& arguments);

    QDBusConnection m_bus;
    bool m_registered = false;
    int m_refused = 0;
};
