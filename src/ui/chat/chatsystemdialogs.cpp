#include "ui/chat/chatsystemdialogs.h"

#include "ui/components/qvconfirmsheet.h"

#include <QFileDialog>
#include <QPushButton>

std::optional<QUrl> ChatSystemDialogs::chooseFolder(QWidget* parent, const FolderRequest& request)
{
    QFileDialog dialog(parent, request.title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, request.acceptText);
    if (request.start.isLocalFile())
        dialog.setDirectoryUrl(request.start);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty())
        return std::nullopt;
    return dialog.selectedUrls().first();
}

QList<QUrl> ChatSystemDialogs::chooseFiles(QWidget* parent, const FilesRequest& request)
{
    QFileDialog dialog(parent, request.title);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setLabelText(QFileDialog::Accept, request.acceptText);
    if (request.start.isLocalFile())
        dialog.setDirectoryUrl(request.start);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedUrls();
}

bool ChatSystemDialogs::confirm(QWidget* parent, const Confirmation& confirmation)
{
    QVConfirmSheet sheet(
        confirmation.title, confirmation.message, confirmation.acceptText, confirmation.destructive, parent);
    return sheet.exec() == QDialog::Accepted;
}
