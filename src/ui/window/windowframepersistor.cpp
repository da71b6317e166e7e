#include "ui/window/windowframepersistor.h"

#include "support/settings.h"
#include "ui/window/windowchrome.h"

#include <QDataStream>
#include <QEvent>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace {

const char* const kNameProperty = "vantrelFrameAutosaveName";
constexpr int kSaveDelayMs = 400;

// The frame's top left corner in the data saveGeometry() wrote: a magic
// number and a version, then the frame's rectangle.
std::optional<QPoint> savedFramePosition(const QByteArray& geometry)
{
    QDataStream stream(geometry);
    stream.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0;
    quint16 minor = 0;
    QRect frame;
    stream >> magic >> major >> minor >> frame;
    if (stream.status() != QDataStream::Ok || magic != 0x1D9D0CB || major < 1 || major > 3 || !frame.isValid())
        return std::nullopt;
    return frame.topLeft();
}

} // namespace

QString WindowFramePersistor::settingsKey(const QString& autosaveName)
{
    return QStringLiteral("NSWindow Frame ") + autosaveName;
}

QString WindowFramePersistor::autosaveName(const QWidget* window)
{
    return window ? window->property(kNameProperty).toString() : QString();
}

WindowFramePersistor* WindowFramePersistor::persist(QWidget* window, const QString& autosaveName, Settings* settings)
{
    if (!window)
        return nullptr;
    // The chrome first: the frame is saved and restored without a system title bar.
    WindowChrome::apply(window);
    WindowFramePersistor* persistor = window->findChild<WindowFramePersistor*>(QString(), Qt::FindDirectChildrenOnly);
    if (!persistor && WindowFramePersistor::autosaveName(window).isEmpty() && !autosaveName.isEmpty()) {
        window->setProperty(kNameProperty, autosaveName);
        persistor = new WindowFramePersistor(window, autosaveName, settings);
        persistor->restore();
    }
    return persistor;
}

WindowFramePersistor::WindowFramePersistor(QWidget* window, const QString& autosaveName, Settings* settings)
    : QObject(window)
    , m_window(window)
    , m_name(autosaveName)
    , m_settings(settings)
    , m_saveTimer(new QTimer(this))
{
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(kSaveDelayMs);
    connect(m_saveTimer, &QTimer::timeout, this, &WindowFramePersistor::save);
    window->installEventFilter(this);
}

bool WindowFramePersistor::restore()
{
    if (!m_settings)
        return false;
    const QString stored = m_settings->stringValue(settingsKey(m_name));
    if (stored.isEmpty())
        return false;
    const QByteArray geometry = QByteArray::fromBase64(stored.toLatin1());
    // restoreGeometry also brings a frame from a screen that is gone back onto one that is there.
    if (geometry.isEmpty() || !m_window->restoreGeometry(geometry))
        return false;
    // It puts the window's inside where its frame was, so each start would
    // move it down by the title bar; the saved frame is where it goes.
    if (const std::optional<QPoint> frame = savedFramePosition(geometry);
        frame && !(m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        m_window->move(*frame);
    return true;
}

void WindowFramePersistor::save()
{
    m_saveTimer->stop();
    // Also called while the window hides, when it no longer counts as visible.
    if (!m_settings || !m_window->testAttribute(Qt::WA_WState_Created) || m_window->isMinimized())
        return;
    m_settings->setValue(settingsKey(m_name), QString::fromLatin1(m_window->saveGeometry().toBase64()));
}

bool WindowFramePersistor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            if (m_window->isVisible())
                m_saveTimer->start();
            break;
        case QEvent::Hide:
        case QEvent::Close:
            save();
            break;
        default:
            break;
        }
    }
    return false;
}
