#include "ui/components/qvmenupopup.h"

#include <QAbstractButton>
#include <QMenu>

void QVMenuPopup::attach(QAbstractButton* button, QMenu* menu)
{
    QObject::connect(button, &QAbstractButton::clicked, menu, [button, menu] {
        menu->ensurePolished();
        const int menuHeight = menu->sizeHint().height();
        const QWidget* window = button->window();
        const int frameBottom = window->mapToGlobal(QPoint(0, window->height())).y();
        const QPoint below = button->mapToGlobal(QPoint(0, button->height()));
        const QPoint above = button->mapToGlobal(QPoint(0, -menuHeight));
        const int roomBelow = frameBottom - below.y();
        const int roomAbove = button->mapToGlobal(QPoint()).y() - window->mapToGlobal(QPoint()).y();
        menu->popup(menuHeight <= roomBelow || roomBelow >= roomAbove ? below : above);
    });
}
