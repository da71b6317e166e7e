/*
 * Turns the character offsets assistive tools ask about into document positions through the view,
 * so what they read leaves out characters added for layout.
 */
#include "ui/chat/chattextaccessible.h"

#include "ui/chat/chattextview.h"

ChatTextAccessible::ChatTextAccessible(ChatTextView* view)
    : QVDocumentTextAccessible(view)
{
}

QAccessibleInterface* ChatTextAccessible::create(const QString& className, QObject* object)
{
    return qvAccessibleFor<ChatTextAccessible, ChatTextView>(className, object);
}

QString ChatTextAccessible::textBetween(int start, int end) const
{
    return view()->textAsWritten(view()->positionOf(start), view()->positionOf(end));
}
