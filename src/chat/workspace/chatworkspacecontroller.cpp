#include "chat/workspace/chatworkspacecontroller.h"

#include "chat/files/chatfilesmodel.h"
#include "chat/git/chatgitmodel.h"
#include "chat/run/chatrunmodel.h"
#include "chat/workspace/chatbrowsermodel.h"
#include "chat/workspace/chatcomputermodel.h"
#include "chat/workspace/chatterminalmodel.h"

ChatWorkspaceController::ChatWorkspaceController(QObject* parent)
    : QObject(parent)
    , m_git(new ChatGitModel(this))
    , m_terminal(new ChatTerminalModel(this))
    , m_files(new ChatFilesModel(this))
    , m_browser(new ChatBrowserModel(this))
    , m_computer(new ChatComputerModel(this))
    , m_run(new ChatRunModel(this))
{
}

ChatWorkspaceController::~ChatWorkspaceController() = default;

ChatWorkspaceSnapshot ChatWorkspaceController::snapshot(const ChatSession& session)
{
    return ChatWorkspaceSnapshot::make(session);
}
