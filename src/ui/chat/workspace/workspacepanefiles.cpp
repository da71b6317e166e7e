#include "ui/chat/workspace/workspacepanes.h"

#include "ui/chat/files/chatfilesview.h"

QWidget* WorkspacePanes::createFilesPane(
    ChatFilesModel& model, const ChatSession& session, const QList<FileChange>& changedFiles, QWidget* parent)
{
    return new ChatFilesView(model, session, changedFiles, parent);
}
