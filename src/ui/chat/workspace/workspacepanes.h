#pragma once

#include <QList>
#include <QUrl>

class AppStore;
class ChatBrowserModel;
class ChatComputerModel;
class ChatFilesModel;
class ChatGitModel;
class ChatRunModel;
class QWidget;
struct ChatSession;
struct ChatWorkspaceEvent;
struct FileChange;

// The views of the workspace panes that live in their own parts of the app.
// Each returns a new widget for the pane; the models outlive it.
namespace WorkspacePanes {

QWidget* createGitPane(ChatGitModel& model, const QUrl& projectURL, QWidget* parent);

QWidget* createFilesPane(ChatFilesModel& model, const ChatSession& session, const QList<FileChange>& changedFiles,
    QWidget* parent);

QWidget* createRunPane(ChatRunModel& model, const QUrl& projectURL, QWidget* parent);

QWidget* createBrowserPane(ChatBrowserModel& model, AppStore* store, const QList<QUrl>& detectedURLs, QWidget* parent);

QWidget* createComputerPane(ChatComputerModel& model, const QList<ChatWorkspaceEvent>& events, QWidget* parent);

} // namespace WorkspacePanes
