#include "ui/chat/chatsystemdialogs.h"

#include "platform/portalfilechooser.h"
#include "ui/components/qvconfirmsheet.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>

#include <utility>

namespace {

// Nobody is left to answer once the asker has gone. Later, not while it is
// being destroyed: only then is its answer's connection surely gone too.
void closeWith(QDialog* dialog, QObject* context)
{
    QObject::connect(context, &QObject::destroyed, dialog,
        [dialog] { QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection); });
}

// Where the desktop has no portal to ask, Qt's own dialog asks, in the app's
// look (Qt's desktop integration would draw a light one); without a place to
// start it opens in the home folder, not the process's.
QFileDialog* dialogFor(QWidget* parent, const QString& title, const QUrl& start, QObject* context)
{
    auto* dialog = new QFileDialog(parent, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // Set on the dialog, the app's palette also wins over the light
    // ones a desktop theme gives its lists and views.
    dialog->setPalette(QApplication::palette());
    if (start.isLocalFile())
        dialog->setDirectoryUrl(start);
    else
        dialog->setDirectory(QDir::homePath());
    closeWith(dialog, context);
    return dialog;
}

QUrl startOf(const QUrl& start) { return start.isLocalFile() ? start : QUrl::fromLocalFile(QDir::homePath()); }

// The desktop's own chooser where a portal offers one: `chosen` gets its
// answer; `otherwise` runs when there is no such portal (Qt's dialog then
// asks). Neither runs once `context` has gone.
void askPortal(QWidget* parent, PortalFileChooser::Request request, QObject* context,
    std::function<void(const QList<QUrl>&)> chosen, std::function<void()> otherwise)
{
    if (parent && QGuiApplication::platformName() == u"xcb")
        request.parentWindow = QStringLiteral("x11:") + QString::number(parent->window()->winId(), 16);
    PortalFileChooser::open(request, context,
        [chosen = std::move(chosen), otherwise = std::move(otherwise)](const Result<QList<QUrl>>& answer) {
            if (answer)
                chosen(*answer);
            else
                otherwise();
        });
}

} // namespace

void ChatSystemDialogs::chooseFolder(QWidget* parent, const FolderRequest& request, QObject* context, FolderDone done)
{
    const QPointer<QWidget> asker = parent;
    askPortal(
        parent, { request.title, request.acceptText, startOf(request.start), true, false, {} }, context,
        [done](const QList<QUrl>& chosen) {
            done(chosen.isEmpty() ? std::nullopt : std::optional<QUrl>(chosen.first()));
        },
        [asker, request, context, done] {
            QFileDialog* dialog = dialogFor(asker, request.title, request.start, context);
            dialog->setFileMode(QFileDialog::Directory);
            dialog->setOption(QFileDialog::ShowDirsOnly);
            dialog->setLabelText(QFileDialog::Accept, request.acceptText);
            QObject::connect(dialog, &QDialog::finished, context, [dialog, done](int result) {
                const QList<QUrl> chosen = dialog->selectedUrls();
                done(result != QDialog::Accepted || chosen.isEmpty() ? std::nullopt
                                                                      : std::optional<QUrl>(chosen.first()));
            });
            dialog->open();
        });
}

void ChatSystemDialogs::chooseFiles(QWidget* parent, const FilesRequest& request, QObject* context, FilesDone done)
{
    const QPointer<QWidget> asker = parent;
    askPortal(
        parent, { request.title, request.acceptText, startOf(request.start), false, true, {} }, context, done,
        [asker, request, context, done] {
            QFileDialog* dialog = dialogFor(asker, request.title, request.start, context);
            dialog->setFileMode(QFileDialog::ExistingFiles);
            dialog->setLabelText(QFileDialog::Accept, request.acceptText);
            QObject::connect(dialog, &QDialog::finished, context, [dialog, done](int result) {
                done(result == QDialog::Accepted ? dialog->selectedUrls() : QList<QUrl>());
            });
            dialog->open();
        });
}

void ChatSystemDialogs::confirm(QWidget* parent, const Confirmation& confirmation, QObject* context, ConfirmDone done)
{
    auto* sheet = new QVConfirmSheet(
        confirmation.title, confirmation.message, confirmation.acceptText, confirmation.destructive, parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    closeWith(sheet, context);
    auto watching = std::make_shared<QMetaObject::Connection>();
    // The first answer counts: the work may end (accepting it) just as the
    // user answers, and the sheet finishes again on each.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(sheet, &QDialog::finished, context, [watching, answered, done](int result) {
        QObject::disconnect(*watching);
        if (std::exchange(*answered, true))
            return;
        done(result == QDialog::Accepted);
    });
    QObject::connect(sheet, &QObject::destroyed, sheet, [watching] { QObject::disconnect(*watching); });
    if (confirmation.watch && confirmation.current) {
        const QPointer<QVConfirmSheet> shown = sheet;
        *watching = confirmation.watch([shown, current = confirmation.current] {
            if (!shown)
                return;
            if (const std::optional<QString> message = current())
                shown->setMessage(*message);
            else
                shown->accept();
        });
        // It may have changed between the message's making and now.
        if (!confirmation.current())
            QMetaObject::invokeMethod(sheet, &QDialog::accept, Qt::QueuedConnection);
    }
    sheet->open();
}
