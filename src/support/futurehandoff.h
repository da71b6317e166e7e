#pragma once

#include <QCoreApplication>
#include <QFuture>
#include <QMetaObject>
#include <QPointer>

#include <utility>

// Hands a background result to `handler` on the main thread, always in a later
// turn of its event loop (never inside the call that started the work, even
// when the work was already done), and not at all once `context` is gone.
//
// QFuture::then(context, ...) is not used for this: it posts to the context
// from the worker's thread, which races with the context being destroyed on
// the main thread and can leave an event addressed to a deleted object. Here
// the worker posts to the application object, and the context is checked on
// the thread that destroys it.
template <typename T, typename Handler> void handOffToMainThread(QFuture<T> future, QObject* context, Handler handler)
{
    QObject* application = QCoreApplication::instance();
    Q_ASSERT(context && application && context->thread() == application->thread());
    future.then([application, guard = QPointer<QObject>(context), handler = std::move(handler)](T result) mutable {
        QMetaObject::invokeMethod(
            application,
            [guard = std::move(guard), handler = std::move(handler), result = std::move(result)]() mutable {
                if (guard)
                    handler(result);
            },
            Qt::QueuedConnection);
    });
}
