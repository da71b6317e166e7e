#pragma once

#include "support/result.h"

#include <QString>

#include <optional>

// Secrets kept by the host's keyring, identified by a service and a key.
// A missing item is not a failure; a keyring that cannot be asked is.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    virtual Result<std::optional<QString>> get(const QString& service, const QString& key) = 0;
    virtual Status set(const QString& service, const QString& key, const QString& value) = 0;
    // Removing an item that does not exist succeeds.
    virtual Status remove(const QString& service, const QString& key) = 0;
};
