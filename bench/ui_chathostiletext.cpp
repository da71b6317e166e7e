// One message row with hostile content (unbroken lines, giant lists, many
// fences, many code spans): the time to build and lay it out, the cost of a
// one-word update, the memory it holds and the longest main-thread stall
// while "Show all" brings in the rest. Then the composer's keystroke with a
// 1 MB draft.
//
//   bench_ui_chathostiletext [--only <part of a case name, or "composer">]
#include "benchargs.h"
#include "chat/appevents.h"
#include "chat/chatsessionpersistence.h"
#include "chat/chatstore.h"
#include "chat/clidiscovery.h"
#include "processstatus.h"
#include "support/settings.h"
#include "ui/chat/chatcomposer.h"
#include "ui/chat/chatdialogs.h"
#include "ui/chat/chatmarkdownview.h"
#include "ui/chat/chatmessagerow.h"
#include "ui/chat/chatpromptedit.h"
#include "ui/theme/qvpalette.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

#include <malloc.h>

using namespace std::chrono_literals;

namespace {

// Measures how the chat widgets cope with extreme text, in two parts. For each case main puts a
// ChatMessageRow into a scroll area, times its first build and a small update and, when the row
// offers to show the rest, also expands it and scrolls through it. After that it pastes large
// drafts into a ChatComposer and times single keystrokes. Event turns are driven by hand on the
// main thread, so a long turn is a stall a user would feel. NoDialogs answers the composer's
// dialogs at once with nothing chosen, so none can hold up the run.
class NoDialogs final : public ChatDialogs {
public:
    void chooseFolder(QWidget*, const FolderRequest&, QObject*, FolderDone done) override { done(std::nullopt); }
    void chooseFiles(QWidget*, const FilesRequest&, QObject*, FilesDone done) override { done({}); }
    void confirm(QWidget*, const Confirmation&, QObject*, ConfirmDone done) override { done(false); }
};

// Cycles through a to z and 0 to 9: index 25 gives z, 26 gives 0, 35 gives 9 and 36 starts again
// at a. There is no space or hyphen, so layout finds no word boundary to wrap at.
QString unbroken(qsizetype length)
{
    QString text;
    text.reserve(length);
    for (qsizetype i = 0; i < length; ++i)
        text += QChar(char16_t(i % 36 < 26 ? u'a' + i % 36 : u'0' + i % 36 - 26));
    return text;
}

// Rounds down to whole pieces, so the text can fall a little short: the 22 characters of the
// bullet line go 227,272 times into 5,000,000, which gives 4,999,984. The piece must not be empty,
// as its size is the divisor.
QString repeatedTo(const QString& piece, qsizetype length) { return piece.repeated(length / piece.size()); }

struct Case {
    const char* name;
    QString text;
    ChatRole role = ChatRole::Assistant;
};

// The id is the same on each call, so a second setMessage with longer text brings a new state of
// one message and not another message.
ChatMessage answer(const QString& text, ChatRole role = ChatRole::Assistant)
{
    ChatMessage message;
    message.id = QStringLiteral("a");
    message.role = role;
    message.platform = AgentPlatform::Claude;
    message.timestamp = QDateTime::currentDateTimeUtc();
    message.blocks = { ChatBlock::makeText(text) };
    return message;
}

// Runs the event loop until `done`, returning the longest single turn in ms.
template <typename Done> double longestTurn(QApplication& app, Done done, int limitMs = 120'000)
{
    double longest = 0;
    QElapsedTimer total;
    total.start();
    // The limit is checked between turns only, so one long turn can run past it. The return value
    // does not tell whether done was reached; a caller that needs to know has to ask again.
    while (!done() && total.elapsed() < limitMs) {
        QElapsedTimer turn;
        turn.start();
        app.processEvents();
        longest = std::max(longest, double(turn.nsecsElapsed()) / 1e6);
    }
    return longest;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("VANTREL_REDUCE_MOTION", "1");
    // The home folders are redirected before QApplication and the stores exist, so paths they
    // derive from them land in the temporary folder. root is declared before app and is therefore
    // removed after it.
    QTemporaryDir root;
    qputenv("HOME", QFile::encodeName(root.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.path() + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.path() + QStringLiteral("/config")));
    QApplication app(argc, argv);
    QVPalette::install();
    QTextStream out(stdout);
    const QString only = BenchArgs(app.arguments()).text("--only");

    const QList<Case> cases {
        { "unbroken 100 KB line", unbroken(100'000) },
        // What the user sends shows in a bubble that hugs its widest line.
        { "your unbroken 150 KB line", unbroken(150'000), ChatRole::User },
        { "unbroken 400 KB line", unbroken(400'000) },
        { "unbroken 5 MB line", unbroken(5'000'000) },
        { "5 MB of bullets", repeatedTo(QStringLiteral("- a point of the list\n"), 5'000'000) },
        { "10,000 fences", QStringLiteral("```\nx\n```\n").repeated(10'000) },
        { "60,000 inline code spans", QStringLiteral("`ab` ").repeated(60'000) },
    };
    out << "one message row in an 800 x 600 scroll area (targets: build < 500 ms and < 100 MB at 5 MB, no stall > "
           "100 ms)\n";
    // Memory freed by the case before goes back to the system, so each case's figure is its own.
    const auto heldMiB = [](qint64 before) {
        malloc_trim(0);
        return (processStatusKiB("VmRSS:") - before) / 1024;
    };
    for (const Case& c : cases) {
        if (!QString::fromLatin1(c.name).contains(only))
            continue;
        QScrollArea area;
        area.resize(800, 600);
        area.setWidgetResizable(true);
        area.show();
        app.processEvents();
        // The empty window is already shown at this point, so its own cost is not charged to the
        // row.
        malloc_trim(0);
        const qint64 before = processStatusKiB("VmRSS:");
        QElapsedTimer build;
        build.start();
        auto* row = new ChatMessageRow([](const QUrl&) {});
        // The build time covers filling the row, layout and painting: setWidget gives the row its
        // width, and processEvents runs the layout and paint events waiting in the queue.
        row->setMessage(answer(c.text, c.role), {});
        area.setWidget(row);
        app.processEvents();
        const double buildMs = double(build.nsecsElapsed()) / 1e6;

        QElapsedTimer update;
        update.start();
        row->setMessage(answer(c.text + QStringLiteral(" word"), c.role), {});
        app.processEvents();
        const double updateMs = double(update.nsecsElapsed()) / 1e6;
        const qint64 held = heldMiB(before);
        out << "  " << c.name << ": build " << QString::number(buildMs, 'f', 1) << " ms, one-word update "
            << QString::number(updateMs, 'f', 1) << " ms, memory " << held << " MB";

        const QList<ChatMarkdownView*> views = row->findChildren<ChatMarkdownView*>();
        if (!views.isEmpty() && views.first()->showAllButton() && !views.first()->showAllButton()->isHidden()) {
            ChatMarkdownView* view = views.first();
            QElapsedTimer all;
            all.start();
            view->showAllButton()->click();
            const double stall = longestTurn(app, [view] { return view->shownLength() >= view->text().size(); });
            const qint64 allMs = all.elapsed();
            // longestTurn also comes back after its limit of 120 seconds, so the length is
            // compared once more before the result is called done.
            const bool whole = view->shownLength() >= view->text().size();
            QElapsedTimer after;
            after.start();
            // The same view is watched across this update, so setMessage has to keep the existing
            // ChatMarkdownView; a replaced one would leave the pointer dangling.
            row->setMessage(answer(c.text + QStringLiteral(" word more"), c.role), {});
            const double afterStall = longestTurn(
                app, [view] { return view->shownLength() >= view->text().size(); }, 10'000);
            const double afterMs = double(after.nsecsElapsed()) / 1e6;
            out << "; show all: " << (whole ? "" : "NOT DONE after ") << allMs << " ms, longest stall "
                << QString::number(stall, 'f', 1) << " ms, memory " << heldMiB(before) << " MB, then a one-word update "
                << QString::number(afterMs, 'f', 1) << " ms (longest stall " << QString::number(afterStall, 'f', 1)
                << " ms)";
            // Reading it through: 400 steps down (a page each, or more for the longest), one per turn,
            // then back to the top in one jump.
            QScrollBar* bar = area.verticalScrollBar();
            // With a page of 600 and a range of 60,000 the page wins and 100 steps suffice; with
            // 1,200,000 the step grows to 3,000 and the count stays near 400.
            const int step = std::max(bar->pageStep(), bar->maximum() / 400);
            double scrollStall = 0;
            // Two turns are timed apart, since the first can queue further work, such as a
            // repaint, that would otherwise go unmeasured.
            const auto scrollTo = [&](int value) {
                QElapsedTimer turn;
                turn.start();
                bar->setValue(value);
                app.processEvents();
                scrollStall = std::max(scrollStall, double(turn.nsecsElapsed()) / 1e6);
                turn.restart();
                app.processEvents();
                scrollStall = std::max(scrollStall, double(turn.nsecsElapsed()) / 1e6);
            };
            QElapsedTimer reading;
            reading.start();
            for (int value = step; value <= bar->maximum(); value += step)
                scrollTo(value);
            const qint64 readMs = reading.elapsed();
            const qint64 readHeld = heldMiB(before);
            scrollTo(0);
            out << "; read through in " << readMs << " ms, longest stall " << QString::number(scrollStall, 'f', 1)
                << " ms, memory at the end " << readHeld << " MB";
        }
        out << "\n";
        out.flush();
        // takeWidget hands the row back from the area, so it must be deleted here; doing so now
        // lets the next case take its baseline without it.
        delete area.takeWidget();
        app.processEvents();
    }

    // The filter is matched against the word composer in the same way as against the case names,
    // so --only comp still runs this part and --only fences ends here.
    if (!QStringLiteral("composer").contains(only))
        return 0;
    // The composer with a 1 MB draft: the cost of one typed character.
    Settings settings(root.filePath(QStringLiteral("settings.ini")), nullptr);
    CLIDiscovery discovery(CLIDiscovery::Options { {}, {}, 5s }, nullptr);
    // No backend is passed, as typing sends nothing. The objects are declared in the order they
    // depend on one another, so the composer is destroyed before the store, and the store before
    // the discovery and the settings.
    ChatStore store(settings, discovery, {}, ChatStore::Options { 60s, 60s, 0 }, nullptr);
    NoDialogs dialogs;
    ChatComposer composer(store, AppEvents::instance(), dialogs);
    composer.resize(800, 200);
    composer.show();
    app.processEvents();
    auto* editor = composer.findChild<ChatPromptEdit*>();
    for (const auto& [name, draft] :
        { std::pair { "1 MB draft of words", repeatedTo(QStringLiteral("lorem ipsum "), 1'000'000) },
            std::pair { "1 MB unbroken draft", unbroken(1'000'000) } }) {
        editor->clear();
        app.processEvents();
        QApplication::clipboard()->setText(draft);
        QElapsedTimer paste;
        paste.start();
        editor->paste();
        app.processEvents();
        const double pasteMs = double(paste.nsecsElapsed()) / 1e6;
        editor->setFocus();
        std::vector<double> costs;
        // Typed in the middle of the draft and at its end, as a user does.
        for (const QTextCursor::MoveOperation where : { QTextCursor::Start, QTextCursor::End }) {
            editor->moveCursor(where);
            // Start only marks the first pass, whose cursor is then set to the middle. A draft of
            // 1,000,000 characters counts 1,000,001 with its closing separator, which gives
            // position 500,000.
            if (where == QTextCursor::Start) {
                QTextCursor middle = editor->textCursor();
                middle.setPosition(editor->document()->characterCount() / 2);
                editor->setTextCursor(middle);
            }
            for (int i = 0; i < 20; ++i) {
                QElapsedTimer key;
                key.start();
                // sendEvent delivers at once and takes no ownership, so the events can live on the
                // stack; processEvents adds the layout and painting the key caused.
                QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
                QApplication::sendEvent(editor, &press);
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
                QApplication::sendEvent(editor, &release);
                app.processEvents();
                costs.push_back(double(key.nsecsElapsed()) / 1e6);
            }
        }
        // 20 keys at each of 2 places give 40 costs, so the median printed is costs[20], the upper
        // of the middle two.
        std::sort(costs.begin(), costs.end());
        out << "composer, " << name << ": paste " << QString::number(pasteMs, 'f', 1) << " ms, keystroke median "
            << QString::number(costs[costs.size() / 2], 'f', 1) << " ms, max " << QString::number(costs.back(), 'f', 1)
            << " ms (target < 16)\n";
    }
    return 0;
}
