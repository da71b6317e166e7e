// Opens files made of one long line (minified bundles), and the same script a
// statement per line, in the Files pane and prints, for each: open to first paint, Ctrl+End pressed right after opening
// (the longest stall until the caret stands at the end, and how long that
// took), the time the rest of the text takes to fill in and its longest stall,
// and the main-thread cost of keystrokes and caret moves in the middle of the
// line, status line and painting included.
//
//   bench_ui_longline [part of a case's label]
#include "ui/theme/qvpalette.h"

#include "filespanebench.h"

#include "eventwait.h"
#include "stallmeter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTextCursor>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Minified script: no line break anywhere, few spaces; or the same script a statement per line.
QByteArray minified(qsizetype bytes, bool nonAscii, bool lines = false)
{
    QString text;
    for (int i = 0; text.size() < bytes; ++i) {
        text += QStringLiteral("var a%1=function(b,c){return b+c*%1};if(a%1(1,2)>3){x.push(\"%2\")}else{y[%1]=null};")
                    .arg(i)
                    .arg(nonAscii ? QStringLiteral("caf\u00E9\u2014\u00FC\u4E2D") : QStringLiteral("value"));
        if (lines)
            text += u'\n';
    }
    QByteArray bytesOut = text.toUtf8();
    bytesOut.truncate(bytes);
    // Never end inside a UTF-8 sequence.
    while (!bytesOut.isEmpty() && (uchar(bytesOut.back()) & 0xC0) == 0x80)
        bytesOut.chop(1);
    while (!bytesOut.isEmpty() && uchar(bytesOut.back()) >= 0xC0)
        bytesOut.chop(1);
    return bytesOut;
}

double sinceMs(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

void send(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
}

// One key and what it queued (painting included); the milliseconds spent.
double keyMs(QWidget* target, int key, const QString& text = {})
{
    QElapsedTimer timer;
    timer.start();
    send(target, key, Qt::NoModifier, text);
    QApplication::processEvents();
    return sinceMs(timer);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double worst(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QVPalette::install();

    QTemporaryDir folder;
    const QString root = folder.path() + QStringLiteral("/proj");
    QDir().mkpath(root);
    struct Case {
        const char* label;
        QString name;
        QByteArray bytes;
    };
    const std::vector<Case> cases {
        { "100 KB one line", QStringLiteral("small.min.js"), minified(100 * 1024, false) },
        { "2 MB one line", QStringLiteral("bundle.min.js"), minified(2 * 1024 * 1024, false) },
        { "2 MB one line, non-ASCII", QStringLiteral("intl.min.js"), minified(2 * 1024 * 1024, true) },
        { "2 MB of short lines", QStringLiteral("bundle.js"), minified(2 * 1024 * 1024, false, true) },
    };
    for (const Case& c : cases) {
        QFile file(root + u'/' + c.name);
        if (file.open(QIODevice::WriteOnly))
            file.write(c.bytes);
    }

    FilesPaneBench files(root);
    ChatFilesModel& model = files.model;
    ChatFilesView* pane = files.pane;
    WorkspaceCodeEditor* code = files.code;

    // What the machine alone costs: the longest gap of an idle event loop over half a second.
    StallMeter idle;
    idle.start();
    waitFor([] { return false; }, 500);
    idle.stop();
    std::printf("idle event loop: longest stall %.1f ms over 500 ms (the machine's own share of every stall below)\n",
        idle.longestMs());

    // An argument picks the cases whose label contains it.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    for (const Case& c : cases) {
        if (!QString::fromLatin1(c.label).contains(only))
            continue;
        QElapsedTimer timer;
        timer.start();
        model.select(QUrl::fromLocalFile(root + u'/' + c.name));
        QApplication::processEvents();
        pane->repaint();
        const double open = sinceMs(timer);

        // Ctrl+End at once: the caret must reach the true end without holding the window.
        code->setFocus();
        // The focus's own repaint is not the key's.
        QApplication::processEvents();
        const auto atEnd = [&] {
            return code->isComplete() && code->textCursor().position() == code->document()->characterCount() - 1;
        };
        StallMeter meter;
        meter.start();
        timer.restart();
        send(code->viewport(), Qt::Key_End, Qt::ControlModifier);
        waitFor(atEnd, 10000);
        const double endReached = sinceMs(timer);
        // A tick after it all, so a stall inside the key itself is counted too.
        waitFor([] { return false; }, 20);
        meter.stop();
        const double endStall = meter.longestMs();
        const bool reached = atEnd();

        // The rest fills and is counted (already done when Ctrl+End waited for it).
        meter.start();
        timer.restart();
        waitFor([&] { return code->isComplete() && code->characterCount() >= 0; }, 10000);
        const double filled = sinceMs(timer);
        meter.stop();

        files.caretToMiddle();
        std::vector<double> typed, moved;
        for (int i = 0; i < 60; ++i)
            typed.push_back(i % 20 == 19 ? keyMs(code->viewport(), Qt::Key_Backspace)
                                         : keyMs(code->viewport(), Qt::Key_A, QStringLiteral("a")));
        const int moves[]
            = { Qt::Key_Right, Qt::Key_Left, Qt::Key_Down, Qt::Key_Up, Qt::Key_Right, Qt::Key_Home, Qt::Key_End };
        for (int i = 0; i < 63; ++i)
            moved.push_back(keyMs(code->viewport(), moves[i % 7]));

        std::printf("%s: open to first paint %.1f ms (target < 150); Ctrl+End right after opening: longest stall "
                    "%.1f ms (target < 16), caret at the end %.1f ms later%s; rest filled and counted %.1f ms after "
                    "that; keystroke median %.2f ms, worst %.2f ms (target < 16); caret move median %.2f ms, worst "
                    "%.2f ms (target < 16)\n",
            c.label, open, endStall, endReached, reached ? "" : " (NOT REACHED)", filled, median(typed), worst(typed),
            median(moved), worst(moved));
        std::fflush(stdout);
        model.revertSelected();
        model.closeTab(model.selectedURL(), true);
        QApplication::processEvents();
    }
    return 0;
}
