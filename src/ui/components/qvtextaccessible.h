#pragma once

#include "ui/components/qvaccessiblefactory.h"

#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QTextCursor>
#include <QTextDocument>

// A view's text as screen readers and other assistive tools read it: offsets
// into the text as written, read-only. The words, lines and sentences around
// an offset come from QAccessibleTextInterface, out of text(). A view with no
// caret of its own keeps the reader's at the end, where its text grows, and
// offers nothing to select; one with a caret takes QVDocumentTextAccessible.
class QVTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    QVTextAccessible(QWidget* widget, QAccessible::Role role);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;

    // Offsets out of range are clamped, as readers ask for "to the end" in different ways.
    QString text(int startOffset, int endOffset) const final;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    using QAccessibleWidget::text;

protected:
    // The text from start to end, 0 <= start <= end <= characterCount().
    virtual QString textBetween(int start, int end) const = 0;
};

// A text view with a caret and a selection, whose text lives in a document
// (a QTextEdit or QPlainTextEdit). The view maps the document's positions to
// offsets into the text as written and back (offsetOf, positionOf), leaving
// out the characters only its layout needs.
template <typename View> class QVDocumentTextAccessible : public QVTextAccessible {
public:
    explicit QVDocumentTextAccessible(View* view)
        : QVTextAccessible(view, QAccessible::EditableText)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QVTextAccessible::state();
        state.readOnly = view()->isReadOnly();
        state.editable = !state.readOnly;
        return state;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return text(0, characterCount());
        return QVTextAccessible::text(t);
    }
    using QVTextAccessible::text;

    int characterCount() const override { return view()->offsetOf(view()->document()->characterCount() - 1); }
    int cursorPosition() const override { return view()->offsetOf(view()->textCursor().position()); }
    void setCursorPosition(int position) override { setSelection(0, position, position); }
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        const QTextCursor cursor = view()->textCursor();
        const bool selected = selectionIndex == 0 && cursor.hasSelection();
        *startOffset = selected ? view()->offsetOf(cursor.selectionStart()) : 0;
        *endOffset = selected ? view()->offsetOf(cursor.selectionEnd()) : 0;
    }
    int selectionCount() const override { return view()->textCursor().hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int) override
    {
        QTextCursor cursor = view()->textCursor();
        cursor.clearSelection();
        view()->setTextCursor(cursor);
    }
    void setSelection(int, int startOffset, int endOffset) override
    {
        QTextCursor cursor = view()->textCursor();
        cursor.setPosition(view()->positionOf(startOffset));
        cursor.setPosition(view()->positionOf(endOffset), QTextCursor::KeepAnchor);
        view()->setTextCursor(cursor);
    }
    QRect characterRect(int offset) const override
    {
        QTextCursor cursor(view()->document());
        cursor.setPosition(view()->positionOf(offset));
        QRect rect = view()->cursorRect(cursor);
        rect.setWidth(QFontMetrics(view()->font()).horizontalAdvance(text(offset, offset + 1)));
        return { view()->viewport()->mapToGlobal(rect.topLeft()), rect.size() };
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        return view()->offsetOf(view()->cursorForPosition(view()->viewport()->mapFromGlobal(point)).position());
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        setSelection(0, startIndex, endIndex);
        view()->ensureCursorVisible();
    }

protected:
    View* view() const { return static_cast<View*>(widget()); }
};
