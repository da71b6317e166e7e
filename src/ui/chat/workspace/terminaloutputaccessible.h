#pragma once

#include "ui/components/qvtextaccessible.h"

class TerminalOutputView;

// Lets screen readers read the terminal output, which its view paints itself:
// the whole text through the text interface, read-only.
class TerminalOutputAccessible final : public QVTextAccessible {
public:
    explicit TerminalOutputAccessible(TerminalOutputView* view);

    // For QAccessible::installFactory.
    static QAccessibleInterface* create(const QString& className, QObject* object);

    int characterCount() const override;
    void scrollToSubstring(int startIndex, int endIndex) override;

protected:
    QString textBetween(int start, int end) const override;

private:
    TerminalOutputView* view() const;
};
