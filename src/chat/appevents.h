#pragma once

#include "chat/chatenums.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

// The app-wide events between the task workspace's panes, the composer and
// the menus. One instance per process.
class AppEvents final : public QObject {
    Q_OBJECT
public:
    static inline const QString chatAttachFileName = QStringLiteral("Vantrel.chatAttachFile");
    static inline const QString chatInsertPromptName = QStringLiteral("Vantrel.chatInsertPrompt");
    static inline const QString chatOpenWorkspaceName = QStringLiteral("Vantrel.chatOpenWorkspace");

    static AppEvents& instance();

Q_SIGNALS:
    // A file to add to the message being written.
    void chatAttachFile(const QUrl& file);
    // Text for the composer.
    void chatInsertPrompt(const QString& text);
    // The workspace pane to open, or none to close the workspace.
    void chatOpenWorkspace(std::optional<ChatToolKind> pane);

private:
    AppEvents() = default;
};
