// An agent that writes hundreds of tool calls at full speed: 600 calls of the
// main agent, then 1,500 of a sub-agent under one call, each started and
// ended, all posted before the event loop runs. Prints how long the window's
// event loop stood still at most while they landed and the view showed them
// all, and the whole time.
//
//   bench_ui_chattoolburst [calls] [sub-agent calls]
#include "chat/chatstore.h"
#include "chat/chatturn.h"
#include "chat/clidiscovery.h"
#include "chatbenchapp.h"
#include "chatbenchhome.h"
#include "stallmeter.h"
#include "support/settings.h"
#include "ui/chat/chatmessagearea.h"
#include "ui/chat/chatmessagelist.h"
#include "ui/chat/chatmessagerow.h"
#include "ui/theme/qvpalette.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

using namespace std::chrono_literals;

namespace {

qsizetype callsShown(const ChatStore& store)
{
    const ChatSession* session = store.session(QStringLiteral("bench"));
    if (!session || session->messages.isEmpty())
        return 0;
    qsizetype calls = 0;
    for (const ChatBlock& block : session->messages.last().blocks)
        calls += block.toolCall() && block.toolCall()->status == ToolCallStatus::Completed ? 1 : 0;
    return calls;
}

// Whether the view has made a view for every block of the last message.
bool viewsMade(const ChatStore& store, const ChatMessageArea& area)
{
    const ChatSession* session = store.session(QStringLiteral("bench"));
    if (!session || session->messages.isEmpty())
        return true;
    const ChatMessageRow* row = area.messageList()->rowFor(session->messages.last().id);
    return row && row->isComplete();
}

} // namespace

int main(int argc, char* argv[])
{
    ChatBenchApp bench(argc, argv, true);
    QTemporaryDir& root = bench.root;
    QApplication& app = bench.app;
    const int calls = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 600;
    const int subCalls = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 1500;
    QTextStream out(stdout);

    ChatBenchHome::fill(
        root, { ChatBenchHome::conversation(QStringLiteral("bench"), root.filePath(QStringLiteral("project"))) });
    Settings settings(root.filePath(QStringLiteral("settings.ini")), nullptr);
    const std::unique_ptr<CLIDiscovery> discovery = ChatBenchHome::discovered(root);
    auto backend = std::make_unique<ChatBenchHome::Backend>();
    ChatBenchHome::Backend* claude = backend.get();
    ChatStore::Backends backends;
    backends.push_back(std::move(backend));
    ChatStore store(settings, *discovery, std::move(backends), ChatStore::Options { 60s, 60s, 0 }, nullptr);
    store.waitForHistory();
    ChatBenchHome::NoDesktop desktop;
    ChatMessageArea area(store, desktop);
    area.resize(1000, 800);
    area.show();
    app.processEvents();

    const auto burst = [&](const QString& label, int count, const QString& parent) {
        store.send(QStringLiteral("go"), QStringLiteral("bench"));
        app.processEvents();
        ChatTurn* turn = claude->last;
        if (!turn)
            return;
        if (!parent.isEmpty())
            turn->post(ChatEvent::toolCallStart({ parent, QStringLiteral("Agent"), QStringLiteral("sub-agent"),
                ToolCallStatus::Running, std::nullopt, ChatToolKind::Activity }));
        StallMeter meter;
        meter.start();
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < count; ++i) {
            ToolCall call { QStringLiteral("%1-%2").arg(label).arg(i), QStringLiteral("Read"),
                QStringLiteral("src/file%1.cpp").arg(i), ToolCallStatus::Running, std::nullopt, ChatToolKind::Files };
            call.parentId = parent;
            turn->post(ChatEvent::toolCallStart(call));
            turn->post(ChatEvent::toolCallUpdate(call.id, ToolCallStatus::Completed, QStringLiteral("40 lines")));
        }
        while ((callsShown(store) < count || !viewsMade(store, area)) && clock.elapsed() < 120'000)
            app.processEvents(QEventLoop::AllEvents, 5);
        const qint64 landed = clock.elapsed();
        // What the views still do for the last slice.
        for (int i = 0; i < 10; ++i)
            app.processEvents();
        meter.stop();
        out << label << ": " << count << " calls landed in " << landed << " ms; longest stall "
            << QString::number(meter.longestMs(), 'f', 1) << " ms, longest work "
            << QString::number(meter.longestWorkMs(), 'f', 1) << " ms (target < 100)\n";
        out.flush();
        turn->post(ChatEvent::turnComplete());
        turn->finish();
        app.processEvents();
    };
    burst(QStringLiteral("main agent"), calls, QString());
    burst(QStringLiteral("sub-agent"), subCalls, QStringLiteral("agent-call"));
    return 0;
}
