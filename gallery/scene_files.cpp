#include "galleryscene.h"

#include "chat/chatsession.h"
#include "chat/files/chatfilesmodel.h"
#include "ui/chat/files/chatfilesview.h"
#include "ui/chat/workspace/workspacepanes.h"

#include <QFile>
#include <QAbstractButton>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QDir writeProject(const QDir& work)
{
    const QString root = work.filePath(u"vantrel-demo"_s);
    const QList<std::pair<QString, QByteArray>> files {
        { u"README.md"_s, "# Demo\n" },
        { u"src/main.cpp"_s, "int main() { return 0; }\n" },
        { u"src/app/window.cpp"_s, "// window\n" },
        { u"docs/guide/intro.md"_s, "Intro\n" },
        { u"tests/old_test.cpp"_s, "// old\n" },
    };
    for (const auto& [path, bytes] : files) {
        QDir().mkpath(QFileInfo(root + u'/' + path).absolutePath());
        QFile file(root + u'/' + path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
    return QDir(root);
}

QWidget* buildFrame(const QDir& work, bool withSelection)
{
    const QDir project = writeProject(work);
    ChatSession session;
    session.id = u"gallery"_s;
    session.projectURL = QUrl::fromLocalFile(project.path());
    const QList<FileChange> changes {
        { u"docs/guide/intro.md"_s, u"created"_s, {} },
        { u"src/main.cpp"_s, u"modified"_s, {} },
        { u"tests/old_test.cpp"_s, u"Deleted"_s, {} },
    };
    auto* model = new ChatFilesModel();
    // As the workspace makes it: the frame with its tree and editor.
    auto* view = static_cast<ChatFilesView*>(WorkspacePanes::createFilesPane(*model, session, changes, nullptr));
    model->setParent(view);
    if (withSelection) {
        model->select(QUrl::fromLocalFile(project.filePath(u"src/main.cpp"_s)));
        view->setExplorerVisible(true);
    }
    return view;
}

} // namespace

VANTREL_GALLERY_SCENE({
    .name = u"files-frame"_s,
    .size = { 820, 560 },
    .build = [](const QDir& work) -> QWidget* { return buildFrame(work, false); },
})

VANTREL_GALLERY_SCENE({
    .name = u"files-frame-selected"_s,
    .size = { 820, 560 },
    .build = [](const QDir& work) -> QWidget* { return buildFrame(work, true); },
})

namespace {

// A pane with `files` edited and not yet saved.
ChatFilesView* editedPane(const QDir& work, const QStringList& files)
{
    const QDir project = writeProject(work);
    for (const QString& path : files) {
        QDir().mkpath(QFileInfo(project.filePath(path)).absolutePath());
        QFile file(project.filePath(path));
        if (file.open(QIODevice::WriteOnly))
            file.write("port = 8080\n");
    }
    ChatSession session;
    session.id = u"gallery"_s;
    session.projectURL = QUrl::fromLocalFile(project.path());
    auto* model = new ChatFilesModel();
    auto* view = static_cast<ChatFilesView*>(WorkspacePanes::createFilesPane(*model, session, {}, nullptr));
    model->setParent(view);
    for (const QString& path : files) {
        model->select(QUrl::fromLocalFile(project.filePath(path)));
        model->setPreviewText(u"port = 9090\n"_s);
    }
    view->setExplorerVisible(true);
    return view;
}

// The window the pane opened over itself, once it shows.
QWidget* openQuestion(QWidget* pane)
{
    for (auto* box : pane->findChildren<QMessageBox*>())
        if (box->isVisible())
            return box;
    return nullptr;
}

} // namespace

// A folder that lets nobody create files in it: the save asks before it
// writes over the file itself.
VANTREL_GALLERY_SCENE({
    .name = u"files-write-in-place"_s,
    .size = { 820, 560 },
    .build = [](const QDir& work) -> QWidget* {
        ChatFilesView* view = editedPane(work, { u"config/server.toml"_s });
        const QByteArray folder = QFile::encodeName(work.filePath(u"vantrel-demo/config"_s));
        ::chmod(QByteArray(folder + "/server.toml").constData(), 0666);
        ::chmod(folder.constData(), 0555);
        // Root writes into any folder; the save is asked for as another user
        // would, with no right past the folder's permission.
        const bool root = ::geteuid() == 0;
        if (root) {
            // The folders of the scene's fixtures let that user through.
            QDir above(work);
            above.cdUp();
            for (QDir dir(QString::fromUtf8(folder)); dir.cdUp() && dir.path().startsWith(above.path());)
                ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
            ::setfsgid(65534);
            ::setfsuid(65534);
        }
        view->saveSelected();
        if (root) {
            ::setfsuid(0);
            ::setfsgid(0);
        }
        return view;
    },
    .ready = [](QWidget* pane) { return openQuestion(pane) != nullptr; },
    .over = openQuestion,
})

// Save All with two read-only files among four: the others are saved, and
// the alert names both by their place in the project.
VANTREL_GALLERY_SCENE({
    .name = u"files-save-all-not-saved"_s,
    .size = { 820, 560 },
    .build = [](const QDir& work) -> QWidget* {
        ChatFilesView* view = editedPane(
            work, { u"a.txt"_s, u"config/server.toml"_s, u"docs/README.md"_s, u"README.md"_s });
        for (const char* path : { "config/server.toml", "README.md" })
            ::chmod(QFile::encodeName(work.filePath(u"vantrel-demo/"_s + QString::fromUtf8(path))).constData(), 0444);
        view->saveAllFiles();
        return view;
    },
    .ready = [](QWidget* pane) { return openQuestion(pane) != nullptr; },
    .over = openQuestion,
})

// The open file's File actions menu, opened by a click on its button.
VANTREL_GALLERY_SCENE({
    .name = u"files-file-actions-menu"_s,
    .size = { 820, 560 },
    .build = [](const QDir& work) -> QWidget* {
        ChatFilesView* view = editedPane(work, { u"config/server.toml"_s });
        QTimer::singleShot(800, view, [view] {
            for (QAbstractButton* button : view->findChildren<QAbstractButton*>())
                if (button->accessibleName() == u"File actions"_s && button->isVisible())
                    button->click();
        });
        return view;
    },
    .ready =
        [](QWidget* pane) {
            for (QMenu* menu : pane->findChildren<QMenu*>())
                if (menu->isVisible())
                    return true;
            return false;
        },
    .over = [](QWidget* pane) -> QWidget* {
        for (QMenu* menu : pane->findChildren<QMenu*>())
            if (menu->isVisible())
                return menu;
        return nullptr;
    },
})
