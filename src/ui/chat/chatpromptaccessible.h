#pragma once

#include "ui/components/qvtextaccessible.h"

class ChatPromptEdit;

// The composer's editor as screen readers and other assistive tools see it:
// the draft as written, with offsets into it, not the text blocks a long
// line is kept in.
class ChatPromptAccessible final : public QVDocumentTextAccessible<ChatPromptEdit>,
                                   public QAccessibleEditableTextInterface {
public:
    explicit ChatPromptAccessible(ChatPromptEdit* edit);

    // For QAccessible::installFactory.
    static QAccessibleInterface* create(const QString& className, QObject* object);

    void* interface_cast(QAccessible::InterfaceType type) override;
    void setText(QAccessible::Text t, const QString& text) override;

    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

protected:
    QString textBetween(int start, int end) const override;
};
