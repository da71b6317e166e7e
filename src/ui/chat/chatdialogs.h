#pragma once

#include <QList>
#include <QMetaObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

// The modal questions the chat page asks: a folder, files, a confirmation.
// The app asks through the system's dialogs; tests answer them directly.
class ChatDialogs {
public:
    struct FolderRequest {
        QString title;
        QString acceptText;
        QUrl start; // empty: the dialog's own default location
    };
    struct FilesRequest {
        QString title;
        QString acceptText;
        QUrl start;
    };
    struct Confirmation {
        QString title;
        QString message;
        QString acceptText;
        bool destructive = false;
        // What may change while it is asked: `watch` calls its argument on
        // each change (through a connection it returns), and `current` then
        // gives the message as it stands, or none once nothing is left to
        // ask, which answers the question as if accepted.
        std::function<QMetaObject::Connection(std::function<void()>)> watch {};
        std::function<std::optional<QString>()> current {};
    };

    virtual ~ChatDialogs() = default;
    // None when cancelled.
    virtual std::optional<QUrl> chooseFolder(QWidget* parent, const FolderRequest& request) = 0;
    // Empty when cancelled.
    virtual QList<QUrl> chooseFiles(QWidget* parent, const FilesRequest& request) = 0;
    virtual bool confirm(QWidget* parent, const Confirmation& confirmation) = 0;
};
