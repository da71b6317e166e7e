#include "ui/chat/workspace/workspacepanes.h"

#include "chat/workspace/chatcomputermodel.h"
#include "chat/chatworkspaceevent.h"
#include "ui/components/stateview.h"

using namespace Qt::StringLiterals;

QWidget* WorkspacePanes::createComputerPane(ChatComputerModel&, const QList<ChatWorkspaceEvent>&, QWidget* parent)
{
    auto* view = new StateView(QVState::empty(u"Computer"_s, std::nullopt, {}), {}, parent);
    return view;
}
