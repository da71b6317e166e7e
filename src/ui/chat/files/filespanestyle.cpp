/*
 * Builds the fonts, rules and menu entries from shared theme values, so that callers need not
 * style them on their own.
 */
#include "ui/chat/files/filespanestyle.h"
#include "ui/components/qvsurface.h"

#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvpalette.h"

#include <QFontDatabase>
#include <QMenu>
#include <QWidget>

namespace FilesPaneStyle {

QFont monospace(qreal pixelSize, QFont::Weight weight)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Pixel sizes are whole numbers in QFont, so a fractional size is rounded: 10.5 becomes 11.
    f.setPixelSize(qRound(pixelSize));
    f.setWeight(weight);
    return f;
}

QWidget* hairline(QWidget* parent) { return qvHairline(parent); }

void addMenuItems(QMenu& menu, const QList<WorkspaceFileMenus::Item>& items,
    const std::function<void(WorkspaceFileMenus::Action)>& run)
{
    for (const WorkspaceFileMenus::Item& item : items) {
        if (item.action == WorkspaceFileMenus::Action::Separator) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(item.title);
        if (!item.symbol.isEmpty())
            action->setIcon(QVIcons::icon(item.symbol, item.destructive ? QVPalette::red() : QVPalette::secondary()));
        action->setEnabled(item.enabled);
        // The lambda copies run and the action because it fires after this function has returned,
        // when the references are no longer valid. With the menu as context, the connection ends
        // with it.
        QObject::connect(action, &QAction::triggered, &menu, [run, a = item.action] { run(a); });
    }
}

} // namespace FilesPaneStyle
