#include "ui/menubar/menubarpopover.h"

#include "ui/menubar/menubarview.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace {

constexpr int gap = 4;
constexpr int screenMargin = 8;
// A tray click that closed the popover arrives just after the close.
constexpr qint64 reopenGuardMs = 250;

} // namespace

// Not a Qt::Popup: such a window is left out of the accessibility tree. A
// frameless tool window on top looks the same and closes as a popup would.
MenuBarPopover::MenuBarPopover(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_view(new MenuBarView(this))
{
    setObjectName(QStringLiteral("menuBarPopover"));
    setWindowTitle(QStringLiteral("Vantrel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    connect(m_view, &MenuBarView::contentSizeChanged, this, [this] {
        if (isVisible())
            reposition();
    });
    // A click outside gives another window the keyboard: the popover ends.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focused) {
        if (isVisible() && focused && focused != windowHandle())
            hide();
    });
    // Any action taken in the popover ends it, as a menu would.
    connect(m_view, &MenuBarView::openDashboardRequested, this, &QWidget::hide);
    connect(m_view, &MenuBarView::agentActivationRequested, this, &QWidget::hide);
    // A server ends it once the desktop took it; a failure stays to be read.
    connect(m_view, &MenuBarView::handedOff, this, &QWidget::hide);
}

void MenuBarPopover::showAt(const QRect& anchor)
{
    m_anchor = anchor;
    m_view->updateFrameLimits();
    reposition();
    show();
    raise();
    activateWindow();
}

void MenuBarPopover::toggleAt(const QRect& anchor)
{
    if (isVisible()) {
        hide();
        return;
    }
    if (m_sinceHidden.isValid() && m_sinceHidden.elapsed() < reopenGuardMs)
        return;
    showAt(anchor);
}

QPoint MenuBarPopover::placement(const QRect& anchor, const QSize& size, const QRect& available)
{
    int x = anchor.center().x() - size.width() / 2;
    int y
        = anchor.center().y() < available.center().y() ? anchor.bottom() + 1 + gap : anchor.top() - gap - size.height();
    const int minX = available.left() + screenMargin;
    const int maxX = available.right() + 1 - screenMargin - size.width();
    x = maxX < minX ? available.left() : std::clamp(x, minX, maxX);
    const int maxY = available.bottom() + 1 - size.height();
    y = maxY < available.top() ? available.top() : std::clamp(y, available.top(), maxY);
    return QPoint(x, y);
}

void MenuBarPopover::reposition()
{
    const QRect anchor = m_anchor.isValid() && !m_anchor.isEmpty() ? m_anchor : QRect(QCursor::pos(), QSize(1, 1));
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen)
        screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QSize size = m_view->sizeHint();
    resize(size);
    if (screen)
        move(placement(anchor, size, screen->availableGeometry()));
}

bool MenuBarPopover::event(QEvent* event)
{
    // A click outside gives another window the keyboard, or leaves the app.
    if (event->type() == QEvent::WindowDeactivate && isVisible())
        hide();
    return QWidget::event(event);
}

void MenuBarPopover::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    Q_EMIT shownChanged(true);
}

void MenuBarPopover::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_sinceHidden.start();
    Q_EMIT shownChanged(false);
}

void MenuBarPopover::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}
