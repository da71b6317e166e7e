#include "ui/window/windowfit.h"

#include <QDeadlineTimer>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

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

    // The frame a desktop drew last, for windows it has not framed yet.
    QMargins lastSeenFrame;

    // The desktop's frame around the window, once it is known. The desktop
    // draws it in device pixels and Qt rounds them to the nearest logical
    // one; at a fractional scale that can come out short, so a pixel more
    // on each side keeps the frame from running past the screen.
    QMargins frameMargins(const QWidget* window)
    {
        const QWindow* handle = window->windowHandle();
        if (!handle)
            return QMargins();
        QMargins margins = handle->frameMargins();
        // While the desktop frames a new window it can report a frame smaller
        // than the window, or one without its title bar: that is no frame yet.
        if (margins.top() <= 0 || margins.left() < 0 || margins.right() < 0 || margins.bottom() < 0)
            return QMargins();
        const qreal scale = handle->devicePixelRatio();
        if (scale > 2 || scale != std::floor(scale))
            margins += QMargins(1, 1, 1, 1);
        lastSeenFrame = margins;
        return margins;
    }

    // Room for the frame of a window that has none yet: the one another
    // window got, else a title bar and thin edges. A window that took the
    // whole screen before its frame came would be pushed past the screen's
    // edge by the desktop, title bar first.
    QMargins expectedMargins(const QWidget* window)
    {
        const QMargins known = frameMargins(window);
        if (!known.isNull() || window->windowFlags().testFlag(Qt::FramelessWindowHint))
            return known;
        return lastSeenFrame.isNull() ? QMargins(2, 32, 2, 4) : lastSeenFrame;
    }

    // The screen the frame lies on: where its centre is, else the one it
    // overlaps most, else the window's own. A native window made early sits
    // on the primary screen whatever its frame says.
    QScreen* screenFor(const QWidget* window, const QRect& frame)
    {
        if (QScreen* screen = QGuiApplication::screenAt(frame.center()))
            return screen;
        QScreen* best = nullptr;
        qint64 bestArea = 0;
        for (QScreen* screen : QGuiApplication::screens()) {
            const QRect overlap = screen->geometry().intersected(frame);
            const qint64 area = qint64(overlap.width()) * overlap.height();
            if (!overlap.isEmpty() && area > bestArea) {
                best = screen;
                bestArea = area;
            }
        }
        if (best)
            return best;
        QScreen* own = window->screen();
        return own ? own : QGuiApplication::primaryScreen();
    }

    // A window placed `over` another is centred on it, wherever it stands now.
    void place(QWidget* window, const QSize& minimum, bool centre, QScreen* on = nullptr, const QWidget* over = nullptr)
    {
        const QMargins margins = frameMargins(window);
        // A window's position is that of its frame (pos(), not geometry()).
        QRect frame(window->pos(), window->size().grownBy(margins));
        if (over)
            frame.moveCenter(over->frameGeometry().center());
        QScreen* screen = on ? on : screenFor(window, frame);
        if (!screen)
            return;
        const QRect available = screen->availableGeometry();
        // On a screen smaller than the minimum the window takes the screen,
        // not more: the desktop holds the window to its minimum, so the
        // minimum leaves room for a frame even before one is drawn.
        if (!minimum.isEmpty()) {
            const QMargins room = margins.isNull() ? expectedMargins(window) : margins;
            window->setMinimumSize(minimumSize(minimum, available.marginsRemoved(room)));
            frame.setSize(frame.size().expandedTo(window->minimumSize().grownBy(margins)));
        }
        if (centre || !available.intersects(frame))
            frame.moveCenter(available.center());
        frame = inside(frame, available);
        if (on && window->screen() != on)
            window->setScreen(on);
        window->resize(frame.size().shrunkBy(margins));
        // Once the desktop drew the frame, its place is given as the frame's:
        // moving the widget would place its inside by the frame's width in
        // logical pixels, which at a scale of 2 can be half a pixel off, and
        // the frame would not come back where it was at the next start.
        QWindow* handle = window->windowHandle();
        if (handle && handle->isVisible() && !margins.isNull())
            handle->setFramePosition(frame.topLeft());
        else
            window->move(frame.topLeft());
    }

    // A window manager draws its frame only after the window is shown, and
    // the margins are known once it has: the window is fitted again then.
    // Without one they stay empty, so the watch ends after a while.
    class RefitOnShow final : public QObject {
    public:
        // A window shown `over` another stays centred on it until its frame
        // comes: where the desktop says it is meanwhile (the screen's corner,
        // as it frames it) is no place the user chose.
        RefitOnShow(QWidget* window, const QSize& minimum, const QWidget* over = nullptr)
            : QObject(window)
            , m_window(window)
            , m_minimum(minimum)
            , m_over(over)
        {
            window->installEventFilter(this);
        }

        // For a window being shown now.
        void startWatching()
        {
            m_shown = true;
            m_deadline.setRemainingTime(watchMs);
            QTimer::singleShot(0, this, [this] { refit(); });
            QTimer::singleShot(watchMs, this, [this] { finish(); });
        }

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (watched != m_window)
                return false;
            if (event->type() == QEvent::Show && !m_shown) {
                startWatching();
            } else if (m_shown && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
                QTimer::singleShot(0, this, [this] { refit(); });
            }
            return false;
        }

    private:
        static constexpr int watchMs = 3000;

        void refit()
        {
            const QMargins margins = frameMargins(m_window);
            if (m_placed && margins == m_margins)
                return;
            m_placed = true;
            m_margins = margins;
            place(m_window, m_minimum, false, nullptr, m_over && m_over->isVisible() ? m_over.data() : nullptr);
            if (!margins.isNull() || m_deadline.hasExpired())
                finish();
        }

        void finish()
        {
            m_window->removeEventFilter(this);
            deleteLater();
        }

        QWidget* m_window;
        QSize m_minimum;
        QPointer<const QWidget> m_over;
        bool m_shown = false;
        bool m_placed = false;
        QMargins m_margins;
        QDeadlineTimer m_deadline;
    };

    // A window taken to another screen gets that screen's minimum and is
    // fitted there once it has come to rest: a minimum made for a larger
    // screen would hold it past the edge of a smaller one, and one made for
    // a smaller screen would leave it below its minimum on a larger one.
    class FollowScreens final : public QObject {
    public:
        FollowScreens(QWidget* window, const QSize& minimum)
            : QObject(window)
            , m_window(window)
            , m_minimum(minimum)
        {
            m_rest.setSingleShot(true);
            m_rest.setInterval(restMs);
            connect(&m_rest, &QTimer::timeout, this, [this] { place(m_window, m_minimum, false); });
            window->installEventFilter(this);
            watchHandle();
        }

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (watched != m_window)
                return false;
            if (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange)
                watchHandle();
            else if (event->type() == QEvent::Move && m_rest.isActive())
                m_rest.start();
            return false;
        }

    private:
        static constexpr int restMs = 400;

        void watchHandle()
        {
            QWindow* handle = m_window->windowHandle();
            if (!handle || handle == m_handle)
                return;
            if (m_handle)
                disconnect(m_handle, nullptr, this, nullptr);
            m_handle = handle;
            connect(handle, &QWindow::screenChanged, this, [this] { m_rest.start(); });
        }

        QWidget* m_window;
        QSize m_minimum;
        QPointer<QWindow> m_handle;
        QTimer m_rest;
    };

} // namespace

void apply(QWidget* window, const QSize& minimum, bool centre, QScreen* on)
{
    place(window, minimum, centre, on);
    if (!window->isVisible())
        new RefitOnShow(window, minimum);
    static const char* const following = "vantrelFollowsScreens";
    if (!minimum.isEmpty() && !window->property(following).toBool()) {
        window->setProperty(following, true);
        new FollowScreens(window, minimum);
    }
}

namespace {

    // Fits every dialog as it is shown.
    class SheetFitter final : public QObject {
    public:
        using QObject::QObject;

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() != QEvent::Show || !watched->isWidgetType())
                return false;
            auto* sheet = static_cast<QWidget*>(watched);
            if (!sheet->isWindow() || !qobject_cast<QDialog*>(sheet))
                return false;
            // Fitting moves the sheet, after which the dialog no longer places
            // itself over its window: it is put there, as it would be.
            const QWidget* asker = sheet->parentWidget() ? sheet->parentWidget()->window() : nullptr;
            const bool overAsker = asker && asker->isVisible() && !sheet->testAttribute(Qt::WA_Moved);
            place(sheet, sheet->minimumSize(), !overAsker && !sheet->testAttribute(Qt::WA_Moved), nullptr,
                overAsker ? asker : nullptr);
            (new RefitOnShow(sheet, sheet->minimumSize(), overAsker ? asker : nullptr))->startWatching();
            return false;
        }
    };

} // namespace

void fitSheets(QObject* application)
{
    static const char* const installed = "vantrelSheetsFitted";
    if (application->property(installed).toBool())
        return;
    application->setProperty(installed, true);
    application->installEventFilter(new SheetFitter(application));
}

} // namespace WindowFit
