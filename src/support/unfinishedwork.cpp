/*
 * Tracks running work in a mutex-guarded map that this object, its handles and pending waits
 * share, so a handle may outlive the object. Beginning or releasing work changes the map and
 * queues changed(), which makes a wait look at the map again.
 */
#include "support/unfinishedwork.h"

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
        // Queued, so that no slot runs under the mutex, which running() would try to lock again.
        // Holding the mutex keeps the owner alive during the call.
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
    // The pointer is null, yet the deleter still runs when the last copy goes. A handle therefore
    // tests as false even while its work runs.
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

void UnfinishedWork::whenFinished(
    std::chrono::milliseconds bound, QObject* context, std::function<void(const QStringList& left)> done)
{
    // Lives as long as the wait; the state outlives this object if need be.
    auto* waiting = new QObject(context);
    // The lambda is copied into three callbacks, so `settled` is shared to let only one of them
    // call `done`. With two works running, the end of the first leaves one and returns; the end of
    // the second calls `done` with an empty list.
    const auto settle = [state = m_state, waiting, done = std::move(done), settled = std::make_shared<bool>(false)](
                            bool boundReached) {
        QStringList left;
        {
            QMutexLocker lock(&state->mutex);
            for (const auto& [id, description] : state->running)
                left.append(description);
        }
        if (*settled || (!boundReached && !left.isEmpty()))
            return;
        *settled = true;
        // The mutex is free again by now, so `done` may call begin() or running().
        waiting->deleteLater();
        done(left);
    };
    // `waiting` is the receiver of all three callbacks, so destroying `context` cancels the wait
    // without calling `done`.
    connect(this, &UnfinishedWork::changed, waiting, [settle] { settle(false); });
    QTimer::singleShot(bound, waiting, [settle] { settle(true); });
    // Something may have finished before the connection.
    QMetaObject::invokeMethod(waiting, [settle] { settle(false); }, Qt::QueuedConnection);
}
