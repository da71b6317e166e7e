#include "platform/keychainstore.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <memory>

namespace {

const auto secretsName = QStringLiteral("org.freedesktop.secrets");
constexpr int keyringTimeoutMs = 120'000; // an unlock prompt may wait for the user
constexpr int busTimeoutMs = 10'000;

QString unavailableMessage() { return QStringLiteral("The system keyring (Secret Service) is not available."); }
QString otherBackendMessage() { return QStringLiteral("The system keyring in use is not the Secret Service."); }

// Runs `then(reply)` on `context` when the bus answers `call`.
void whenAnswered(QDBusMessage call, QObject* context, std::function<void(const QDBusMessage&)> then)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QMetaObject::invokeMethod(
            context, [then = std::move(then)] { then(QDBusMessage()); }, Qt::QueuedConnection);
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, busTimeoutMs), context);
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, context, [then = std::move(then)](QDBusPendingCallWatcher* done) {
            done->deleteLater();
            then(done->reply());
        });
}

QDBusMessage busCall(const QString& method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"), method);
}

// Whether a Secret Service runs or can be started on the session bus.
void whenSecretServiceKnown(QObject* context, std::function<void(bool)> then)
{
    QDBusMessage owner = busCall(QStringLiteral("NameHasOwner"));
    owner << secretsName;
    whenAnswered(owner, context, [context, then = std::move(then)](const QDBusMessage& reply) mutable {
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
            && reply.arguments().first().toBool()) {
            then(true);
            return;
        }
        whenAnswered(busCall(QStringLiteral("ListActivatableNames")), context,
            [then = std::move(then)](const QDBusMessage& names) {
                then(names.type() == QDBusMessage::ReplyMessage && !names.arguments().isEmpty()
                    && names.arguments().first().toStringList().contains(secretsName));
            });
    });
}

// What the Secret Service holds under a service and key. QtKeychain's items
// carry the attributes "server" (service) and "user" (key).
struct Search {
    bool answered = false;
    bool unlocked = false; // found among readable items
    bool locked = false; // found in a collection that is locked
};

void whenSearched(const QString& service, const QString& key, QObject* context, std::function<void(Search)> then)
{
    static const QMetaType registered = qDBusRegisterMetaType<QMap<QString, QString>>();
    Q_UNUSED(registered);
    QDBusMessage call = QDBusMessage::createMethodCall(secretsName, QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    QMap<QString, QString> attributes;
    attributes.insert(QStringLiteral("server"), service);
    attributes.insert(QStringLiteral("user"), key);
    call << QVariant::fromValue(attributes);
    whenAnswered(call, context, [then = std::move(then)](const QDBusMessage& reply) {
        Search search;
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2) {
            search.answered = true;
            search.unlocked = !qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0)).isEmpty();
            search.locked = !qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1)).isEmpty();
        }
        then(search);
    });
}

// QtKeychain may pick another backend (KWallet) on some desktops, so an item
// we just wrote or read must be found in the Secret Service.
void whenFoundInSecretService(
    const QString& service, const QString& key, QObject* context, std::function<void(bool)> then)
{
    whenSearched(service, key, context,
        [then = std::move(then)](const Search& search) { then(search.unlocked || search.locked); });
}

// The keyring library answers "not found" also when the user dismissed the
// prompt to unlock the keyring: only an item the Secret Service does not hold
// is missing. A keyring that cannot be asked is a failure, never "missing".
void whenReallyMissing(
    const QString& service, const QString& key, QObject* context, std::function<void(std::optional<QString>)> then)
{
    whenSearched(service, key, context, [then = std::move(then)](const Search& search) {
        if (!search.answered)
            then(QStringLiteral("The system keyring did not answer."));
        else if (search.locked)
            then(SecretStore::lockedMessage());
        else if (search.unlocked)
            then(QStringLiteral("The system keyring did not hand over or remove the item."));
        else
            then(std::nullopt);
    });
}

struct JobOutcome {
    QKeychain::Error error = QKeychain::OtherError;
    QString errorString = QStringLiteral("The system keyring did not answer.");
    QString text;
};

QString describe(const JobOutcome& outcome)
{
    if (outcome.error == QKeychain::NoBackendAvailable)
        return unavailableMessage();
    if (outcome.error == QKeychain::AccessDenied || outcome.error == QKeychain::AccessDeniedByUser)
        return SecretStore::lockedMessage();
    return outcome.errorString.isEmpty() ? QStringLiteral("The system keyring reported an error.")
                                         : outcome.errorString;
}

// Starts a QtKeychain job once the Secret Service is known to be there and
// hands its outcome to `then` on `context`, or a failure when the keyring
// does not answer in time. The job deletes itself, also when it outlives the
// time-out or the context.
void runJob(QKeychain::Job* job, QObject* context, std::function<void(const JobOutcome&)> then)
{
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    whenSecretServiceKnown(context, [job, context, then = std::move(then)](bool available) mutable {
        if (!available) {
            delete job;
            JobOutcome outcome;
            outcome.error = QKeychain::NoBackendAvailable;
            then(outcome);
            return;
        }
        // Whichever comes first, the answer or the time-out, is handed on.
        auto pending = std::make_shared<std::function<void(const JobOutcome&)>>(std::move(then));
        QObject::connect(job, &QKeychain::Job::finished, context, [pending](QKeychain::Job* done) {
            if (!*pending)
                return;
            JobOutcome outcome;
            outcome.error = done->error();
            outcome.errorString = done->errorString();
            if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done))
                outcome.text = read->textData();
            std::exchange(*pending, nullptr)(outcome);
        });
        QTimer::singleShot(keyringTimeoutMs, context, [pending] {
            if (*pending)
                std::exchange(*pending, nullptr)(JobOutcome {});
        });
        job->start();
    });
}

// The work itself runs on an object of its own, so it finishes also when the
// caller is gone; only the answer is dropped then (or for a null context).
QObject* worker()
{
    static QObject* const object = new QObject; // kept to the end of the process
    return object;
}

template <typename Done> Done forCaller(QObject* context, Done done)
{
    if (!context || !done)
        return nullptr;
    return [context = QPointer<QObject>(context), done = std::move(done)](const auto& value) {
        if (context)
            done(value);
    };
}

} // namespace

void KeychainStore::get(const QString& service, const QString& key, QObject* context, ReadDone done)
{
    QObject* target = worker();
    done = forCaller(context, std::move(done));
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(key);
    runJob(job, target, [service, key, target, done = std::move(done)](const JobOutcome& outcome) {
        if (!done)
            return;
        if (outcome.error == QKeychain::EntryNotFound) {
            whenReallyMissing(service, key, target, [done](const std::optional<QString>& problem) {
                done(problem ? Read::failure(*problem) : Read(std::nullopt));
            });
            return;
        }
        if (outcome.error != QKeychain::NoError) {
            done(Read::failure(describe(outcome)));
            return;
        }
        whenFoundInSecretService(service, key, target, [text = outcome.text, done](bool found) {
            done(found ? Read(text) : Read::failure(otherBackendMessage()));
        });
    });
}

void KeychainStore::set(const QString& service, const QString& key, const QString& value, QObject* context, Done done)
{
    QObject* target = worker();
    done = forCaller(context, std::move(done));
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setKey(key);
    job->setTextData(value);
    runJob(job, target, [this, service, key, target, done = std::move(done)](const JobOutcome& outcome) {
        if (outcome.error != QKeychain::NoError) {
            if (done)
                done(Status::failure(describe(outcome)));
            return;
        }
        whenFoundInSecretService(service, key, target, [this, service, key, target, done](bool found) {
            if (found) {
                if (done)
                    done(Status::success());
                return;
            }
            // Written to another keyring: take it back out.
            remove(service, key, target, [done](const Status&) {
                if (done)
                    done(Status::failure(otherBackendMessage()));
            });
        });
    });
}

void KeychainStore::remove(const QString& service, const QString& key, QObject* context, Done done)
{
    QObject* target = worker();
    done = forCaller(context, std::move(done));
    auto* job = new QKeychain::DeletePasswordJob(service);
    job->setKey(key);
    runJob(job, target, [service, key, target, done = std::move(done)](const JobOutcome& outcome) {
        if (!done)
            return;
        if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound) {
            done(Status::failure(describe(outcome)));
            return;
        }
        // A locked keyring whose prompt was dismissed removes nothing, yet the library reports success.
        whenReallyMissing(service, key, target, [done](const std::optional<QString>& problem) {
            done(problem ? Status::failure(*problem) : Status::success());
        });
    });
}
