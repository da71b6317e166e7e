#include "galleryscene.h"

#include "chat/chatsession.h"
#include "chat/files/chatfilesmodel.h"
#include "ui/chat/files/chatfilesview.h"
#include "ui/chat/workspace/workspacepanes.h"

#include <QFile>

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
