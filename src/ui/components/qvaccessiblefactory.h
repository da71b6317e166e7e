#pragma once

#include <QAccessibleInterface>

// For QAccessible::installFactory: an Accessible for every Widget.
template <typename Accessible, typename Widget> QAccessibleInterface* qvAccessibleFor(const QString&, QObject* object)
{
    auto* widget = qobject_cast<Widget*>(object);
    return widget ? new Accessible(widget) : nullptr;
}
