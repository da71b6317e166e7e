#include "ui/chat/workspace/workspacepanes.h"

#include "chat/run/chatrunmodel.h"
#include "ui/components/stateview.h"

using namespace Qt::StringLiterals;

QWidget* WorkspacePanes::createRunPane(ChatRunModel&, const QUrl&, QWidget* parent)
{
    auto* view = new StateView(QVState::empty(u"Run"_s, std::nullopt, {}), {}, parent);
    return view;
}
