#include "ui/window/windowfit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace WindowFit {

QSize minimumSize(const QSize& wanted, const QRect& available)
{
    return available.isValid() ? wanted.boundedTo(available.size()) : wanted;
}

QRect inside(QRect frame, const QRect& available)
{
    if (!available.isValid())
        return frame;
    frame.setSize(frame.size().boundedTo(available.size()));
    frame.moveLeft(std::clamp(frame.left(), available.left(), available.right() - frame.width() + 1));
    frame.moveTop(std::clamp(frame.top(), available.top(), available.bottom() - frame.height() + 1));
    return frame;
}

namespace {

    QScreen* screenOf(const QWidget* window)
    {
        QScreen* screen = window->screen();
        return screen ? screen : QGuiApplication::primaryScreen();
    }

    // The desktop's frame around the window, once it is known.
    QMargins frameMargins(const QWidget* window)
    {
        const QWindow* handle = window->windowHandle();
        return handle ? handle->frameMargins() : QMargins();
    }

    void place(QWidget* window, const QSize& minimum, bool centre)
    {
        QScreen* screen = screenOf(window);
        if (!screen)
            return;
        const QMargins margins = frameMargins(window);
        const QRect available = screen->availableGeometry();
        if (!minimum.isEmpty())
            window->setMinimumSize(minimumSize(minimum, available.marginsRemoved(margins)));
        QRect frame = window->geometry().marginsAdded(margins);
        if (centre)
            frame.moveCenter(available.center());
        frame = inside(frame, available);
        window->resize(frame.marginsRemoved(margins).size());
        // A window's position is that of its frame.
        window->move(frame.topLeft());
    }

    // The frame is known only once the window is shown: then it is fitted again.
    class RefitOnShow final : public QObject {
    public:
        RefitOnShow(QWidget* window, const QSize& minimum)
            : QObject(window)
            , m_minimum(minimum)
        {
            window->installEventFilter(this);
        }

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Show) {
                auto* window = static_cast<QWidget*>(watched);
                QTimer::singleShot(0, window, [window, minimum = m_minimum] { place(window, minimum, false); });
                watched->removeEventFilter(this);
                deleteLater();
            }
            return false;
        }

    private:
        QSize m_minimum;
    };

} // namespace

void apply(QWidget* window, const QSize& minimum, bool centre)
{
    place(window, minimum, centre);
    if (!window->isVisible())
        new RefitOnShow(window, minimum);
}

} // namespace WindowFit
