#include "collectors/localportcollector.h"

#include "platform/paths.h"

#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using LocalPortCollector::TableListener;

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

class Fd final {
public:
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd;
};

std::optional<QByteArray> readWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// A decimal number of a /proc entry name ("1234"), or nothing.
std::optional<qint64> decimalName(std::string_view name)
{
    if (name.empty())
        return std::nullopt;
    qint64 value = 0;
    for (const char c : name) {
        if (c < '0' || c > '9' || value > (std::numeric_limits<qint64>::max() - 9) / 10)
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<quint64> hexNumber(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 16)
        return std::nullopt;
    quint64 value = 0;
    for (const char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return std::nullopt;
        value = value * 16 + quint64(digit);
    }
    return value;
}

// The kernel prints an address as 32-bit words in the machine's byte order.
std::optional<QString> tableAddress(QByteArrayView hex, bool ipv6)
{
    const qsizetype words = ipv6 ? 4 : 1;
    if (hex.size() != words * 8)
        return std::nullopt;
    quint8 bytes[16] = {};
    for (qsizetype w = 0; w < words; ++w) {
        const std::optional<quint64> word = hexNumber(hex.sliced(w * 8, 8));
        if (!word)
            return std::nullopt;
        const quint32 value = quint32(*word);
        std::memcpy(bytes + w * 4, &value, 4);
    }
    if (std::all_of(bytes, bytes + words * 4, [](quint8 b) { return b == 0; }))
        return QStringLiteral("*");
    if (!ipv6)
        return QHostAddress(quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 | bytes[3])
            .toString();
    return QLatin1Char('[') + QHostAddress(bytes).toString() + QLatin1Char(']');
}

// The listening sockets of both tables by inode; nothing when neither table
// could be read.
std::optional<QHash<quint64, TableListener>> readListeners(const QString& root)
{
    const std::optional<QByteArray> v4 = readWhole(root + QStringLiteral("/net/tcp"));
    const std::optional<QByteArray> v6 = readWhole(root + QStringLiteral("/net/tcp6"));
    if (!v4 && !v6)
        return std::nullopt;
    QHash<quint64, TableListener> byInode;
    for (const auto& [table, ipv6] : { std::pair { &v4, false }, std::pair { &v6, true } }) {
        if (!*table)
            continue;
        for (const TableListener& listener : LocalPortCollector::parseTcpTable(**table, ipv6))
            byInode.insert(listener.inode, listener);
    }
    return byInode;
}

std::optional<quint64> socketInode(int directory, const char* name)
{
    char target[64];
    const ssize_t length = ::readlinkat(directory, name, target, sizeof target - 1);
    constexpr std::string_view prefix = "socket:[";
    if (length <= qsizetype(prefix.size()) + 1 || std::string_view(target, prefix.size()) != prefix
        || target[length - 1] != ']')
        return std::nullopt;
    const std::optional<qint64> inode
        = decimalName(std::string_view(target + prefix.size(), size_t(length) - prefix.size() - 1));
    return inode ? std::optional(quint64(*inode)) : std::nullopt;
}

// A process's open sockets (descriptor, inode) in descriptor order.
QList<std::pair<qint64, quint64>> socketInodes(int procDirectory, qint32 pid)
{
    const QByteArray path = QByteArray::number(pid) + "/fd";
    const int fd = ::openat(procDirectory, path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    DIR* directory = ::fdopendir(fd);
    if (!directory) {
        ::close(fd);
        return {};
    }
    QList<std::pair<qint64, quint64>> found;
    while (const dirent* entry = ::readdir(directory)) {
        const std::optional<qint64> number = decimalName(entry->d_name);
        if (!number)
            continue;
        if (const std::optional<quint64> inode = socketInode(::dirfd(directory), entry->d_name))
            found.append({ *number, *inode });
    }
    ::closedir(directory);
    std::sort(found.begin(), found.end());
    return found;
}

QByteArray readSmall(int procDirectory, const QByteArray& path)
{
    const Fd fd(::openat(procDirectory, path.constData(), O_RDONLY | O_CLOEXEC));
    if (!fd.isOpen())
        return {};
    QByteArray content(4096, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < content.size()) {
        const ssize_t n = ::read(fd.get(), content.data() + filled, size_t(content.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        filled += n;
    }
    content.truncate(filled);
    return content;
}

// The command name the kernel keeps for the process, else the file name of
// the first word of its command line.
QString commandOf(int procDirectory, qint32 pid)
{
    const QByteArray base = QByteArray::number(pid);
    QByteArray comm = readSmall(procDirectory, base + "/comm");
    if (comm.endsWith('\n'))
        comm.chop(1);
    if (!comm.isEmpty())
        return QString::fromUtf8(comm);
    const QByteArray cmdline = readSmall(procDirectory, base + "/cmdline");
    const QByteArray first = cmdline.left(cmdline.indexOf('\0'));
    return QString::fromUtf8(first.mid(first.lastIndexOf('/') + 1));
}

std::optional<QString> workingDirectoryOf(int procDirectory, qint32 pid)
{
    const QByteArray path = QByteArray::number(pid) + "/cwd";
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t length = ::readlinkat(procDirectory, path.constData(), target.data(), size_t(target.size()));
    if (length <= 0 || length >= target.size() || target.at(0) != '/')
        return std::nullopt;
    target.truncate(length);
    return QString::fromUtf8(target);
}

// One of the user's processes, with the change time of its /proc entry: a
// pid taken over by a new process shows another time.
struct ProcessStamp {
    qint32 pid = 0;
    qint64 changedNs = 0;
    friend bool operator==(const ProcessStamp&, const ProcessStamp&) = default;
};

// The user's own processes: /proc entries owned by our user id.
QList<ProcessStamp> ownProcesses(DIR* proc)
{
    const uid_t uid = ::getuid();
    QList<ProcessStamp> processes;
    while (const dirent* entry = ::readdir(proc)) {
        const std::optional<qint64> pid = decimalName(entry->d_name);
        if (!pid || *pid < 1 || *pid > std::numeric_limits<qint32>::max())
            continue;
        struct stat info { };
        if (::fstatat(::dirfd(proc), entry->d_name, &info, 0) != 0 || info.st_uid != uid)
            continue;
        processes.append({ qint32(*pid), qint64(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec });
    }
    return processes;
}

// A listening socket open in one of the user's processes.
struct HeldSocket {
    qint32 pid = 0;
    qint64 fd = 0;
    quint64 inode = 0;
};

// A process's listening sockets (descriptor, inode) in descriptor order.
QList<std::pair<qint64, quint64>> listeningSocketsOf(int procDirectory, qint32 pid, const QSet<quint64>& listening)
{
    QList<std::pair<qint64, quint64>> found = socketInodes(procDirectory, pid);
    found.removeIf([&](const std::pair<qint64, quint64>& socket) { return !listening.contains(socket.second); });
    return found;
}

// Finding a socket's owner means reading every descriptor of every process,
// which costs milliseconds per thousand processes. What the last scan found is
// kept per process and only checked again (one link per held socket); only
// processes that are new since (or took over a pid) have their descriptors
// read. A process can come to hold a socket that listened already only by
// inheriting it (a new process) or by having it passed, so every descriptor is
// read again when a socket starts listening or a listening socket loses the
// owner it had, and every eighth scan in any case for the rare passed one.
class OwnerCache final {
public:
    static constexpr int scansBetweenSearches = 8;

    // The listening sockets of the given processes, in process and descriptor order.
    QList<HeldSocket> owners(
        const QString& root, const QList<ProcessStamp>& processes, const QSet<quint64>& listening, int procDirectory)
    {
        const bool searchAll = root != m_root || ++m_scans >= scansBetweenSearches
            || std::any_of(
                listening.cbegin(), listening.cend(), [this](quint64 inode) { return !m_listening.contains(inode); });
        Found found = gather(processes, listening, procDirectory, searchAll);
        if (!searchAll && ownerLost(found, listening))
            found = gather(processes, listening, procDirectory, true);
        m_root = root;
        m_listening = listening;
        m_known = std::move(found.known);
        m_owned = std::move(found.owned);
        return found.held;
    }

    // Nothing listens: whatever listens next is searched for everywhere.
    void forget()
    {
        m_listening.clear();
        m_known.clear();
        m_owned.clear();
    }

private:
    struct Known {
        qint64 changedNs = 0;
        QList<std::pair<qint64, quint64>> sockets;
    };
    struct Found {
        QHash<qint32, Known> known;
        QSet<quint64> owned;
        QList<HeldSocket> held;
    };

    Found gather(
        const QList<ProcessStamp>& processes, const QSet<quint64>& listening, int procDirectory, bool searchAll)
    {
        if (searchAll)
            m_scans = 0;
        Found found;
        found.known.reserve(processes.size());
        for (const ProcessStamp& process : processes) {
            const auto before = searchAll ? m_known.cend() : m_known.constFind(process.pid);
            Known entry { process.changedNs, {} };
            if (before == m_known.cend() || before->changedNs != process.changedNs
                || !stillHeld(procDirectory, process.pid, before->sockets, listening, entry.sockets))
                // A process that ended meanwhile simply has no sockets left to show.
                entry.sockets = listeningSocketsOf(procDirectory, process.pid, listening);
            for (const auto& [fd, inode] : std::as_const(entry.sockets)) {
                found.held.append({ process.pid, fd, inode });
                found.owned.insert(inode);
            }
            found.known.insert(process.pid, std::move(entry));
        }
        return found;
    }

    // Whether a socket that had an owner and still listens has none now: it
    // may have been passed on, or its number taken by another socket.
    bool ownerLost(const Found& found, const QSet<quint64>& listening) const
    {
        return std::any_of(m_owned.cbegin(), m_owned.cend(),
            [&](quint64 inode) { return listening.contains(inode) && !found.owned.contains(inode); });
    }

    // Whether each socket found before that still listens is still open under
    // the same descriptor; `kept` gets those.
    static bool stillHeld(int procDirectory, qint32 pid, const QList<std::pair<qint64, quint64>>& sockets,
        const QSet<quint64>& listening, QList<std::pair<qint64, quint64>>& kept)
    {
        for (const auto& [fd, inode] : sockets) {
            if (!listening.contains(inode))
                continue;
            char link[48];
            std::snprintf(link, sizeof link, "%d/fd/%lld", pid, static_cast<long long>(fd));
            if (socketInode(procDirectory, link) != inode)
                return false;
            kept.append({ fd, inode });
        }
        return true;
    }

    QString m_root;
    QSet<quint64> m_listening;
    QHash<qint32, Known> m_known;
    // The listening sockets some process held at the last scan.
    QSet<quint64> m_owned;
    int m_scans = 0;
};

QString unreadable(const QString& what) { return QStringLiteral("Vantrel could not read ") + what + QLatin1Char('.'); }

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

QList<TableListener> parseTcpTable(QByteArrayView table, bool ipv6)
{
    constexpr std::string_view listenState = "0A";
    QList<TableListener> listeners;
    std::string_view rest(table.data(), size_t(table.size()));
    bool header = true;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (header) {
            header = false; // the column titles
            continue;
        }
        std::string_view fields[10];
        int count = 0;
        for (size_t i = 0; i < line.size() && count < 10;) {
            if (line[i] == ' ') {
                ++i;
                continue;
            }
            const size_t stop = std::min(line.find(' ', i), line.size());
            fields[count++] = line.substr(i, stop - i);
            i = stop;
        }
        if (count < 10 || fields[3] != listenState)
            continue;
        const size_t colon = fields[1].find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::optional<QString> address = tableAddress(QByteArrayView(fields[1].data(), qsizetype(colon)), ipv6);
        const std::optional<quint64> port = hexNumber(QByteArrayView(fields[1].substr(colon + 1)));
        const std::optional<qint64> inode = decimalName(fields[9]);
        if (!address || !port || *port < 1 || *port > 65535 || !inode || *inode == 0)
            continue;
        listeners.append(TableListener { quint64(*inode), *address, qint64(*port) });
    }
    return listeners;
}

LocalPortScan collect()
{
    static std::mutex cacheLock;
    static OwnerCache cache;

    const QString root = Paths::procRoot();
    const std::optional<QHash<quint64, TableListener>> listeners = readListeners(root);
    if (!listeners)
        return { {}, unreadable(root + QStringLiteral("/net/tcp")) };
    if (listeners->isEmpty()) {
        const std::lock_guard guard(cacheLock);
        cache.forget();
        return { {}, std::nullopt };
    }
    DIR* proc = ::opendir(QFile::encodeName(root).constData());
    if (!proc)
        return { {}, unreadable(root) };
    const QList<ProcessStamp> processes = ownProcesses(proc);
    const int procDirectory = ::dirfd(proc);
    QSet<quint64> listening;
    for (auto it = listeners->cbegin(); it != listeners->cend(); ++it)
        listening.insert(it.key());

    QList<HeldSocket> held;
    {
        const std::lock_guard guard(cacheLock);
        held = cache.owners(root, processes, listening, procDirectory);
    }

    QList<LocalPort> ports;
    QSet<std::pair<qint32, qint64>> seen;
    qint32 describedPid = 0;
    QString command;
    std::optional<QString> cwd;
    for (const HeldSocket& socket : std::as_const(held)) {
        const TableListener& listener = listeners->value(socket.inode);
        // The first socket of a process on a port stands for the others.
        if (seen.contains({ socket.pid, listener.port }))
            continue;
        seen.insert({ socket.pid, listener.port });
        if (describedPid != socket.pid) {
            describedPid = socket.pid;
            command = commandOf(procDirectory, socket.pid);
            cwd = workingDirectoryOf(procDirectory, socket.pid);
        }
        ports.append(LocalPort { listener.port, socket.pid, command, listener.address, cwd });
    }
    ::closedir(proc);
    std::stable_sort(ports.begin(), ports.end(), lessByPortThenPid);
    return { ports, std::nullopt };
}

bool isStillListening(const LocalPort& port)
{
    if (port.pid < 1)
        return false;
    const QString root = Paths::procRoot();
    const std::optional<QHash<quint64, TableListener>> listeners = readListeners(root);
    if (!listeners)
        return false;
    const Fd proc(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!proc.isOpen())
        return false;
    struct stat info { };
    const QByteArray name = QByteArray::number(port.pid);
    if (::fstatat(proc.get(), name.constData(), &info, 0) != 0 || info.st_uid != ::getuid())
        return false;
    const QList<std::pair<qint64, quint64>> sockets = socketInodes(proc.get(), port.pid);
    const bool listening = std::any_of(sockets.cbegin(), sockets.cend(), [&](const auto& socket) {
        const auto listener = listeners->constFind(socket.second);
        return listener != listeners->cend() && listener->port == port.port;
    });
    return listening && commandOf(proc.get(), port.pid) == port.command;
}

std::optional<LocalPortError> stopListener(const LocalPort& port, int signal)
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
        result = pidfd >= 0 ? sendSignal(pidfd, signal) : ::kill(port.pid, signal);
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
