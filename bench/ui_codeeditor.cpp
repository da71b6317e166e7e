// Opens a 2 MB source file in the code editor and prints how long the text
// takes to show and to colour, the main-thread cost of each typed key, the
// colouring of a 450,000-character text full of unclosed "/*", and the cost
// of scrolling the explorer list over 10,000 rows.
//
//   bench_ui_codeeditor
#include "chat/files/workspacesyntax.h"
#include "ui/chat/files/workspacecodeeditor.h"
#include "ui/theme/qvpalette.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QListView>
#include <QScrollBar>
#include <QTextCursor>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QString sourceText(qsizetype bytes)
{
    const QString block
        = QStringLiteral("struct Item%1 {\r\n    let name: String = \"value %1\" // note\r\n"
                         "    var count = 0x%1 + 12.5\r\n    /* block */ func run() { return }\r\n}\r\n");
    QString text;
    for (int i = 0; text.size() < bytes; ++i)
        text += block.arg(i);
    text.truncate(bytes);
    return text;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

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
    editor.setText(text);
    QApplication::processEvents();
    const double openMs = double(timer.nsecsElapsed()) / 1e6;

    timer.restart();
    const auto runs = WorkspaceSyntax::runs(QStringView(text).first(450000), QStringLiteral("swift"));
    const double runsMs = double(timer.nsecsElapsed()) / 1e6;

    QString unclosed;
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
    QApplication::processEvents();
    timer.restart();
    coloured.highlightNow();
    QApplication::processEvents();
    const double passMs = double(timer.nsecsElapsed()) / 1e6;

    // Typing in the middle of the 2 MB file.
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(editor.document()->characterCount() / 2);
    editor.setTextCursor(cursor);
    std::vector<double> keys;
    for (int i = 0; i < 60; ++i) {
        timer.restart();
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
    list.setUniformItemSizes(true);
    list.resize(260, 700);
    list.show();
    QApplication::processEvents();
    std::vector<double> frames;
    for (int step = 0; step < 100; ++step) {
        timer.restart();
        list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum() * step / 100);
        list.repaint();
        frames.push_back(double(timer.nsecsElapsed()) / 1e6);
    }

    std::printf("open 2 MB (text shown, coloured up to the limit): %.1f ms (target < 150)\n", openMs);
    std::printf("colour runs, 450,000 chars of source: %.1f ms, %lld runs\n", runsMs, qlonglong(runs.size()));
    std::printf("colour runs, 450,000 chars of unclosed openers: %.1f ms (target well under 100), %lld runs\n", worstMs,
        qlonglong(worst.size()));
    std::printf("colouring pass in the editor at the limit: %.1f ms (target < 100)\n", passMs);
    std::printf("keystroke in the 2 MB file: median %.2f ms, worst %.2f ms (target < 5)\n", median(keys),
        *std::max_element(keys.begin(), keys.end()));
    std::printf("explorer scroll over 10,000 rows: median %.2f ms per frame, %d child widgets\n", median(frames),
        int(list.viewport()->findChildren<QWidget*>().size()));
    return 0;
}
