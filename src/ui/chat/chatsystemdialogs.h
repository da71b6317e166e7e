#pragma once

#include "ui/chat/chatdialogs.h"

// The desktop's file chooser (through its portal) where it has one, else
// QFileDialog; QVConfirmSheet for confirmations. Each is opened, never run:
// the answer comes by signal.
class ChatSystemDialogs final : public ChatDialogs {
public:
    void chooseFolder(QWidget* parent, const FolderRequest& request, QObject* context, FolderDone done) override;
    void chooseFiles(QWidget* parent, const FilesRequest& request, QObject* context, FilesDone done) override;
    void confirm(QWidget* parent, const Confirmation& confirmation, QObject* context, ConfirmDone done) override;
};
