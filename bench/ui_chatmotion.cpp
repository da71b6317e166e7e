// The chat's own motion inside a long conversation, with motion on: a folded
// tool call opening and closing near the end of 400 messages (its room grows
// on the reveal spring, so the row and the rows below it move every frame),
// and a new message's entrance (pictured, rising into place). Prints, for each,
// the time from the change to its first painted frame and the time of every
// turn of the event loop that paints a frame: median and worst.
//
// Usage: bench_ui_chatmotion [--runs N] [--messages N]   (under Xvfb or offscreen)

#include "benchargs.h"
#include "chat/agentchatbackend.h"
#include "chat/chatstore.h"
#include "chat/chatturn.h"
#include "chat/clidiscovery.h"
#include "chatbenchapp.h"
#include "chatbenchhome.h"
#include "platform/desktopservices.h"
#include "support/settings.h"
#include "ui/chat/chatdisclosure.h"
#include "ui/chat/chatmessagearea.h"
#include "ui/chat/chatmessagelist.h"
#include "ui/chat/chatmessagerow.h"
#include "ui/chat/chattoolcallblock.h"
#include "ui/components/qventrance.h"
#include "ui/components/qvrevealbox.h"
#include "ui/theme/qvpalette.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Questions and answers; every answer runs a command whose output folds away.
ChatSession longConversation(int count, const QString& folder)
{
    // "motion" is the id that main later passes to store.send, so the two strings must stay the
    // same.
    ChatSession session = ChatBenchHome::conversation(QStringLiteral("motion"), folder);
    for (int i = 0; i < count; ++i) {
        // Even indexes are questions and odd ones answers. An even count such as 400 therefore
        // ends in the answer m399, and main depends on that: it looks for a tool call in the last
        // message.
        const bool question = i % 2 == 0;
        QList<ChatBlock> blocks;
        if (question) {
            blocks = { ChatBlock::makeText(QStringLiteral("What does step %1 change?").arg(i)) };
        } else {
            // The twelve repeated lines of output give the block a body to fold, so opening it has
            // a real height to grow through.
            blocks = { ChatBlock::makeText(QStringLiteral("Step %1 rebuilds the **cache** and reruns the tests:\n"
                                                          "- the aggregator\n- the report\n")
                                               .arg(i)),
                ChatBlock::makeToolCall({ QStringLiteral("t%1").arg(i), QStringLiteral("Bash"),
                    QStringLiteral("ctest -R step%1").arg(i), ToolCallStatus::Completed,
                    QStringLiteral("test %1 passed in 0.2 s\n").arg(i).repeated(12), std::nullopt }) };
        }
        // The id carries the index because main finds rows by it, and each message is one second
        // later than the one before, so the time order matches the list order.
        session.messages.append({ QStringLiteral("m%1").arg(i), question ? ChatRole::User : ChatRole::Assistant, blocks,
            session.startedAt.addSecs(i), AgentPlatform::Claude });
    }
    return session;
}

// All values are milliseconds. Each call of measure adds one value to first, but adds to frames
// one value per painted turn, so the two vectors differ in length.
struct Figures {
    std::vector<double> first;
    std::vector<double> frames;
};

// Takes a copy, so sorting leaves the caller's figures in the order they were measured. An even
// number of values gives the upper of the two middle ones: 1, 2, 3, 9 yields index 2, which is 3.
// No values yield 0.
double middleOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values.at(values.size() / 2);
}

// Runs `change`, then turns the event loop while `moving` holds, timing the
// turns that paint something.
void measure(const std::function<void()>& change, const std::function<bool()>& moving, Figures& figures)
{
    // Latches a flag on a paint event and passes the event on through the base class, so watching
    // does not change what the widgets do.
    struct Painted final : QObject {
        bool seen = false;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                seen = true;
            return QObject::eventFilter(watched, event);
        }
    } painted;
    // Installed on the application, so a paint of any widget counts, and installed before change()
    // so that a paint made inside the change itself is noticed. The new-message change turns the
    // event loop on its own, so that can happen.
    qApp->installEventFilter(&painted);
    QElapsedTimer timer;
    timer.start();
    change();
    // If change() has already painted, this loop is skipped and the figure is the time of the
    // change alone. The limit of two seconds keeps a change that paints nothing from hanging the
    // run.
    while (!painted.seen && timer.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    figures.first.push_back(double(timer.nsecsElapsed()) / 1e6);
    QElapsedTimer whole;
    whole.start();
    // moving() is asked before each turn, so a motion that is already over adds no frames. The
    // limit of three seconds ends the loop if the motion does not settle.
    while (moving() && whole.elapsed() < 3000) {
        // The flag and the timer are both reset for each turn, so one value covers one turn and
        // not the time since the last paint.
        painted.seen = false;
        timer.restart();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // Turns without a paint are left out, as they would pull the median down. The short sleep
        // after such a turn keeps the loop from spinning, and it stays out of the figures because
        // the timer restarts at the top.
        if (painted.seen)
            figures.frames.push_back(double(timer.nsecsElapsed()) / 1e6);
        else
            QThread::usleep(300);
    }
    // The filter lives on this function's stack and measure is called many times, so it is taken
    // off before it goes out of scope.
    qApp->removeEventFilter(&painted);
}

void print(const char* what, const Figures& figures)
{
    const auto worst
        = [](const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); };
    std::printf("  %s, change to first frame: median %.2f ms, worst %.2f ms\n", what, middleOf(figures.first),
        worst(figures.first));
    std::printf("  %s, per frame:             median %.2f ms, worst %.2f ms  (target < 16 ms)\n", what,
        middleOf(figures.frames), worst(figures.frames));
}

} // namespace

int main(int argc, char* argv[])
{
    ChatBenchApp bench(argc, argv, false);
    QTemporaryDir& root = bench.root;
    QApplication& app = bench.app;
    const BenchArgs args(app.arguments());
    // Both numbers have a floor: "--runs 0" still does one run, so there are figures to print, and
    // "--messages 1" becomes 4, which gives two questions and two answers.
    const int runs = std::max(1, args.toInt("--runs", 10));
    const int count = std::max(4, args.toInt("--messages", 400));

    // The conversation is put in place before the store is made, and the history is waited for
    // before the area is built, so the view starts from a loaded conversation.
    ChatBenchHome::fill(root, { longConversation(count, root.filePath(QStringLiteral("project"))) });
    Settings settings(root.filePath(QStringLiteral("settings.ini")), nullptr);
    const std::unique_ptr<CLIDiscovery> discovery = ChatBenchHome::discovered(root);
    ChatStore::Backends backends;
    backends.push_back(std::make_unique<ChatBenchHome::Backend>());
    ChatStore store(settings, *discovery, std::move(backends), ChatStore::Options { 60s, 60s, 0 }, nullptr);
    store.waitForHistory();
    ChatBenchHome::NoDesktop desktop;
    ChatMessageArea area(store, desktop);
    area.resize(1000, 800);
    area.show();
    // Gives the area up to twenty turns to lay itself out and build its rows, because the last
    // answer and its tool call are looked up right after.
    for (int i = 0; i < 20; ++i)
        app.processEvents(QEventLoop::AllEvents, 10);

    ChatMessageList* list = area.messageList();
    ChatMessageRow* answer = list->rowFor(QStringLiteral("m%1").arg(count - 1));
    // findChild searches the whole tree below the row, so the block may sit at any depth. The
    // result is null both when the row is absent and when it holds no such block, and one check
    // below covers both.
    ChatToolCallBlock* call = answer ? answer->findChild<ChatToolCallBlock*>() : nullptr;
    if (!call) {
        std::fprintf(stderr, "bench_ui_chatmotion: the last answer was not built\n");
        return 1;
    }
    ChatDisclosure* disclosure = call->disclosure();
    const auto disclosureMoves = [disclosure] { return disclosure->revealBox()->isMoving(); };

    Figures opening;
    Figures entering;
    for (int run = 0; run < runs; ++run) {
        // Each run opens and then closes the block, so the next run starts from the same folded
        // state. Both directions go into the same figures: 10 runs give 20 first-frame values.
        measure([disclosure] { disclosure->setExpanded(true); }, disclosureMoves, opening);
        measure([disclosure] { disclosure->setExpanded(false); }, disclosureMoves, opening);
    }
    for (int run = 0; run < runs; ++run) {
        // The row belongs to the list, which may delete it while events run. QPointer then turns
        // null and the moving test ends the loop instead of reading a dead row.
        QPointer<ChatMessageRow> row;
        measure(
            [&] {
                // The turn of the event loop lets the list make the row before it is looked up,
                // and its cost counts in the time to the first frame. If no row is found, moving()
                // is false at once and no frames are recorded.
                store.send(QStringLiteral("one more step"), QStringLiteral("motion"));
                QCoreApplication::processEvents();
                row = list->rowFor(store.activeSession()->messages.last().id);
            },
            [&] { return row && QVEntrance::of(row); }, entering);
    }

    std::printf("chat motion in a conversation of %d messages, %d runs\n", count, runs);
    print("folded block opening/closing", opening);
    print("new message entrance", entering);
    return 0;
}
