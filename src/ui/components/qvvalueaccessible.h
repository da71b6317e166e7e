#pragma once

#include "ui/components/qvaccessiblefactory.h"

#include <QAccessibleWidget>

// A widget that shows one number within a range, as screen readers and other
// assistive tools read it: the value interface, and the value as text.
class QVValueAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    QVValueAccessible(QWidget* widget, QAccessible::Role role);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text t) const override;

protected:
    // The current value as it is read out.
    virtual QString valueText() const = 0;
};
