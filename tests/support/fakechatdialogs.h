#pragma once

#include "ui/chat/chatdialogs.h"

#include <QStringList>

// Answers the chat page's dialogs with what the test queued, and records the
// questions. Only suites that link the widget library include it.
class FakeChatDialogs final : public ChatDialogs {
public:
    std::optional<QUrl> folder;
    QList<QUrl> files;
    bool confirmAnswer = false;

    QList<FolderRequest> folderRequests;
    QList<FilesRequest> filesRequests;
    QList<Confirmation> confirmations;

    std::optional<QUrl> chooseFolder(QWidget*, const FolderRequest& request) override
    {
        folderRequests.append(request);
        return folder;
    }
    QList<QUrl> chooseFiles(QWidget*, const FilesRequest& request) override
    {
        filesRequests.append(request);
        return files;
    }
    bool confirm(QWidget*, const Confirmation& confirmation) override
    {
        confirmations.append(confirmation);
        return confirmAnswer;
    }
};
