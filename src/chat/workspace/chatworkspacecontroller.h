#pragma once

#include "chat/chatworkspacesnapshot.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class ChatBrowserModel;
class ChatComputerModel;
class ChatFilesModel;
class ChatGitModel;
class ChatRunModel;
class ChatTerminalModel;
class GitRunControl;

// Owns the six pane models of one chat page's task workspace, so that the
// panes keep their state while the user switches panes or closes the
// workspace, and the workspace snapshot of the conversation on screen.
//
// The chat page asks for the snapshot on every redraw; it is rebuilt only when
// a cheap key of the conversation changes. The key hashes the identity and
// state of every block that yields events (ids, times, names, summaries,
// statuses, answers, paths, and the lengths of results, diffs and errors),
// never the contents of long texts.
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
    struct SnapshotKey {
        QString sessionID;
        qsizetype messageCount = 0;
        qsizetype blockCount = 0;
        qsizetype eventCount = 0;
        size_t eventVersion = 0;
        QString lastBlockSignature;
        friend bool operator==(const SnapshotKey&, const SnapshotKey&) = default;
    };

    static SnapshotKey snapshotKey(const ChatSession& session);
    static QString blockSignature(const ChatBlock* block);

    // Cancels the explorer's looks at the repository when the controller goes.
    const std::shared_ptr<GitRunControl> m_gitControl;
    ChatGitModel* m_git;
    ChatTerminalModel* m_terminal;
    ChatFilesModel* m_files;
    ChatBrowserModel* m_browser;
    ChatComputerModel* m_computer;
    ChatRunModel* m_run;
    std::optional<SnapshotKey> m_cachedKey;
    std::optional<ChatWorkspaceSnapshot> m_cachedSnapshot;
};
