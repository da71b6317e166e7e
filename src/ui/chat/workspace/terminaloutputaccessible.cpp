#include "ui/chat/workspace/terminaloutputaccessible.h"

#include "ui/chat/workspace/terminaloutputview.h"

#include <algorithm>

TerminalOutputAccessible::TerminalOutputAccessible(TerminalOutputView* view)
    : QAccessibleWidget(view, QAccessible::Terminal)
{
}

QAccessibleInterface* TerminalOutputAccessible::create(const QString&, QObject* object)
{
    if (auto* view = qobject_cast<TerminalOutputView*>(object))
        return new TerminalOutputAccessible(view);
    return nullptr;
}

TerminalOutputView* TerminalOutputAccessible::view() const { return static_cast<TerminalOutputView*>(widget()); }

void* TerminalOutputAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State TerminalOutputAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

QString TerminalOutputAccessible::text(int startOffset, int endOffset) const
{
    const QString& all = view()->text();
    const qsizetype start = std::clamp<qsizetype>(startOffset, 0, all.size());
    const qsizetype end = endOffset < 0 ? all.size() : std::clamp<qsizetype>(endOffset, start, all.size());
    return all.mid(start, end - start);
}

int TerminalOutputAccessible::characterCount() const { return int(view()->text().size()); }

// The output only grows at its end; that is where a reader's caret belongs.
int TerminalOutputAccessible::cursorPosition() const { return characterCount(); }

void TerminalOutputAccessible::setCursorPosition(int) { }

void TerminalOutputAccessible::selection(int, int* startOffset, int* endOffset) const
{
    *startOffset = 0;
    *endOffset = 0;
}

int TerminalOutputAccessible::selectionCount() const { return 0; }

void TerminalOutputAccessible::addSelection(int, int) { }

void TerminalOutputAccessible::removeSelection(int) { }

void TerminalOutputAccessible::setSelection(int, int, int) { }

QRect TerminalOutputAccessible::characterRect(int) const { return {}; }

int TerminalOutputAccessible::offsetAtPoint(const QPoint&) const { return -1; }

void TerminalOutputAccessible::scrollToSubstring(int, int) { view()->scrollToEnd(); }

QString TerminalOutputAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    *startOffset = offset;
    *endOffset = offset;
    return {};
}
