/*
 * Adds failures that can be switched on to the in-memory store: each call either answers with its
 * own failure message or goes on to the base class.
 */
#pragma once

#include "platform/memorysecretstore.h"

// An in-memory keyring whose calls can be made to fail.
class FakeSecretStore final : public MemorySecretStore {
public:
    // Only the presence of a value is tested, so an empty message makes the calls fail too.
    std::optional<QString> failGet; // message of every failing call, when set
    std::optional<QString> failSet;
    std::optional<QString> failRemove;

    void get(const QString& service, const QString& key, QObject* context, ReadDone done) override
    {
        if (failGet)
            answer(context, std::move(done), Read::failure(*failGet));
        else
            MemorySecretStore::get(service, key, context, std::move(done));
    }
    void set(const QString& service, const QString& key, const QString& value, QObject* context, Done done) override
    {
        // A failing write does not reach the base class, so an earlier value stays as it was and
        // can be read once more.
        if (failSet)
            answer(context, std::move(done), Status::failure(*failSet));
        else
            MemorySecretStore::set(service, key, value, context, std::move(done));
    }
    void remove(const QString& service, const QString& key, QObject* context, Done done) override
    {
        // Likewise, a refused removal leaves the entry in place.
        if (failRemove)
            answer(context, std::move(done), Status::failure(*failRemove));
        else
            MemorySecretStore::remove(service, key, context, std::move(done));
    }
};
