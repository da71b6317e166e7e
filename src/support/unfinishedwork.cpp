#include "support/unfinishedwork.h"

#include <QEventLoop>
#include <QMutex>
#include <QTimer>

#include <map>

struct UnfinishedWork::State {
    mutable QMutex mutex;
    std::map<quint64, QString> running; // by start order
    quint64 next = 0;
    UnfinishedWork* owner = nullptr; // cleared, under the mutex, when it goes

    // Called with the mutex held.
    void announce()
    {
        if (owner)
            QMetaObject::invokeMethod(owner, &UnfinishedWork::changed, Qt::QueuedConnection);
    }
};

UnfinishedWork::UnfinishedWork(QObject* parent)
    : QObject(parent)
    , m_state(std::make_shared<State>())
{
    m_state->owner = this;
}

UnfinishedWork::~UnfinishedWork()
{
    QMutexLocker lock(&m_state->mutex);
    m_state->owner = nullptr;
}

UnfinishedWork::Handle UnfinishedWork::begin(const QString& description)
{
    QMutexLocker lock(&m_state->mutex);
    const quint64 id = m_state->next++;
    m_state->running.emplace(id, description);
    m_state->announce();
    return Handle(nullptr, [state = m_state, id](void*) {
        QMutexLocker lock(&state->mutex);
        state->running.erase(id);
        state->announce();
    });
}

QStringList UnfinishedWork::running() const
{
    QMutexLocker lock(&m_state->mutex);
    QStringList descriptions;
    for (const auto& [id, description] : m_state->running)
        descriptions.append(description);
    return descriptions;
}

QStringList UnfinishedWork::waitFor(std::chrono::milliseconds bound)
{
    if (running().isEmpty())
        return {};
    QEventLoop loop;
    connect(this, &UnfinishedWork::changed, &loop, [this, &loop] {
        if (running().isEmpty())
            loop.quit();
    });
    QTimer::singleShot(bound, &loop, &QEventLoop::quit);
    // Something may have finished between the look above and the connection.
    if (!running().isEmpty())
        loop.exec();
    return running();
}
