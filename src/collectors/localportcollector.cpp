#include "collectors/localportcollector.h"

#include "collectors/collectorparsing.h"
#include "platform/paths.h"

#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int toolTimeoutMs = 60'000;
constexpr qsizetype pidsPerRun = 100;

QString lsofPath() { return Paths::tool(QStringLiteral("lsof"), QStringLiteral("/usr/bin/lsof")); }

struct ToolRun {
    int status = 0;
    QString output;
};

// Runs lsof with exactly these arguments. Nothing when it could not be
// started, crashed or hung.
std::optional<ToolRun> runLsof(const QStringList& arguments)
{
    QProcess process;
    process.setProgram(lsofPath());
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setChildProcessModifier([] { ::setsid(); });
    process.start();
    if (!process.waitForStarted())
        return std::nullopt;
    if (!process.waitForFinished(toolTimeoutMs)) {
        // lsof leads its own process group (setsid above): end the group.
        const qint64 leader = process.processId();
        if (leader > 1 && leader != ::getpid())
            ::kill(static_cast<pid_t>(-leader), SIGTERM);
        if (!process.waitForFinished(2000)) {
            if (leader > 1 && leader != ::getpid())
                ::kill(static_cast<pid_t>(-leader), SIGKILL);
            process.waitForFinished();
        }
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return ToolRun { process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()) };
}

QString loginName()
{
    const uid_t uid = ::getuid();
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    QByteArray buffer(size > 0 ? size : 16384, '\0');
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    // lsof also takes the numeric user id.
    return QString::number(uid);
}

// Lines of field output: split at line feeds, empty lines dropped.
QList<QStringView> fieldLines(const QString& output)
{
    QList<QStringView> lines;
    for (const QStringView line : QStringView(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines.append(line);
    return lines;
}

bool lessByPortThenPid(const LocalPort& a, const LocalPort& b)
{
    if (a.port != b.port)
        return a.port < b.port;
    return a.pid < b.pid;
}

// Only real processes other than init and ourselves are ever signalled.
bool mayActOn(qint32 pid) { return pid > 1 && pid != ::getpid(); }

// Called through syscall(): the C library's declarations lack C linkage here.
int openPidFd(qint32 pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int sendSignal(int pidfd, int signal)
{
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

QHash<qint32, QString> collectWorkingDirectories(const QSet<qint32>& pids)
{
    QHash<qint32, QString> result;
    QList<qint32> sorted(pids.begin(), pids.end());
    std::sort(sorted.begin(), sorted.end());
    for (qsizetype start = 0; start < sorted.size(); start += pidsPerRun) {
        QStringList ids;
        for (qsizetype i = start; i < std::min(sorted.size(), start + pidsPerRun); ++i)
            ids.append(QString::number(sorted.at(i)));
        const std::optional<ToolRun> run = runLsof({ QStringLiteral("-a"), QStringLiteral("-p"),
            ids.join(QLatin1Char(',')), QStringLiteral("-d"), QStringLiteral("cwd"), QStringLiteral("-Fn") });
        if (!run)
            continue;
        const QHash<qint32, QString> chunk = LocalPortCollector::parseWorkingDirectories(run->output);
        for (auto it = chunk.cbegin(); it != chunk.cend(); ++it)
            result.insert(it.key(), it.value());
    }
    return result;
}

} // namespace

QString LocalPortError::description() const
{
    switch (kind) {
    case Kind::TerminationFailed:
        return QStringLiteral("The process could not be stopped (system error ") + QString::number(code)
            + QStringLiteral(").");
    case Kind::ListenerChanged:
        break;
    }
    return QStringLiteral("That listener changed or already stopped. Ports have been refreshed.");
}

namespace LocalPortCollector {

std::optional<qint32> parsePid(QStringView value)
{
    const std::optional<qint64> n = CollectorParsing::parseDecimalInteger(value);
    if (!n || *n < std::numeric_limits<qint32>::min() || *n > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(*n);
}

std::optional<std::pair<QString, qint64>> parseSocketName(const QString& value)
{
    const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    const QStringView digits = QStringView(value).mid(colon + 1);
    if (digits.isEmpty() || digits.size() > 5)
        return std::nullopt;
    qint64 port = 0;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        port = port * 10 + (c.unicode() - u'0');
    }
    if (port < 1 || port > 65535)
        return std::nullopt;
    QString address = value.left(colon);
    if (address.isEmpty())
        address = LocalPorts::loopbackHostName;
    return std::make_pair(address, port);
}

QList<LocalPort> parseListeners(const QString& output)
{
    QList<LocalPort> ports;
    QSet<QString> seen;
    std::optional<qint32> pid;
    QString command;
    for (const QStringView line : fieldLines(output)) {
        const QChar field = line.front();
        const QStringView value = line.mid(1);
        if (field == QLatin1Char('p')) {
            pid = parsePid(value);
            command.clear();
        } else if (field == QLatin1Char('c')) {
            command = value.toString();
        } else if (field == QLatin1Char('n') && pid) {
            const auto socket = parseSocketName(value.toString());
            if (!socket)
                continue;
            const QString key = QString::number(*pid) + QLatin1Char(':') + QString::number(socket->second);
            if (seen.contains(key))
                continue;
            seen.insert(key);
            ports.append(LocalPort { socket->second, *pid, command, socket->first, std::nullopt });
        }
    }
    std::stable_sort(ports.begin(), ports.end(), lessByPortThenPid);
    return ports;
}

QHash<qint32, QString> parseWorkingDirectories(const QString& output)
{
    QHash<qint32, QString> result;
    std::optional<qint32> pid;
    for (const QStringView line : fieldLines(output)) {
        const QStringView value = line.mid(1);
        if (line.front() == QLatin1Char('p'))
            pid = parsePid(value);
        else if (line.front() == QLatin1Char('n') && pid && value.startsWith(QLatin1Char('/')))
            result.insert(*pid, value.toString());
    }
    return result;
}

LocalPortScan collect()
{
    const QString tool = lsofPath();
    const QFileInfo info(tool);
    if (tool.isEmpty() || !info.isFile() || !info.isExecutable())
        return { {}, QStringLiteral("Port discovery requires ") + tool + QStringLiteral(".") };
    const std::optional<ToolRun> run = runLsof({ QStringLiteral("-nP"), QStringLiteral("-a"), QStringLiteral("-iTCP"),
        QStringLiteral("-sTCP:LISTEN"), QStringLiteral("-u"), loginName(), QStringLiteral("-Fpcn") });
    if (!run)
        return { {}, QStringLiteral("Vantrel could not inspect local TCP listeners.") };
    if (static_cast<unsigned>(run->status) > 1u) {
        return { {},
            QStringLiteral("Port discovery exited with status ") + QString::number(run->status) + QStringLiteral(".") };
    }
    QList<LocalPort> ports = parseListeners(run->output);
    QSet<qint32> pids;
    for (const LocalPort& port : std::as_const(ports))
        pids.insert(port.pid);
    const QHash<qint32, QString> cwds = collectWorkingDirectories(pids);
    for (LocalPort& port : ports) {
        const auto it = cwds.constFind(port.pid);
        if (it != cwds.cend())
            port.cwd = it.value();
    }
    std::stable_sort(ports.begin(), ports.end(), lessByPortThenPid);
    return { ports, std::nullopt };
}

bool isStillListening(const LocalPort& port)
{
    const std::optional<ToolRun> run = runLsof({ QStringLiteral("-nP"), QStringLiteral("-a"), QStringLiteral("-p"),
        QString::number(port.pid), QStringLiteral("-iTCP:") + QString::number(port.port),
        QStringLiteral("-sTCP:LISTEN"), QStringLiteral("-Fpc") });
    if (!run || run->status != 0)
        return false;
    bool pidSeen = false;
    bool commandSeen = false;
    for (const QStringView line : fieldLines(run->output)) {
        const QStringView value = line.mid(1);
        if (line.front() == QLatin1Char('p') && parsePid(value) == port.pid)
            pidSeen = true;
        else if (line.front() == QLatin1Char('c') && value == port.command)
            commandSeen = true;
    }
    return pidSeen && commandSeen;
}

std::optional<LocalPortError> stopListener(const LocalPort& port)
{
    if (!mayActOn(port.pid))
        return LocalPortError::terminationFailed(EPERM);
    // A pid file descriptor pins the process before the re-check, so the
    // signal cannot reach a process that took over the pid in between.
    const int pidfd = openPidFd(port.pid);
    if (pidfd < 0 && errno == ESRCH)
        return LocalPortError::listenerChanged();
    const bool still = isStillListening(port);
    int result = -1;
    int error = 0;
    if (still) {
        result = pidfd >= 0 ? sendSignal(pidfd, SIGTERM) : ::kill(port.pid, SIGTERM);
        error = errno;
    }
    if (pidfd >= 0)
        ::close(pidfd);
    if (!still)
        return LocalPortError::listenerChanged();
    if (result != 0)
        return LocalPortError::terminationFailed(error);
    return std::nullopt;
}

} // namespace LocalPortCollector
