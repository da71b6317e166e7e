#pragma once

#include <QString>

#include <functional>

class QKeyEvent;
class QPoint;
class QWidget;

// Copy and Select All for a read-only text view that keeps its own selection.
namespace QVTextCopying {

// Puts `text` on the clipboard unless it is empty.
void copy(const QString& text);

// Copy and Select All from the keyboard; true when the key was one of them.
bool handleKey(const QKeyEvent* event, const std::function<void()>& copy, const std::function<void()>& selectAll);

// The right-click menu: Copy, enabled while something is selected, and Select All.
void showMenu(QWidget* owner, const QPoint& globalPos, bool hasSelection, const std::function<void()>& copy,
    const std::function<void()>& selectAll);

} // namespace QVTextCopying
