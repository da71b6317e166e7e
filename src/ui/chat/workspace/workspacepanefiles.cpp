#include "ui/chat/workspace/workspacepanes.h"

#include "ui/chat/files/chatfileseditor.h"
#include "ui/chat/files/chatfilesexplorer.h"
#include "ui/chat/files/chatfilesview.h"

QWidget* WorkspacePanes::createFilesPane(
    ChatFilesModel& model, const ChatSession& session, const QList<FileChange>& changedFiles, QWidget* parent)
{
    auto* view = new ChatFilesView(model, session, changedFiles, parent);
    view->setExplorer(new ChatFilesExplorer(*view));
    view->setEditor(new ChatFilesEditor(*view));
    return view;
}
