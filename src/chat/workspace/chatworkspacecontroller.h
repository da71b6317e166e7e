#pragma once

#include "chat/chatworkspacesnapshot.h"

#include <QObject>

class ChatBrowserModel;
class ChatComputerModel;
class ChatFilesModel;
class ChatGitModel;
class ChatRunModel;
class ChatTerminalModel;

// Owns the six pane models of one chat page's task workspace and the
// workspace snapshot of the conversation on screen.
class ChatWorkspaceController final : public QObject {
    Q_OBJECT
public:
    explicit ChatWorkspaceController(QObject* parent = nullptr);
    ~ChatWorkspaceController() override;

    ChatGitModel& git() const { return *m_git; }
    ChatTerminalModel& terminal() const { return *m_terminal; }
    ChatFilesModel& files() const { return *m_files; }
    ChatBrowserModel& browser() const { return *m_browser; }
    ChatComputerModel& computer() const { return *m_computer; }
    ChatRunModel& run() const { return *m_run; }

    ChatWorkspaceSnapshot snapshot(const ChatSession& session);

private:
    ChatGitModel* m_git;
    ChatTerminalModel* m_terminal;
    ChatFilesModel* m_files;
    ChatBrowserModel* m_browser;
    ChatComputerModel* m_computer;
    ChatRunModel* m_run;
};
