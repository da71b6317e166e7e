/*
 * Pictures the files pane in a dozen states, all on the same small project. writeProject() puts
 * the files on disk, then build() makes a model and a pane over them and drives both into the
 * state its Shot names. Some states need more on disk, such as a pipe, a link or a huge log; these
 * are added after the pane exists, so the model is refreshed before it is pointed at them. Scenes
 * that depend on work still running add a ready function, which answers false until the pane has
 * got there.
 */
#include "galleryscene.h"

#include "chat/chatmarkdown.h"
#include "chat/chatsession.h"
#include "chat/files/chatfilesmodel.h"
#include "ui/chat/chatmarkdownview.h"
#include "ui/chat/files/chatfilesexplorer.h"
#include "ui/chat/files/chatfilesview.h"
#include "ui/chat/files/workspacemarkdownpreview.h"
#include "ui/chat/workspace/workspacepanes.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A raw string, so the backslash in the last line reaches the file as written. The SRC delimiter
// is needed because that line contains a closing parenthesis followed by a quote, which would end
// a plain raw string early.
const char* sourceFile = R"SRC(import Foundation

// Keeps the last few readings and reports their average.
struct RollingAverage {
    private var values: [Double] = []
    let capacity: Int

    init(capacity: Int = 8) {
        self.capacity = capacity
    }

    mutating func add(_ value: Double) -> Double {
        values.append(value)
        if values.count > capacity {
            values.removeFirst()
        }
        let total = values.reduce(0, +)
        return total / Double(values.count) // never empty here
    }
}

let mask = 0xFF
let label = "average: \(RollingAverage().capacity)"
)SRC";

// The title line and the empty line after it are 16 bytes together, and writeProject() cuts
// exactly that many off when it repeats this text in the long guide. A changed title needs a
// changed cut.
const char* markdownFile = R"MD(# Vantrel demo

A small project to show the **Files pane**: the tree, the editor and this preview.

## Getting started

1. Open `Sources/RollingAverage.swift`.
2. Edit it, then press Ctrl+S.

- Search every file with Ctrl+P
- See what the agent changed in *Task changes*

> The preview shows unsaved edits as well.

| Key | Action |
| --- | --- |
| Ctrl+S | Save the file |
| Ctrl+P | Search files |
)MD";

// Writes the sample project to `vantrel-demo` inside `work` and returns that folder. build() finds
// the files again by these relative paths, so a path renamed here must be renamed there too.
QDir writeProject(const QDir& work)
{
    const QString root = work.filePath(u"vantrel-demo"_s);
    const QList<std::pair<QString, QByteArray>> files {
        { u"README.md"_s, markdownFile },
        { u"Sources/RollingAverage.swift"_s, sourceFile },
        { u"Sources/App/main.swift"_s, "print(\"hello\")\n" },
        { u"Sources/App/Settings.json"_s, "{\n  \"interval\": 5,\n  \"name\": \"demo\"\n}\n" },
        { u"Tests/RollingAverageTests.swift"_s, "import XCTest\n" },
        { u"docs/notes.txt"_s, "notes\n" },
        { u"scripts/build.sh"_s, "#!/bin/sh\nmake\n" },
        { u"Package.swift"_s, "// swift-tools-version:5.9\n" },
        // A name with a line break and an escape character shows them as escapes, on one line.
        { u"release\nnotes\x1B.txt"_s, "v1\n" },
    };
    // A long guide, previewed in parts.
    QByteArray guide;
    // Whole sections are added until the size reaches 20,000 bytes, so the guide ends a little
    // above that and never in the middle of a section. The scene for it needs a text long enough
    // to be split into at least two parts.
    for (int i = 1; guide.size() < 20'000; ++i)
        guide += "## Step " + QByteArray::number(i) + "\n\n" + QByteArray(markdownFile).mid(16) + "\n";
    // A minified bundle: one line of 20 KB, shown in pieces.
    QByteArray bundle;
    // No line break is ever added, which keeps it all on one line. The first round gives `var
    // a0=function(b,c){return b+c*0};if(a0(1,2)>3){x.push("value")}`.
    for (int i = 0; bundle.size() < 20'000; ++i)
        bundle += "var a" + QByteArray::number(i) + "=function(b,c){return b+c*" + QByteArray::number(i) + "};if(a"
            + QByteArray::number(i) + "(1,2)>3){x.push(\"value\")}";
    for (const auto& [path, bytes] : files
            + QList<std::pair<QString, QByteArray>> {
                { u"docs/guide.md"_s, guide }, { u"dist/app.min.js"_s, bundle } }) {
        // Opening a file for writing does not create its folders, so they are made first; a folder
        // that is already there is no error.
        QDir().mkpath(QFileInfo(root + u'/' + path).absolutePath());
        QFile file(root + u'/' + path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
    QImage image(160, 120, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is cleared before the circle is drawn. The circle
    // sits in the middle: 30 pixels are left at each side and 10 above and below.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(255, 159, 10));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(30, 10, 100, 100));
    painter.end();
    // Saving creates no folder either: `docs` is there because the loop above wrote files into it.
    image.save(root + u"/docs/logo.png"_s);
    return QDir(root);
}

// The state build() puts the pane in. Source serves two scenes, the normal and the narrow one;
// Alert is the one behind "files-names".
enum class Shot {
    Source,
    Markdown,
    LongMarkdown,
    TooLarge,
    Search,
    Explorer,
    Alert,
    Unsaved,
    ReadOnly,
    Special,
    LongLine,
    Loading
};

// Holds back what background work hands to the main thread (through the
// application object), so that a read that ends long before the picture is
// taken is pictured while it runs.
class HandOffsHeld final : public QObject {
public:
    explicit HandOffsHeld(QObject* parent)
        : QObject(parent)
    {
        // A filter on the application object sees the events of every object in the main thread,
        // hence the check of `watched` below. It ends when this object is deleted.
        qApp->installEventFilter(this);
    }

protected:
    // Returning true drops the event for good rather than delaying it, so a result handed over
    // this way does not arrive later. Queued calls to other objects pass.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        return watched == qApp && event->type() == QEvent::MetaCall;
    }
};

// Makes the project, the model and the pane, then applies `shot`. The model becomes the pane's
// child, so the caller owns one widget, and the model is deleted only after the view's own
// destructor has run.
QWidget* build(const QDir& work, Shot shot)
{
    const QDir project = writeProject(work);
    ChatSession session;
    session.id = u"gallery"_s;
    session.projectURL = QUrl::fromLocalFile(project.path());
    auto* model = new ChatFilesModel();
    auto* pane = WorkspacePanes::createFilesPane(*model, session, {}, nullptr);
    model->setParent(pane);
    auto* view = static_cast<ChatFilesView*>(pane);
    const QUrl readme = QUrl::fromLocalFile(project.filePath(u"README.md"_s));
    const QUrl source = QUrl::fromLocalFile(project.filePath(u"Sources/RollingAverage.swift"_s));
    switch (shot) {
    case Shot::Source:
        // Source and Markdown select the same two files in opposite order; the one selected last
        // is the one pictured.
        model->select(readme);
        model->select(source);
        view->setExplorerVisible(false);
        break;
    case Shot::Markdown:
        model->select(source);
        model->select(readme);
        view->setExplorerVisible(false);
        break;
    case Shot::LongMarkdown:
        model->select(QUrl::fromLocalFile(project.filePath(u"docs/guide.md"_s)));
        model->setEditorMode(WorkspaceEditorMode::Preview);
        view->setExplorerVisible(false);
        break;
    case Shot::Search:
        model->select(source);
        view->setExplorerVisible(true);
        model->setSearchQuery(u"swift"_s);
        break;
    case Shot::Explorer:
        model->toggleDirectory(QUrl::fromLocalFile(project.filePath(u"Sources"_s)));
        model->toggleDirectory(QUrl::fromLocalFile(project.filePath(u"Sources/App"_s)));
        model->select(source);
        view->setExplorerVisible(true);
        break;
    case Shot::Unsaved:
        // An edit not yet saved: the status bar's orange mark.
        model->select(source);
        // setPreviewText() is given the whole text, so the new line is appended to what the
        // selected file already shows.
        model->setPreviewText(model->previewText() + u"\n// TODO: window size from settings\n"_s);
        view->setExplorerVisible(false);
        break;
    case Shot::ReadOnly:
        // A file without write permission is shown, not edited, and says so.
        QFile::setPermissions(source.toLocalFile(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        // Selected only after the permissions changed, so that the model meets the file as
        // read-only.
        model->select(source);
        view->setExplorerVisible(false);
        break;
    // Opening a pipe to read normally waits for a writer, and this scene has none.
    case Shot::Special:
        // A named pipe says what it is instead of being opened.
        ::mkfifo(QFile::encodeName(project.filePath(u"agent.pipe"_s)).constData(), 0644);
        model->refreshFileSystem();
        model->select(QUrl::fromLocalFile(project.filePath(u"agent.pipe"_s)));
        view->setExplorerVisible(true);
        break;
    case Shot::TooLarge: {
        // Opened from the tree: the notice's action holds the keys.
        const QString log = project.filePath(u"docs/huge.log"_s);
        QFile file(log);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(ChatFilesModel::maximumPreviewBytes + 1, 'x'));
        // Closed by hand because `file` lives to the end of the block: its buffered bytes must be
        // on disk before the model looks at the size, which is one byte over the limit.
        file.close();
        model->refreshFileSystem();
        static_cast<ChatFilesExplorer*>(view->explorer())->activate(QUrl::fromLocalFile(log), false);
        break;
    }
    case Shot::LongLine:
        model->select(QUrl::fromLocalFile(project.filePath(u"dist/app.min.js"_s)));
        view->setExplorerVisible(false);
        break;
    case Shot::Loading: {
        const QString log = project.filePath(u"docs/server.log"_s);
        QFile file(log);
        // One byte more than the model previews at once, so this read goes to the background.
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(ChatFilesModel::immediatePreviewBytes + 1, 'x'));
        file.close();
        model->refreshFileSystem();
        model->select(source);
        // Placed between the two selects: the filter has to be there before the log's read can
        // hand over its result. As the pane's child it goes away with the pane.
        new HandOffsHeld(pane);
        model->select(QUrl::fromLocalFile(log));
        view->setExplorerVisible(true);
        break;
    }
    case Shot::Alert:
        // A link that leads out of the project says so where it is clicked;
        // names that differ only in bytes that are not UTF-8 stay apart.
        for (const QByteArray& name : { QByteArray("bad\xFF.txt"), QByteArray("bad\xEF\xBF\xBD.txt") }) {
            // The second name holds the UTF-8 bytes of U+FFFD, the character a decoder puts in
            // place of the stray byte in the first, so as QStrings the two could look alike. The
            // raw bytes therefore go straight to open(), without passing through a QString.
            const int fd = ::open(QByteArray(QFile::encodeName(project.path()) + '/' + name).constData(),
                O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0)
                ::close(fd);
        }
        // The target is `work`, the folder that holds the project, so following the link leads one
        // level above the project's root.
        QFile::link(work.path(), project.filePath(u"outside-link"_s));
        model->refreshFileSystem();
        model->select(QUrl::fromLocalFile(project.filePath(u"release\nnotes\x1B.txt"_s)));
        model->toggleDirectory(QUrl::fromLocalFile(project.filePath(u"outside-link"_s)));
        view->setExplorerVisible(true);
        break;
    }
    return pane;
}

} // namespace

VANTREL_GALLERY_SCENE({
    .name = u"files-source"_s,
    .size = { 900, 600 },
    .build = [](const QDir& work) -> QWidget* { return build(work, Shot::Source); },
})

VANTREL_GALLERY_SCENE({
    .name = u"files-markdown"_s,
    .size = { 900, 600 },
    .build = [](const QDir& work) -> QWidget* { return build(work, Shot::Markdown); },
})

// Where the first part of a long preview meets the second.
VANTREL_GALLERY_SCENE({
    .name = u"files-markdown-long"_s,
    .size = { 900, 600 },
    .build = [](const QDir& work) -> QWidget* { return build(work, Shot::LongMarkdown); },
    .ready =
        [](QWidget* w) {
            // Each call that does not find the second part scrolls half a page further and answers
            // false, so this relies on being called again. The preview or its parts may not exist
            // yet on the first calls.
            const WorkspaceMarkdownPreview* preview = w->findChild<WorkspaceMarkdownPreview*>();
            if (!preview || preview->builtParts().isEmpty() || preview->partTexts().size() < 2)
                return false;
            // The first part's end: scrolled down until the second part's document shows.
            QScrollBar* bar = preview->verticalScrollBar();
            // A part's view shows its pipe tables as blocks of code.
            const QString second = ChatMarkdown::tablesAsCodeBlocks(preview->partTexts().at(1));
            // Built parts are matched by their text, not by their place in the list.
            for (const ChatMarkdownView* part : preview->builtParts()) {
                if (part->text() != second)
                    continue;
                // Leaves the second part's top 300 pixels below the top of the view, with the
                // first part's end above it. With the bar at 1000 and the part at 450, the bar
                // moves to 1150 and the part to 300.
                bar->setValue(bar->value() + part->mapTo(preview->viewport(), QPoint()).y() - 300);
                return true;
            }
            bar->setValue(bar->value() + bar->pageStep() / 2);
            return false;
        },
})

VANTREL_GALLERY_SCENE({
    .name = u"files-search"_s,
    .size = { 900, 600 },
    .build = [](const QDir& work) -> QWidget* { return build(work, Shot::Search); },
    .ready =
        [](QWidget* w) {
            auto* view = static_cast<ChatFilesView*>(w);
            // Not searching is no proof on its own, since it also holds for a search that has not
            // begun; results must be there as well.
            return !view->model().isSearching() && !view->model().searchResults().isEmpty();
        },
})

VANTREL_GALLERY_SCENE({
    .name = u"files-explorer"_s,
    .size = { 900, 600 },
    .build = [](const QDir& work) -> QWidget* { return build(work, Shot::Explorer); },
})

VANTREL_GALLERY_SCENE({
    .name = u"files-names"_s,
    .size = { 900, 600 },
    .build = [](const QDir& work) -> QWidget* { return build(work, Shot::Alert); },
})

VANTREL_GALLERY_SCENE({
    .name = u"files-readonly"_s,
    .size = { 900, 600 },
    .build = [](const QDir& work) -> QWidget* { return build(work, Shot::ReadOnly); },
})

VANTREL_GALLERY_SCENE({
    .name = u"files-special"_s,
    .size = { 900, 600 },
    .build = [](const QDir& work) -> QWidget* { return build(work, Shot::Special); },
})

VANTREL_GALLERY_SCENE({
    .name = u"files-longline"_s,
    .size = { 900, 600 },
    .build = [](const QDir& work) -> QWidget* { return build(work, Shot::LongLine); },
})

VANTREL_GALLERY_SCENE({
    .name = u"files-unsaved"_s,
    .size = { 900, 600 },
    .build = [](const QDir& work) -> QWidget* { return build(work, Shot::Unsaved); },
})

VANTREL_GALLERY_SCENE({
    .name = u"files-loading"_s,
    .size = { 900, 600 },
    .build = [](const QDir& work) -> QWidget* { return build(work, Shot::Loading); },
})

VANTREL_GALLERY_SCENE({
    .name = u"files-too-large"_s,
    .size = { 900, 600 },
    .build = [](const QDir& work) -> QWidget* { return build(work, Shot::TooLarge); },
})

// A narrow pane: the path bar shortens the folders and keeps the file's name.
VANTREL_GALLERY_SCENE({
    .name = u"files-narrow"_s,
    .size = { 370, 600 },
    .build = [](const QDir& work) -> QWidget* { return build(work, Shot::Source); },
})
