#include "ui/chat/workspace/workspacepanes.h"

#include "chat/workspace/chatbrowsermodel.h"
#include "ui/components/stateview.h"

using namespace Qt::StringLiterals;

QWidget* WorkspacePanes::createBrowserPane(ChatBrowserModel&, AppStore*, const QList<QUrl>&, QWidget* parent)
{
    auto* view = new StateView(QVState::empty(u"Browser"_s, std::nullopt, {}), {}, parent);
    return view;
}
