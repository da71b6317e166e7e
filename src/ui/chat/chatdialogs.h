#pragma once

#include <QList>
#include <QMetaObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QObject;
class QWidget;

// The questions the chat page asks: a folder, files, a confirmation. The app
// asks through the system's dialogs; tests answer them directly. None waits:
// each answer comes later, through `done`, and only while `context` lives,
// so a page that goes while its question is open gets no answer.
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
    using FolderDone = std::function<void(const std::optional<QUrl>&)>; // none when cancelled
    using FilesDone = std::function<void(const QList<QUrl>&)>; // empty when cancelled
    using ConfirmDone = std::function<void(bool)>;

    virtual ~ChatDialogs() = default;
    virtual void chooseFolder(QWidget* parent, const FolderRequest& request, QObject* context, FolderDone done) = 0;
    virtual void chooseFiles(QWidget* parent, const FilesRequest& request, QObject* context, FilesDone done) = 0;
    virtual void confirm(QWidget* parent, const Confirmation& confirmation, QObject* context, ConfirmDone done) = 0;
};
