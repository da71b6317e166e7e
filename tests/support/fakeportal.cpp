/*
 * Plays the file chooser portal on the session bus. OpenFile() records the call, exports a request
 * object at a path built from the caller and its token, and returns that path. The result follows
 * as a Response signal, sent from the event loop or, while `holding` is set, by answerHeld().
 */
#include "support/fakeportal.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <QUuid>

using namespace Qt::StringLiterals;

// One request object: the caller may close it before it answers.
class FakePortalRequest final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    // The portal is the parent, so a request object lives until the portal is destroyed, closed or
    // not.
    FakePortalRequest(FakePortal* portal, QString path)
        : QObject(portal)
        , m_portal(portal)
        , m_path(std::move(path))
    {
    }

public Q_SLOTS:
    void Close()
    {
        m_portal->closed.append(m_path);
        // Withdraws an answer still held, so that answerHeld() sends nothing for this path.
        m_portal->m_held.removeAll(m_path);
    }

private:
    FakePortal* m_portal;
    QString m_path;
};

FakePortal::FakePortal()
    : m_bus(QDBusConnection::connectToBus(
        QDBusConnection::SessionBus, u"portal-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces)))
{
    registered = m_bus.registerObject(u"/org/freedesktop/portal/desktop"_s, this, QDBusConnection::ExportAllSlots);
    // Tries for the name every 50 ms for up to 15 seconds, as another process may still hold it.
    for (QDeadlineTimer deadline(15000); registered && !deadline.hasExpired(); QThread::msleep(50)) {
        if (m_bus.registerService(u"org.freedesktop.portal.Desktop"_s))
            return;
    }
    registered = false;
}

FakePortal::~FakePortal()
{
    m_bus.unregisterService(u"org.freedesktop.portal.Desktop"_s);
    QDBusConnection::disconnectFromBus(m_bus.name());
}

QDBusObjectPath FakePortal::OpenFile(
    const QString& parentWindow, const QString& title, const QVariantMap& options, const QDBusMessage& message)
{
    asked.append({ parentWindow, title, options });
    // Drops the leading colon of the caller's unique name and turns dots into underscores: sender
    // ":1.42" with token "t1" gives ".../request/1_42/t1". The caller can work out the same path
    // and listen there before it calls.
    QString sender = message.service().mid(1);
    sender.replace(u'.', u'_');
    const QString path
        = u"/org/freedesktop/portal/desktop/request/"_s + sender + u'/' + options.value(u"handle_token"_s).toString();
    m_bus.registerObject(path, new FakePortalRequest(this, path), QDBusConnection::ExportAllSlots);
    if (silent) {
        // Keeps Qt from sending a reply, so the empty path returned here goes nowhere and the
        // caller waits for its own timeout.
        message.setDelayedReply(true);
        return {};
    }
    // The answer comes once the user has chosen: after the call's reply.
    if (holding)
        m_held.append(path);
    else
        QTimer::singleShot(0, this, [this, path] { answer(path); });
    return QDBusObjectPath(path);
}

void FakePortal::answerHeld()
{
    // The list is emptied before the answers go out, so each is sent once.
    for (const QString& path : std::exchange(m_held, {}))
        answer(path);
}

void FakePortal::answer(const QString& path)
{
    QDBusMessage answer = QDBusMessage::createSignal(path, u"org.freedesktop.portal.Request"_s, u"Response"_s);
    answer << response << QVariantMap { { u"uris"_s, uris } };
    m_bus.send(answer);
}

#include "fakeportal.moc"
