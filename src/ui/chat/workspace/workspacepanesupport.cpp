/*
 * Encodes images on a thread pool and shows error alerts without blocking, so both functions
 * return before their callback runs.
 */
#include "ui/chat/workspace/workspacepanesupport.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QtConcurrent>

namespace WorkspacePaneSupport {

void encodePNG(const QImage& image, QObject* context, std::function<void(const QByteArray&)> done)
{
    // The watcher is a child of the context: if the context is destroyed first, the watcher goes
    // with it and done is never called.
    auto* watcher = new QFutureWatcher<QByteArray>(context);
    QObject::connect(watcher, &QFutureWatcher<QByteArray>::finished, context, [watcher, done] {
        watcher->deleteLater();
        done(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run([image] {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return png;
    }));
}

void showError(QWidget* parent, const QString& title, const QString& message, const std::shared_ptr<bool>& open,
    std::function<void()> dismissed)
{
    if (*open)
        return;
    *open = true;
    auto* box = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The flag is cleared before the callback runs, so an error raised by dismissed() can open an
    // alert of its own.
    QObject::connect(box, &QMessageBox::finished, box, [open, dismissed] {
        *open = false;
        dismissed();
    });
    box->open();
}

} // namespace WorkspacePaneSupport
