#include "platform/keychainstore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace {

const auto secretsName = QStringLiteral("org.freedesktop.secrets");
constexpr int keyringTimeoutMs = 120'000; // an unlock prompt may wait for the user

QString unavailableMessage() { return QStringLiteral("The system keyring (Secret Service) is not available."); }

bool secretServiceAvailable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (bus.interface()->isServiceRegistered(secretsName))
        return true;
    const QDBusReply<QStringList> activatable = bus.interface()->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(secretsName);
}

// QtKeychain may pick another backend (KWallet) on some desktops. Its
// Secret Service items carry the attributes "server" (service) and "user"
// (key), so an item we just wrote or read must be found there.
bool isInSecretService(const QString& service, const QString& key)
{
    static const QMetaType registered = qDBusRegisterMetaType<QMap<QString, QString>>();
    Q_UNUSED(registered);
    QDBusMessage call = QDBusMessage::createMethodCall(secretsName, QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    QMap<QString, QString> attributes;
    attributes.insert(QStringLiteral("server"), service);
    attributes.insert(QStringLiteral("user"), key);
    call << QVariant::fromValue(attributes);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10'000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return false;
    for (const QVariant& list : reply.arguments()) {
        const auto paths = qdbus_cast<QList<QDBusObjectPath>>(list);
        if (!paths.isEmpty())
            return true;
    }
    return false;
}

struct JobOutcome {
    QKeychain::Error error = QKeychain::OtherError;
    QString errorString = QStringLiteral("The system keyring did not answer.");
    QString text;
};

// Runs a QtKeychain job to its end. The job deletes itself, also when it
// outlives a time-out.
JobOutcome run(QKeychain::Job* job)
{
    JobOutcome outcome;
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* done) {
        finished = true;
        outcome.error = done->error();
        outcome.errorString = done->errorString();
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done))
            outcome.text = read->textData();
        loop.quit();
    });
    QTimer::singleShot(keyringTimeoutMs, &loop, &QEventLoop::quit);
    job->start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return outcome;
}

QString describe(const JobOutcome& outcome)
{
    if (outcome.error == QKeychain::NoBackendAvailable)
        return unavailableMessage();
    if (outcome.error == QKeychain::AccessDenied || outcome.error == QKeychain::AccessDeniedByUser)
        return QStringLiteral("Access to the system keyring was denied.");
    return outcome.errorString.isEmpty() ? QStringLiteral("The system keyring reported an error.")
                                         : outcome.errorString;
}

} // namespace

Result<std::optional<QString>> KeychainStore::get(const QString& service, const QString& key)
{
    using R = Result<std::optional<QString>>;
    if (!secretServiceAvailable())
        return R::failure(unavailableMessage());
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(key);
    const JobOutcome outcome = run(job);
    if (outcome.error == QKeychain::EntryNotFound)
        return R(std::nullopt);
    if (outcome.error != QKeychain::NoError)
        return R::failure(describe(outcome));
    if (!isInSecretService(service, key))
        return R::failure(QStringLiteral("The system keyring in use is not the Secret Service."));
    return R(outcome.text);
}

Status KeychainStore::set(const QString& service, const QString& key, const QString& value)
{
    if (!secretServiceAvailable())
        return Status::failure(unavailableMessage());
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setKey(key);
    job->setTextData(value);
    const JobOutcome outcome = run(job);
    if (outcome.error != QKeychain::NoError)
        return Status::failure(describe(outcome));
    if (!isInSecretService(service, key)) {
        remove(service, key);
        return Status::failure(QStringLiteral("The system keyring in use is not the Secret Service."));
    }
    return Status::success();
}

Status KeychainStore::remove(const QString& service, const QString& key)
{
    if (!secretServiceAvailable())
        return Status::failure(unavailableMessage());
    auto* job = new QKeychain::DeletePasswordJob(service);
    job->setKey(key);
    const JobOutcome outcome = run(job);
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound)
        return Status::failure(describe(outcome));
    return Status::success();
}
