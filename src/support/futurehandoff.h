#pragma once

#include <QCoreApplication>
#include <QFuture>
#include <QFutureWatcher>

#include <utility>

// Hands a background result to `handler` on the main thread, always in a later
// turn of its event loop (never inside the call that started the work, even
// when the work was already done), and not at all once `context` is gone.
//
// QFuture::then() is not used for this. then(context, ...) posts to the
// context from the worker's thread, which races with the context being
// destroyed on the main thread. And Qt 6.4 can run a continuation that is
// attached while the work finishes on its thread twice, the second time on
// freed memory (a crash in the worker). A watcher owned by the context is
// told of the end under the future's own lock, and goes with the context.
template <typename T, typename Handler> void handOffToMainThread(QFuture<T> future, QObject* context, Handler handler)
{
    Q_ASSERT(context && QCoreApplication::instance() && context->thread() == QCoreApplication::instance()->thread());
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
        [watcher, handler = std::move(handler)]() mutable {
            watcher->deleteLater();
            QFuture<T> done = watcher->future();
            if (done.isCanceled() || done.resultCount() == 0)
                return;
            T result = done.takeResult();
            handler(result);
        });
    watcher->setFuture(std::move(future));
}
