/*
 * Turns callback-style calls on a secret store or an account into blocking ones. Each helper
 * starts its call and runs the event loop until the answer is there or the time is up, which gives
 * a "no answer" failure. status() does the waiting for calls that end in a Status, and get() does
 * the same for reads.
 */
#pragma once

#include "platform/secretstore.h"
#include "sync/cloudaccount.h"

#include <QObject>
#include <QTest>

// The keyring answers through the event loop; tests wait for the answer.
namespace KeyringWait {

inline constexpr int timeoutMs = 30'000;

inline SecretStore::Read get(SecretStore& store, const QString& service, const QString& key)
{
    // The callback writes to a local of this function, and the context ends with it, so an answer
    // bound to the context cannot arrive later.
    QObject context;
    std::optional<SecretStore::Read> read;
    store.get(service, key, &context, [&](const SecretStore::Read& r) { read = r; });
    if (!QTest::qWaitFor([&] { return read.has_value(); }, timeoutMs))
        return SecretStore::Read::failure(QStringLiteral("no answer"));
    return *read;
}

template <typename Start> Status status(Start start)
{
    QObject context;
    std::optional<Status> status;
    start(&context, [&](const Status& s) { status = s; });
    // The condition is tested before any waiting, so an answer given during start() is taken at
    // once.
    if (!QTest::qWaitFor([&] { return status.has_value(); }, timeoutMs))
        return Status::failure(QStringLiteral("no answer"));
    return *status;
}

inline Status set(SecretStore& store, const QString& service, const QString& key, const QString& value)
{
    return status([&](QObject* c, SecretStore::Done d) { store.set(service, key, value, c, std::move(d)); });
}

inline Status remove(SecretStore& store, const QString& service, const QString& key)
{
    return status([&](QObject* c, SecretStore::Done d) { store.remove(service, key, c, std::move(d)); });
}

inline Status setAccessToken(CloudAccount& account, const QString& token)
{
    return status([&](QObject* c, CloudAccount::Completion d) { account.setAccessToken(token, c, std::move(d)); });
}

inline Status signOut(CloudAccount& account)
{
    return status([&](QObject* c, CloudAccount::Completion d) { account.signOut(c, std::move(d)); });
}

// Until the account has read its token.
inline bool tokenRead(CloudAccount& account)
{
    // False means the account was still reading when the time ran out.
    return QTest::qWaitFor([&] { return !account.isReadingToken(); }, timeoutMs);
}

} // namespace KeyringWait
