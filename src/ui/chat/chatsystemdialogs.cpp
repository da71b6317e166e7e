#include "ui/chat/chatsystemdialogs.h"

#include "platform/portalfilechooser.h"
#include "ui/components/qvconfirmsheet.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPushButton>

namespace {

// Where the desktop has no portal to ask, Qt's own dialog asks, in the app's
// look (Qt's desktop integration would draw a light one); without a place to
// start it opens in the home folder, not the process's.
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

QUrl startOf(const QUrl& start) { return start.isLocalFile() ? start : QUrl::fromLocalFile(QDir::homePath()); }

// The desktop's own chooser where a portal offers one; none when there is no
// such portal (Qt's dialog then asks).
std::optional<QList<QUrl>> askPortal(QWidget* parent, PortalFileChooser::Request request)
{
    if (parent && QGuiApplication::platformName() == u"xcb")
        request.parentWindow = QStringLiteral("x11:") + QString::number(parent->window()->winId(), 16);
    std::optional<Result<QList<QUrl>>> answer;
    QEventLoop loop;
    PortalFileChooser::open(request, &loop, [&answer, &loop](const Result<QList<QUrl>>& chosen) {
        answer = chosen;
        loop.quit();
    });
    if (!answer)
        loop.exec();
    if (!*answer)
        return std::nullopt;
    return **answer;
}

} // namespace

std::optional<QUrl> ChatSystemDialogs::chooseFolder(QWidget* parent, const FolderRequest& request)
{
    if (const std::optional<QList<QUrl>> chosen
        = askPortal(parent, { request.title, request.acceptText, startOf(request.start), true, false, {} }))
        return chosen->isEmpty() ? std::nullopt : std::optional<QUrl>(chosen->first());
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
    if (const std::optional<QList<QUrl>> chosen
        = askPortal(parent, { request.title, request.acceptText, startOf(request.start), false, true, {} }))
        return *chosen;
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
