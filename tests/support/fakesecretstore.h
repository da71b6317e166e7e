#pragma once

#include "platform/secretstore.h"

#include <QHash>
#include <QPair>

// An in-memory keyring whose calls can be made to fail.
class FakeSecretStore final : public SecretStore {
public:
    QHash<QPair<QString, QString>, QString> items;
    std::optional<QString> failGet; // message of every failing call, when set
    std::optional<QString> failSet;
    std::optional<QString> failRemove;

    Result<std::optional<QString>> get(const QString& service, const QString& key) override
    {
        if (failGet)
            return Result<std::optional<QString>>::failure(*failGet);
        const auto it = items.constFind({ service, key });
        return Result<std::optional<QString>>(it == items.cend() ? std::nullopt : std::optional<QString>(*it));
    }
    Status set(const QString& service, const QString& key, const QString& value) override
    {
        if (failSet)
            return Status::failure(*failSet);
        items.insert({ service, key }, value);
        return Status::success();
    }
    Status remove(const QString& service, const QString& key) override
    {
        if (failRemove)
            return Status::failure(*failRemove);
        items.remove({ service, key });
        return Status::success();
    }
};
