/*
 * Answers assistive tools about a view's text, with defaults for a view that has no caret or
 * selection. Tools reach it through interface_cast(); text() then turns whatever offsets they pass
 * into a valid range for the subclass's textBetween(). The caret, selection and geometry methods
 * give neutral answers, which a subclass with a real caret overrides.
 */
#include "ui/components/qvtextaccessible.h"

#include <algorithm>

QVTextAccessible::QVTextAccessible(QWidget* widget, QAccessible::Role role)
    : QAccessibleWidget(widget, role)
{
}

void* QVTextAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The object has two interface bases, so the pointer must be adjusted to the text one before
    // it becomes a void*.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State QVTextAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

QString QVTextAccessible::text(int startOffset, int endOffset) const
{
    const int count = characterCount();
    const int start = std::clamp(startOffset, 0, count);
    // A negative end means the end of the text, and an end before the start gives an empty range:
    // with 10 characters, (4, -1) reads 4 to 10 and (7, 3) reads 7 to 7.
    const int end = endOffset < 0 ? count : std::clamp(endOffset, start, count);
    // A NUL would end the string on its way to the reader, and with it
    // everything after: one replacement character each keeps the offsets.
    QString text = textBetween(start, end);
    text.replace(QChar(0), QChar(QChar::ReplacementCharacter));
    return text;
}

int QVTextAccessible::cursorPosition() const { return characterCount(); }

void QVTextAccessible::setCursorPosition(int) { }

void QVTextAccessible::selection(int, int* startOffset, int* endOffset) const
{
    *startOffset = 0;
    *endOffset = 0;
}

int QVTextAccessible::selectionCount() const { return 0; }

void QVTextAccessible::addSelection(int, int) { }

void QVTextAccessible::removeSelection(int) { }

void QVTextAccessible::setSelection(int, int, int) { }

QRect QVTextAccessible::characterRect(int) const { return {}; }

int QVTextAccessible::offsetAtPoint(const QPoint&) const { return -1; }

void QVTextAccessible::scrollToSubstring(int, int) { }

QString QVTextAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    *startOffset = offset;
    *endOffset = offset;
    return {};
}
