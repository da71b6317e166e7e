/*
 * Plays the prompter's side of a D-Bus conversation. Each call reaches handleMessage(), which
 * first sends the empty method reply and then, through callBack(), calls the object whose path the
 * caller passed as first argument. BeginPrompting and PerformPrompt lead to PromptReady,
 * StopPrompting to PromptDone. The two static keyring functions need no instance: they call the
 * secrets service over the session bus and block while they wait.
 */
#include "refusingprompter.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

using namespace Qt::StringLiterals;

namespace {

const QString prompterName = u"org.gnome.keyring.SystemPrompter"_s;
const QString prompterPath = u"/org/gnome/keyring/Prompter"_s;
const QString prompterInterface = u"org.gnome.keyring.internal.Prompter"_s;
const QString callbackInterface = u"org.gnome.keyring.internal.Prompter.Callback"_s;
const QString secrets = u"org.freedesktop.secrets"_s;
// The password scripts/unlock-keyring.sh gives the login keyring.
constexpr char testPassword[] = "vantrel-test";

} // namespace

RefusingPrompter::RefusingPrompter()
    : m_bus(QDBusConnection::sessionBus())
{
    qDBusRegisterMetaType<QVariantMap>();
    // The object is registered before the name, so whoever sees the name appear can already call
    // it. A failed step skips those after it, and registered() stays false.
    m_registered = m_bus.isConnected() && m_bus.registerVirtualObject(prompterPath, this, QDBusConnection::SingleNode)
        && m_bus.registerService(prompterName);
}

RefusingPrompter::~RefusingPrompter()
{
    // The name goes first, so that it never points to a missing object.
    m_bus.unregisterService(prompterName);
    m_bus.unregisterObject(prompterPath);
}

QString RefusingPrompter::introspect(const QString&) const
{
    // Lists the methods handleMessage() acts on; keep the two in step.
    return u"<interface name=\"org.gnome.keyring.internal.Prompter\">"
           "<method name=\"BeginPrompting\"><arg type=\"o\" direction=\"in\"/></method>"
           "<method name=\"PerformPrompt\"><arg type=\"o\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
           "<arg type=\"a{sv}\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/></method>"
           "<method name=\"StopPrompting\"><arg type=\"o\" direction=\"in\"/></method>"
           "</interface>"_s;
}

bool RefusingPrompter::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    // False leaves the call to Qt D-Bus, which handles the standard interfaces itself.
    if (message.interface() != prompterInterface)
        return false;
    connection.send(message.createReply());
    const QString member = message.member();
    if (member == u"BeginPrompting"_s) {
        // Ready for the first prompt.
        callBack(message, u"PromptReady"_s, { QString(), QVariant::fromValue(QVariantMap()), QString() });
    } else if (member == u"PerformPrompt"_s) {
        ++m_refused;
        // The "no" is the refusal; the PromptReady after BeginPrompting leaves that argument
        // empty.
        callBack(message, u"PromptReady"_s, { u"no"_s, QVariant::fromValue(QVariantMap()), QString() });
    } else if (member == u"StopPrompting"_s) {
        callBack(message, u"PromptDone"_s, {});
    }
    return true;
}

void RefusingPrompter::callBack(const QDBusMessage& to, const QString& method, const QVariantList& arguments)
{
    // value(0) gives an invalid variant, and so an empty path, when the call had no arguments.
    const QString path = to.arguments().value(0).value<QDBusObjectPath>().path();
    // service() of a received message is its sender, so the callback goes to whoever called.
    QDBusMessage call = QDBusMessage::createMethodCall(to.service(), path, callbackInterface, method);
    call.setArguments(arguments);
    m_bus.send(call);
}

QString RefusingPrompter::lockLoginKeyring()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        secrets, u"/org/freedesktop/secrets"_s, u"org.freedesktop.Secret.Service"_s, u"Lock"_s);
    call << QVariant::fromValue(
        QList<QDBusObjectPath> { QDBusObjectPath(u"/org/freedesktop/secrets/collection/login"_s) });
    // A call without an answer within 10 seconds also comes back as an error message, so an empty
    // result means that the daemon replied.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10'000);
    return reply.type() == QDBusMessage::ErrorMessage ? reply.errorMessage() : QString();
}

bool RefusingPrompter::unlockLoginKeyring()
{
    // The daemon's own way to unlock with the password, without a prompt.
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage open = QDBusMessage::createMethodCall(
        secrets, u"/org/freedesktop/secrets"_s, u"org.freedesktop.Secret.Service"_s, u"OpenSession"_s);
    open << u"plain"_s << QVariant::fromValue(QDBusVariant(QString()));
    const QDBusMessage session = bus.call(open, QDBus::Block, 10'000);
    // The reply holds the algorithm's output and the session path; at(1) below relies on this
    // check.
    if (session.type() != QDBusMessage::ReplyMessage || session.arguments().size() != 2)
        return false;
    const QDBusObjectPath sessionPath = session.arguments().at(1).value<QDBusObjectPath>();
    QDBusMessage unlock = QDBusMessage::createMethodCall(secrets, u"/org/freedesktop/secrets"_s,
        u"org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"_s, u"UnlockWithMasterPassword"_s);
    QDBusArgument secret;
    secret.beginStructure();
    // The order is the wire format of a Secret Service secret: session, parameters, value, content
    // type. A "plain" session carries the value unencrypted, so the parameters stay empty.
    secret << sessionPath << QByteArray() << QByteArray(testPassword) << u"text/plain"_s;
    secret.endStructure();
    unlock << QVariant::fromValue(QDBusObjectPath(u"/org/freedesktop/secrets/collection/login"_s))
           << QVariant::fromValue(secret);
    const QDBusMessage reply = bus.call(unlock, QDBus::Block, 10'000);
    if (reply.type() == QDBusMessage::ErrorMessage)
        qWarning("unlocking the keyring: %s", qPrintable(reply.errorMessage()));
    return reply.type() == QDBusMessage::ReplyMessage;
}
