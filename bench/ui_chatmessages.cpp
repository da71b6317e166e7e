// Opens a conversation of 2,000 messages (about 5 MB of markdown, code and
// diffs) in the message area, then streams 50 text deltas a second into its
// last answer, and prints the opening time, the main-thread cost of each
// update and the memory the process holds.
//
//   bench_ui_chatmessages [messages] [seconds]
#include "chat/agentchatbackend.h"
#include "chat/chathistoryfile.h"
#include "chat/chatsessionpersistence.h"
#include "chat/chatstore.h"
#include "chat/chatturn.h"
#include "chat/clidiscovery.h"
#include "chatbenchapp.h"
#include "chatbenchhome.h"
#include "platform/desktopservices.h"
#include "processstatus.h"
#include "support/privatefile.h"
#include "support/settings.h"
#include "ui/chat/chatmessagearea.h"
#include "ui/chat/chatmessagelist.h"
#include "ui/theme/qvpalette.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Builds a synthetic conversation, opens it in a ChatMessageArea and then measures a growing
// answer. prose, code and diff make numbered pieces of text that conversation joins into
// alternating questions and answers. main puts the result into the temporary home, waits until the
// store has its history, and only then times the opening, so loading stays out of that figure.
// Afterwards it posts text deltas through the backend on a fixed schedule and runs the event loop
// by hand after each one, so a cost covers both the delivery and the redrawing it causes.
QString prose(int i)
{
    return QStringLiteral("## Step %1\nThe change touches **three** files and keeps `Settings` as it is. "
                          "See [the notes](https://example.com/%1) for details.\n"
                          "- first point about the aggregator and its *cache*\n"
                          "- second point with ~~old~~ new wording\n"
                          "1. run the tests\n2. read the output\n> a quoted remark\n\n")
        .arg(i);
}

QString code(int i)
{
    QString body = QStringLiteral("```cpp\n");
    for (int line = 0; line < 40; ++line)
        body += QStringLiteral("    const int value%1_%2 = compute(%2, \"text\"); // explanation of the line\n")
                    .arg(i)
                    .arg(line);
    return body + QStringLiteral("```\n");
}

QString diff(int i)
{
    QString text = QStringLiteral("--- a/src/file%1.cpp\n+++ b/src/file%1.cpp\n@@ -1,20 +1,22 @@\n").arg(i);
    for (int line = 0; line < 20; ++line)
        text += (line % 3 == 0          ? QStringLiteral("+")
                        : line % 3 == 1 ? QStringLiteral("-")
                                        : QStringLiteral(" "))
            + QStringLiteral("    call(%1, %2); // changed line of the diff\n").arg(i).arg(line);
    return text;
}

// Even indexes are questions and odd ones answers, so 2,000 messages hold 1,000 of each and end
// with an answer. Ids carry the index and times lie one second apart, which keeps the messages
// distinct and in order.
ChatSession conversation(int count, const QString& folder)
{
    ChatSession session = ChatBenchHome::conversation(QStringLiteral("bench"), folder);
    for (int i = 0; i < count; ++i) {
        ChatMessage message;
        message.id = QStringLiteral("m%1").arg(i);
        message.timestamp = session.startedAt.addSecs(i);
        message.platform = AgentPlatform::Claude;
        if (i % 2 == 0) {
            message.role = ChatRole::User;
            message.blocks = { ChatBlock::makeText(QStringLiteral("Please look at part %1 of the project.").arg(i)) };
        } else {
            message.role = ChatRole::Assistant;
            message.blocks = {
                ChatBlock::makeThinking(QStringLiteral("Considering the options for part %1.").arg(i)),
                ChatBlock::makeToolCall({ QStringLiteral("t%1").arg(i), QStringLiteral("Bash"),
                    QStringLiteral("make -j8 part%1").arg(i), ToolCallStatus::Completed,
                    QStringLiteral("built target part%1\n").arg(i).repeated(20), std::nullopt }),
                ChatBlock::makeText(prose(i) + code(i) + prose(i + 1)),
                ChatBlock::makeFileChange(
                    { QStringLiteral("src/file%1.cpp").arg(i), QStringLiteral("modified"), diff(i) }),
            };
        }
        session.messages.append(message);
    }
    return session;
}

qsizetype textBytes(const ChatSession& session)
{
    qsizetype bytes = 0;
    for (const ChatMessage& message : session.messages) {
        for (const ChatBlock& block : message.blocks) {
            // Measured as UTF-8, not in QString's 16-bit units. A tool result or a diff is added
            // to the block's string, and a missing one counts as empty.
            bytes += block.string().toUtf8().size();
            if (const ToolCall* call = block.toolCall())
                bytes += call->result.value_or(QString()).toUtf8().size();
            if (const FileChange* change = block.fileChange())
                bytes += change->diff.value_or(QString()).toUtf8().size();
        }
    }
    return bytes;
}

} // namespace

int main(int argc, char* argv[])
{
    ChatBenchApp bench(argc, argv, true);
    QTemporaryDir& root = bench.root;
    QApplication& app = bench.app;
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 2000;
    const int seconds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 4;
    QTextStream out(stdout);

    const ChatSession session = conversation(count, root.filePath(QStringLiteral("project")));
    // The session has to be in the home before the store is made, since the store reads its
    // history from there.
    ChatBenchHome::fill(root, { session });
    Settings settings(root.filePath(QStringLiteral("settings.ini")), nullptr);
    const std::unique_ptr<CLIDiscovery> discovery = ChatBenchHome::discovered(root);
    auto backend = std::make_unique<ChatBenchHome::Backend>();
    // The store takes ownership of the backend below; this plain pointer remains the way to reach
    // last and is valid only as long as the backend lives.
    ChatBenchHome::Backend* claude = backend.get();
    ChatStore::Backends backends;
    backends.push_back(std::move(backend));
    ChatStore store(settings, *discovery, std::move(backends), ChatStore::Options { 60s, 60s, 0 }, nullptr);
    // Without this wait the opening could run on an empty or half-loaded store. The memory
    // baseline taken after it already includes the loaded conversation.
    store.waitForHistory();
    app.processEvents();
    const qint64 before = processStatusKiB("VmRSS:");

    ChatBenchHome::NoDesktop desktop;
    QElapsedTimer open;
    open.start();
    ChatMessageArea area(store, desktop);
    area.resize(1000, 800);
    area.show();
    app.processEvents();
    const qint64 openMs = open.elapsed();
    const qint64 afterOpen = processStatusKiB("VmRSS:");

    out << "conversation: " << count << " messages, " << textBytes(session) / 1024 << " KiB of text\n";
    out << "open: " << openMs << " ms (target < 500), rows made: " << area.messageList()->builtRowCount() << "\n";
    out.flush();

    // Streaming: 50 deltas a second into a new answer.
    store.send(QStringLiteral("continue"), QStringLiteral("bench"));
    // Lets the send reach the backend so that last is set. If it stays null, the loop below does
    // not run and the cost figures print as zero.
    app.processEvents();
    std::vector<double> costs;
    QElapsedTimer clock;
    clock.start();
    const int deltas = 50 * seconds;
    for (int i = 0; i < deltas && claude->last; ++i) {
        // Pieces 39, 79 and so on are a fenced block, 5 of the 200 in a default run, so the
        // streamed text also changes its structure and not just its length.
        const QString piece = i % 40 == 39 ? QStringLiteral("\n\n```sh\nmake\n```\n")
                                           : QStringLiteral("word%1 and some more streamed text ").arg(i);
        QElapsedTimer cost;
        cost.start();
        claude->last->post(ChatEvent::textDelta(piece));
        app.processEvents();
        costs.push_back(double(cost.nsecsElapsed()) / 1e6);
        if (qEnvironmentVariableIsSet("BENCH_TRACE"))
            fprintf(stderr, "%d %.2f\n", i, costs.back());
        // Due times count from the start of the loop, 20 ms for the first and 4,000 ms for the
        // 200th, so a slow update does not shift the later ones; after a late one the next follow
        // without a pause until the schedule is caught up. No events run during the sleep, so
        // timers that expire in it are handled, and counted, in the next update.
        const qint64 due = qint64(i + 1) * 20;
        while (clock.elapsed() < due)
            QThread::msleep(1);
    }
    std::sort(costs.begin(), costs.end());
    // Needs the sorted list and rounds the index down: of 200 costs, 0.5 takes index 99 and 0.95
    // takes 189.
    const auto at = [&costs](double q) { return costs.empty() ? 0.0 : costs[size_t(q * double(costs.size() - 1))]; };
    double sum = 0;
    for (const double c : costs)
        sum += c;
    out << "streaming: " << costs.size() << " updates at 50/s; main-thread cost per update: median "
        << QString::number(at(0.5), 'f', 2) << " ms, p95 " << QString::number(at(0.95), 'f', 2) << " ms, max "
        << QString::number(costs.empty() ? 0 : costs.back(), 'f', 2) << " ms, mean "
        << QString::number(costs.empty() ? 0 : sum / double(costs.size()), 'f', 2) << " ms (target < 8)\n";
    out << "memory: " << before / 1024 << " MiB before the area, " << afterOpen / 1024 << " MiB after opening, "
        << processStatusKiB("VmRSS:") / 1024 << " MiB after streaming (target < 300 for the conversation)\n";
    // Set against the count printed after opening, this shows how many rows the streaming added.
    out << "rows made at the end: " << area.messageList()->builtRowCount() << "\n";
    return 0;
}
