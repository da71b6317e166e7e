// Opens a saved chat whose one reply holds many tool calls (300, then 3,000,
// or the counts given) and prints the processor time the process spent until
// every call had its view and the view had settled, the longest stall of the
// event loop meanwhile, and what the process still spent in the quiet second
// after.
//
//   bench_ui_chatopencalls [calls ...]
#include "chat/chatstore.h"
#include "chat/clidiscovery.h"
#include "chatbenchapp.h"
#include "chatbenchhome.h"
#include "stallmeter.h"
#include "support/settings.h"
#include "ui/chat/chatmessagearea.h"
#include "ui/chat/chatmessagelist.h"
#include "ui/chat/chatmessagerow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <sys/resource.h>

using namespace std::chrono_literals;

namespace {

// Adds user and system time of the whole process, worker threads included, in milliseconds. For
// example, 1 s and 250,000 µs give 1000 + 250 = 1250. Time spent asleep does not count, unlike
// with the elapsed timers.
double processCpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Builds one prompt and one reply whose ids derive from the session's id. main looks the reply up
// as id + "-reply", so the suffix has to match there.
ChatSession conversation(const QString& id, int calls, const QString& folder)
{
    ChatSession session = ChatBenchHome::conversation(id, folder);
    ChatMessage prompt;
    prompt.id = id + QStringLiteral("-prompt");
    prompt.role = ChatRole::User;
    prompt.timestamp = session.startedAt;
    prompt.platform = AgentPlatform::Claude;
    prompt.blocks = { ChatBlock::makeText(QStringLiteral("Read every source file.")) };
    ChatMessage reply;
    reply.id = id + QStringLiteral("-reply");
    reply.role = ChatRole::Assistant;
    reply.timestamp = session.startedAt.addSecs(1);
    reply.platform = AgentPlatform::Claude;
    for (int i = 0; i < calls; ++i)
        reply.blocks.append(ChatBlock::makeToolCall(
            { QStringLiteral("call-%1").arg(i), QStringLiteral("Read"), QStringLiteral("src/file%1.cpp").arg(i),
                ToolCallStatus::Completed, QStringLiteral("40 lines"), ChatToolKind::Files }));
    // This closing text makes the reply one block longer than its calls: 300 calls give 301
    // blocks. With 0 calls the reply is this text alone.
    reply.blocks.append(ChatBlock::makeText(QStringLiteral("Every file is read.")));
    // Exactly two messages, which is the size that main's loading loop waits for.
    session.messages = { prompt, reply };
    return session;
}

} // namespace

int main(int argc, char* argv[])
{
    ChatBenchApp bench(argc, argv, true);
    QTemporaryDir& root = bench.root;
    QApplication& app = bench.app;
    QList<int> counts;
    // toInt gives 0 for an argument that is not a number, so such an argument measures a reply
    // without calls.
    for (int i = 1; i < argc; ++i)
        counts.append(QString::fromLocal8Bit(argv[i]).toInt());
    if (counts.isEmpty())
        counts = { 300, 3000 };
    QTextStream out(stdout);

    // Every conversation is made before the store exists, so one store serves all the counts. The
    // id holds the count, as in "calls300", and the measuring loop rebuilds the same id to select
    // it.
    QList<ChatSession> sessions;
    for (int count : counts)
        sessions.append(
            conversation(QStringLiteral("calls%1").arg(count), count, root.filePath(QStringLiteral("project"))));
    ChatBenchHome::fill(root, sessions);
    Settings settings(root.filePath(QStringLiteral("settings.ini")), nullptr);
    const std::unique_ptr<CLIDiscovery> discovery = ChatBenchHome::discovered(root);
    ChatStore::Backends backends;
    backends.push_back(std::make_unique<ChatBenchHome::Backend>());
    ChatStore store(settings, *discovery, std::move(backends), ChatStore::Options { 60s, 60s, 0 }, nullptr);
    store.waitForHistory();
    app.processEvents();

    ChatBenchHome::NoDesktop desktop;
    for (int count : counts) {
        const QString id = QStringLiteral("calls%1").arg(count);
        store.selectSession(id);
        QElapsedTimer clock;
        clock.start();
        // Loading is waited for before the meter and the processor time start, so the figures
        // cover building the views and not reading the history. After a minute the loop gives up
        // waiting.
        while (!(store.activeSession() && store.activeSession()->messages.size() == 2) && clock.elapsed() < 60'000)
            app.processEvents(QEventLoop::AllEvents, 5);

        StallMeter meter;
        meter.start();
        // Taken before the area is created, so its constructor, resize and show are part of the
        // cost.
        const double cpuBefore = processCpuMs();
        clock.restart();
        // Each count gets a new area, destroyed at the end of the pass, so no views of the
        // previous conversation remain when the next one is selected.
        auto area = std::make_unique<ChatMessageArea>(store, desktop);
        area->resize(1000, 800);
        area->show();
        // Looks the row up again on every turn, because it may not exist yet on the first ones. A
        // missing row counts as not complete.
        const auto complete = [&] {
            const ChatMessageRow* row = area->messageList()->rowFor(id + QStringLiteral("-reply"));
            return row && row->isComplete();
        };
        while (!complete() && clock.elapsed() < 120'000)
            app.processEvents(QEventLoop::AllEvents, 5);
        // The wall time stops here, while the processor time and the stall meter run on through
        // the ten turns below. Work the views still do after the last block thus shows in those
        // two but not in this one.
        const qint64 madeMs = clock.elapsed();
        // What the views still do for the last slice.
        for (int i = 0; i < 10; ++i)
            app.processEvents();
        const double cpuMade = processCpuMs() - cpuBefore;
        meter.stop();
        // The quiet second after: nothing should be left to do.
        const double quietBefore = processCpuMs();
        QElapsedTimer quiet;
        quiet.start();
        // WaitForMoreEvents sleeps until an event comes, so with nothing left to do the loop could
        // sleep far past its second. A tick every 20 ms lets it check the clock, and the small
        // cost of these ticks is part of the quiet figure.
        QTimer wake;
        wake.start(20);
        while (quiet.elapsed() < 1000)
            app.processEvents(QEventLoop::WaitForMoreEvents);
        const double quietCpu = processCpuMs() - quietBefore;
        out << count << " calls: every view made in " << madeMs << " ms, processor " << qRound(cpuMade)
            << " ms; longest stall " << QString::number(meter.longestMs(), 'f', 1) << " ms, longest work "
            << QString::number(meter.longestWorkMs(), 'f', 1) << " ms (target < 100); processor in the second after "
            << qRound(quietCpu) << " ms\n";
        // Pushes the line out now, so the result for 300 calls is visible while 3,000 are still
        // being measured.
        out.flush();
    }
    return 0;
}
