#include "ui/chat/workspace/chatworkspaceview.h"

#include "chat/chatsession.h"
#include "chat/chatworkspacesnapshot.h"
#include "chat/workspace/chatworkspacecontroller.h"

ChatWorkspaceView::ChatWorkspaceView(ChatWorkspaceController& controller, AppStore* store, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_store(store)
{
    setAccessibleName(QStringLiteral("Task workspace"));
}

void ChatWorkspaceView::setSelection(ChatToolKind kind)
{
    if (kind == m_selection)
        return;
    m_selection = kind;
    Q_EMIT selectionChanged(kind);
}

void ChatWorkspaceView::setSession(const ChatSession&, const ChatWorkspaceSnapshot&) { }
