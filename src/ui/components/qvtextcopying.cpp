#include "ui/components/qvtextcopying.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>

namespace QVTextCopying {

void copy(const QString& text)
{
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

bool handleKey(const QKeyEvent* event, const std::function<void()>& copy, const std::function<void()>& selectAll)
{
    if (event->matches(QKeySequence::Copy)) {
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
    QMenu menu(owner);
    QAction* copyAction = menu.addAction(QStringLiteral("Copy"), owner, copy);
    copyAction->setEnabled(hasSelection);
    menu.addAction(QStringLiteral("Select All"), owner, selectAll);
    menu.exec(globalPos);
}

} // namespace QVTextCopying
