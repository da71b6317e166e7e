// What a large conversation history costs the user: the time from the store's
// creation to the conversation list (and how long its creation holds the
// window), and the time from Send to the agent's start, with histories of 20
// and 150 MB (or --mib). The longest main-thread stall of each is printed
// beside it.
//
// Usage: bench_chathistory [--mib <one size in MB>]

#include "benchargs.h"
#include "chat/chatstore.h"
#include "chatbenchhome.h"
#include "processstatus.h"
#include "stallmeter.h"
#include "support/settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>

namespace {

// About `mib` MB of conversations in `folder`, fifty of them, newest first.
QList<ChatSession> history(int mib, const QString& folder)
{
    constexpr int conversations = 50;
    const QString paragraph = QStringLiteral("A line of an answer with some words in it. ").repeated(100);
    const qint64 perConversation = qint64(mib) * 1024 * 1024 / conversations;
    QList<ChatSession> sessions;
    for (int s = 0; s < conversations; ++s) {
        ChatSession session = ChatBenchHome::conversation(QStringLiteral("S%1").arg(s), folder);
        for (qint64 bytes = 0; bytes < perConversation; bytes += paragraph.size()) {
            const bool user = session.messages.size() % 2 == 0;
            session.messages.append({ QStringLiteral("M%1-%2").arg(s).arg(session.messages.size()),
                user ? ChatRole::User : ChatRole::Assistant, { ChatBlock::makeText(paragraph) },
                QDateTime::currentDateTimeUtc(), AgentPlatform::Claude });
        }
        sessions.append(session);
    }
    return sessions;
}

void measure(int mib)
{
    QTextStream out(stdout);
    QTemporaryDir root;
    ChatBenchHome::enter(root);
    const QString folder = root.filePath(QStringLiteral("project")) + u'/';
    ChatBenchHome::fill(root, history(mib, folder));
    const qint64 fileMiB = QFileInfo(ChatSessionPersistence::sessionsFilePath()).size() / (1024 * 1024);
    Settings settings(root.filePath(QStringLiteral("settings.ini")), nullptr);
    auto discovery = ChatBenchHome::discovered(root);
    auto backend = std::make_unique<ChatBenchHome::Backend>();
    ChatBenchHome::Backend* agent = backend.get();
    ChatStore::Backends backends;
    backends.push_back(std::move(backend));

    StallMeter meter;
    meter.start();
    QElapsedTimer clock;
    clock.start();
    ChatStore store(settings, *discovery, std::move(backends),
        ChatStore::Options { std::chrono::milliseconds(450), std::chrono::seconds(2), 0, std::chrono::seconds(2) },
        nullptr);
    const qint64 created = clock.elapsed();
    while (store.sessions().isEmpty() && clock.elapsed() < 300'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const qint64 listed = clock.elapsed();
    while (store.hasPendingSave() && clock.elapsed() < 300'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    meter.stop();
    out << "start-up with a " << fileMiB << " MB history (targets on a quiet machine: window < 1000 ms, list < 1500 "
        << "ms): the store is made in " << created << " ms, the list is there after " << listed << " ms ("
        << store.sessions().size() << " conversations), longest stall " << QString::number(meter.longestMs(), 'f', 1)
        << " ms" << Qt::endl;

    const QString id = store.sessions().first().id;
    meter.start();
    clock.restart();
    const Status sent = store.send(QStringLiteral("go on"), id);
    while (sent && !agent->last && clock.elapsed() < 300'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double started = double(clock.nsecsElapsed()) / 1e6;
    while (store.hasPendingSave() && clock.elapsed() < 300'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    meter.stop();
    out << "Send with a " << fileMiB << " MB history (target: the agent starts at once): "
        << (sent ? QString() : QStringLiteral("REFUSED: ") + sent.error() + u' ') << "the agent starts after "
        << QString::number(started, 'f', 1) << " ms, the prompt is on disk after " << clock.elapsed()
        << " ms, longest stall " << QString::number(meter.longestMs(), 'f', 1) << " ms" << Qt::endl;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const BenchArgs args(app.arguments());
    if (const auto mib = args.value("--mib")) {
        measure(mib->toInt());
        return 0;
    }
    for (const int mib : { 20, 150 })
        measure(mib);
    return 0;
}
