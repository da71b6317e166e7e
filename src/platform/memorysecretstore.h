#pragma once

#include "platform/secretstore.h"

#include <QHash>
#include <QObject>
#include <QPair>

// A keyring kept in memory (for the gallery, benchmarks and tests). Like the
// real one it answers through the event loop, never inside the call.
class MemorySecretStore : public SecretStore {
public:
    QHash<QPair<QString, QString>, QString> items;

    void get(const QString& service, const QString& key, QObject* context, ReadDone done) override
    {
        const auto it = items.constFind({ service, key });
        answer(context, std::move(done), Read(it == items.cend() ? std::nullopt : std::optional<QString>(*it)));
    }
    void set(const QString& service, const QString& key, const QString& value, QObject* context, Done done) override
    {
        items.insert({ service, key }, value);
        answer(context, std::move(done), Status::success());
    }
    void remove(const QString& service, const QString& key, QObject* context, Done done) override
    {
        items.remove({ service, key });
        answer(context, std::move(done), Status::success());
    }

protected:
    template <typename Done, typename Value> static void answer(QObject* context, Done done, Value value)
    {
        if (context && done)
            QMetaObject::invokeMethod(
                context, [done = std::move(done), value = std::move(value)] { done(value); }, Qt::QueuedConnection);
    }
};
