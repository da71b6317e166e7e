#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// A desktop portal on the session bus that offers the file chooser: it
// records what it is asked and answers every request with `response` and
// `uris`, on the request object named after the caller and its token.
class FakePortal final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
public:
    FakePortal();
    ~FakePortal() override;

    struct Asked {
        QString parentWindow;
        QString title;
        QVariantMap options;
    };

    bool registered = false;
    QList<Asked> asked;
    uint response = 0; // 0 chosen, 1 cancelled, 2 ended otherwise
    QStringList uris;
    // While set, answers wait for answerHeld(), as a user still choosing.
    bool holding = false;
    void answerHeld();
    // While set, OpenFile is never answered, as by a portal that hangs.
    bool silent = false;
    // The request objects the caller closed (org.freedesktop.portal.Request.Close).
    QStringList closed;

public Q_SLOTS:
    QDBusObjectPath OpenFile(
        const QString& parentWindow, const QString& title, const QVariantMap& options, const QDBusMessage& message);

private:
    void answer(const QString& path);
    friend class FakePortalRequest;

    QDBusConnection m_bus;
    QStringList m_held;
};
