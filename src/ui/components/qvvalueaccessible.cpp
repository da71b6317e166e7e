/*
 * Offers a widget's number to assistive tools through the value interface and as text worded by
 * the subclass's valueText(); every other request goes to QAccessibleWidget.
 */
#include "ui/components/qvvalueaccessible.h"

QVValueAccessible::QVValueAccessible(QWidget* widget, QAccessible::Role role)
    : QAccessibleWidget(widget, role)
{
}

void* QVValueAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString QVValueAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value)
        return valueText();
    return QAccessibleWidget::text(t);
}
