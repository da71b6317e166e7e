#pragma once

#include "ui/components/qvtextaccessible.h"

class ChatTextView;

// A prose view as screen readers and other assistive tools see it: the text
// as written, with offsets into it, without the characters only its layout
// needs.
class ChatTextAccessible final : public QVDocumentTextAccessible<ChatTextView> {
public:
    explicit ChatTextAccessible(ChatTextView* view);

    // For QAccessible::installFactory.
    static QAccessibleInterface* create(const QString& className, QObject* object);

protected:
    QString textBetween(int start, int end) const override;
};
