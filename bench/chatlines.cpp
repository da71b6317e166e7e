// What a giant agent output line and a large conversation history cost the
// main thread: a child writes one JSON line of --mib MiB (then a short one)
// through the subprocess runner; then a history of --history-mib MiB is saved
// as a send saves it. Prints the longest main-thread stall and the peak
// memory of each.
//
// Usage: bench_chatlines [--mib 50] [--history-mib 17]

#include "benchargs.h"
#include "chat/chatsessionpersistence.h"
#include "chat/subprocessrunner.h"
#include "processstatus.h"
#include "stallmeter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

qint64 peakMiB() { return processStatusKiB("VmHWM:") / 1024; }

void outputLine(const QString& folder, int mib)
{
    const QString script = folder + QStringLiteral("/giant.py");
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QStringLiteral("import sys\n"
                              "text = 'x' * (%1 * 1024 * 1024)\n"
                              "sys.stdout.write('{\"type\":\"assistant\",\"text\":\"' + text + '\"}\\n')\n"
                              "sys.stdout.write('{\"type\":\"result\"}\\n')\n"
                              "sys.stdout.flush()\n")
                   .arg(mib)
                   .toUtf8());
    file.close();

    QTextStream out(stdout);
    SubprocessRunner runner;
    int lines = 0;
    QObject::connect(&runner, &SubprocessRunner::lineReceived, &runner, [&lines](const auto&) { ++lines; });
    bool finished = false;
    QObject::connect(&runner, &SubprocessRunner::finished, &runner, [&finished] { finished = true; });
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
    while (!finished && clock.elapsed() < 120'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    meter.stop();
    out << "one " << mib << " MiB output line (target: no stall over 100 ms): " << lines << " lines in "
        << clock.elapsed() << " ms, longest stall " << QString::number(meter.longestMs(), 'f', 1) << " ms, peak memory "
        << peakMiB() - before << " MiB above the start" << Qt::endl;
}

QList<ChatSession> history(int mib)
{
    QList<ChatSession> sessions;
    const QString paragraph = QStringLiteral("A line of an answer with some words in it. ").repeated(100);
    qint64 bytes = 0;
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
    const QList<ChatSession> sessions = history(mib);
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
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.path()));
    outputLine(root.path(), args.toInt("--mib", 50));
    saveHistory(args.toInt("--history-mib", 17));
    return 0;
}
