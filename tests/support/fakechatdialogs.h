#pragma once

#include "ui/chat/chatdialogs.h"

#include <QObject>
#include <QStringList>

#include <functional>

// Answers the chat page's dialogs at once with what the test queued, and
// records the questions. Only suites that link the widget library include it.
class FakeChatDialogs final : public ChatDialogs {
public:
    std::optional<QUrl> folder;
    QList<QUrl> files;
    bool confirmAnswer = false;
    // Runs while a confirmation is asked, as what goes on meanwhile.
    std::function<void()> whileAsking;

    QList<FolderRequest> folderRequests;
    QList<FilesRequest> filesRequests;
    QList<Confirmation> confirmations;
    // The message each confirmation showed when it was answered.
    QStringList shownWhenAnswered;

    void chooseFolder(QWidget*, const FolderRequest& request, QObject*, FolderDone done) override
    {
        folderRequests.append(request);
        done(folder);
    }
    void chooseFiles(QWidget*, const FilesRequest& request, QObject*, FilesDone done) override
    {
        filesRequests.append(request);
        done(files);
    }
    void confirm(QWidget*, const Confirmation& confirmation, QObject*, ConfirmDone done) override
    {
        confirmations.append(confirmation);
        std::optional<QString> shown = confirmation.message;
        QMetaObject::Connection watching;
        if (confirmation.watch && confirmation.current)
            watching = confirmation.watch([&shown, &confirmation] { shown = confirmation.current(); });
        if (whileAsking)
            whileAsking();
        QObject::disconnect(watching);
        shownWhenAnswered.append(shown.value_or(QString()));
        // Nothing left to ask: the question goes as if accepted.
        done(!shown || confirmAnswer);
    }
};
