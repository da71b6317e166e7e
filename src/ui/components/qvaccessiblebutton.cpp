/*
 * Answers accessibility queries from the button's current properties and turns the press and
 * toggle actions into a real click. Whatever it does not handle goes to QAccessibleWidget.
 */
#include "ui/components/qvaccessiblebutton.h"

#include <QAbstractButton>

QVAccessibleButton::QVAccessibleButton(QAbstractButton* button, QAccessible::Role role)
    : QAccessibleWidget(button, role)
{
}

// The cast holds because the constructor accepts nothing but a QAbstractButton.
QAbstractButton* QVAccessibleButton::button() const { return static_cast<QAbstractButton*>(widget()); }

QString QVAccessibleButton::text(QAccessible::Text t) const
{
    if (t != QAccessible::Name)
        return QAccessibleWidget::text(t);
    const QString name = button()->accessibleName();
    // A name set for accessibility wins over the visible text.
    return name.isEmpty() ? button()->text() : name;
}

QAccessible::State QVAccessibleButton::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.pressed = button()->isDown();
    state.checkable = button()->isCheckable();
    state.checked = button()->isChecked();
    return state;
}

QStringList QVAccessibleButton::actionNames() const
{
    QStringList names { pressAction() };
    if (button()->isCheckable())
        names << toggleAction();
    return names + QAccessibleWidget::actionNames();
}

void QVAccessibleButton::doAction(const QString& name)
{
    if (name == pressAction() || (name == toggleAction() && button()->isCheckable())) {
        // A disabled button swallows the action: it is not clicked, and the base class does not
        // get the name either.
        if (button()->isEnabled())
            button()->click();
        return;
    }
    QAccessibleWidget::doAction(name);
}
