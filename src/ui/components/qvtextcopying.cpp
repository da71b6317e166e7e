/*
 * Handles copying and selecting all for text views, by key or by menu, leaving the actual work to
 * callbacks from the view.
 */
#include "ui/components/qvtextcopying.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>

namespace QVTextCopying {

void copy(const QString& text)
{
    // Setting an empty string would wipe what the clipboard already holds.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

bool handleKey(const QKeyEvent* event, const std::function<void()>& copy, const std::function<void()>& selectAll)
{
    if (event->matches(QKeySequence::Copy)) {
        // This is the callback parameter, which hides the function copy() above.
        copy();
        return true;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return true;
    }
    return false;
}

void showMenu(QWidget* owner, const QPoint& globalPos, bool hasSelection, const std::function<void()>& copy,
    const std::function<void()>& selectAll)
{
    // Shown, not run: the menu goes by itself once closed.
    auto* menu = new QMenu(owner);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The owner is the connection's context object, so the callback cannot run once the owner is
    // destroyed.
    QAction* copyAction = menu->addAction(QStringLiteral("Copy"), owner, copy);
    copyAction->setEnabled(hasSelection);
    menu->addAction(QStringLiteral("Select All"), owner, selectAll);
    menu->popup(globalPos);
}

} // namespace QVTextCopying
