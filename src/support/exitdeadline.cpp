#include "support/exitdeadline.h"

#include "support/childprocess.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>

#include <atomic>
#include <cstdio>
#include <thread>

#include <unistd.h>

namespace {

std::atomic<const char*> currentStep { "the end's first step" };

// The threads of this process other than the caller, by name, with how many share each name.
QByteArray otherThreads()
{
    const QString self = QString::number(::gettid());
    const QString main = QString::number(::getpid());
    QMap<QByteArray, int> named;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        if (task == self)
            continue;
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        QByteArray name = comm.open(QIODevice::ReadOnly) ? comm.read(64).trimmed() : QByteArray();
        if (task == main)
            name = "the main thread";
        ++named[name.isEmpty() ? QByteArray("?") : name];
    }
    QByteArray text;
    for (auto it = named.cbegin(); it != named.cend(); ++it) {
        if (!text.isEmpty())
            text += ", ";
        text += it.key();
        if (it.value() > 1)
            text += " (" + QByteArray::number(it.value()) + ")";
    }
    return text.isEmpty() ? QByteArray("none") : text;
}

} // namespace

void ExitDeadline::arm(std::chrono::milliseconds bound)
{
    // Detached: when the ordinary end comes first, the thread ends with the process.
    std::thread([bound] {
        std::this_thread::sleep_for(bound);
        std::fflush(stdout);
        const QByteArray said = "Vantrel: quitting did not finish within "
            + QByteArray::number(double(bound.count()) / 1000.0, 'f', 1) + " s (at: " + QByteArray(currentStep.load())
            + "); threads still running: " + otherThreads() + "\n";
        std::fwrite(said.constData(), 1, size_t(said.size()), stderr);
        std::fflush(stderr);
        // No child left being ended may outlive the app, though its exit's own kill will not come.
        ChildProcess::killEndingGroupsNow();
        ::_exit(firedStatus);
    }).detach();
}

void ExitDeadline::reach(const char* step) { currentStep.store(step); }
