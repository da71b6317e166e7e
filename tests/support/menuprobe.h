#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <optional>

// Clicks `button` and says how its menu showed: true once the click had
// returned (the menu is shown), false while the click was still on its way (a
// menu run in an event loop of its own, under the click). Empty when no menu
// showed. The menu is closed again.
inline std::optional<bool> menuShownAfterTheClick(QAbstractButton* button)
{
    bool returned = false;
    std::optional<bool> shownAfter;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* menu = qobject_cast<QMenu*>(top);
            if (!menu || !menu->isVisible())
                continue;
            if (!shownAfter)
                shownAfter = returned;
            menu->close();
        }
    });
    watch.start();
    QTest::mouseClick(button, Qt::LeftButton);
    returned = true;
    if (!QTest::qWaitFor([&] { return shownAfter.has_value(); }, 5000))
        return std::nullopt;
    return shownAfter;
}
