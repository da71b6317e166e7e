/*
 * Queues a turn's events and emits them through queued calls on the object's own thread. Closing
 * the turn stops intake while the queue still drains, and finished() follows once, after the last
 * event. Cancelling empties the queue first, so finished() comes without the undelivered events.
 */
#include "chat/chatturn.h"

#include <QPointer>

ChatTurn::ChatTurn(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<ChatEvent>();
}

ChatTurn::~ChatTurn()
{
    if (!m_closed && m_cancelHandler)
        std::exchange(m_cancelHandler, {})();
}

void ChatTurn::post(const ChatEvent& event)
{
    if (m_closed)
        return;
    m_pending.append(event);
    scheduleDelivery();
}

void ChatTurn::finish()
{
    if (m_closed)
        return;
    m_closed = true;
    m_cancelHandler = {};
    scheduleDelivery();
}

void ChatTurn::setCancelHandler(std::function<void()> handler)
{
    if (!m_closed)
        m_cancelHandler = std::move(handler);
}

void ChatTurn::cancel()
{
    if (m_finished)
        return;
    m_pending.clear();
    if (!m_closed) {
        // Closed before the handler runs, so whatever it posts is dropped and a finish() from it
        // does nothing.
        m_closed = true;
        if (auto handler = std::exchange(m_cancelHandler, {}))
            handler();
    }
    scheduleDelivery();
}

void ChatTurn::scheduleDelivery()
{
    if (m_deliveryScheduled)
        return;
    m_deliveryScheduled = true;
    QMetaObject::invokeMethod(this, &ChatTurn::deliver, Qt::QueuedConnection);
}

void ChatTurn::deliver()
{
    m_deliveryScheduled = false;
    QPointer<ChatTurn> self(this);
    // A burst (hundreds of calls written at full speed) goes out in slices,
    // so that the window paints and takes input between them.
    for (int delivered = 0; !m_pending.isEmpty(); ++delivered) {
        if (delivered == eventsPerDelivery) {
            scheduleDelivery();
            return;
        }
        const ChatEvent event = m_pending.takeFirst();
        Q_EMIT eventReceived(event);
        // A slot may have deleted the turn, after which no member can be touched.
        if (self.isNull())
            return;
    }
    if (m_closed && !m_finished) {
        m_finished = true;
        Q_EMIT finished();
    }
}
