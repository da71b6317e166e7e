// What a large conversation history costs the user, for a history of 150 MB
// in 95 chats of about 3,700 messages each (or --mib, --chats):
//  - the first start after an update, which moves an older version's single
//    file into the chats folder: the time to the list, and until every chat
//    is in its own file;
//  - a start: the time to the list, and to the messages of a chat opened;
//  - a new chat and Send, and Send in the largest chat: the time from Send
//    to the prompt on disk.
// Each with the longest main-thread stall, beside the targets (list under
// 1.5 s, on disk within 2 s, stall under 50 ms).
//
// Usage: bench_chathistory [--mib <MB>] [--chats <count>] [--busy <threads>]
//   --busy  keeps that many threads spinning meanwhile, as on a loaded machine

#include "benchargs.h"
#include "busycores.h"
#include "chat/chatstore.h"
#include "chatbenchhome.h"
#include "platform/paths.h"
#include "stallmeter.h"
#include "support/settings.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>

namespace {

constexpr qint64 listTargetMs = 1500;
constexpr qint64 diskTargetMs = 2000;
constexpr double stallTargetMs = 50;

// About `mib` MB in `count` chats of messages of about 430 bytes, newest first.
QList<ChatSession> history(int mib, int count, const QString& folder)
{
    const QString paragraph = QStringLiteral("A line of an answer with some words in it. ").repeated(7);
    const qint64 perChat = qint64(mib) * 1024 * 1024 / count;
    QList<ChatSession> sessions;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int s = 0; s < count; ++s) {
        ChatSession session = ChatBenchHome::conversation(QStringLiteral("S%1").arg(s), folder);
        for (qint64 bytes = 0; bytes < perChat; bytes += paragraph.size() + 125) {
            const bool user = session.messages.size() % 2 == 0;
            session.messages.append({ QStringLiteral("M%1-%2").arg(s).arg(session.messages.size()),
                user ? ChatRole::User : ChatRole::Assistant, { ChatBlock::makeText(paragraph) },
                now.addSecs(-60LL * (s + 1)), AgentPlatform::Claude });
        }
        sessions.append(session);
    }
    return sessions;
}

qint64 folderMiB(const QString& path)
{
    qint64 bytes = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes / (1024 * 1024);
}

// Runs the event loop until `done` or five minutes; the milliseconds taken.
template <typename Done> qint64 waitFor(const QElapsedTimer& clock, Done done)
{
    while (!done() && clock.elapsed() < 300'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return clock.elapsed();
}

QString figure(qint64 ms, qint64 targetMs)
{
    return QString::number(ms) + QStringLiteral(" ms (target < ") + QString::number(targetMs) + QStringLiteral(" ms)");
}

QString stall(const StallMeter& meter)
{
    return QStringLiteral("longest stall ") + QString::number(meter.longestMs(), 'f', 1)
        + QStringLiteral(" ms (target < ") + QString::number(stallTargetMs, 'f', 0) + QStringLiteral(" ms)");
}

class Bench final {
public:
    Bench(const QTemporaryDir& root)
        : m_root(root)
        , m_settings(root.filePath(QStringLiteral("settings.ini")), nullptr)
        , m_discovery(ChatBenchHome::discovered(root))
    {
    }

    // Ends the running store (its last save and its memory) outside any measure.
    void stop() { m_store.reset(); }
    ChatStore& start()
    {
        m_store.reset();
        auto backend = std::make_unique<ChatBenchHome::Backend>();
        m_agent = backend.get();
        ChatStore::Backends backends;
        backends.push_back(std::move(backend));
        m_store = std::make_unique<ChatStore>(m_settings, *m_discovery, std::move(backends),
            ChatStore::Options { std::chrono::milliseconds(450), std::chrono::seconds(2), 0, std::chrono::seconds(2) },
            nullptr);
        return *m_store;
    }
    ChatBenchHome::Backend* agent() const { return m_agent; }

private:
    const QTemporaryDir& m_root;
    Settings m_settings;
    std::unique_ptr<CLIDiscovery> m_discovery;
    std::unique_ptr<ChatStore> m_store;
    ChatBenchHome::Backend* m_agent = nullptr;
};

void measure(int mib, int count)
{
    QTextStream out(stdout);
    QTemporaryDir root;
    ChatBenchHome::enter(root);
    const QString folder = root.filePath(QStringLiteral("project")) + u'/';
    {
        const QList<ChatSession> sessions = history(mib, count, folder);
        qint64 messages = 0;
        for (const ChatSession& session : sessions)
            messages += session.messages.size();
        ChatBenchHome::fill(root, sessions);
        out << "history: " << QFileInfo(ChatSessionPersistence::sessionsFilePath()).size() / (1024 * 1024) << " MB, "
            << sessions.size() << " chats, " << messages / sessions.size() << " messages each" << Qt::endl;
    }
    Bench bench(root);
    StallMeter meter;
    QElapsedTimer clock;

    {
        meter.start();
        clock.start();
        ChatStore& store = bench.start();
        const qint64 listed = waitFor(clock, [&] { return !store.sessions().isEmpty(); });
        const qint64 moved = waitFor(clock, [&] { return !store.hasPendingSave(); });
        meter.stop();
        out << "first start after the update (the older single file moves into " << folderMiB(Paths::appData())
            << " MB of chat files): list after " << figure(listed, listTargetMs)
            << ", every chat in its own file after " << moved << " ms, " << stall(meter) << Qt::endl;
    }

    bench.stop();
    {
        meter.start();
        clock.restart();
        ChatStore& store = bench.start();
        const qint64 listed = waitFor(clock, [&] { return !store.sessions().isEmpty(); });
        waitFor(clock, [&] { return !store.hydratingHistorySessionIDs().contains(store.sessions().first().id); });
        meter.stop();
        out << "start: list of " << store.sessions().size() << " chats after " << figure(listed, listTargetMs) << ", "
            << stall(meter) << Qt::endl;

        const QString other = store.sessions().at(store.sessions().size() / 2).id;
        meter.start();
        clock.restart();
        store.selectSession(other);
        const qint64 opened = waitFor(clock, [&] { return store.hasAllMessages(other); });
        meter.stop();
        out << "opening a chat not yet read: its " << store.session(other)->messages.size() << " messages after "
            << opened << " ms, " << stall(meter) << Qt::endl;

        const auto sendAndSave = [&](const QString& id, const char* what) {
            meter.start();
            clock.restart();
            const Status sent = store.send(QStringLiteral("go on"), id);
            const qint64 started = waitFor(clock, [&] { return !sent || bench.agent()->last; });
            const qint64 onDisk = waitFor(clock, [&] { return !store.hasPendingSave(); });
            meter.stop();
            out << what << ": " << (sent ? QString() : QStringLiteral("REFUSED: ") + sent.error() + u' ')
                << "the agent starts after " << started << " ms, the prompt is on disk after "
                << figure(onDisk, diskTargetMs) << ", " << stall(meter) << Qt::endl;
            bench.agent()->last.clear();
        };
        sendAndSave(other, "Send in an opened chat");
        const QString fresh = store.startSession(AgentPlatform::Claude, QUrl::fromLocalFile(folder), ChatMode::Agent);
        waitFor(clock, [&] { return !store.hasPendingSave(); });
        sendAndSave(fresh, "Send in a new chat");
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const BenchArgs args(app.arguments());
    const BusyCores busy(args.toInt("--busy", 0));
    measure(args.toInt("--mib", 150), args.toInt("--chats", 95));
    return 0;
}
