#pragma once

#include "chat/chatrecords.h"
#include "chat/files/chatfilesmodel.h"
#include "ui/chat/files/chatfileseditor.h"
#include "ui/chat/files/chatfilesview.h"
#include "ui/chat/files/workspacecodeeditor.h"
#include "ui/chat/workspace/workspacepanes.h"

#include <QApplication>
#include <QString>
#include <QTextCursor>
#include <QUrl>

// The Files pane over a project folder, shown at the size the benches measure it in.
struct FilesPaneBench {
    explicit FilesPaneBench(const QString& root)
    {
        session.id = QStringLiteral("bench");
        session.projectURL = QUrl::fromLocalFile(root);
        model.setRoot(session.projectURL);
        pane = static_cast<ChatFilesView*>(WorkspacePanes::createFilesPane(model, session, {}, nullptr));
        pane->resize(1100, 760);
        pane->show();
        QApplication::processEvents();
        code = static_cast<ChatFilesEditor*>(pane->editor())->codeEditor();
    }
    ~FilesPaneBench() { delete pane; }
    // The caret to the middle of the open text, and what that queued run.
    void caretToMiddle() const
    {
        QTextCursor middle = code->textCursor();
        middle.setPosition(code->document()->characterCount() / 2);
        code->setTextCursor(middle);
        QApplication::processEvents();
    }
    FilesPaneBench(const FilesPaneBench&) = delete;
    FilesPaneBench& operator=(const FilesPaneBench&) = delete;

    ChatFilesModel model;
    ChatSession session;
    ChatFilesView* pane = nullptr;
    WorkspaceCodeEditor* code = nullptr;
};
