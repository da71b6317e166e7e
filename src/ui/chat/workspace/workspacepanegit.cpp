/*
 * Makes the Git pane by wrapping the model and project URL in a ChatGitView.
 */
#include "ui/chat/workspace/workspacepanes.h"

#include "ui/chat/git/chatgitview.h"

QWidget* WorkspacePanes::createGitPane(ChatGitModel& model, const QUrl& projectURL, QWidget* parent)
{
    return new ChatGitView(model, projectURL, parent);
}
