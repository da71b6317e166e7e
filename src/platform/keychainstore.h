#pragma once

#include "platform/secretstore.h"

// The Secret Service keyring (GNOME Keyring, KeePassXC, …) through QtKeychain.
// It refuses to work with any other QtKeychain backend and never uses
// QtKeychain's plain-text fallback. Nothing waits for the keyring: answers
// (and a failure after two minutes without one) arrive through the event
// loop.
class KeychainStore final : public SecretStore {
public:
    void get(const QString& service, const QString& key, QObject* context, ReadDone done) override;
    void set(const QString& service, const QString& key, const QString& value, QObject* context, Done done) override;
    void remove(const QString& service, const QString& key, QObject* context, Done done) override;
};
