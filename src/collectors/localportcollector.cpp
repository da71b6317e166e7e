#include "collectors/localportcollector.h"

#include "platform/paths.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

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

QString ipv4Text(const quint8* bytes)
{
    return QString::number(bytes[0]) + u'.' + QString::number(bytes[1]) + u'.' + QString::number(bytes[2]) + u'.'
        + QString::number(bytes[3]);
}

// The usual text of an IPv6 address: groups in lower-case hex without leading
// zeros, the first longest run of two or more zero groups as "::", and an
// IPv4-mapped (::ffff:a.b.c.d) or -compatible (::a.b.c.d) address with its
// last four bytes in dotted form, unless the zero run reaches into them.
QString ipv6Text(const quint8* bytes)
{
    const auto group = [bytes](int i) { return quint16(bytes[2 * i] << 8 | bytes[2 * i + 1]); };
    bool embeddedIpv4 = false;
    if (std::all_of(bytes, bytes + 10, [](quint8 b) { return b == 0; })) {
        if (group(5) == 0xffff)
            embeddedIpv4 = true;
        else if (group(5) == 0 && (bytes[12] != 0 || bytes[13] != 0 || bytes[14] != 0))
            embeddedIpv4 = true;
    }
    int runStart = -1;
    int runLength = 0;
    for (int i = 0; i < 8;) {
        if (group(i) != 0) {
            ++i;
            continue;
        }
        int end = i;
        while (end < 8 && group(end) == 0)
            ++end;
        if (end - i > runLength) {
            runStart = i;
            runLength = end - i;
        }
        i = end;
    }
    if (runLength < 2)
        runStart = -1;
    QString text;
    if (runStart == 0)
        text += u':';
    for (int i = 0; i < 8; ++i) {
        if (i == runStart) {
            text += u':';
            i += runLength - 1;
            continue;
        }
        if (i == 6 && embeddedIpv4)
            return text + ipv4Text(bytes + 12);
        text += QString::number(group(i), 16);
        if (i != 7)
            text += u':';
    }
    return text;
}

// An address as the tables show it: "*" for every address, else the numeric form.
QString addressText(const quint8* bytes, bool ipv6)
{
    const qsizetype length = ipv6 ? 16 : 4;
    if (std::all_of(bytes, bytes + length, [](quint8 b) { return b == 0; }))
        return QStringLiteral("*");
    if (!ipv6)
        return ipv4Text(bytes);
    return QLatin1Char('[') + ipv6Text(bytes) + QLatin1Char(']');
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
    return addressText(bytes, ipv6);
}

// The listening sockets of both tables by inode; nothing when neither table
// could be read. The real tables are asked of the kernel's socket diagnostics
// first: reading /proc/net/tcp walks the table of every connection of the
// machine, twice per file, even to list a handful of listeners.
std::optional<QHash<quint64, TableListener>> readListeners(const QString& root)
{
    QHash<quint64, TableListener> byInode;
    if (root == QLatin1String("/proc")) {
        if (const std::optional<QList<TableListener>> listeners = LocalPortCollector::socketDiagListeners()) {
            for (const TableListener& listener : *listeners)
                byInode.insert(listener.inode, listener);
            return byInode;
        }
    }
    const std::optional<QByteArray> v4 = readWhole(root + QStringLiteral("/net/tcp"));
    const std::optional<QByteArray> v6 = readWhole(root + QStringLiteral("/net/tcp6"));
    if (!v4 && !v6)
        return std::nullopt;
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

// A process's open sockets (descriptor, inode) in descriptor order. The
// directory is read with getdents64 itself: opendir() would spend two fcntl()
// and an fstat() per process on what the openat() already ensures.
QList<std::pair<qint64, quint64>> socketInodes(int procDirectory, qint32 pid)
{
    const QByteArray path = QByteArray::number(pid) + "/fd";
    const Fd directory(::openat(procDirectory, path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.isOpen())
        return {};
    QList<std::pair<qint64, quint64>> found;
    alignas(dirent64) char buffer[8192];
    for (;;) {
        const ssize_t filled = ::getdents64(directory.get(), buffer, sizeof buffer);
        if (filled <= 0)
            break;
        for (ssize_t at = 0; at < filled;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            const std::optional<qint64> number = decimalName(entry->d_name);
            if (!number)
                continue;
            if (const std::optional<quint64> inode = socketInode(directory.get(), entry->d_name))
                found.append({ *number, *inode });
        }
    }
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

// The process ids /proc lists, in its order.
QList<qint32> listedProcesses(DIR* proc)
{
    QList<qint32> pids;
    while (const dirent* entry = ::readdir(proc)) {
        const std::optional<qint64> pid = decimalName(entry->d_name);
        if (pid && *pid >= 1 && *pid <= std::numeric_limits<qint32>::max())
            pids.append(qint32(*pid));
    }
    return pids;
}

// The kernel's own threads: kthreadd (pid 2, when it is the kernel's) and its
// children. They hold no descriptors, and on a quiet machine they are most of
// /proc; one read spares the look at each. A pid that a new process took over
// since the list was read would be missed for one scan; pids are handed out
// in a cycle of at least 32768, so that takes far longer than a scan.
QSet<qint32> kernelThreads(int procDirectory)
{
    constexpr quint64 kernelThreadFlag = 0x00200000; // PF_KTHREAD
    const QByteArray stat = readSmall(procDirectory, "2/stat");
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    // After the command name: state, ppid, pgrp, session, tty, tpgid, flags.
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    bool ok = false;
    const quint64 flags = fields.size() > 6 ? fields.at(6).toULongLong(&ok) : 0;
    if (!ok || !(flags & kernelThreadFlag))
        return {};
    QSet<qint32> threads { 2 };
    const Fd children(::openat(procDirectory, "2/task/2/children", O_RDONLY | O_CLOEXEC));
    if (!children.isOpen())
        return threads;
    QByteArray list;
    char chunk[16384];
    while (list.size() < (1 << 20)) {
        const ssize_t n = ::read(children.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        list.append(chunk, n);
    }
    for (const QByteArray& word : list.split(' ')) {
        bool isNumber = false;
        const qint32 pid = word.trimmed().toInt(&isNumber);
        if (isNumber && pid > 0)
            threads.insert(pid);
    }
    return threads;
}

// One of the user's own processes (its /proc entry is owned by our user id), or nothing.
std::optional<ProcessStamp> ownProcess(int procDirectory, qint32 pid, uid_t uid)
{
    char name[16];
    std::snprintf(name, sizeof name, "%d", pid);
    struct stat info { };
    if (::fstatat(procDirectory, name, &info, 0) != 0 || info.st_uid != uid)
        return std::nullopt;
    return ProcessStamp { pid, qint64(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec };
}

// Calls work(i) for every i below count, on a second thread too when there
// is enough to share. Every process costs a few system calls into /proc; more
// threads than two made a scan slower, not faster, on a machine of 8 cores:
// they mostly wait for each other in the kernel.
template <typename Work> void forEachIndex(qsizetype count, Work&& work)
{
    constexpr qsizetype perThread = 64;
    constexpr qsizetype maxThreads = 2;
    constexpr qsizetype batch = 8;
    const qsizetype threads = std::clamp<qsizetype>(count / perThread, 1, maxThreads);
    std::atomic<qsizetype> next { 0 };
    const auto run = [&] {
        for (qsizetype start = next.fetch_add(batch); start < count; start = next.fetch_add(batch)) {
            for (qsizetype i = start; i < std::min(count, start + batch); ++i)
                work(i);
        }
    };
    std::vector<std::thread> helpers;
    for (qsizetype t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(run);
        } catch (const std::system_error&) {
            break; // no thread to be had: the calling thread does the rest
        }
    }
    run();
    for (std::thread& helper : helpers)
        helper.join();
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

    // The listening sockets of the user's processes among `pids`, in process and descriptor order.
    QList<HeldSocket> owners(
        const QString& root, const QList<qint32>& pids, const QSet<quint64>& listening, int procDirectory)
    {
        const bool searchAll = root != m_root || ++m_scans >= scansBetweenSearches
            || std::any_of(
                listening.cbegin(), listening.cend(), [this](quint64 inode) { return !m_listening.contains(inode); });
        Found found = gather(pids, listening, procDirectory, searchAll);
        if (!searchAll && ownerLost(found, listening))
            found = gather(pids, listening, procDirectory, true);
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

    Found gather(const QList<qint32>& pids, const QSet<quint64>& listening, int procDirectory, bool searchAll)
    {
        if (searchAll)
            m_scans = 0;
        const uid_t uid = ::getuid();
        const QHash<qint32, Known>& known = m_known;
        std::vector<std::optional<std::pair<qint32, Known>>> examined(size_t(pids.size()));
        forEachIndex(pids.size(), [&](qsizetype i) {
            const std::optional<ProcessStamp> process = ownProcess(procDirectory, pids.at(i), uid);
            if (!process)
                return;
            const auto before = searchAll ? known.cend() : known.constFind(process->pid);
            Known entry { process->changedNs, {} };
            if (before == known.cend() || before->changedNs != process->changedNs
                || !stillHeld(procDirectory, process->pid, before->sockets, listening, entry.sockets))
                // A process that ended meanwhile simply has no sockets left to show.
                entry.sockets = listeningSocketsOf(procDirectory, process->pid, listening);
            examined[size_t(i)].emplace(process->pid, std::move(entry));
        });
        Found found;
        found.known.reserve(pids.size());
        for (std::optional<std::pair<qint32, Known>>& process : examined) {
            if (!process)
                continue;
            for (const auto& [fd, inode] : std::as_const(process->second.sockets)) {
                found.held.append({ process->first, fd, inode });
                found.owned.insert(inode);
            }
            found.known.insert(process->first, std::move(process->second));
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

std::optional<QList<TableListener>> socketDiagListeners()
{
    const Fd socket(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    // The kernel answers at once; should it not, the tables are read instead.
    const timeval patience { 2, 0 };
    if (!socket.isOpen() || ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience) != 0)
        return std::nullopt;
    QList<TableListener> listeners;
    for (const int family : { AF_INET, AF_INET6 }) {
        struct {
            nlmsghdr header;
            inet_diag_req_v2 request;
        } message {};
        message.header.nlmsg_len = sizeof message;
        message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        message.header.nlmsg_seq = quint32(family);
        message.request.sdiag_family = quint8(family);
        message.request.sdiag_protocol = IPPROTO_TCP;
        message.request.idiag_states = 1u << TCP_LISTEN;
        sockaddr_nl kernel {};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(
                socket.get(), &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel)
            != ssize_t(sizeof message))
            return std::nullopt;
        const bool ipv6 = family == AF_INET6;
        for (bool done = false; !done;) {
            alignas(nlmsghdr) char buffer[16384];
            const ssize_t received = ::recv(socket.get(), buffer, sizeof buffer, 0);
            if (received < 0 && errno == EINTR)
                continue;
            if (received <= 0)
                return std::nullopt;
            int left = int(received);
            for (const auto* header = reinterpret_cast<const nlmsghdr*>(buffer); NLMSG_OK(header, left);
                 header = NLMSG_NEXT(header, left)) {
                if (header->nlmsg_type == NLMSG_ERROR)
                    return std::nullopt;
                if (header->nlmsg_type == NLMSG_DONE) {
                    // A dump that failed part way says so here.
                    int error = 0;
                    if (header->nlmsg_len >= NLMSG_LENGTH(sizeof error))
                        std::memcpy(&error, NLMSG_DATA(header), sizeof error);
                    if (error < 0)
                        return std::nullopt;
                    done = true;
                    break;
                }
                if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY
                    || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                    continue;
                inet_diag_msg socketInfo;
                std::memcpy(&socketInfo, NLMSG_DATA(header), sizeof socketInfo);
                const quint16 port = ntohs(socketInfo.id.idiag_sport);
                if (socketInfo.idiag_state != TCP_LISTEN || socketInfo.idiag_family != family || port == 0
                    || socketInfo.idiag_inode == 0)
                    continue;
                quint8 bytes[16];
                std::memcpy(bytes, socketInfo.id.idiag_src, sizeof bytes);
                listeners.append(TableListener { socketInfo.idiag_inode, addressText(bytes, ipv6), port });
            }
        }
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
    const int procDirectory = ::dirfd(proc);
    QList<qint32> pids = listedProcesses(proc);
    const QSet<qint32> kernel = kernelThreads(procDirectory);
    pids.removeIf([&kernel](qint32 pid) { return kernel.contains(pid); });
    QSet<quint64> listening;
    QSet<qint64> occupied;
    for (auto it = listeners->cbegin(); it != listeners->cend(); ++it) {
        listening.insert(it.key());
        occupied.insert(it->port);
    }
    QList<qint64> occupiedPorts(occupied.cbegin(), occupied.cend());
    std::sort(occupiedPorts.begin(), occupiedPorts.end());

    QList<HeldSocket> held;
    {
        const std::lock_guard guard(cacheLock);
        held = cache.owners(root, pids, listening, procDirectory);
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
    return { ports, std::nullopt, occupiedPorts };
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
