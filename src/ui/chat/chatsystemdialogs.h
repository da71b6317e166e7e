#pragma once

#include "ui/chat/chatdialogs.h"

// QFileDialog and QMessageBox.
class ChatSystemDialogs final : public ChatDialogs {
public:
    std::optional<QUrl> chooseFolder(QWidget* parent, const FolderRequest& request) override;
    QList<QUrl> chooseFiles(QWidget* parent, const FilesRequest& request) override;
    bool confirm(QWidget* parent, const Confirmation& confirmation) override;
};
