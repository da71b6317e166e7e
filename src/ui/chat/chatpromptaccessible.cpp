/*
 * Lets assistive tools read and change the prompt editor's text, turning deletions and insertions
 * into replacements on the view, whose offsets count in the same text that toPlainText returns.
 */
#include "ui/chat/chatpromptaccessible.h"

#include "ui/chat/chatpromptedit.h"

ChatPromptAccessible::ChatPromptAccessible(ChatPromptEdit* edit)
    : QVDocumentTextAccessible(edit)
{
}

QAccessibleInterface* ChatPromptAccessible::create(const QString& className, QObject* object)
{
    return qvAccessibleFor<ChatPromptAccessible, ChatPromptEdit>(className, object);
}

void* ChatPromptAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast moves the pointer to the second base class; the caller gets a void pointer and
    // could not adjust it.
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QVDocumentTextAccessible::interface_cast(type);
}

void ChatPromptAccessible::setText(QAccessible::Text t, const QString& text)
{
    if (t == QAccessible::Value)
        view()->setPlainText(text);
    else
        QVDocumentTextAccessible::setText(t, text);
}

QString ChatPromptAccessible::textBetween(int start, int end) const
{
    return view()->toPlainText().mid(start, end - start);
}

void ChatPromptAccessible::deleteText(int startOffset, int endOffset) { replaceText(startOffset, endOffset, {}); }

// An empty range removes nothing: inserting x at offset 3 becomes replaceText(3, 3, x).
void ChatPromptAccessible::insertText(int offset, const QString& text) { replaceText(offset, offset, text); }

void ChatPromptAccessible::replaceText(int startOffset, int endOffset, const QString& text)
{
    view()->replaceText(startOffset, endOffset, text);
}
