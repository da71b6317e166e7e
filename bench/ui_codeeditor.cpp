// Opens a 2 MB source file in the code editor and prints how long its first
// screen takes to show, the main-thread cost of each typed key, the
// colouring of a 450,000-character text full of unclosed "/*", and the cost
// of scrolling the explorer list over 10,000 rows. Then, in the whole Files
// pane and for 2 MB files of LF-only ASCII, CR LF and non-ASCII text: open to
// first paint, the time the rest takes to fill in and its longest stall, keystrokes and caret moves (status line
// included), and the longest main-thread stall while a 2 MB Markdown file opens in Preview.
//
//   bench_ui_codeeditor
#include "chat/chatrecords.h"
#include "chat/files/chatfilesmodel.h"
#include "chat/files/workspacesyntax.h"
#include "ui/chat/files/chatfileseditor.h"
#include "ui/chat/files/chatfilesview.h"
#include "ui/chat/files/workspacecodeeditor.h"
#include "ui/chat/workspace/workspacepanes.h"
#include "ui/theme/qvpalette.h"

#include "filespanebench.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Repeats a numbered block until the text is long enough, then cuts it to the exact length,
// possibly in the middle of a line. The text is plain ASCII, so characters and bytes are the same
// number here.
QString sourceText(qsizetype bytes)
{
    const QString block
        = QStringLiteral("struct Item%1 {\r\n    let name: String = \"value %1\" // note\r\n"
                         "    var count = 0x%1 + 12.5\r\n    /* block */ func run() { return }\r\n}\r\n");
    QString text;
    // One arg() call replaces every %1 in the block, so pass 7 gives Item7, "value 7" and 0x7, and
    // no two blocks are equal.
    for (int i = 0; text.size() < bytes; ++i)
        text += block.arg(i);
    text.truncate(bytes);
    return text;
}

// size counts UTF-16 units, not bytes. With nonAscii the file grows when written as UTF-8: the 9
// characters of the accented comment text take 12 bytes.
QString variedText(qsizetype size, const QString& lineEnding, bool nonAscii)
{
    QString text;
    for (int i = 0; text.size() < size; ++i) {
        // The first arg() fills both places marked %1 and the second fills %2, so the order of the
        // two calls matters.
        text += QStringLiteral("    let value%1 = compute(%1, \"item\") // %2")
                    .arg(i)
                    .arg(nonAscii ? QStringLiteral("caf\u00E9 \u2014 ok") : QStringLiteral("cafe - ok"));
        text += lineEnding;
    }
    text.truncate(size);
    return text;
}

double sinceMs(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

// Sends one key to the widget and runs what it queued; returns the milliseconds spent.
double keyMs(QWidget* target, int key, const QString& text = {})
{
    // sendEvent delivers the key at once, and the turn of the event loop afterwards runs the
    // repaints and other work it queued. Both are inside the measured time, as is the key release.
    QElapsedTimer timer;
    timer.start();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
    QApplication::processEvents();
    return sinceMs(timer);
}

// The longest stretch the event loop was busy while `work` and what it queued ran, over `spanMs`.
double longestStallMs(const std::function<void()>& work, int spanMs, const std::function<bool()>& done = {})
{
    QElapsedTimer clock;
    clock.start();
    double longest = 0;
    double last = 0;
    QTimer ticker;
    ticker.setInterval(1);
    // A 1 ms timer can fire only when the event loop is free, so the gap between two ticks shows
    // how long the loop was held up. Ticks at 10, 11 and 61 ms give a longest gap of 50. An idle
    // loop still shows a gap of about the timer's own interval.
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        const double now = sinceMs(clock);
        longest = std::max(longest, now - last);
        last = now;
    });
    ticker.start();
    // Moved up to just before the work, so the set-up does not count. As work() runs without
    // returning to the loop, its whole time falls into the gap before the next tick.
    last = sinceMs(clock);
    work();
    // Runs for at least spanMs, and then on until done() holds or ten seconds have passed since
    // the start. A span of 0 leaves the end to done(), and without done the span alone decides.
    while (sinceMs(clock) < spanMs || (done && !done() && sinceMs(clock) < 10000))
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    // The time since the last tick is counted too, or a stall that lasts until the loop ends would
    // be missed.
    const double now = sinceMs(clock);
    return std::max(longest, now - last);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A flat list that stores nothing: each name is made when the view asks for it, so the scroll
// figures show the view's cost and not that of a data source. Roles other than the display text
// get an empty value.
class Rows final : public QAbstractListModel {
public:
    int rowCount(const QModelIndex& = {}) const override { return 10000; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(QStringLiteral("file-%1.swift").arg(index.row())) : QVariant();
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QVPalette::install();

    const QString text = sourceText(2 * 1024 * 1024 - 1);
    WorkspaceCodeEditor editor;
    editor.resize(900, 700);
    editor.show();
    QApplication::processEvents();
    editor.setFileURL(QUrl::fromLocalFile(QStringLiteral("/bench/big.swift")));

    QElapsedTimer timer;
    timer.start();
    // Times the call and one turn of the event loop, which is the first screen. The rest of the
    // text may still be filling in afterwards, so the typing test below waits for isComplete().
    editor.setText(text);
    QApplication::processEvents();
    const double openMs = double(timer.nsecsElapsed()) / 1e6;

    timer.restart();
    // The view over the first 450,000 characters avoids copying them, and text must outlive the
    // call. The result is kept because its size is printed at the end.
    const auto runs = WorkspaceSyntax::runs(QStringView(text).first(450000), QStringLiteral("swift"));
    const double runsMs = double(timer.nsecsElapsed()) / 1e6;

    QString unclosed;
    // Each 17-character line opens a comment, two kinds of quote and a link and closes none of
    // those, so a scanner that searches ahead for the closing mark could walk to the end of the
    // text every time. 26,471 lines make 450,007 characters, and the cut below drops the last 7.
    while (unclosed.size() < 450000)
        unclosed += QStringLiteral("/* open \" ' [x](\n");
    unclosed.truncate(450000);
    timer.restart();
    const auto worst = WorkspaceSyntax::runs(unclosed, QStringLiteral("c"));
    const double worstMs = double(timer.nsecsElapsed()) / 1e6;

    // A pass over a 450,000-character text in the editor (the coloured limit).
    WorkspaceCodeEditor coloured;
    coloured.setFileURL(QUrl::fromLocalFile(QStringLiteral("/bench/limit.swift")));
    coloured.resize(900, 700);
    coloured.show();
    coloured.setText(text.left(450000));
    // The whole text has to be in the editor first, so that the pass below is timed over all of it
    // and is not mixed with the filling.
    while (!coloured.isComplete())
        QApplication::processEvents();
    timer.restart();
    coloured.highlightNow();
    QApplication::processEvents();
    const double passMs = double(timer.nsecsElapsed()) / 1e6;

    // Typing in the middle of the 2 MB file, once it is all there.
    while (!editor.isComplete())
        QApplication::processEvents();
    QTextCursor cursor = editor.textCursor();
    // The middle leaves about a megabyte of text on either side, so a cost that grows with the
    // text before or after the caret shows up in the figures.
    cursor.setPosition(editor.document()->characterCount() / 2);
    editor.setTextCursor(cursor);
    QApplication::processEvents();
    std::vector<double> keys;
    for (int i = 0; i < 60; ++i) {
        timer.restart();
        // Every tenth key is Return (i = 9, 19, up to 59), so 6 of the 60 keys split a line and
        // the others only extend one.
        const bool enter = i % 10 == 9;
        QKeyEvent press(QEvent::KeyPress, enter ? Qt::Key_Return : Qt::Key_A, Qt::NoModifier,
            enter ? QStringLiteral("\r") : QStringLiteral("a"));
        QApplication::sendEvent(editor.viewport(), &press);
        QApplication::processEvents();
        keys.push_back(double(timer.nsecsElapsed()) / 1e6);
    }

    QListView list;
    Rows rows;
    list.setModel(&rows);
    // Tells the view that all rows have the same height, so it need not measure all 10,000 to lay
    // them out.
    list.setUniformItemSizes(true);
    list.resize(260, 700);
    list.show();
    QApplication::processEvents();
    std::vector<double> frames;
    for (int step = 0; step < 100; ++step) {
        timer.restart();
        // Jumps by a hundredth of the range, so each frame shows other rows: step 50 lands
        // halfway, and step 99 stops just short of the end. repaint() draws at once, which keeps
        // the drawing inside the measured time.
        list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum() * step / 100);
        list.repaint();
        frames.push_back(double(timer.nsecsElapsed()) / 1e6);
    }

    // The Files pane, as the user meets it.
    QTemporaryDir folder;
    const QString root = folder.path() + QStringLiteral("/proj");
    QDir().mkpath(root);
    const qsizetype size = 2 * 1024 * 1024 - 64;
    struct Case {
        const char* label;
        QString name;
        QString text;
    };
    // The non-ASCII case asks for half as many characters, because some of them take several bytes
    // in the file.
    const std::vector<Case> cases { { "LF ASCII", QStringLiteral("lf.swift"),
                                        variedText(size, QStringLiteral("\n"), false) },
        { "CR LF", QStringLiteral("crlf.swift"), variedText(size, QStringLiteral("\r\n"), false) },
        { "non-ASCII", QStringLiteral("utf8.swift"), variedText(size / 2, QStringLiteral("\n"), true) } };
    for (const Case& c : cases) {
        // Here size limits bytes, after the conversion to UTF-8. The file object closes at the end
        // of each pass, so its content is flushed to disk before the pane opens it.
        QFile file(root + u'/' + c.name);
        if (file.open(QIODevice::WriteOnly))
            file.write(c.text.toUtf8().left(size));
    }
    QString markdown;
    for (int i = 0; markdown.size() < size; ++i)
        markdown += QStringLiteral(
            "## Section %1\n\nSome *text* with `code` and a [link](https://example.com/%1).\n\n- one\n- two\n\n")
                        .arg(i);
    markdown.truncate(size);
    {
        QFile file(root + QStringLiteral("/big.md"));
        if (file.open(QIODevice::WriteOnly))
            file.write(markdown.toUtf8().left(size));
    }
    // Made after the files are written, so the pane starts on a complete folder. The model, pane
    // and editor used below belong to this object and are borrowed from it.
    FilesPaneBench files(root);
    ChatFilesModel& model = files.model;
    ChatFilesView* pane = files.pane;
    WorkspaceCodeEditor* code = files.code;
    struct Figures {
        double open, filled, fillStall, keyMedian, keyWorst, caretMedian, caretWorst;
    };
    std::vector<Figures> figures;
    for (const Case& c : cases) {
        timer.restart();
        model.select(QUrl::fromLocalFile(root + u'/' + c.name));
        QApplication::processEvents();
        // Forces the paint now, so the figure includes the first drawing instead of leaving it to
        // a later turn of the loop.
        pane->repaint();
        const double open = sinceMs(timer);
        // The rest of the document fills in behind the first screen; typing waits for nothing, but the figures
        // below are for the whole text.
        timer.restart();
        // There is no work to start, as the filling already runs, and the span of 0 ends the wait
        // as soon as done() holds. Besides the complete text it wants a character count that is
        // not negative, since the printed figure is for "filled and counted".
        const double fillStall
            = longestStallMs([] {}, 0, [&] { return code->isComplete() && code->characterCount() >= 0; });
        const double filled = sinceMs(timer);
        code->setFocus();
        files.caretToMiddle();
        std::vector<double> typed, moved;
        for (int i = 0; i < 60; ++i)
            typed.push_back(i % 10 == 9 ? keyMs(code->viewport(), Qt::Key_Return, QStringLiteral("\r"))
                                        : keyMs(code->viewport(), Qt::Key_A, QStringLiteral("a")));
        // Alternates Right and Down, so half of the 60 moves stay in the line and half go to the
        // next one.
        for (int i = 0; i < 60; ++i)
            moved.push_back(keyMs(code->viewport(), i % 2 ? Qt::Key_Down : Qt::Key_Right));
        // The values are matched to the fields of Figures by position, so a change of order there
        // must be repeated here.
        figures.push_back({ open, filled, fillStall, median(typed), *std::max_element(typed.begin(), typed.end()),
            median(moved), *std::max_element(moved.begin(), moved.end()) });
        // Drops the 60 typed keys before closing the tab, so the next case starts without the
        // changed document of this one.
        model.revertSelected();
        model.closeTab(model.selectedURL(), true);
        QApplication::processEvents();
    }
    // No done() is given, so the loop is watched for the full three seconds and work that the
    // preview does late still counts. Selecting the file and switching the mode are both part of
    // the measured work.
    const double markdownStall = longestStallMs(
        [&] {
            model.select(QUrl::fromLocalFile(root + QStringLiteral("/big.md")));
            model.setEditorMode(WorkspaceEditorMode::Preview);
        },
        3000);

    std::printf("open 2 MB (first screen shown): %.1f ms (target < 150)\n", openMs);
    std::printf("colour runs, 450,000 chars of source: %.1f ms, %lld runs\n", runsMs, qlonglong(runs.size()));
    std::printf("colour runs, 450,000 chars of unclosed openers: %.1f ms (target well under 100), %lld runs\n", worstMs,
        qlonglong(worst.size()));
    std::printf("colouring pass in the editor at the limit: %.1f ms (target < 100)\n", passMs);
    std::printf("keystroke in the 2 MB file: median %.2f ms, worst %.2f ms (target < 5)\n", median(keys),
        *std::max_element(keys.begin(), keys.end()));
    // findChildren searches all levels below the viewport, so the number tells whether the list
    // makes widgets for its rows or just paints them.
    std::printf("explorer scroll over 10,000 rows: median %.2f ms per frame, %d child widgets\n", median(frames),
        int(list.viewport()->findChildren<QWidget*>().size()));
    // One entry was added per case and in the same order, so the index pairs each result with its
    // label.
    for (size_t i = 0; i < cases.size(); ++i) {
        const Figures& f = figures[i];
        std::printf("Files pane, 2 MB %s: open to first paint %.1f ms (target < 150); filled and counted "
                    "%.1f ms later, longest stall meanwhile %.1f ms; keystroke median %.2f ms, "
                    "worst %.2f ms (targets < 5, < 16); caret move median %.2f ms, worst %.2f ms (target < 2)\n",
            cases[i].label, f.open, f.filled, f.fillStall, f.keyMedian, f.keyWorst, f.caretMedian, f.caretWorst);
    }
    std::printf(
        "Files pane, 2 MB Markdown in Preview: longest main-thread stall %.1f ms (target < 50)\n", markdownStall);
    return 0;
}
