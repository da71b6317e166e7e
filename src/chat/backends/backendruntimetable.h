#pragma once

#include "chat/chatsession.h"

#include <QHash>
#include <QString>

#include <utility>

// A backend's runtimes by conversation id. Each runtime is made on the
// conversation's first send and lives until the conversation ends or the
// table goes away; ending one stops its process and closes its turn.
template <typename Runtime> class BackendRuntimeTable final {
public:
    BackendRuntimeTable() = default;
    BackendRuntimeTable(const BackendRuntimeTable&) = delete;
    BackendRuntimeTable& operator=(const BackendRuntimeTable&) = delete;
    ~BackendRuntimeTable() { clear(); }

    // Ends every runtime now.
    void clear() { qDeleteAll(std::exchange(m_runtimes, {})); }

    Runtime* find(const QString& sessionId) const { return m_runtimes.value(sessionId); }

    // The conversation's runtime, made by `make(session)` when it has none.
    template <typename Make> Runtime* obtain(const ChatSession& session, Make&& make)
    {
        Runtime*& runtime = m_runtimes[session.id];
        if (!runtime)
            runtime = make(session);
        return runtime;
    }

    void end(const QString& sessionId)
    {
        if (Runtime* runtime = m_runtimes.take(sessionId)) {
            runtime->shutdown();
            runtime->deleteLater();
        }
    }

    // The process id of the conversation's child, or -1.
    qint64 processId(const QString& sessionId) const
    {
        const Runtime* runtime = find(sessionId);
        return runtime ? runtime->processId() : -1;
    }

private:
    QHash<QString, Runtime*> m_runtimes;
};
