#include "ui/components/qvmenupopup.h"

#include <QAbstractButton>
#include <QEvent>
#include <QMenu>
#include <QPointer>

#include <utility>

namespace {

// Places the menu of one button as it shows: only then is its height known,
// once aboutToShow has filled it, and its window is not yet on screen.
class MenuPlacement final : public QObject {
public:
    MenuPlacement(QAbstractButton* button, QMenu* menu)
        : QObject(menu)
        , m_button(button)
        , m_menu(menu)
    {
        menu->installEventFilter(this);
    }

    void show()
    {
        m_placing = true;
        m_menu->popup(m_button->mapToGlobal(QPoint(0, m_button->height())));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_menu && event->type() == QEvent::Show && std::exchange(m_placing, false) && m_button)
            place();
        return false;
    }

private:
    void place()
    {
        const int menuHeight = m_menu->height();
        const QWidget* window = m_button->window();
        const int top = m_button->mapToGlobal(QPoint()).y();
        const int roomBelow = window->mapToGlobal(QPoint(0, window->height())).y() - (top + m_button->height());
        const int roomAbove = top - window->mapToGlobal(QPoint()).y();
        if (menuHeight > roomBelow && roomAbove > roomBelow)
            m_menu->move(m_menu->x(), top - menuHeight);
    }

    QPointer<QAbstractButton> m_button;
    QMenu* m_menu;
    bool m_placing = false;
};

} // namespace

void QVMenuPopup::attach(QAbstractButton* button, QMenu* menu)
{
    auto* placement = new MenuPlacement(button, menu);
    QObject::connect(button, &QAbstractButton::clicked, placement, &MenuPlacement::show);
}
