#pragma once

#include "support/result.h"

#include <QString>

#include <functional>
#include <optional>

class QObject;

// Secrets kept by the host's keyring, identified by a service and a key.
// A missing item is not a failure; a keyring that cannot be asked is.
//
// Every call returns at once, without waiting for the keyring (which may be
// showing an unlock prompt): `done` runs later on `context`'s thread, never
// inside the call, and not at all once `context` is gone.
class SecretStore {
public:
    using Read = Result<std::optional<QString>>;
    using ReadDone = std::function<void(const Read&)>;
    using Done = std::function<void(const Status&)>;

    virtual ~SecretStore() = default;

    // The failure of a call the keyring refused because it is locked (its
    // unlock prompt dismissed): the items are there, only not readable now.
    static QString lockedMessage() { return QStringLiteral("The system keyring is locked."); }

    virtual void get(const QString& service, const QString& key, QObject* context, ReadDone done) = 0;
    virtual void set(const QString& service, const QString& key, const QString& value, QObject* context, Done done) = 0;
    // Removing an item that does not exist succeeds.
    virtual void remove(const QString& service, const QString& key, QObject* context, Done done) = 0;
};
