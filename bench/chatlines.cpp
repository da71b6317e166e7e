// What giant agent output lines and a large conversation history cost the
// main thread: a child writes one JSON line of --mib MiB (then a short one)
// through the subprocess runner; a stand-in Claude answers three prompts of a
// conversation with one --mib MiB answer each, through the store and the real
// backend; then a history of --history-mib MiB is saved as a send saves it.
// Prints the longest main-thread stall and the memory of each.
//
// Usage: bench_chatlines [--mib 50] [--history-mib 17]

#include "benchargs.h"
#include "chat/chatsessionpersistence.h"
#include "chat/chatstore.h"
#include "chat/subprocessrunner.h"
#include "chatbenchhome.h"
#include "processstatus.h"
#include "stallmeter.h"
#include "support/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

// Runs three measurements one after the other in a single process, each printing its own result.
// Each one starts a stall meter and a clock, sets the work going, and then turns the Qt event loop
// by hand until the work reports its end or a deadline passes. That loop runs on the thread being
// measured, so anything that holds it up shows as a stall. Memory is read from the process status,
// as a peak for the single line and as the current resident size after each answer.
qint64 peakMiB() { return processStatusKiB("VmHWM:") / 1024; }

void outputLine(const QString& folder, int mib)
{
    // The text is built inside the child, so making it costs this process no memory; only
    // receiving it does.
    const QString script = folder + QStringLiteral("/giant.py");
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly))
        return;
    // arg() replaces %1 alone. With 50 the child writes 50 * 1024 * 1024 = 52,428,800 characters
    // inside one JSON object, then the short result line.
    file.write(QStringLiteral("import sys\n"
                              "text = 'x' * (%1 * 1024 * 1024)\n"
                              "sys.stdout.write('{\"type\":\"assistant\",\"text\":\"' + text + '\"}\\n')\n"
                              "sys.stdout.write('{\"type\":\"result\"}\\n')\n"
                              "sys.stdout.flush()\n")
                   .arg(mib)
                   .toUtf8());
    // Closing flushes the buffered script to disk before python3 opens it.
    file.close();

    QTextStream out(stdout);
    SubprocessRunner runner;
    int lines = 0;
    QObject::connect(&runner, &SubprocessRunner::lineReceived, &runner, [&lines](const auto&) { ++lines; });
    bool finished = false;
    QObject::connect(&runner, &SubprocessRunner::finished, &runner, [&finished] { finished = true; });
    // The kernel's peak only ever rises, so it is reset here; otherwise an earlier, higher peak
    // would hide what this line costs.
    resetPeakResident();
    const qint64 before = processStatusKiB("VmRSS:") / 1024;
    StallMeter meter;
    meter.start();
    QElapsedTimer clock;
    clock.start();
    const Status started = runner.start({ QStringLiteral("/usr/bin/python3"), { script }, {}, std::nullopt, false });
    if (!started) {
        out << "cannot start python3: " << started.error() << Qt::endl;
        return;
    }
    // Signals from the runner reach the lambdas while events are processed. The 120 s limit ends
    // the loop even if finished never comes, and the figures are printed all the same.
    while (!finished && clock.elapsed() < 120'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    meter.stop();
    out << "one " << mib << " MiB output line (target: no stall over 100 ms): " << lines << " lines in "
        << clock.elapsed() << " ms, longest stall " << QString::number(meter.longestMs(), 'f', 1) << " ms, peak memory "
        << peakMiB() - before << " MiB above the start" << Qt::endl;
}

// The current size, which can fall again once memory is given back, unlike the peak that peakMiB()
// reads.
qint64 residentMiB() { return processStatusKiB("VmRSS:") / 1024; }

// Three prompts, each answered by a stand-in Claude with one giant line: the
// longest stall while they arrive and the memory once each answer is in.
void threeAnswers(int mib)
{
    QTextStream out(stdout);
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("bin"));
    QDir(root.path()).mkpath(QStringLiteral("project"));
    QFile program(root.filePath(QStringLiteral("bin/claude")));
    if (!program.open(QIODevice::WriteOnly))
        return;
    // Only messages of type "user" get an answer, and anything else on standard input is skipped.
    // The large text is built once and reused, so each turn sends the same three lines: system,
    // assistant, result.
    program.write(QStringLiteral(
        "#!/usr/bin/python3\n"
        "import json, sys\n"
        "if '--version' in sys.argv:\n"
        "    print('2.0.0 (Claude Code)'); sys.exit(0)\n"
        "text = 'x' * (%1 * 1024 * 1024)\n"
        "for line in sys.stdin:\n"
        "    if json.loads(line).get('type') != 'user':\n"
        "        continue\n"
        "    sys.stdout.write('{\"type\":\"system\",\"session_id\":\"bench\"}\\n')\n"
        "    sys.stdout.write('{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"'"
        " + text + '\"}]}}\\n')\n"
        "    sys.stdout.write('{\"type\":\"result\",\"subtype\":\"success\",\"session_id\":\"bench\"}\\n')\n"
        "    sys.stdout.flush()\n")
                      .arg(mib)
                      .toUtf8());
    program.close();
    // A newly written file has no execute bit, and the script is started directly through its
    // first line.
    program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    Settings settings(root.filePath(QStringLiteral("settings.ini")), nullptr);
    auto discovery = ChatBenchHome::discovered(root);
    ChatStore store(settings, *discovery, ChatStore::standardBackends(*discovery),
        ChatStore::Options { std::chrono::milliseconds(450), std::chrono::seconds(2), 0, std::chrono::seconds(2) },
        nullptr);
    store.waitForHistory();
    const QString id = store.startSession(
        AgentPlatform::Claude, QUrl::fromLocalFile(root.filePath(QStringLiteral("project")) + u'/'), ChatMode::Agent);
    // Lets events already queued by starting the session run before the baseline is read.
    QCoreApplication::processEvents();
    const qint64 before = residentMiB();
    StallMeter meter;
    meter.start();
    QElapsedTimer clock;
    // One clock serves all three turns, so the 300 s limit is shared: a slow first answer leaves
    // less time for the others.
    clock.start();
    QStringList after;
    for (int turn = 0; turn < 3; ++turn) {
        if (!store.send(QStringLiteral("answer %1").arg(turn), id)) {
            out << "the stand-in Claude did not take the prompt" << Qt::endl;
            return;
        }
        while (store.isSending(id) && clock.elapsed() < 300'000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // The answer is in the store and on its way to the file.
        while (store.hasPendingSave() && clock.elapsed() < 300'000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // Read only after sending and saving are over, so that each figure shows what stays behind
        // and not the work in progress.
        after.append(QString::number(residentMiB()));
    }
    meter.stop();
    const ChatSession* session = store.session(id);
    // Looks at the first block of the last message, and gives 0 if the session, its messages or
    // the blocks are absent. A number below mib * 1024 * 1024 means the store holds less than was
    // sent.
    const qsizetype kept = session && !session->messages.isEmpty() && !session->messages.last().blocks.isEmpty()
        ? session->messages.last().blocks.first().string().size()
        : 0;
    out << "three " << mib << " MiB answers through the Claude backend (targets: no stall over 100 ms, memory back "
        << "within 50 MB): " << clock.elapsed() << " ms, longest stall " << QString::number(meter.longestMs(), 'f', 1)
        << " ms, memory " << before << " MB before, " << after.join(QStringLiteral(" / ")) << " MB after each answer ("
        << kept << " characters of each answer kept)" << Qt::endl;
}

// Adds whole sessions until the text reaches the wanted size, so the result overshoots a little.
// The paragraph has 43 * 100 = 4,300 characters and a session 200 of them, 860,000 bytes; 17 MiB
// is 17,825,792 bytes and so takes 21 sessions.
QList<ChatSession> history(int mib)
{
    QList<ChatSession> sessions;
    const QString paragraph = QStringLiteral("A line of an answer with some words in it. ").repeated(100);
    qint64 bytes = 0;
    // Widened before multiplying, since 2048 MiB would already overflow an int. A size of zero or
    // less gives an empty list.
    for (int s = 0; bytes < qint64(mib) * 1024 * 1024; ++s) {
        ChatSession session;
        session.id = QStringLiteral("S%1").arg(s);
        session.projectURL = QUrl::fromLocalFile(QStringLiteral("/tmp/project/"));
        session.startedAt = QDateTime::currentDateTimeUtc();
        for (int m = 0; m < 200; ++m) {
            session.messages.append({ QStringLiteral("M%1-%2").arg(s).arg(m), ChatRole::Assistant,
                { ChatBlock::makeText(paragraph) }, QDateTime::currentDateTimeUtc(), std::nullopt });
            bytes += paragraph.size();
        }
        sessions.append(session);
    }
    return sessions;
}

void saveHistory(int mib)
{
    QTextStream out(stdout);
    // Built before the meter starts, so that generating the history does not count as a stall.
    const QList<ChatSession> sessions = history(mib);
    // An hour is far beyond the 120 s wait below, so nothing timed by these values comes due
    // during the measurement.
    ChatSessionPersistence persistence(
        { std::chrono::hours(1), std::chrono::hours(1), std::chrono::hours(1) }, nullptr);
    StallMeter meter;
    meter.start();
    QElapsedTimer clock;
    clock.start();
    bool written = false;
    persistence.schedule(sessions);
    persistence.saveNow([&written](const Status&) { written = true; });
    while (!written && clock.elapsed() < 120'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    meter.stop();
    out << "saving a " << mib << " MiB history as a send does (target: no stall over 100 ms): on disk after "
        << clock.elapsed() << " ms, longest stall " << QString::number(meter.longestMs(), 'f', 1) << " ms" << Qt::endl;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const BenchArgs args(app.arguments());
    QTemporaryDir root;
    // Set before any chat object exists, so that data paths taken from this variable lead into the
    // temporary folder, which is removed when main returns.
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.path()));
    outputLine(root.path(), args.toInt("--mib", 50));
    threeAnswers(args.toInt("--mib", 50));
    saveHistory(args.toInt("--history-mib", 17));
    return 0;
}
