#pragma once

#include "ui/components/qvtextaccessible.h"

class WorkspaceCodeEditor;

// The code editor as screen readers and other assistive tools see it: the
// file's text as written, with offsets into it. The breaks that only cut a
// long line into pieces for the layout are not part of it, and the part of a
// large text not shown yet is.
class WorkspaceCodeEditorAccessible final : public QVDocumentTextAccessible<WorkspaceCodeEditor> {
public:
    explicit WorkspaceCodeEditorAccessible(WorkspaceCodeEditor* editor);

    // For QAccessible::installFactory.
    static QAccessibleInterface* create(const QString& className, QObject* object);

    int characterCount() const override;

protected:
    QString textBetween(int start, int end) const override;
};
