#pragma once

#include "chat/chatevent.h"

#include <QList>
#include <QObject>

#include <functional>

// The event stream of one turn. The backend posts events and finishes the
// stream; the consumer listens to eventReceived() and finished(). Events are
// delivered from the event loop in the order they were posted, never inside
// the backend's own call, so a consumer may connect after send() returned and
// may call back into the backend from its slots.
//
// The consumer owns the turn. Cancelling or destroying a turn that the
// backend has not finished stops the agent's work behind it.
class ChatTurn final : public QObject {
    Q_OBJECT
public:
    // At most this many events are delivered in one pass of the event loop.
    static constexpr int eventsPerDelivery = 128;

    explicit ChatTurn(QObject* parent = nullptr);
    ~ChatTurn() override;

    // Backend side. Posts after finish() or cancel() are dropped.
    void post(const ChatEvent& event);
    void finish();
    bool isClosed() const { return m_closed; }
    void setCancelHandler(std::function<void()> handler);

    // Consumer side: drops undelivered events and ends the stream.
    void cancel();
    // finished() has been emitted.
    bool isFinished() const { return m_finished; }

Q_SIGNALS:
    void eventReceived(const ChatEvent& event);
    void finished();

private:
    void scheduleDelivery();
    void deliver();

    QList<ChatEvent> m_pending;
    std::function<void()> m_cancelHandler;
    bool m_closed = false;
    bool m_finished = false;
    bool m_deliveryScheduled = false;
};
