/*
 * Answers assistive tools from the editor's buffer, not its document, so counts and slices share
 * the same offsets even while the document is still being filled.
 */
#include "ui/chat/files/workspacecodeeditoraccessible.h"

#include "ui/chat/files/workspacecodeeditor.h"

WorkspaceCodeEditorAccessible::WorkspaceCodeEditorAccessible(WorkspaceCodeEditor* editor)
    : QVDocumentTextAccessible(editor)
{
}

QAccessibleInterface* WorkspaceCodeEditorAccessible::create(const QString& className, QObject* object)
{
    return qvAccessibleFor<WorkspaceCodeEditorAccessible, WorkspaceCodeEditor>(className, object);
}

int WorkspaceCodeEditorAccessible::characterCount() const { return int(view()->text().size()); }

QString WorkspaceCodeEditorAccessible::textBetween(int start, int end) const
{
    // mid() takes a length: start 3 and end 7 read four characters.
    return view()->text().mid(start, end - start);
}
