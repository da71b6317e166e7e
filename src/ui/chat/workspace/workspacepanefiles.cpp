/*
 * Makes the Files pane a StateView in its empty state, titled "Files", and passes it the given
 * parent.
 */
#include "ui/chat/workspace/workspacepanes.h"

#include "chat/chatsession.h"
#include "chat/files/chatfilesmodel.h"
#include "ui/components/stateview.h"

using namespace Qt::StringLiterals;

QWidget* WorkspacePanes::createFilesPane(ChatFilesModel&, const ChatSession&, const QList<FileChange>&, QWidget* parent)
{
    auto* view = new StateView(QVState::empty(u"Files"_s, std::nullopt, {}), {}, parent);
    return view;
}
