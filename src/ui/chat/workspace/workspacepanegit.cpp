#include "ui/chat/workspace/workspacepanes.h"

#include "chat/git/chatgitmodel.h"
#include "ui/components/stateview.h"

using namespace Qt::StringLiterals;

QWidget* WorkspacePanes::createGitPane(ChatGitModel&, const QUrl&, QWidget* parent)
{
    auto* view = new StateView(QVState::empty(u"Git"_s, std::nullopt, {}), {}, parent);
    return view;
}
