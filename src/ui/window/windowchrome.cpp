#include "ui/window/windowchrome.h"

#include "ui/window/windowcontrols.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <array>

namespace {

constexpr int kGrip = 5;
const char* const kObserverName = "vantrelWindowChrome";

// An invisible strip along an edge or a corner that hands a press to the
// window system as a resize of that edge.
class ResizeGrip final : public QWidget {
public:
    ResizeGrip(QWidget* window, Qt::Edges edges)
        : QWidget(window)
        , m_edges(edges)
    {
        const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
        const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
        Qt::CursorShape shape = Qt::SizeHorCursor;
        if (horizontal && vertical) {
            const bool mainDiagonal
                = edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge);
            shape = mainDiagonal ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
        } else if (vertical) {
            shape = Qt::SizeVerCursor;
        }
        setCursor(shape);
    }

    Qt::Edges edges() const { return m_edges; }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && window()->windowHandle())
            window()->windowHandle()->startSystemResize(m_edges);
        event->accept();
    }

private:
    Qt::Edges m_edges;
};

// Lives as a child of the dressed window: keeps the title empty, keeps the
// controls and grips above the content and along the edges.
class ChromeObserver final : public QObject {
public:
    explicit ChromeObserver(QWidget* window)
        : QObject(window)
        , m_window(window)
    {
        setObjectName(QLatin1String(kObserverName));
        m_controls = new WindowControls(window);
        const Qt::Edges edges[]
            = { Qt::LeftEdge, Qt::RightEdge, Qt::TopEdge, Qt::BottomEdge, Qt::TopEdge | Qt::LeftEdge,
                  Qt::TopEdge | Qt::RightEdge, Qt::BottomEdge | Qt::LeftEdge, Qt::BottomEdge | Qt::RightEdge };
        for (size_t i = 0; i < m_grips.size(); ++i)
            m_grips[i] = new ResizeGrip(window, edges[i]);
        window->installEventFilter(this);
        placeOverlays();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::WindowTitleChange:
            if (!m_window->windowTitle().isEmpty()) {
                // Deferred, as whoever set it may still be working with it.
                QTimer::singleShot(0, this, [this] {
                    if (!m_window->windowTitle().isEmpty())
                        m_window->setWindowTitle(QString());
                });
            }
            break;
        case QEvent::Resize:
        case QEvent::WindowStateChange:
        case QEvent::Show:
            placeOverlays();
            break;
        case QEvent::ChildAdded:
            // A content widget added later must not cover the controls or the grips.
            QTimer::singleShot(0, this, [this] { raiseOverlays(); });
            break;
        case QEvent::ActivationChange:
            m_controls->update();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void placeOverlays()
    {
        const int w = m_window->width();
        const int h = m_window->height();
        const bool resizable = !(m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
        for (ResizeGrip* grip : m_grips) {
            const Qt::Edges e = grip->edges();
            const int x = (e & Qt::RightEdge) ? w - kGrip : 0;
            const int y = (e & Qt::BottomEdge) ? h - kGrip : 0;
            const bool corner = (e & (Qt::LeftEdge | Qt::RightEdge)) && (e & (Qt::TopEdge | Qt::BottomEdge));
            const int gw = (corner || (e & (Qt::LeftEdge | Qt::RightEdge))) ? kGrip : w;
            const int gh = (corner || (e & (Qt::TopEdge | Qt::BottomEdge))) ? kGrip : h;
            grip->setGeometry(x, y, gw, gh);
            grip->setVisible(resizable);
        }
        m_controls->move(0, 0);
        raiseOverlays();
    }

    void raiseOverlays()
    {
        m_controls->raise();
        for (ResizeGrip* grip : m_grips)
            grip->raise();
    }

    QWidget* m_window;
    WindowControls* m_controls;
    std::array<ResizeGrip*, 8> m_grips {};
};

bool isOrdinaryWindow(const QWidget* widget)
{
    return widget && widget->isWindow() && widget->windowType() == Qt::Window;
}

} // namespace

namespace WindowChrome {

bool isApplied(const QWidget* window)
{
    return window && window->findChild<QObject*>(QLatin1String(kObserverName), Qt::FindDirectChildrenOnly);
}

void apply(QWidget* window)
{
    if (!window || !window->isWindow())
        return;
    window->setWindowTitle(QString());
    if (!(window->windowFlags() & Qt::FramelessWindowHint)) {
        // Changing the flags hides a shown window; show it again where it was.
        const bool wasVisible = window->isVisible();
        window->setWindowFlags(window->windowFlags() | Qt::FramelessWindowHint);
        if (wasVisible)
            window->show();
    }
    if (!isApplied(window))
        new ChromeObserver(window);
}

void installOnApplication()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (isOrdinaryWindow(widget))
            apply(widget);
    }
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [](QWindow* focused) {
        if (!focused)
            return;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->windowHandle() == focused && isOrdinaryWindow(widget) && !isApplied(widget)) {
                // Not from inside the focus change itself: re-creating the
                // window there would disturb the change in progress.
                QTimer::singleShot(0, widget, [widget] { apply(widget); });
            }
        }
    });
}

} // namespace WindowChrome
