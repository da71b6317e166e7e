#include "ui/chat/chattextaccessible.h"

#include "ui/chat/chattextview.h"

#include <QFontMetrics>
#include <QTextCursor>

#include <algorithm>

ChatTextAccessible::ChatTextAccessible(ChatTextView* view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{
}

QAccessibleInterface* ChatTextAccessible::create(const QString&, QObject* object)
{
    if (auto* view = qobject_cast<ChatTextView*>(object))
        return new ChatTextAccessible(view);
    return nullptr;
}

ChatTextView* ChatTextAccessible::view() const { return static_cast<ChatTextView*>(widget()); }

void* ChatTextAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State ChatTextAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

QString ChatTextAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value)
        return view()->textAsWritten();
    return QAccessibleWidget::text(t);
}

QString ChatTextAccessible::text(int startOffset, int endOffset) const
{
    const int count = characterCount();
    const int start = std::clamp(startOffset, 0, count);
    const int end = endOffset < 0 ? count : std::clamp(endOffset, start, count);
    return view()->textAsWritten(view()->positionOf(start), view()->positionOf(end));
}

int ChatTextAccessible::characterCount() const { return view()->offsetOf(view()->document()->characterCount() - 1); }

int ChatTextAccessible::cursorPosition() const { return view()->offsetOf(view()->textCursor().position()); }

void ChatTextAccessible::setCursorPosition(int position) { setSelection(0, position, position); }

void ChatTextAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    const QTextCursor cursor = view()->textCursor();
    const bool selected = selectionIndex == 0 && cursor.hasSelection();
    *startOffset = selected ? view()->offsetOf(cursor.selectionStart()) : 0;
    *endOffset = selected ? view()->offsetOf(cursor.selectionEnd()) : 0;
}

int ChatTextAccessible::selectionCount() const { return view()->textCursor().hasSelection() ? 1 : 0; }

void ChatTextAccessible::addSelection(int startOffset, int endOffset) { setSelection(0, startOffset, endOffset); }

void ChatTextAccessible::removeSelection(int)
{
    QTextCursor cursor = view()->textCursor();
    cursor.clearSelection();
    view()->setTextCursor(cursor);
}

void ChatTextAccessible::setSelection(int, int startOffset, int endOffset)
{
    QTextCursor cursor = view()->textCursor();
    cursor.setPosition(view()->positionOf(startOffset));
    cursor.setPosition(view()->positionOf(endOffset), QTextCursor::KeepAnchor);
    view()->setTextCursor(cursor);
}

QRect ChatTextAccessible::characterRect(int offset) const
{
    QTextCursor cursor(view()->document());
    cursor.setPosition(view()->positionOf(offset));
    QRect rect = view()->cursorRect(cursor);
    rect.setWidth(QFontMetrics(view()->font()).horizontalAdvance(text(offset, offset + 1)));
    return { view()->viewport()->mapToGlobal(rect.topLeft()), rect.size() };
}

int ChatTextAccessible::offsetAtPoint(const QPoint& point) const
{
    return view()->offsetOf(view()->cursorForPosition(view()->viewport()->mapFromGlobal(point)).position());
}

void ChatTextAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    setSelection(0, startIndex, endIndex);
    view()->ensureCursorVisible();
}

QString ChatTextAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    *startOffset = offset;
    *endOffset = offset;
    return {};
}
