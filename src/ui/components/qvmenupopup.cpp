#include "ui/components/qvmenupopup.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QMenu>
#include <QPointer>

#include <algorithm>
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
        const int y = menuHeight > roomBelow && roomAbove > roomBelow ? top - menuHeight : m_menu->y();
        // At the window's right edge it ends where the button ends, as far as the window lets it.
        const int left = m_button->mapToGlobal(QPoint()).x();
        const int windowLeft = window->mapToGlobal(QPoint()).x();
        const int windowRight = windowLeft + window->width();
        int x = m_menu->x();
        if (x + m_menu->width() > windowRight)
            x = std::max(windowLeft, left + m_button->width() - m_menu->width());
        if (QPoint(x, y) != m_menu->pos())
            m_menu->move(x, y);
    }

    QPointer<QAbstractButton> m_button;
    QMenu* m_menu;
    bool m_placing = false;
};

constexpr char opensMenu[] = "qvOpensMenu";

// What QToolButton's own menu button tells a screen reader (it opens a
// menu), with an action that shows the menu instead of running it.
class MenuButtonAccessible final : public QAccessibleWidget {
public:
    explicit MenuButtonAccessible(QAbstractButton* button)
        : QAccessibleWidget(button, QAccessible::ButtonMenu)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty())
            text = button()->text().remove(u'&');
        return text;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.hasPopup = true;
        state.pressed = button()->isDown();
        return state;
    }
    QStringList actionNames() const override
    {
        return QStringList { showMenuAction() } + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override
    {
        if (action == showMenuAction() || action == pressAction()) {
            if (button()->isEnabled())
                button()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* menuButtonInterface(const QString&, QObject* object)
{
    auto* button = qobject_cast<QAbstractButton*>(object);
    return button && button->property(opensMenu).toBool() ? new MenuButtonAccessible(button) : nullptr;
}

} // namespace

void QVMenuPopup::attach(QAbstractButton* button, QMenu* menu)
{
    static const bool installed = [] {
        QAccessible::installFactory(menuButtonInterface);
        return true;
    }();
    Q_UNUSED(installed);
    button->setProperty(opensMenu, true);
    // One made before (a change of its name or tooltip makes one) would not say so.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(button);
        made && !dynamic_cast<MenuButtonAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    auto* placement = new MenuPlacement(button, menu);
    QObject::connect(button, &QAbstractButton::clicked, placement, &MenuPlacement::show);
}
