/*
 * Runs one display capture at a time and keeps the list of captured files. A capture passes from
 * the grabber, which answers with PNG bytes through a callback, to a worker thread that writes the
 * file, and back to the model's thread, which lists it. The busy flag spans both steps, so each
 * way out has to clear it, and changed() announces the new state.
 */
#include "chat/workspace/chatcomputermodel.h"

#include "chat/workspace/capturefiles.h"
#include "platform/filemanager.h"
#include "platform/paths.h"

#include <QDateTime>
#include <QDir>
#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

ChatComputerModel::ChatComputerModel(QObject* parent)
    : QObject(parent)
    , m_grabber(std::make_unique<PortalDisplayGrabber>())
    , m_reveal([this](const QString& path) {
        FileManager::revealReporting(path, this, [this](const Status& shown) {
            if (shown)
                return;
            m_errorMessage = shown.error();
            Q_EMIT changed();
        });
    })
{
    reloadCaptures();
}

ChatComputerModel::~ChatComputerModel() = default;

void ChatComputerModel::setGrabber(std::unique_ptr<DisplayGrabber> grabber)
{
    // A null grabber is refused because consent() and captureDisplay() use m_grabber without a
    // check.
    if (!grabber)
        return;
    m_grabber = std::move(grabber);
    Q_EMIT changed();
}

DisplayGrabber::Consent ChatComputerModel::consent() const { return m_grabber->consent(); }

QString ChatComputerModel::screenRecordingStatus() const
{
    return consent() == DisplayGrabber::Consent::PerCapture ? u"Granted per capture by the desktop"_s
                                                            : u"Not required on Linux"_s;
}

QString ChatComputerModel::accessibilityStatus() const { return u"Not required on Linux"_s; }

void ChatComputerModel::clearError()
{
    if (!m_errorMessage)
        return;
    m_errorMessage.reset();
    Q_EMIT changed();
}

void ChatComputerModel::setCaptureFolder(const QString& folder)
{
    m_captureFolder = folder;
    reloadCaptures();
}

QString ChatComputerModel::captureFolder() const
{
    return m_captureFolder.isEmpty() ? QDir(Paths::appData()).filePath(u"Computer Captures"_s) : m_captureFolder;
}

void ChatComputerModel::reloadCaptures()
{
    m_captures = CaptureFiles::list(captureFolder());
    Q_EMIT changed();
}

void ChatComputerModel::captureDisplay()
{
    if (m_capturing)
        return;
    m_capturing = true;
    Q_EMIT changed();
    // The grabber may answer after the model is gone; the weak pointer then drops the answer.
    QPointer<ChatComputerModel> self(this);
    m_grabber->grab(this, [self](const QByteArray& png, const QString& error) {
        if (self)
            self->finishCapture(png, error);
    });
}

void ChatComputerModel::finishCapture(const QByteArray& png, const QString& error)
{
    // An image without bytes counts as a failure even when no error came with it, and then gets
    // the general message.
    if (!error.isEmpty() || png.isEmpty()) {
        m_capturing = false;
        m_errorMessage = error.isEmpty() ? captureFailedMessage : error;
        Q_EMIT changed();
        return;
    }
    auto* watcher = new QFutureWatcher<Result<QString>>(this);
    // Connected before setFuture(), so that even a write that ends at once is noticed.
    connect(watcher, &QFutureWatcher<Result<QString>>::finished, this, [this, watcher] {
        watcher->deleteLater();
        const Result<QString> written = watcher->result();
        m_capturing = false;
        if (written)
            m_captures.prepend(QUrl::fromLocalFile(written.value()));
        else
            m_errorMessage = written.error();
        Q_EMIT changed();
    });
    // Folder and time are taken here and copied, so the worker does not touch the model and a
    // later folder change cannot redirect this write.
    watcher->setFuture(QtConcurrent::run([folder = captureFolder(), png, at = QDateTime::currentDateTime()] {
        return CaptureFiles::writeNew(folder, u"Display"_s, png, at);
    }));
}

void ChatComputerModel::revealCapture(const QUrl& capture)
{
    if (capture.isLocalFile() && m_reveal)
        m_reveal(capture.toLocalFile());
}
