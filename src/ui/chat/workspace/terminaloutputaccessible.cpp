/*
 * Answers a screen reader's text queries straight from the string the view holds, without a copy,
 * so counts and positions here are the view's own UTF-16 offsets.
 */
#include "ui/chat/workspace/terminaloutputaccessible.h"

#include "ui/chat/workspace/terminaloutputview.h"

TerminalOutputAccessible::TerminalOutputAccessible(TerminalOutputView* view)
    : QVTextAccessible(view, QAccessible::Terminal)
{
}

QAccessibleInterface* TerminalOutputAccessible::create(const QString& className, QObject* object)
{
    return qvAccessibleFor<TerminalOutputAccessible, TerminalOutputView>(className, object);
}

TerminalOutputView* TerminalOutputAccessible::view() const { return static_cast<TerminalOutputView*>(widget()); }

int TerminalOutputAccessible::characterCount() const { return int(view()->text().size()); }

QString TerminalOutputAccessible::textBetween(int start, int end) const
{
    return view()->text().mid(start, end - start);
}

// The range is ignored: a request to show some text scrolls to the end of the output.
void TerminalOutputAccessible::scrollToSubstring(int, int) { view()->scrollToEnd(); }
