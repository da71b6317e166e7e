#pragma once

#include "platform/secretstore.h"

// The Secret Service keyring (GNOME Keyring, KeePassXC, …) through QtKeychain.
// It refuses to work with any other QtKeychain backend and never uses
// QtKeychain's plain-text fallback. Calls block the caller (with a local event
// loop) until the keyring answers.
class KeychainStore final : public SecretStore {
public:
    Result<std::optional<QString>> get(const QString& service, const QString& key) override;
    Status set(const QString& service, const QString& key, const QString& value) override;
    Status remove(const QString& service, const QString& key) override;
};
