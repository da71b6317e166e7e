#pragma once

#include "collectors/logfiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

// What one run of a program cost, as the kernel accounts it.
struct ChildFigures {
    double wall = 0;
    double cpu = 0;
    qint64 peakKiB = 0;
};

// Runs a program with its output discarded and reports its own resource use;
// nothing when it could not start or did not exit with status 0.
// `input`, when given, is the file the program reads on standard input.
inline std::optional<ChildFigures> runMeasured(
    const QString& program, const QStringList& arguments, const QString& input = {})
{
    std::vector<QByteArray> storage { QFile::encodeName(program) };
    for (const QString& argument : arguments)
        storage.push_back(argument.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const QByteArray inputPath = QFile::encodeName(input);
    if (!input.isEmpty())
        posix_spawn_file_actions_addopen(&actions, 0, inputPath.constData(), O_RDONLY, 0);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return std::nullopt;
    int status = 0;
    rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    const auto secondsOf = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return ChildFigures { double(timer.nsecsElapsed()) / 1e9, secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime),
        usage.ru_maxrss };
}

// The time `cat` takes to read the files to /dev/null: what reading them costs
// at the least.
inline double catSeconds(const QList<LogFileInfo>& files)
{
    QByteArray list;
    for (const LogFileInfo& file : files)
        list += QFile::encodeName(file.path) + '\0';
    QProcess cat;
    cat.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    cat.start(QStringLiteral("xargs"), { QStringLiteral("-0"), QStringLiteral("cat") });
    cat.write(list);
    cat.closeWriteChannel();
    cat.waitForFinished(-1);
    return double(timer.nsecsElapsed()) / 1e9;
}
