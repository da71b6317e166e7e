#include "ui/chat/chatpromptaccessible.h"

#include "ui/chat/chatpromptedit.h"

#include <QFontMetrics>
#include <QTextCursor>

#include <algorithm>

ChatPromptAccessible::ChatPromptAccessible(ChatPromptEdit* edit)
    : QAccessibleWidget(edit, QAccessible::EditableText)
{
}

QAccessibleInterface* ChatPromptAccessible::create(const QString&, QObject* object)
{
    if (auto* edit = qobject_cast<ChatPromptEdit*>(object))
        return new ChatPromptAccessible(edit);
    return nullptr;
}

ChatPromptEdit* ChatPromptAccessible::edit() const { return static_cast<ChatPromptEdit*>(widget()); }

void* ChatPromptAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State ChatPromptAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = !edit()->isReadOnly();
    state.readOnly = edit()->isReadOnly();
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

QString ChatPromptAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value)
        return edit()->toPlainText();
    return QAccessibleWidget::text(t);
}

void ChatPromptAccessible::setText(QAccessible::Text t, const QString& text)
{
    if (t == QAccessible::Value)
        edit()->setPlainText(text);
    else
        QAccessibleWidget::setText(t, text);
}

QString ChatPromptAccessible::text(int startOffset, int endOffset) const
{
    const QString all = edit()->toPlainText();
    const qsizetype start = std::clamp<qsizetype>(startOffset, 0, all.size());
    const qsizetype end = endOffset < 0 ? all.size() : std::clamp<qsizetype>(endOffset, start, all.size());
    return all.mid(start, end - start);
}

int ChatPromptAccessible::characterCount() const { return edit()->offsetOf(edit()->document()->characterCount() - 1); }

int ChatPromptAccessible::cursorPosition() const { return edit()->offsetOf(edit()->textCursor().position()); }

void ChatPromptAccessible::setCursorPosition(int position) { setSelection(0, position, position); }

void ChatPromptAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    const QTextCursor cursor = edit()->textCursor();
    const bool selected = selectionIndex == 0 && cursor.hasSelection();
    *startOffset = selected ? edit()->offsetOf(cursor.selectionStart()) : 0;
    *endOffset = selected ? edit()->offsetOf(cursor.selectionEnd()) : 0;
}

int ChatPromptAccessible::selectionCount() const { return edit()->textCursor().hasSelection() ? 1 : 0; }

void ChatPromptAccessible::addSelection(int startOffset, int endOffset) { setSelection(0, startOffset, endOffset); }

void ChatPromptAccessible::removeSelection(int)
{
    QTextCursor cursor = edit()->textCursor();
    cursor.clearSelection();
    edit()->setTextCursor(cursor);
}

void ChatPromptAccessible::setSelection(int, int startOffset, int endOffset)
{
    QTextCursor cursor = edit()->textCursor();
    cursor.setPosition(edit()->positionOf(startOffset));
    cursor.setPosition(edit()->positionOf(endOffset), QTextCursor::KeepAnchor);
    edit()->setTextCursor(cursor);
}

QRect ChatPromptAccessible::characterRect(int offset) const
{
    QTextCursor cursor(edit()->document());
    cursor.setPosition(edit()->positionOf(offset));
    QRect rect = edit()->cursorRect(cursor);
    rect.setWidth(QFontMetrics(edit()->font()).horizontalAdvance(text(offset, offset + 1)));
    return { edit()->viewport()->mapToGlobal(rect.topLeft()), rect.size() };
}

int ChatPromptAccessible::offsetAtPoint(const QPoint& point) const
{
    return edit()->offsetOf(edit()->cursorForPosition(edit()->viewport()->mapFromGlobal(point)).position());
}

void ChatPromptAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    setSelection(0, startIndex, endIndex);
    edit()->ensureCursorVisible();
}

QString ChatPromptAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    *startOffset = offset;
    *endOffset = offset;
    return {};
}

void ChatPromptAccessible::deleteText(int startOffset, int endOffset) { replaceText(startOffset, endOffset, {}); }

void ChatPromptAccessible::insertText(int offset, const QString& text) { replaceText(offset, offset, text); }

void ChatPromptAccessible::replaceText(int startOffset, int endOffset, const QString& text)
{
    edit()->replaceText(startOffset, endOffset, text);
}
