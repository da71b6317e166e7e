/*
 * Watches a window for a change of its native handle and activates it again if it, or no window at
 * all, was active.
 */
#include "ui/window/keyboardkeeper.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

// As a child of the window, the filter is deleted with it.
void KeyboardKeeper::install(QWidget* window) { window->installEventFilter(new KeyboardKeeper(window)); }

bool KeyboardKeeper::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::WinIdChange && watched->isWidgetType()) {
        auto* window = static_cast<QWidget*>(watched);
        // The server's focus change arrives later, so the application still
        // names the window it had before.
        const QWidget* active = QApplication::activeWindow();
        if (window->isVisible() && (!active || active == window)) {
            // Tested again inside, as the window may be hidden by then.
            QTimer::singleShot(0, window, [window = QPointer<QWidget>(window)] {
                if (window && window->isVisible())
                    window->activateWindow();
            });
        }
    }
    return QObject::eventFilter(watched, event);
}
