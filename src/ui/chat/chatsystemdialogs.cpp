#include "ui/chat/chatsystemdialogs.h"

#include "ui/components/qvconfirmsheet.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>

namespace {

// Qt's own dialog wears the app's look (the desktop's does not), and without
// a place to start it opens in the home folder, not the process's.
void dress(QFileDialog& dialog, const QUrl& start)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Set on the dialog, the app's palette also wins over the light ones a
    // desktop theme gives its lists and views.
    dialog.setPalette(QApplication::palette());
    if (start.isLocalFile())
        dialog.setDirectoryUrl(start);
    else
        dialog.setDirectory(QDir::homePath());
}

} // namespace

std::optional<QUrl> ChatSystemDialogs::chooseFolder(QWidget* parent, const FolderRequest& request)
{
    QFileDialog dialog(parent, request.title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, request.acceptText);
    dress(dialog, request.start);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty())
        return std::nullopt;
    return dialog.selectedUrls().first();
}

QList<QUrl> ChatSystemDialogs::chooseFiles(QWidget* parent, const FilesRequest& request)
{
    QFileDialog dialog(parent, request.title);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setLabelText(QFileDialog::Accept, request.acceptText);
    dress(dialog, request.start);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedUrls();
}

bool ChatSystemDialogs::confirm(QWidget* parent, const Confirmation& confirmation)
{
    QVConfirmSheet sheet(
        confirmation.title, confirmation.message, confirmation.acceptText, confirmation.destructive, parent);
    QMetaObject::Connection watching;
    if (confirmation.watch && confirmation.current) {
        watching = confirmation.watch([&sheet, current = confirmation.current] {
            if (const std::optional<QString> message = current())
                sheet.setMessage(*message);
            else
                sheet.accept();
        });
    }
    const bool accepted = sheet.exec() == QDialog::Accepted;
    QObject::disconnect(watching);
    return accepted;
}
