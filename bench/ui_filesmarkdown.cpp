// The Files pane's Markdown preview of a 2 MB file (headings, prose, lists,
// fenced code): the time until it shows its first screen and the memory it
// takes (opening the file, then switching to it from the source view), then the pane resized and the explorer hidden
// and shown (each a new width), and a jump to the end. Prints each time and the longest stall of the event loop
// meanwhile (target: under 50 ms), the event loop's own work within it (the stall without the time it waited for a
// free core), and the machine's load.
//
// Usage: QT_QPA_PLATFORM=offscreen bench_ui_filesmarkdown [--megabytes N] [--busy N]
//   --busy  keeps N cores spinning meanwhile, as on a loaded machine

#include "benchargs.h"
#include "busycores.h"
#include "chat/chatsession.h"
#include "chat/files/chatfilesmodel.h"
#include "eventwait.h"
#include "processstatus.h"
#include "stallmeter.h"
#include "ui/chat/chatmarkdownview.h"
#include "ui/chat/files/chatfileseditor.h"
#include "ui/chat/files/chatfilesview.h"
#include "ui/chat/workspace/workspacepanes.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

QByteArray document(qsizetype size)
{
    QByteArray text;
    for (int i = 0; text.size() < size; ++i) {
        text += "## Section " + QByteArray::number(i) + "\n\n";
        text += "Some *emphasis*, a [link](https://example.com/" + QByteArray::number(i)
            + "), `inline code` and **strong words** in a paragraph long enough to wrap over a few lines "
              "of the preview at its usual width, as notes and documentation tend to be.\n\n";
        text += "- first item\n- second item with `code`\n  - nested item\n\n";
        if (i % 4 == 0)
            text += "```cpp\nint main()\n{\n    return " + QByteArray::number(i) + ";\n}\n```\n\n";
        if (i % 9 == 0)
            text += "> A quoted line.\n\n| a | b |\n| - | - |\n| 1 | 2 |\n\n";
    }
    // Within the editor's limit.
    text.truncate(size);
    return text;
}

QAbstractScrollArea* previewBody(ChatFilesView& view)
{
    return qobject_cast<QAbstractScrollArea*>(static_cast<ChatFilesEditor*>(view.editor())->currentBody());
}

int madeDocuments(QWidget* body)
{
    const QList<ChatMarkdownView*> views = body->findChildren<ChatMarkdownView*>();
    return int(std::count_if(views.cbegin(), views.cend(), [body](QWidget* w) { return w->isVisibleTo(body); }));
}

// The longest stall and, of it, the event loop's own work, over a whole run.
struct Longest {
    double stallMs = 0;
    double workMs = 0;
    void add(const StallMeter& stalls)
    {
        stallMs = std::max(stallMs, stalls.longestMs());
        workMs = std::max(workMs, stalls.longestWorkMs());
    }
};

// Runs `change`, lets the event loop settle for `settleMs`, and prints how long
// the change took and the longest stall meanwhile.
void measure(Longest& longest, const char* what, const std::function<void()>& change, QWidget* body, int settleMs = 300)
{
    StallMeter stalls;
    stalls.start();
    QElapsedTimer clock;
    clock.start();
    change();
    QApplication::processEvents();
    const double took = clock.nsecsElapsed() / 1e6;
    waitFor([] { return false; }, settleMs);
    stalls.stop();
    std::printf("%s: %.1f ms, longest stall %.1f ms (target < 50), of it the event loop's own work at most %.1f ms, "
                "documents made: %d\n",
        what, took, stalls.longestMs(), stalls.longestWorkMs(), madeDocuments(body));
    longest.add(stalls);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const BenchArgs args(app.arguments());
    const qsizetype size = qsizetype(args.toDouble("--megabytes", 2) * 1024 * 1024);
    const BusyCores busy(args.toInt("--busy", 0));
    QTemporaryDir temporary;
    const QString root = temporary.path() + QStringLiteral("/project");
    QDir().mkpath(root);
    QFile file(root + QStringLiteral("/notes.md"));
    if (!file.open(QIODevice::WriteOnly)
        || file.write(document(std::min<qsizetype>(size, ChatFilesModel::maximumPreviewBytes))) < 0)
        return 1;
    file.close();

    ChatFilesModel model;
    ChatSession session;
    session.id = QStringLiteral("bench");
    session.projectURL = QUrl::fromLocalFile(root);
    auto* view = static_cast<ChatFilesView*>(WorkspacePanes::createFilesPane(model, session, {}, nullptr));
    view->resize(1100, 800);
    view->show();
    waitFor([] { return false; }, 300);

    // Render: from choosing the file (a Markdown file opens in its preview) until its first screen is shown.
    std::printf("load at the start: %s\n", qPrintable(loadAverage()));
    const qint64 before = processStatusKiB("VmRSS:");
    Longest longest;
    StallMeter stalls;
    stalls.start();
    QElapsedTimer clock;
    clock.start();
    model.select(QUrl::fromLocalFile(root + QStringLiteral("/notes.md")));
    model.setEditorMode(WorkspaceEditorMode::Preview);
    QAbstractScrollArea* body = nullptr;
    waitFor(
        [&] {
            body = previewBody(*view);
            return body && madeDocuments(body) > 0;
        },
        60000);
    const double shown = clock.nsecsElapsed() / 1e6;
    waitFor([] { return false; }, 1000);
    stalls.stop();
    longest.add(stalls);
    std::printf("open %.1f MB in the preview (read, decode, render): first screen after %.1f ms, longest stall %.1f ms "
                "(target < 50), of it the event loop's own work at most %.1f ms, +%.0f MB, documents made: %d\n",
        size / 1048576.0, shown, stalls.longestMs(), stalls.longestWorkMs(),
        (processStatusKiB("VmRSS:") - before) / 1024.0, body ? madeDocuments(body) : 0);
    if (!body)
        return 1;

    // Back and forth between the source and the preview of the loaded file.
    model.setEditorMode(WorkspaceEditorMode::Source);
    waitFor([] { return false; }, 500);
    for (int round = 0; round < 3; ++round) {
        measure(
            longest, "switch from the source back to the preview",
            [&] { model.setEditorMode(WorkspaceEditorMode::Preview); }, body, 500);
        model.setEditorMode(WorkspaceEditorMode::Source);
        waitFor([] { return false; }, 300);
    }
    model.setEditorMode(WorkspaceEditorMode::Preview);
    waitFor([] { return false; }, 300);

    for (int round = 0; round < 3; ++round) {
        measure(
            longest, "resize the pane narrower", [&] { view->resize(800, 800); }, body);
        measure(
            longest, "resize the pane wider", [&] { view->resize(1100, 800); }, body);
    }
    for (int round = 0; round < 3; ++round) {
        measure(
            longest, "hide the explorer", [&] { view->setExplorerVisible(false); }, body);
        measure(
            longest, "show the explorer", [&] { view->setExplorerVisible(true); }, body);
    }
    measure(
        longest, "jump to the end", [&] { body->verticalScrollBar()->setValue(body->verticalScrollBar()->maximum()); },
        body);
    measure(
        longest, "resize at the end", [&] { view->resize(800, 800); }, body);
    std::printf("longest stall overall: %.1f ms (target < 50), of it the event loop's own work at most %.1f ms; "
                "load at the end: %s\n",
        longest.stallMs, longest.workMs, qPrintable(loadAverage()));
    delete view;
    return 0;
}
