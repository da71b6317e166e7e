/*
 * Makes the Run pane by wrapping the model and project URL in a ChatRunView.
 */
#include "ui/chat/workspace/workspacepanes.h"

#include "chat/run/chatrunmodel.h"
#include "ui/chat/run/chatrunview.h"

QWidget* WorkspacePanes::createRunPane(ChatRunModel& model, const QUrl& projectURL, QWidget* parent)
{
    return new ChatRunView(model, projectURL, parent);
}
