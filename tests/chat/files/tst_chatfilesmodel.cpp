/*
 * Runs the files model against real temporary folders and checks what it shows, saves and reports.
 * The interposed C library calls add to shared counters, so a test can switch counting on, drive
 * the model and compare the work done at two tree depths. The save tests swap the writer's system
 * calls for ones that wait, refuse or kill the process, and put the real ones back through a scope
 * guard. Work that ends on another thread reaches the model through the event loop, so tests poll
 * for it, or drain the thread pool and then process events.
 */
#include "chat/appevents.h"
#include "chat/files/chatfilesmodel.h"
#include "chat/files/workspacefilesystem.h"
#include "chat/git/gitoutputparsers.h"
#include "chat/git/gitrepositoryclient.h"
#include "chat/workspace/chatworkspacecontroller.h"
#include "platform/paths.h"
#include "support/checkedfile.h"
#include "support/fullfolder.h"
#include "support/gitfixture.h"
#include "support/heldpool.h"
#include "support/unfinishedwork.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPromise>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <QtEndian>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <memory>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

// How much of its paths the kernel walks for the model: each look at a path
// walks every folder on it, and realpath() looks at every leading part of it.
// Counted while g_countWalks is set.
namespace {
// Off by default, so the interposed calls below pass straight through while fixtures build and
// clean up their folders. Only the helpers that measure work turn it on, and they turn it off
// again before they answer.
std::atomic_bool g_countWalks { false };
// statx() and inotify_add_watch() too.
std::atomic_bool g_countEveryWalk { false };
// Atomic because the interposed calls can come from pool threads as well as from the main thread
// while a measurement runs.
std::atomic<qint64> g_walked { 0 };
// Folders listed on the main thread, and on any thread.
std::atomic<qint64> g_listedOnMain { 0 };
// Not reset by the measuring helpers, unlike the main-thread count. A test that reads it sets it
// to zero itself, inside the measured work.
std::atomic<qint64> g_listedAnywhere { 0 };
// Set in initTestCase, which Qt Test runs ahead of the first test wherever it stands in the class.
// Until then it holds the id of no thread, so a listing would not count as one on the main thread.
std::thread::id g_mainThread;
// Counts the slashes as the number of path parts to walk: "/a/b/c" gives 3. A null path counts as
// 0, so the interposed calls can pass on whatever they are given.
qint64 depthOf(const char* path) { return path ? qint64(std::count(path, path + std::strlen(path), '/')) : 0; }
// Finds the next definition of `name` after the one in this program, which is the C library's own.
// Calling the function by its plain name from inside its replacement would call the replacement
// again without end.
template <typename F> F next(const char* name) { return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name)); }
} // namespace

// A definition in the program itself is found before the one in the C library, so calls made from
// the shared libraries land here too. It only counts and then hands over, so the result and errno
// stay those of the real call.
extern "C" char* realpath(const char* path, char* resolved) noexcept
{
    // A local static is looked up once, on the first call, and its initialisation is guarded by
    // the language when several threads arrive together.
    static const auto real = next<char* (*)(const char*, char*)>("realpath");
    if (g_countWalks) {
        // Looking at every leading part of a path of depth n walks 1 + 2 + ... + n folders. For
        // "/a/b/c" that is 3 * 4 / 2 = 6, where a single lstat() of the same path counts 3.
        const qint64 depth = depthOf(path);
        g_walked += depth * (depth + 1) / 2;
    }
    return real(path, resolved);
}

// One look at a path costs its depth once. Without this replacement, a model that swapped
// realpath() for repeated lstat() calls would seem to cost nothing.
extern "C" int lstat(const char* path, struct stat* st) noexcept
{
    static const auto real = next<int (*)(const char*, struct stat*)>("lstat");
    if (g_countWalks)
        g_walked += depthOf(path);
    return real(path, st);
}

// Counted like lstat(). The tests' own stat() calls come through here as well, which does no harm
// as they are made while counting is off.
extern "C" int stat(const char* path, struct stat* st) noexcept
{
    static const auto real = next<int (*)(const char*, struct stat*)>("stat");
    if (g_countWalks)
        g_walked += depthOf(path);
    return real(path, st);
}

// Listings are counted by number and not by path depth. The two counters differ in what they
// prove: the main-thread one shows whether a turn of the event loop was kept short, the other
// whether a folder was read again at all.
extern "C" DIR* opendir(const char* path) noexcept
{
    static const auto real = next<DIR* (*)(const char*)>("opendir");
    if (g_countWalks && std::this_thread::get_id() == g_mainThread)
        ++g_listedOnMain;
    if (g_countWalks)
        ++g_listedAnywhere;
    return real(path);
}

// A folder may also be opened by descriptor and listed from that, so this entry must count as
// opendir() does. Otherwise a listing made this way would escape both counters.
extern "C" DIR* fdopendir(int fd) noexcept
{
    static const auto real = next<DIR* (*)(int)>("fdopendir");
    if (g_countWalks && std::this_thread::get_id() == g_mainThread)
        ++g_listedOnMain;
    if (g_countWalks)
        ++g_listedAnywhere;
    return real(fd);
}

// Qt looks at a path with statx(), and a watch on a folder walks its path too.
extern "C" int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* st) noexcept
{
    // Counts only absolute paths and only while the second flag is set too. A relative or empty
    // path, as used with a descriptor, does not walk down from the root, so its depth would say
    // nothing.
    static const auto real = next<int (*)(int, const char*, int, unsigned int, struct statx*)>("statx");
    if (g_countWalks && g_countEveryWalk && path[0] == '/')
        g_walked += depthOf(path);
    return real(dirfd, path, flags, mask, st);
}

// Setting a watch resolves the folder's path in the kernel, so a thousand watches on deep folders
// are a thousand long walks. These are counted only for the per-turn measurement, where spreading
// them over turns is what is being checked.
extern "C" int inotify_add_watch(int fd, const char* path, uint32_t mask) noexcept
{
    static const auto real = next<int (*)(int, const char*, uint32_t)>("inotify_add_watch");
    if (g_countWalks && g_countEveryWalk)
        g_walked += depthOf(path);
    return real(fd, path, mask);
}

namespace {

// What the model walks of its paths while `work` runs and the events it queued are handled.
qint64 pathsWalkedBy(const std::function<void()>& work)
{
    // Starting from zero makes each answer stand alone, so two calls can be compared. Events are
    // handled only as far as `work` runs the event loop itself, for instance through a QTRY_ macro
    // inside it.
    g_walked = 0;
    g_countWalks = true;
    work();
    g_countWalks = false;
    return g_walked;
}

// The most the model walks of its paths in one turn of the event loop while
// `work` runs (its own turn) and then while the event loop runs for `settle` ms
// and until `done`; `mostListed`, if given, is set to the most folders listed
// on the main thread in one turn.
qint64 mostWalkedInOneTurnBy(
    const std::function<void()>& work, int settle, const std::function<bool()>& done = [] { return true; },
    qint64* mostListed = nullptr)
{
    // Turns on the wider counting for the whole measurement. The scope guard takes it back on
    // leaving, so that later tests which count only the narrower set are not changed by it.
    g_countEveryWalk = true;
    const auto restore = qScopeGuard([] { g_countEveryWalk = false; });
    qint64 listed = 0;
    // Measures one step as one turn: the main-thread listings start from zero, pathsWalkedBy()
    // starts its own count from zero, and the highest listing count so far is kept outside the
    // lambda.
    const auto turn = [&listed](const std::function<void()>& step) {
        g_listedOnMain = 0;
        const qint64 walked = pathsWalkedBy(step);
        listed = std::max(listed, qint64(g_listedOnMain));
        return walked;
    };
    // The call that starts the work is itself a turn of the window's thread, so it takes part in
    // the maximum before the event loop is run.
    qint64 most = turn(work);
    QElapsedTimer clock;
    clock.start();
    // Runs for at least `settle` ms even if `done` already holds, so work put off to later turns
    // is measured as well. With a settle of 300, being done at 120 ms still ends at 300 and being
    // done at 900 ends at 900; a `done` that does not come true ends at 20 seconds. The condition
    // is evaluated between turns, while counting is off, so its own cost is left out.
    while (clock.elapsed() < settle || (!done() && clock.elapsed() < 20000))
        most = std::max(most, turn([] { QCoreApplication::processEvents(QEventLoop::AllEvents); }));
    if (mostListed)
        *mostListed = listed;
    return most;
}

// Folders named "d" `levels` deep below `top` in the project, a file at the bottom; answers its path.
QString deepChain(const QString& top, int levels)
{
    // `top` itself is a folder of the chain, so `levels` of 2 makes top/d/d/leaf.txt and three
    // folders to open. Tests therefore expect levels + 1 expanded folders. Calling it again on a
    // chain cut short makes what is gone and leaves the rest.
    QString path = top;
    for (int i = 0; i < levels; ++i)
        path += u"/d"_s;
    QDir().mkpath(path);
    QFile file(path + u"/leaf.txt"_s);
    if (file.open(QIODevice::WriteOnly))
        file.write("leaf\n");
    return path + u"/leaf.txt"_s;
}

// Whether the list shows a row for `url`.
bool showsRow(const ChatFilesModel& model, const QUrl& url)
{
    // The rows are kept in a local list so that both iterators belong to the same object for the
    // whole search.
    const QList<WorkspaceTreeRow> rows = model.visibleRows();
    return std::any_of(rows.cbegin(), rows.cend(), [&](const WorkspaceTreeRow& row) { return row.entry.url == url; });
}

// The rows as the list shows them: depth, path, and whether a folder or a link.
QStringList shownRows(const ChatFilesModel& model)
{
    // One line per row, such as "1 /tmp/x/proj/src/" for a folder and the same with "@" at the end
    // for a linked one. Comparing these lists compares order, depth and kind in one go. The three
    // strings are put in by a single arg() call, so a percent sign in a path is not taken for a
    // place marker.
    QStringList shown;
    for (const WorkspaceTreeRow& row : model.visibleRows())
        shown.append(u"%1 %2%3%4"_s.arg(row.depth).arg(row.entry.url.toLocalFile(),
            row.entry.isDirectory ? u"/"_s : QString(), row.entry.isSymbolicLink ? u"@"_s : QString()));
    return shown;
}

// A project folder written by the test.
struct Project {
    // `dir` must stay declared before `root`, as members are initialised in that order and `root`
    // is made from its path. It also deletes the folder with its contents when the project goes
    // out of scope.
    QTemporaryDir dir;
    // Links in the temporary path are resolved first, so URLs built here can equal those the model
    // makes from real paths. The project is a subfolder, which leaves room beside it, in
    // dir.path(), for things that must lie outside the project but are cleaned up with it.
    QString root = QFileInfo(dir.path()).canonicalFilePath() + u"/proj"_s;

    Project() { QDir().mkpath(root); }
    QString path(const QString& relative) const { return root + u'/' + relative; }
    // Without an argument this is the project folder itself, with no slash at its end; building it
    // through path() would leave one.
    QUrl url(const QString& relative = {}) const
    {
        return QUrl::fromLocalFile(relative.isEmpty() ? root : path(relative));
    }
    // Makes the parent folders as needed, so a test can write "src/app/main.c" into an empty
    // project. An existing file is emptied and written in place, so it stays the same file with
    // the same mode. A failing QVERIFY here leaves only this helper; the test is marked failed but
    // runs on.
    void write(const QString& relative, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        QFile file(path(relative));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A file that cannot be opened answers "<missing>", which keeps it apart from an empty file. A
    // link is followed, so this reads what the link leads to.
    QByteArray read(const QString& relative) const
    {
        QFile file(path(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    void mkdir(const QString& relative) const { QDir().mkpath(path(relative)); }
};

// The folder where saves keep what they need while they run, open to the
// other user a test running as root writes as behind a RefusedFolder.
void openSavesFolder()
{
    // The mode is set by chmod() after the folder is made, because the mode a new folder gets is
    // cut down by the process's umask.
    const QString saves = Paths::appCache() + QStringLiteral("/saves");
    QDir().mkpath(saves);
    ::chmod(QFile::encodeName(saves).constData(), 0777);
    openFoldersAbove(saves);
}

// Saves `bytes` to `path` in a child process that is killed at the system
// call `where` ("fsync": the first sync of the new bytes, not of the save's
// own notes; "ftruncate": the cut of an in-place write), as a crash or a kill
// of the app there would.
void killedSave(const QString& path, const QByteArray& bytes, WorkspaceFileSystem::WriteMode mode, const char* where)
{
    // The folder must exist before the fork, as canonicalFilePath() answers an empty string for a
    // path that is not there. The resolved form is needed because the names under /proc/self/fd
    // are resolved ones, and they are compared by prefix below.
    const QString saves = Paths::appCache() + u"/saves"_s;
    QVERIFY(QDir().mkpath(saves));
    const QByteArray notes = QFile::encodeName(QFileInfo(saves).canonicalFilePath());
    // The save runs in a child so that it can be ended with SIGKILL, which runs no destructor and
    // no cleanup, while the test goes on in the parent and looks at what was left on disk.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Static because the replacement below is a lambda without a capture, which can reach only
        // what has static storage.
        static QByteArray ownNotes;
        ownNotes = notes;
        // Starts from the current calls and replaces a single one, so the writer does real work up
        // to the chosen point.
        CheckedFile::SystemCalls calls = CheckedFile::systemCalls();
        if (std::strcmp(where, "fsync") == 0)
            calls.fsync = [](int fd) {
                char synced[4096];
                // The link under /proc/self/fd tells which file the descriptor belongs to.
                // readlink() adds no closing zero, so the length it returns is used, and on an
                // error the negative length fails the test below.
                const ssize_t n = ::readlink(
                    QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), synced, sizeof synced);
                // A sync of the save's own notes goes through, and the first sync of anything else
                // kills the process before that sync is made. Without the distinction the child
                // would die while writing its note, before the new bytes had been tried.
                return n > 0 && QByteArrayView(synced, n).startsWith(ownNotes) ? ::fsync(fd) : ::raise(SIGKILL);
            };
        else
            calls.ftruncate = [](int, off_t) { return ::raise(SIGKILL); };
        CheckedFile::setSystemCallsForTesting(calls);
        (void)WorkspaceFileSystem::writeAtomically(path, bytes, mode);
        ::_exit(0);
    }
    // The child reaches its _exit(0) only if the chosen call was not made. It would then have
    // exited normally, so the check for SIGKILL also proves that the kill happened where it was
    // asked for.
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

// A disk whose syncs wait until the test lets them go, or at the latest a
// few seconds after the first one began (so that a save made on the main
// thread ends instead of hanging).
std::atomic<int> g_syncsWaiting { 0 };
// Shared by several tests together with the two counters beside it. A test sets them back before
// it installs heldSync, or values left by an earlier test would let its syncs through at once.
std::atomic<bool> g_syncsFree { false };
// Zero means that no sync has begun yet; the first one to come replaces it with its own time
// limit.
std::atomic<qint64> g_syncsFreeAt { 0 };

// Stands in for fsync() in the save tests. It blocks the calling thread, so a save made on the
// main thread would stop the event loop, which is how the tests tell the two apart. The real sync
// is made in the end and its result returned.
int heldSync(int fd)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    qint64 unset = 0;
    // Only the first sync finds the zero and sets the limit; for the others the exchange fails and
    // changes nothing shared. If the first begins at 10,000 ms and a second at 11,000, both are
    // let go at 13,000, so ten held files do not add up to thirty seconds.
    g_syncsFreeAt.compare_exchange_strong(unset, now + 3000);
    ++g_syncsWaiting;
    // Both values are read again on each pass, so a test can let the syncs go at once, or move the
    // limit further out while one is already waiting.
    while (!g_syncsFree && QDateTime::currentMSecsSinceEpoch() < g_syncsFreeAt)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The count covers only the wait itself. A test that still sees it above zero knows that the
    // disk is being held at that moment.
    --g_syncsWaiting;
    return ::fsync(fd);
}

// Every system call the writer makes counts a step; the process is killed
// at the step `g_stepsLeft` counts down to.
std::atomic<int> g_stepsLeft { 0 };
// Called ahead of the real system call, so the process dies with that call not made. With
// `g_stepsLeft` at 3, two calls go through and the third does not. At its starting value of 0 the
// first step makes it -1, which kills nothing.
void takeStep()
{
    if (--g_stepsLeft == 0)
        ::raise(SIGKILL);
}
// Like the other step functions, it has the signature of the call it stands for and passes the
// result through unchanged. As long as no kill is due, the writer therefore behaves as it would
// without them.
ssize_t stepWrite(int fd, const void* data, size_t size)
{
    takeStep();
    return ::write(fd, data, size);
}
// A kill here leaves the bytes written so far readable by other processes, since they are already
// with the kernel. The test can thus see a file that was written and not yet synced.
int stepFsync(int fd)
{
    takeStep();
    return ::fsync(fd);
}
// Closing counts as a step of its own, so the moment between the last write or sync and the next
// change of a name is covered too.
int stepClose(int fd)
{
    takeStep();
    return ::close(fd);
}
// A rename replaces its target in one go. A kill at this step leaves the old file under its name,
// and a kill at the step after it leaves the new one there.
int stepRename(const char* from, const char* to)
{
    takeStep();
    return ::rename(from, to);
}
// Reached when the writer gives the owner and group to its copy. A kill here falls between making
// the copy and putting it in place.
int stepFchown(int fd, uid_t user, gid_t group)
{
    takeStep();
    return ::fchown(fd, user, group);
}
// The cut that ends a write in place when the new text is shorter than the old. A kill here leaves
// the new bytes at the front and the tail of the old ones behind them.
int stepFtruncate(int fd, off_t length)
{
    takeStep();
    return ::ftruncate(fd, length);
}
// Removing a note or a copy is a step as well, so kills also land in the cleanup after the file
// itself is complete.
int stepUnlink(const char* path)
{
    takeStep();
    return ::unlink(path);
}

// Bytes this process has read so far, from any file and on any thread.
qint64 bytesRead()
{
    // The kernel's "rchar" line adds up what read calls returned, whether or not the disk was
    // touched, so bytes served from memory count too. Reading this very file adds a little, which
    // callers allow for by comparing against a generous limit.
    QFile io(u"/proc/self/io"_s);
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar: "))
            return line.mid(7).toLongLong();
    // -1 also stands for a line that was not found. Callers check that their first reading is not
    // negative before they build a difference from it.
    return -1;
}

// Starts a save with `start` and waits for its bytes: what it came to.
ChatFilesModel::SaveReport finishedSave(ChatFilesModel& model, const std::function<bool()>& start)
{
    // The report starts as a default one and is returned so if `start` answers false, without
    // waiting. It is replaced by the signal's report when a save runs to its end.
    ChatFilesModel::SaveReport report;
    bool done = false;
    // Connected before the save is started, so an end that came quickly could not be missed. The
    // lambda writes into this function's locals, which is why the connection is cut before
    // returning; a later save of the same model must not reach them.
    const QMetaObject::Connection connection = QObject::connect(
        &model, &ChatFilesModel::saveFinished, &model, [&report, &done](const ChatFilesModel::SaveReport& finished) {
            report = finished;
            done = true;
        });
    // The wait runs the event loop, so the model's own work goes on meanwhile. Sixty seconds
    // without an end are reported as Failed, which makes the calling test fail on its outcome
    // instead of hanging.
    if (start() && !QTest::qWaitFor([&done] { return done; }, 60000))
        report.outcome = ChatFilesModel::SaveOutcome::Failed;
    QObject::disconnect(connection);
    return report;
}

// Passes its arguments on to whichever save() takes them, so one helper serves saved(model),
// saved(model, true), saved(model, false, true) and saved(model, consent).
template <typename... Consent> ChatFilesModel::SaveOutcome saved(ChatFilesModel& model, Consent... consent)
{
    return finishedSave(model, [&] { return model.save(consent...); }).outcome;
}

// Save All, waited for: the files left unsaved because they changed on disk;
// adds those left unsaved for what they could not keep to `ownerNotKept`,
// and those only an in-place write can save to `needInPlace`.
QList<QUrl> savedAll(ChatFilesModel& model, const ChatFilesModel::SaveConsent& consent = {},
    QList<QUrl>* ownerNotKept = nullptr, QList<QUrl>* needInPlace = nullptr)
{
    // An empty answer means only that no file had changed on disk, not that everything was saved.
    // Failures show in the model's error message and unsaved URLs, which the tests look at
    // separately. The two optional lists are added to and not cleared.
    const ChatFilesModel::SaveReport report = finishedSave(model, [&] { return model.saveAll(consent); });
    if (ownerNotKept)
        ownerNotKept->append(report.ownerNotKept);
    if (needInPlace)
        needInPlace->append(report.needInPlace);
    return report.changedOnDisk;
}

QStringList rowNames(const ChatFilesModel& model, const Project& project)
{
    // Two blanks per level and the last part of the path, so src/app/main.c at depth 2 becomes "
    // main.c". Tests can then write the expected tree as an indented list.
    QStringList names;
    for (const WorkspaceTreeRow& row : model.visibleRows())
        names.append(QString(row.depth * 2, u' ') + model.relativePath(row.entry.url).section(u'/', -1));
    Q_UNUSED(project);
    return names;
}

// A folder of f0 … fN, one entry more than the model lists at once.
bool fillLargeFolder(const Project& project, const QString& name)
{
    // Uses plain open() calls with a byte path, one small call per file, and stops at the first
    // that fails. A caller checks the answer first, because a folder with fewer entries would take
    // the model's immediate path and prove nothing.
    project.mkdir(name);
    const QByteArray folder = QFile::encodeName(project.path(name));
    // The limit itself is included: with a limit of N the files are f0 to fN, which is N + 1
    // entries. That is the smallest folder that is no longer listed at once.
    for (int i = 0; i <= ChatFilesModel::immediateListingEntries; ++i) {
        const int fd = ::open(QByteArray(folder + "/f" + QByteArray::number(i)).constData(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0)
            return false;
        ::close(fd);
    }
    return true;
}

// A small folder holding a.txt beside a large one, both opened in `model`.
bool openSmallBesideLarge(ChatFilesModel& model, const Project& project, const QByteArray& text)
{
    // The small folder is toggled first and opens within the call. The large one opens only when
    // its listing is handed back, so the function waits for it; after a true answer both are open
    // and the root shows "big" above "small".
    if (!fillLargeFolder(project, u"big"_s))
        return false;
    project.write(u"small/a.txt"_s, text);
    model.setRoot(project.url());
    model.toggleDirectory(project.url(u"small"_s));
    model.toggleDirectory(project.url(u"big"_s));
    return QTest::qWaitFor([&] { return model.expandedDirectories().contains(project.url(u"big"_s)); });
}

// Keeps the order of the list, which matters for tabs, history and breadcrumbs. The overload below
// takes a set, for the expanded folders, whose order means nothing.
QStringList relative(const ChatFilesModel& model, const QList<QUrl>& urls)
{
    QStringList paths;
    for (const QUrl& url : urls)
        paths.append(model.relativePath(url));
    return paths;
}

// A set with one entry per distinct relative path. It is compared with a set written in the test,
// so the order in which folders were opened does not matter.
QSet<QString> relative(const ChatFilesModel& model, const QSet<QUrl>& urls)
{
    QSet<QString> paths;
    for (const QUrl& url : urls)
        paths.insert(model.relativePath(url));
    return paths;
}

// Decodes only files that begin with the PNG signature.
QVariant fakeDecoder(const QString& path)
{
    // Answers a plain string in place of an image, as the tests only ask whether the model got a
    // valid value. An invalid QVariant means that the bytes are no image, and the model then goes
    // on to treat the file as text or binary.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.read(8) == QByteArray("\x89PNG\r\n\x1A\n"))
        return QVariant(u"image"_s);
    return {};
}

GitRepositorySnapshot snapshot(const QString& rootPath, const QStringList& paths)
{
    // Only the path of each change is filled in, which is enough for tests that ask which files
    // and folders are marked. The paths are relative to `rootPath`, as Git gives them.
    GitRepositorySnapshot result;
    result.rootPath = rootPath;
    for (const QString& path : paths)
        result.changes.append(GitFileChange { path });
    return result;
}

// Git looks that end only when the test finishes them, in the order asked.
using PendingGitLooks = QList<std::shared_ptr<QPromise<Result<GitRepositorySnapshot>>>>;

void holdGitLooks(ChatFilesModel& model, PendingGitLooks& pending)
{
    // Each call of the provider adds one promise to the test's list, so the size of the list is
    // the number of looks the model has started. The futures stay unfinished until the test gives
    // a result, which lets it place other events before, between and after the looks.
    model.setGitSnapshotProvider([&pending](const QUrl&) {
        // QPromise can be moved but not copied. Sharing it lets the list keep one end for the test
        // while the model holds the future.
        auto promise = std::make_shared<QPromise<Result<GitRepositorySnapshot>>>();
        promise->start();
        pending.append(promise);
        return promise->future();
    });
}

} // namespace

// Each test builds its own project and model, so they can run alone or in any order. What they do
// share, such as the counters, the replaced system calls, the saves folder and the environment, is
// set up by the test that uses it.
class TestChatFilesModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A file deep down the tree costs one walk of its path per folder that
    // opens, not a walk of every leading part of it per folder: twice as deep
    // costs about four times the work (the square of the depth), not eight
    // (its cube, seconds at 1,000 levels). A change at the bottom of every
    // open folder costs about twice the work at twice the depth.
    void deepTreesCostNoMoreThanTheirPaths_data()
    {
        QTest::addColumn<QString>("work");
        QTest::addColumn<double>("growth"); // the most the work may grow from 100 to 200 levels
        // With one walk per folder the work is about 1 + 2 + ... + n: 5,050 for 100 levels and
        // 20,100 for 200, a growth of 3.98. Walking every leading part per folder would grow it by
        // about 8. A limit of 5.5 lies clear of both.
        QTest::newRow("open a file") << u"open"_s << 5.5;
        QTest::newRow("reveal a file") << u"reveal"_s << 5.5;
        // One walk per open folder is not expected here; growth in line with the depth gives 2 and
        // growth with its square gives 4, so 3 separates them.
        QTest::newRow("a file written at the bottom") << u"write"_s << 3.0;
    }

    void deepTreesCostNoMoreThanTheirPaths()
    {
        QFETCH(QString, work);
        QFETCH(double, growth);
        Project project;
        QList<qint64> walked;
        // Both chains lie in the same project under different names, and a new model is made for
        // each, so nothing opened for the first depth is counted for the second.
        for (const int levels : { 100, 200 }) {
            const QString leaf = deepChain(project.path(u"deep"_s + QString::number(levels)), levels);
            const QUrl url = QUrl::fromLocalFile(leaf);
            ChatFilesModel model;
            model.setRoot(project.url());
            if (work == u"open"_s) {
                // Only the call itself is measured, and the selected URL is checked afterwards so
                // that a call which did nothing could not pass as cheap.
                walked.append(pathsWalkedBy([&] { model.select(url); }));
                QCOMPARE(model.selectedURL(), url);
            } else if (work == u"reveal"_s) {
                walked.append(pathsWalkedBy([&] { model.revealInTree(url); }));
                QCOMPARE(model.focusedURL(), url);
            } else {
                // The tree is opened before counting starts. What is measured is the answer to a
                // single new file with the whole chain open.
                model.revealInTree(url);
                const QUrl written = QUrl::fromLocalFile(QFileInfo(leaf).path() + u"/written.txt"_s);
                const auto shown = [&] {
                    for (const WorkspaceTreeRow& row : model.visibleRows())
                        if (row.entry.url == written)
                            return true;
                    return false;
                };
                // The wait for the new row runs inside the measured work, so the model's handling
                // of the folder change is counted. A QTRY_VERIFY that fails in a lambda returns
                // from the lambda alone, hence the same check again after it.
                walked.append(pathsWalkedBy([&] {
                    QFile file(written.toLocalFile());
                    QVERIFY(file.open(QIODevice::WriteOnly));
                    file.close();
                    QTRY_VERIFY(shown());
                }));
                QVERIFY(shown());
            }
            // More rows than levels shows that the whole chain was really opened. A model that
            // gave up half-way would otherwise look cheap and pass.
            QVERIFY(model.visibleRows().size() > levels);
        }
        // The two absolute numbers depend on where the temporary folder lies, so only their ratio
        // is judged. The message gives both for a failing run.
        QVERIFY2(double(walked[1]) <= growth * double(walked[0]),
            qPrintable(u"%1 at 100 levels, %2 at 200"_s.arg(walked[0]).arg(walked[1])));
    }

    // Opening or revealing a file 1,000 folders down does at most ten times
    // the work of one 100 folders down in any one turn of the event loop (its
    // path is ten times as long): the folders that open are watched a slice at
    // a time, not 1,000 walks of long paths at once. Nor does it list more
    // folders in one turn on the main thread: the many folders above it are
    // read on another thread. The file opens at once; its row comes once the
    // folders above it are read.
    void deepTreesTakeNoLongTurn_data()
    {
        QTest::addColumn<QString>("work");
        QTest::newRow("open a file") << u"open"_s;
        QTest::newRow("reveal a file") << u"reveal"_s;
    }

    void deepTreesTakeNoLongTurn()
    {
        QFETCH(QString, work);
        Project project;
        QList<qint64> most;
        QList<qint64> listed;
        // Ten times the depth makes paths about ten times as long, so a turn that handles a fixed
        // number of folders may cost ten times as much. Handling all the folders in one turn would
        // cost about a hundred times as much.
        for (const int levels : { 100, 1000 }) {
            const QString leaf = deepChain(project.path(u"deep"_s + QString::number(levels)), levels);
            const QUrl url = QUrl::fromLocalFile(leaf);
            ChatFilesModel model;
            model.setRoot(project.url());
            const auto shown = [&] {
                const QList<WorkspaceTreeRow> rows = model.visibleRows();
                return std::any_of(
                    rows.cbegin(), rows.cend(), [&](const WorkspaceTreeRow& row) { return row.entry.url == url; });
            };
            qint64 mostListed = 0;
            // The 300 ms go on after the row is shown, so folders still being watched in slices
            // are measured too. The row test given as `done` lets the loop run longer if the tree
            // needs more time.
            most.append(mostWalkedInOneTurnBy(
                [&] {
                    if (work == u"open"_s) {
                        model.select(url);
                        QCOMPARE(model.selectedURL(), url);
                    } else {
                        model.revealInTree(url);
                    }
                },
                300, shown, &mostListed));
            listed.append(mostListed);
            // Opening sets the selected file and revealing only the focused one, so the check asks
            // for whichever the tested call is meant to set.
            QCOMPARE(work == u"open"_s ? model.selectedURL() : model.focusedURL(), url);
            QVERIFY(model.visibleRows().size() > levels);
            QVERIFY(shown());
        }
        QVERIFY2(double(most[1]) <= 10.0 * double(most[0]),
            qPrintable(u"%1 at 100 levels, %2 at 1,000"_s.arg(most[0]).arg(most[1])));
        // Here no growth at all is allowed. If the folders above the file were listed on the main
        // thread, the count would rise with the depth, from about 100 to about 1,000.
        QVERIFY2(listed[1] <= listed[0],
            qPrintable(u"%1 folders listed in one turn at 100 levels, %2 at 1,000"_s.arg(listed[0]).arg(listed[1])));
    }

    // The folders above a file far down are read on another thread and open
    // later: a file written at the bottom after they were read and before
    // they open still shows.
    void aFileWrittenWhileFarFoldersOpenIsShown()
    {
        // The order of steps makes the gap being tested. Waiting on the pool lets the reads end
        // but runs no event loop, so their results are not yet handed to the model when the new
        // file is written. A model that used those listings as they were would not show the file.
        Project project;
        const QString leaf = deepChain(project.path(u"deep"_s), 1000);
        ChatFilesModel model;
        model.setRoot(project.url());
        model.select(QUrl::fromLocalFile(leaf));
        QCOMPARE(model.selectedURL(), QUrl::fromLocalFile(leaf));
        // Read, not yet handed back: no event has been handled since.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(20000));
        // Made at the very bottom, in the last folder of the chain, whose listing has been read by
        // now and does not hold this name.
        const QUrl written = QUrl::fromLocalFile(QFileInfo(leaf).path() + u"/written.txt"_s);
        QFile file(written.toLocalFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const auto shown = [&](const QUrl& url) {
            const QList<WorkspaceTreeRow> rows = model.visibleRows();
            return std::any_of(
                rows.cbegin(), rows.cend(), [&](const WorkspaceTreeRow& row) { return row.entry.url == url; });
        };
        // The leaf's row proves that the tree has opened; the second wait then asks for the file
        // that came after the reading. They are separate so that a failure tells which of the two
        // did not happen.
        QTRY_VERIFY_WITH_TIMEOUT(shown(QUrl::fromLocalFile(leaf)), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(shown(written), 20000);
    }

    // An agent removing part of a deep open tree costs the folders it
    // removes, not a walk up from each of them: twice as deep costs at most
    // about twice the work, whether the tree is cut half-way or whole.
    void deepDeletionsCostWhatTheyRemove_data()
    {
        QTest::addColumn<bool>("whole");
        QTest::newRow("cut half-way") << false;
        QTest::newRow("removed whole") << true;
    }

    void deepDeletionsCostWhatTheyRemove()
    {
        QFETCH(bool, whole);
        Project project;
        QList<qint64> walked;
        // Each depth gets its own tree and model. The folders of the first round are partly or
        // wholly gone by the second, but they lie under another name and are not open in the
        // second model.
        for (const int levels : { 100, 200 }) {
            const QString top = project.path(u"deep"_s + QString::number(levels));
            const QString leaf = deepChain(top, levels);
            ChatFilesModel model;
            model.setRoot(project.url());
            model.select(QUrl::fromLocalFile(leaf));
            // levels + 1, because the top folder of the chain is open beside the "d" folders below
            // it. The measurement must not begin while folders are still being opened.
            QTRY_COMPARE_WITH_TIMEOUT(model.expandedDirectories().size(), qsizetype(levels + 1), 20000);
            // Once a file written at the bottom shows, the open folders are watched.
            const QUrl probe = QUrl::fromLocalFile(QFileInfo(leaf).path() + u"/probe.txt"_s);
            // A temporary QFile creates the empty file and closes it at the end of the statement.
            // Its row can only come through a watch, since nothing asks the model to refresh.
            QFile(probe.toLocalFile()).open(QIODevice::WriteOnly);
            QTRY_VERIFY_WITH_TIMEOUT(std::any_of(model.visibleRows().cbegin(), model.visibleRows().cend(),
                                         [&](const WorkspaceTreeRow& row) { return row.entry.url == probe; }),
                20000);
            // Cut half-way at 100 levels, this is the top folder followed by fifty "d" folders.
            // Removed whole, it is the top folder itself.
            QString cut = top;
            for (int i = 0; i < (whole ? 0 : levels / 2); ++i)
                cut += u"/d"_s;
            const QUrl cutURL = QUrl::fromLocalFile(cut);
            // Both the expanded folders and the rows must be free of the cut folder and of
            // everything below it. Testing only one of them could end the measurement while the
            // model still had the other part to clear.
            const auto removed = [&] {
                const QSet<QUrl> expanded = model.expandedDirectories();
                if (std::any_of(expanded.cbegin(), expanded.cend(),
                        [&](const QUrl& url) { return url == cutURL || cutURL.isParentOf(url); }))
                    return false;
                const QList<WorkspaceTreeRow> rows = model.visibleRows();
                return std::none_of(rows.cbegin(), rows.cend(), [&](const WorkspaceTreeRow& row) {
                    return row.entry.url == cutURL || cutURL.isParentOf(row.entry.url);
                });
            };
            // As an agent would: another program, all at once.
            QCOMPARE(QProcess::execute(u"rm"_s, { u"-rf"_s, u"--"_s, cut }), 0);
            // The removal is over when counting starts, so what is counted is the model catching
            // up with it and not the work of the other program.
            walked.append(pathsWalkedBy([&] { QTRY_VERIFY_WITH_TIMEOUT(removed(), 60000); }));
            // At 100 levels, cutting the fiftieth "d" leaves the top folder and 49 below it open,
            // which is 50, or levels / 2. A folder still counted as open after it is gone would
            // show here.
            QCOMPARE(model.expandedDirectories().size(), qsizetype(whole ? 0 : levels / 2));
            // What is left shows as a fresh look at it would.
            ChatFilesModel fresh;
            // A second model is led to the same open folders from nothing. As it holds no memory
            // of the cut, any row the first model kept wrongly or lost shows as a difference
            // between the two lists.
            fresh.setRoot(project.url());
            for (const QUrl& folder : model.expandedDirectories())
                fresh.revealInTree(folder);
            QTRY_COMPARE_WITH_TIMEOUT(fresh.expandedDirectories(), model.expandedDirectories(), 20000);
            QTRY_COMPARE_WITH_TIMEOUT(shownRows(model), shownRows(fresh), 20000);
        }
        // The growth expected is 2, as twice as many folders go. A walk up from each removed
        // folder would give 4, so a limit of 3 tells them apart and leaves room for noise.
        QVERIFY2(double(walked[1]) <= 3.0 * double(walked[0]),
            qPrintable(u"%1 at 100 levels, %2 at 200"_s.arg(walked[0]).arg(walked[1])));
    }

    // A deep open tree cut half-way, made again at once while the tree is
    // closed (as an agent restoring it would), opens down to its file: the
    // folders that stayed are not shown from what was read before the cut.
    // Whatever it went through, the tree ends as a fresh look at the disk.
    void aTreeCutAndMadeAgainOpensAsAFreshRead_data()
    {
        // The same story runs once on a shallow tree, whose folders are read within the call, and
        // once on a deep one, whose folders are read on another thread. The two ways of reading
        // have to end in the same tree.
        QTest::addColumn<int>("levels");
        QTest::newRow("read on the main thread") << 8;
        QTest::newRow("read on a worker") << 400;
    }

    void aTreeCutAndMadeAgainOpensAsAFreshRead()
    {
        QFETCH(int, levels);
        Project project;
        const QString top = project.path(u"deep"_s);
        const QUrl leaf = QUrl::fromLocalFile(deepChain(top, levels));
        ChatFilesModel model;
        model.setRoot(project.url());
        model.select(leaf);
        QTRY_VERIFY_WITH_TIMEOUT(showsRow(model, leaf), 20000);
        // Once a file written at the bottom shows, the open folders are watched.
        const QUrl probe = QUrl::fromLocalFile(QFileInfo(leaf.toLocalFile()).path() + u"/probe.txt"_s);
        // Waiting for this file's row makes sure that the watches are in place. Without it the
        // removal below could go unseen and the test would fail for a reason that has nothing to
        // do with what it checks.
        QFile(probe.toLocalFile()).open(QIODevice::WriteOnly);
        QTRY_VERIFY_WITH_TIMEOUT(showsRow(model, probe), 20000);
        QString cut = top;
        for (int i = 0; i < levels / 2; ++i)
            cut += u"/d"_s;
        QCOMPARE(QProcess::execute(u"rm"_s, { u"-rf"_s, u"--"_s, cut }), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!showsRow(model, QUrl::fromLocalFile(cut)), 20000);
        // With 8 levels, the fourth "d" is cut, leaving the top folder and three below it: 4. This
        // also shows that the model has handled the cut before the folders are made again.
        QCOMPARE(model.expandedDirectories().size(), qsizetype(levels / 2));

        // The test runs no event loop between making the folders again, closing the tree and
        // opening the file. The model therefore has to find the new folders by looking, and cannot
        // count on having been told of them.
        deepChain(top, levels);
        model.collapseAllDirectories();
        model.select(leaf);
        QTRY_VERIFY_WITH_TIMEOUT(showsRow(model, leaf), 20000);
        // Selecting the same file in a new model gives the tree as a first look at the disk shows
        // it. The probe file went with the cut and must appear in neither list.
        ChatFilesModel fresh;
        fresh.setRoot(project.url());
        fresh.select(leaf);
        QTRY_VERIFY_WITH_TIMEOUT(showsRow(fresh, leaf), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(shownRows(model), shownRows(fresh), 20000);
        // The rows alone would not show a folder remembered as open that has nothing visible, so
        // the sets of open folders are compared as well.
        QCOMPARE(model.expandedDirectories(), fresh.expandedDirectories());
    }

    // A file far down whose folders are still being read when the hidden
    // files are shown, or the project is left and come back to, still opens
    // with its tree.
    void aFarFileOpenedMeanwhileShowsItsTree_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("hidden files shown") << u"hidden"_s;
        QTest::newRow("project left and back") << u"project"_s;
    }

    void aFarFileOpenedMeanwhileShowsItsTree()
    {
        QFETCH(QString, meanwhile);
        Project project;
        // An empty second project, used only to have somewhere to switch to while the first one's
        // folders are being read.
        Project other;
        const QUrl leaf = QUrl::fromLocalFile(deepChain(project.path(u"deep"_s), 1000));
        ChatFilesModel model;
        model.setRoot(project.url());
        model.select(leaf);
        QCOMPARE(model.selectedURL(), leaf);
        // Both ways outdate the reading that is under way. Showing hidden files changes what a
        // listing contains, and switching projects leaves the listing without a tree to go into.
        if (meanwhile == u"hidden"_s) {
            model.setShowHiddenFiles(true);
        } else {
            model.setRoot(other.url());
            model.setRoot(project.url());
        }
        // The file must be the selected one at once, before any event is handled. Only its place
        // in the tree may come later.
        QCOMPARE(model.selectedURL(), leaf);
        const auto shown = [&] {
            const QList<WorkspaceTreeRow> rows = model.visibleRows();
            return std::any_of(
                rows.cbegin(), rows.cend(), [&](const WorkspaceTreeRow& row) { return row.entry.url == leaf; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(shown(), 20000);
        // The folder "deep" and the 1,000 below it. A tree that was opened only in part before the
        // interruption, and not taken up again, would give fewer.
        QCOMPARE(model.expandedDirectories().size(), qsizetype(1001));
    }

    // Qt Test calls this by its name before the first test function. Standing in the middle of the
    // class makes no difference to that.
    void initTestCase()
    {
        qRegisterMetaType<QUrl>();
        // Runs on the thread that also runs the tests and their event loop, so this is the id that
        // the listing counter has to compare with.
        g_mainThread = std::this_thread::get_id();
    }

    // Holds the values a view can rely on before a project is set, and the constants other code
    // reads. 2097152 is 2 * 1024 * 1024, so a preview goes up to 2 MiB. The mode's raw value is
    // matched by case: "Preview" is known and "preview" is not.
    void freshModelShowsNothing()
    {
        ChatFilesModel model;
        QVERIFY(model.rootURL().isEmpty());
        QVERIFY(model.visibleRows().isEmpty());
        QCOMPARE(model.previewKind(), ChatFilesModel::PreviewKind::empty());
        QCOMPARE(model.editorMode(), WorkspaceEditorMode::Source);
        QCOMPARE(ChatFilesModel::maximumPreviewBytes, 2097152);
        QCOMPARE(ChatFilesModel::ignoredSearchDirectories(),
            (QSet<QString> { u".git"_s, u".build"_s, u".next"_s, u".cache"_s, u"DerivedData"_s, u"node_modules"_s }));
        QVERIFY(ChatFilesModel::PreviewKind::unavailable(u"a"_s) == ChatFilesModel::PreviewKind::unavailable(u"a"_s));
        QVERIFY(ChatFilesModel::PreviewKind::unavailable(u"a"_s) != ChatFilesModel::PreviewKind::unavailable(u"b"_s));
        QCOMPARE(WorkspaceEditorModes::fromRawValue(u"Preview"_s), WorkspaceEditorMode::Preview);
        QCOMPARE(WorkspaceEditorModes::fromRawValue(u"preview"_s), std::nullopt);
        QVERIFY(!model.hasUnsavedBuffers());
    }

    // Folders come before files, names are ordered without regard to case, and digits within a
    // name are compared as numbers. So "Docs" is above "src", "file9" above "file10", and
    // "README.md" after both and not first.
    void listingOrderAndHiddenFiles()
    {
        Project project;
        project.mkdir(u"src"_s);
        project.mkdir(u"Docs"_s);
        project.mkdir(u".git"_s);
        for (const QString& name : { u"README.md"_s, u"a.txt"_s, u"file10"_s, u"file9"_s, u".env"_s })
            project.write(name, "x");
        ChatFilesModel model;
        model.setRoot(project.url());
        QCOMPARE(rowNames(model, project),
            (QStringList { u"Docs"_s, u"src"_s, u"a.txt"_s, u"file9"_s, u"file10"_s, u"README.md"_s }));

        // Counts one refresh for each of the two calls below. The second sets a value that is
        // already set and must still read the folder again, so a shortcut for an unchanged value
        // would break this.
        QSignalSpy refreshed(&model, &ChatFilesModel::fileSystemRefreshed);
        model.setShowHiddenFiles(true);
        QCOMPARE(rowNames(model, project).mid(0, 3), (QStringList { u".git"_s, u"Docs"_s, u"src"_s }));
        QVERIFY(rowNames(model, project).contains(u".env"_s));
        model.setShowHiddenFiles(true); // the same value still re-reads
        QCOMPARE(refreshed.count(), 2);
    }

    // Closing a folder hides what is open below it but keeps it in mind, so opening the folder
    // again brings back the same tree. Collapsing all of them forgets it: "src" opened afterwards
    // shows "app" closed.
    void expansionMemoryAndCollapse()
    {
        Project project;
        project.write(u"src/app/main.c"_s, "x");
        project.write(u"src/lib.c"_s, "x");
        project.write(u"top.txt"_s, "x");
        ChatFilesModel model;
        model.setRoot(project.url());
        model.toggleDirectory(project.url(u"src"_s));
        model.toggleDirectory(project.url(u"src/app"_s));
        const QStringList expanded { u"src"_s, u"  app"_s, u"    main.c"_s, u"  lib.c"_s, u"top.txt"_s };
        QCOMPARE(rowNames(model, project), expanded);
        // The current folder follows the last toggled one. New items are created relative to it,
        // so it matters beyond the display.
        QCOMPARE(model.currentURL(), project.url(u"src/app"_s));

        model.toggleDirectory(project.url(u"src"_s));
        QCOMPARE(rowNames(model, project), (QStringList { u"src"_s, u"top.txt"_s }));
        model.toggleDirectory(project.url(u"src"_s));
        QCOMPARE(rowNames(model, project), expanded);

        model.collapseAllDirectories();
        QCOMPARE(rowNames(model, project), (QStringList { u"src"_s, u"top.txt"_s }));
        model.toggleDirectory(project.url(u"src"_s));
        QCOMPARE(rowNames(model, project), (QStringList { u"src"_s, u"  app"_s, u"  lib.c"_s, u"top.txt"_s }));

        // Outside the root or not a folder: nothing happens.
        model.toggleDirectory(project.url(u"top.txt"_s));
        // This is the parent of the project folder. A toggle on it must be ignored like one on a
        // plain file, so the set of open folders stays at "src" alone.
        model.toggleDirectory(QUrl::fromLocalFile(project.dir.path()));
        QCOMPARE(relative(model, model.expandedDirectories()), QSet<QString> { u"src"_s });
    }

    // Without a check on where a link leads, opening "up" would list the project inside itself
    // again and again. The links still have rows, with the folders as they lead to folders, but a
    // toggle adds nothing below them.
    void linkedFoldersCannotLoop()
    {
        Project project;
        project.write(u"a/file.txt"_s, "x");
        QVERIFY(QFile::link(project.root, project.path(u"a/up"_s)));
        QVERIFY(QFile::link(project.path(u"a"_s), project.path(u"again"_s)));
        ChatFilesModel model;
        model.setRoot(project.url());
        model.toggleDirectory(project.url(u"a"_s));
        model.toggleDirectory(project.url(u"a/up"_s));
        model.toggleDirectory(project.url(u"again"_s));
        // "up" leads back to the root and "again" to a, already listed: shown, not entered.
        QCOMPARE(rowNames(model, project), (QStringList { u"a"_s, u"  up"_s, u"  file.txt"_s, u"again"_s }));
    }

    // A folder removed by another program is no error for the user to read. It takes the folders
    // open below it along, here "gone" and "gone/inner", and the message stays unset.
    void deletedExpandedFolderIsDroppedQuietly()
    {
        Project project;
        project.write(u"keep.txt"_s, "x");
        project.write(u"gone/inner/x.txt"_s, "x");
        ChatFilesModel model;
        model.setRoot(project.url());
        // Revealing opens each folder above the file, so two open folders are there to be dropped
        // by the refresh.
        model.revealInTree(project.url(u"gone/inner/x.txt"_s));
        QCOMPARE(relative(model, model.expandedDirectories()), (QSet<QString> { u"gone"_s, u"gone/inner"_s }));
        QVERIFY(QDir(project.path(u"gone"_s)).removeRecursively());
        model.refreshFileSystem();
        QCOMPARE(rowNames(model, project), QStringList { u"keep.txt"_s });
        QVERIFY(model.expandedDirectories().isEmpty());
        QCOMPARE(model.errorMessage(), std::nullopt);
    }

    void unreadableFolderStaysCollapsed()
    {
        // Root reads every folder: run as root, the test acts as another account (every thread of the
        // process) until it ends.
        const bool root = ::geteuid() == 0;
        // Taking on another user must come before the project is made, so the folders belong to
        // that user. Only then is the one without permissions really closed to the process.
        QVERIFY2(!root || ::seteuid(4242) == 0, std::strerror(errno));
        // Declared before the project, so it runs after the project's folder has been deleted,
        // which is still done as the user who owns it. Failing to get back ends the whole run, as
        // the later tests would otherwise run as somebody else.
        const auto asRootAgain = qScopeGuard([root] {
            if (root && ::seteuid(0) != 0)
                qFatal("could not act as root again: %s", std::strerror(errno));
        });
        Project project;
        project.mkdir(u"locked"_s);
        QFile::setPermissions(project.path(u"locked"_s), QFileDevice::Permissions());
        ChatFilesModel model;
        model.setRoot(project.url());
        model.toggleDirectory(project.url(u"locked"_s));
        // The permissions come back before anything is checked. A failing check returns from the
        // test at once, and a folder that cannot be read could then not be cleaned up.
        QFile::setPermissions(
            project.path(u"locked"_s), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The folder takes the focus and becomes the current one although it did not open. The
        // user sees which folder the message is about.
        QVERIFY(model.expandedDirectories().isEmpty());
        QVERIFY(model.errorMessage().has_value());
        QCOMPARE(model.focusedURL(), project.url(u"locked"_s));
        QCOMPARE(model.currentURL(), project.url(u"locked"_s));
    }

    // Takes a large folder through opening, closing and a change of mind while it is read. The
    // listing comes back through the event loop, so the state can only change at the points where
    // the test lets events run.
    void aLargeFolderOpensOnceItIsRead()
    {
        Project project;
        QVERIFY(fillLargeFolder(project, u"big"_s));
        project.write(u"small/a.txt"_s, "a");
        ChatFilesModel model;
        model.setRoot(project.url());
        model.toggleDirectory(project.url(u"big"_s));
        QTRY_VERIFY(model.expandedDirectories().contains(project.url(u"big"_s)));
        // Two rows for "big" and "small", and N + 1 files in the large folder where N is the
        // limit. The row right below "big" has depth 1, so the files sit under it and not beside
        // it.
        QCOMPARE(model.visibleRows().size(), 2 + ChatFilesModel::immediateListingEntries + 1);
        QCOMPARE(model.visibleRows().at(1).depth, 1);

        // Closed again before it is read: it stays closed.
        model.toggleDirectory(project.url(u"big"_s));
        // The line above closed the folder, this one asks for it again and starts a read, and the
        // next one takes that back before the read is handed over. An odd number of toggles on an
        // open folder leaves it closed.
        model.toggleDirectory(project.url(u"big"_s));
        model.toggleDirectory(project.url(u"big"_s));
        model.toggleDirectory(project.url(u"small"_s)); // a small folder opens at once
        QVERIFY(model.expandedDirectories().contains(project.url(u"small"_s)));
        // Draining the pool and then handling events makes sure that the abandoned listing has
        // been delivered. Checking straight away would pass even if it opened the folder a moment
        // later.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(model.expandedDirectories(), QSet<QUrl> { project.url(u"small"_s) });
        // The two folders and a.txt in the small one, with nothing from the large folder.
        QCOMPARE(model.visibleRows().size(), 3);
    }

    void aLargeFolderChangedOnDiskIsReadOffTheMainThread()
    {
        // The refresh shows the small folder's change at once and does not wait
        // for the large one. The small folder's rows and the large folder's
        // listing are made on two threads at once: on a busy machine the
        // listing may come first, and then both show together. Tried again
        // then; a model that waited for the large folder would never show the
        // small folder's change alone.
        QList<QStringList> seen;
        QStringList before;
        std::unique_ptr<Project> owner;
        std::unique_ptr<ChatFilesModel> shown;
        // Ends as soon as one try shows the small folder's change by itself, and after five tries
        // otherwise. The first recorded state decides, as by the end both changes are shown.
        for (int attempt = 0; attempt < 5 && (seen.isEmpty() || seen.first().contains(u"  f0b"_s)); ++attempt) {
            // The old model goes before its project is replaced, so it does not watch a folder
            // that is being deleted under it.
            shown.reset();
            owner = std::make_unique<Project>();
            shown = std::make_unique<ChatFilesModel>();
            QVERIFY(openSmallBesideLarge(*shown, *owner, "a"));
            before = rowNames(*shown, *owner);
            seen.clear();
            // Takes a picture of the rows at each refresh. Looking only at the end would show both
            // changes and say nothing about which came first.
            const auto watch = connect(shown.get(), &ChatFilesModel::fileSystemRefreshed, shown.get(),
                [&] { seen.append(rowNames(*shown, *owner)); });
            // Both files are written before the event loop runs, so the model learns of them
            // together and has to decide which folder to wait for.
            owner->write(u"small/b.txt"_s, "b");
            owner->write(u"big/f0b"_s, "new");
            QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty() && seen.last().contains(u"  f0b"_s), 10000);
            // The lambda refers to objects that another try replaces. It is cut off here so that
            // the refreshes below do not add to the list either.
            disconnect(watch);
            QVERIFY(seen.first().contains(u"  b.txt"_s));
        }
        QVERIFY2(
            !seen.first().contains(u"  f0b"_s), "the small folder's change never showed before the large folder's");
        // One row more than before: b.txt alone. This would fail if the large folder's new file
        // were there too, or if its rows had gone for the time being.
        QCOMPARE(seen.first().size(), before.size() + 1);
        const Project& project = *owner;
        ChatFilesModel& model = *shown;

        // Then the large folder's new row arrives in its sorted place, the others keep theirs.
        QTRY_VERIFY_WITH_TIMEOUT(rowNames(model, project).contains(u"  f0b"_s), 5000);
        QStringList expected = before;
        // "f0b" sorts right after "f0" and before "f1", so the new row lands near the top of
        // thousands. A model that added new entries at the end would differ here.
        expected.insert(expected.indexOf(u"  f0"_s) + 1, u"  f0b"_s);
        expected.insert(expected.indexOf(u"  a.txt"_s) + 1, u"  b.txt"_s);
        QStringList after = rowNames(model, project);
        QCOMPARE(after.size(), expected.size());
        QCOMPARE(after.indexOf(u"  f0b"_s), expected.indexOf(u"  f0b"_s));
        QCOMPARE(after, expected);

        // Switching to hidden files re-reads it at once; a listing still on its way does not undo that.
        connect(
            &model, &ChatFilesModel::fileSystemRefreshed, &model, [&] { model.setShowHiddenFiles(true); },
            Qt::SingleShotConnection);
        // The change starts another reading of the large folder, and the first refresh that
        // follows switches hidden files on. A listing made while they were off may then still
        // arrive and must not replace the newer one.
        project.write(u"big/.hidden"_s, "h");
        QTRY_VERIFY_WITH_TIMEOUT(model.showHiddenFiles(), 5000);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QVERIFY(rowNames(model, project).contains(u"  .hidden"_s));
    }

    // Entries added, written and removed beside thousands of others in an open
    // folder are looked at one by one: the folder is not read again, and each
    // row changes in its place.
    void entriesOfALargeFolderAreLookedAtAlone()
    {
        Project project;
        QVERIFY(fillLargeFolder(project, u"big"_s));
        ChatFilesModel model;
        model.setRoot(project.url());
        model.toggleDirectory(project.url(u"big"_s));
        QTRY_VERIFY_WITH_TIMEOUT(model.expandedDirectories().contains(project.url(u"big"_s)), 10000);
        // Whatever was started by opening the folder is let through first, so that the count of
        // listings below starts from rest.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(20000));
        QCoreApplication::processEvents();
        const QStringList before = rowNames(model, project);
        QStringList expected = before;
        // The expected rows are the old ones with "f0b" put in after "f0" and "f2" taken out. The
        // other thousands keep their places, and the comparison covers them as well.
        expected.insert(expected.indexOf(u"  f0"_s) + 1, u"  f0b"_s);
        expected.removeOne(u"  f2"_s);
        // Tells three cases apart: the size, -1 for a row without a size, and -2 for no row at
        // all. A failing run thus shows which of them it was.
        const auto sizeOf = [&](const QString& name) {
            for (const WorkspaceTreeRow& row : model.visibleRows())
                if (row.entry.url == project.url(name))
                    return row.entry.size.value_or(-1);
            return qint64(-2);
        };
        qint64 listed = -1;
        // Used here only to switch counting on; the number of walks is not looked at. The listing
        // counter is set to zero inside, because the helper does not do it.
        pathsWalkedBy([&] {
            g_listedAnywhere = 0;
            project.write(u"big/f0b"_s, "new");
            project.write(u"big/f1"_s, "now longer");
            QVERIFY(QFile::remove(project.path(u"big/f2"_s)));
            // "now longer" is 10 bytes, so the wait ends only once the rows are right and the size
            // of the changed file is too. The row of a file that was only written to has to be
            // renewed in place.
            QTRY_VERIFY_WITH_TIMEOUT(rowNames(model, project) == expected && sizeOf(u"big/f1"_s) == 10, 10000);
            listed = g_listedAnywhere;
        });
        // Not one folder was listed on any thread between the three changes and the rows being
        // right, so the changed entries were looked at by themselves.
        QCOMPARE(listed, qint64(0));
        QCOMPARE(sizeOf(u"big/f0b"_s), qint64(3));
    }

    // With a large tree shown, a change in a small folder is read at once, but
    // the tree's rows are built and compared with the ones shown on another
    // thread, and land whole, in order.
    void rowsOfALargeTreeAreRebuiltOffTheMainThread()
    {
        Project project;
        ChatFilesModel model;
        QVERIFY(openSmallBesideLarge(model, project, "one"));
        model.select(project.url(u"small/a.txt"_s));
        QTRY_COMPARE(model.previewText(), u"one"_s);
        const QStringList before = rowNames(model, project);
        QSignalSpy refreshed(&model, &ChatFilesModel::fileSystemRefreshed);

        // While the pool is held, work given to it cannot run. What shows up in the meantime was
        // therefore done on the main thread, and what does not show up was waiting for a thread.
        HeldPool pool;
        project.write(u"small/b.txt"_s, "b");
        project.write(u"small/a.txt"_s, "three");
        // The open file, re-read on the main thread, shows its new text while the rows wait for a thread.
        QTRY_COMPARE_WITH_TIMEOUT(model.previewText(), u"three"_s, 10000);
        // The rows are still the old ones and no refresh has been announced, although the open
        // file already shows its new text. The signal comes with the new rows, so a view that
        // redraws on it finds them ready.
        QCOMPARE(rowNames(model, project), before);
        QCOMPARE(refreshed.count(), 0);

        pool.release();
        QStringList expected = before;
        expected.insert(expected.indexOf(u"  a.txt"_s) + 1, u"  b.txt"_s);
        // The rows must arrive whole once the pool is let go. Half a list, or one in another
        // order, would not equal the expected one.
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(model, project), expected, 10000);
        QVERIFY(refreshed.count() > 0);
    }

    // A large folder's listing whose rows were built before the tree changed
    // has them built again on another thread, not here.
    void staleRowsOfALargeListingAreRebuiltOffTheMainThread()
    {
        Project project;
        QVERIFY(fillLargeFolder(project, u"big"_s));
        project.write(u"small/a.txt"_s, "a");
        ChatFilesModel model;
        model.setRoot(project.url());
        // Optional, so that each hold can be begun at a chosen moment. The first keeps the listing
        // of the large folder back until the small one is open too.
        std::optional<HeldPool> pool;
        pool.emplace();
        model.toggleDirectory(project.url(u"big"_s)); // its rows are built without the next folder open
        // Opens within the call, after the large folder's rows were asked for. Those rows were
        // planned for a tree without it and may not be put in as they are.
        model.toggleDirectory(project.url(u"small"_s));
        std::optional<HeldPool> heldAgain;
        // Takes hold of the pool again at the very moment the large folder counts as open. The
        // rebuilding of its rows then cannot finish unseen, and the test can look at the state in
        // between. The second condition keeps it to one hold.
        connect(&model, &ChatFilesModel::expandedDirectoriesChanged, &model, [&] {
            if (model.expandedDirectories().contains(project.url(u"big"_s)) && !heldAgain)
                heldAgain.emplace();
        });
        const QStringList withSmall = rowNames(model, project);
        pool->release();
        QTRY_VERIFY_WITH_TIMEOUT(model.expandedDirectories().contains(project.url(u"big"_s)), 10000);
        // The folder already counts as open, yet the rows are as before. Had they been built on
        // the main thread, they would be here by now.
        QCOMPARE(rowNames(model, project), withSmall);

        heldAgain->release();
        QStringList expected = withSmall;
        // Puts f0 to fN below "big" in the order of their numbers, each one place after the last.
        // The small folder's rows stay at the end, as its name sorts after "big".
        for (int i = 0; i <= ChatFilesModel::immediateListingEntries; ++i)
            expected.insert(expected.indexOf(u"big"_s) + 1 + i, u"  f"_s + QString::number(i));
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(model, project), expected, 10000);
    }

    void burstOfEventsCostsOneRefresh()
    {
        Project project;
        project.mkdir(u"out"_s);
        ChatFilesModel model;
        int gitCalls = 0;
        model.setGitSnapshotProvider([&](const QUrl&) {
            ++gitCalls;
            return QtFuture::makeReadyFuture(Result<GitRepositorySnapshot>::failure(u"not a repository"_s));
        });
        model.setRoot(project.url());
        model.toggleDirectory(project.url(u"out"_s));
        QSignalSpy refreshed(&model, &ChatFilesModel::fileSystemRefreshed);
        // Setting the root has already caused a look at Git. Starting from zero here counts only
        // what the ten writes bring.
        gitCalls = 0;
        for (int i = 0; i < 10; ++i)
            project.write(u"out/f%1.txt"_s.arg(i), "x");
        QTRY_COMPARE_WITH_TIMEOUT(refreshed.count(), 1, 10000);
        // Waits for more than two debounce times after the first refresh. A second one that the
        // burst had left behind would come in that time and be caught by the next check.
        QTest::qWait(2 * ChatFilesModel::refreshDebounceMs + 100);
        QCOMPARE(refreshed.count(), 1);
        QCOMPARE(gitCalls, 1);
        // The folder "out" and its ten files. The one refresh must have come late enough to see
        // the last of them.
        QCOMPARE(rowNames(model, project).size(), 11);
    }

    // A folder written to every few moments, as a build's output is, is
    // still re-read (and its Git marks looked at) while the writes go on.
    void writesThatKeepComingStillRefresh()
    {
        Project project;
        project.mkdir(u"out"_s);
        ChatFilesModel model;
        int gitCalls = 0;
        model.setGitSnapshotProvider([&](const QUrl&) {
            ++gitCalls;
            return QtFuture::makeReadyFuture(Result<GitRepositorySnapshot>::failure(u"not a repository"_s));
        });
        model.setRoot(project.url());
        model.toggleDirectory(project.url(u"out"_s));
        QSignalSpy refreshed(&model, &ChatFilesModel::fileSystemRefreshed);
        gitCalls = 0;
        // A write comes every quarter of the debounce time. If each write began the wait afresh,
        // it would never run out, and a hundred writes, about 25 debounce times, would pass
        // without a refresh.
        for (int i = 0; i < 100 && refreshed.isEmpty(); ++i) {
            project.write(u"out/f%1.txt"_s.arg(i), "x");
            QTest::qWait(ChatFilesModel::refreshDebounceMs / 4);
        }
        QVERIFY2(!refreshed.isEmpty(), "the folder was not re-read while the writes went on");
        // The Git look belongs to the same refresh, so it must not be put off for as long as the
        // writes go on either.
        QVERIFY(gitCalls > 0);
    }

    void containmentAndPaths()
    {
        Project project;
        project.write(u"a/b/c.txt"_s, "x");
        ChatFilesModel model;
        // Without a project there is nothing to be relative to, so the file's name alone is the
        // answer.
        QCOMPARE(model.relativePath(QUrl::fromLocalFile(u"/q/x.txt"_s)), u"x.txt"_s);
        model.setRoot(project.url());
        QVERIFY(model.isInsideRoot(project.url()));
        // Paths are cleaned before they are compared, so "x/.." takes itself out even though there
        // is no folder "x". The next line has a sibling whose name begins with the project's name,
        // which a plain comparison of text would let in.
        QVERIFY(model.isInsideRoot(QUrl::fromLocalFile(project.root + u"/x/../a"_s)));
        QVERIFY(!model.isInsideRoot(QUrl::fromLocalFile(project.root + u"-other/x"_s)));
        // The second argument goes with a path that does not exist yet, as needed before a new
        // file is made.
        QVERIFY(model.isInsideRoot(project.url(u"new.txt"_s), true));
        QCOMPARE(model.relativePath(project.url(u"a/b/c.txt"_s)), u"a/b/c.txt"_s);
        // The project itself has no path below itself, so its name is given. A file outside gets
        // the same answer, so the result of this call cannot tell whether something is inside.
        QCOMPARE(model.relativePath(project.url()), u"proj"_s);
        QCOMPARE(model.relativePath(QUrl::fromLocalFile(u"/q/x.txt"_s)), u"proj"_s);
        QCOMPARE(model.displayPath(project.url(u"a/b"_s)), u"proj/a/b"_s);
        QCOMPARE(model.displayPath(project.url()), u"proj"_s);

        // Revealing a file opens the folders above it, sets the focus on the file and makes its
        // folder the current one. The breadcrumbs then run from the project down to that folder
        // and leave the file out.
        model.revealInTree(project.url(u"a/b/c.txt"_s));
        QCOMPARE(relative(model, model.expandedDirectories()), (QSet<QString> { u"a"_s, u"a/b"_s }));
        QCOMPARE(model.focusedURL(), project.url(u"a/b/c.txt"_s));
        QCOMPARE(model.currentURL(), project.url(u"a/b"_s));
        QCOMPARE(relative(model, model.breadcrumbURLs()), (QStringList { u"proj"_s, u"a"_s, u"a/b"_s }));
    }

    void gitOverlay()
    {
        Project project;
        project.write(u"src/a.txt"_s, "x");
        // The project reached through a link while git names the real folder.
        const QString linked = project.dir.path() + u"/linked"_s;
        QVERIFY(QFile::link(project.root, linked));
        ChatFilesModel model;
        model.setGitSnapshotProvider([&](const QUrl& url) {
            // QCOMPARE returns without a value when it fails, which the provider cannot do as it
            // has to answer a future. Wrapping it in a lambda called on the spot lets it return
            // from there.
            [&] { QCOMPARE(url, QUrl::fromLocalFile(linked)); }();
            return QtFuture::makeReadyFuture(Result<GitRepositorySnapshot>(
                snapshot(project.root, { u"src/a.txt"_s, u"srcx/b.txt"_s, u"src/a.txt"_s })));
        });
        model.setRoot(QUrl::fromLocalFile(linked));
        QTRY_VERIFY(!model.gitChanges().isEmpty());
        // Three entries were given and one of them twice, so two are left. Each path counts once,
        // however often Git names it.
        QCOMPARE(model.gitChanges().size(), 2);
        const auto at = [&](const QString& relativePath) { return QUrl::fromLocalFile(linked + u'/' + relativePath); };
        // The same change is found through the link by which the project was opened and through
        // the real folder that Git names. The project folder itself has no change of its own,
        // though it contains some.
        QCOMPARE(model.gitChange(at(u"src/a.txt"_s)), std::optional<GitFileChange>(GitFileChange { u"src/a.txt"_s }));
        QCOMPARE(model.gitChange(project.url(u"src/a.txt"_s)).has_value(), true);
        QCOMPARE(model.gitChange(QUrl::fromLocalFile(linked)), std::nullopt);
        QVERIFY(model.directoryContainsGitChanges(at(u"src"_s)));
        QVERIFY(model.directoryContainsGitChanges(QUrl::fromLocalFile(linked)));
        // "sr" is the beginning of "src" but no folder above the changed file. Marks go by whole
        // path parts, so a folder is not marked for sharing a few letters.
        QVERIFY(!model.directoryContainsGitChanges(at(u"sr"_s)));
        QVERIFY(!model.directoryContainsGitChanges(QUrl::fromLocalFile(u"/elsewhere"_s)));
    }

    void lateGitResultsAreDropped()
    {
        Project first;
        Project second;
        ChatFilesModel model;
        // The looks are ended by hand, which makes the order of events certain. No timing is
        // involved in which result comes late.
        PendingGitLooks pending;
        holdGitLooks(model, pending);
        auto finish = [](const std::shared_ptr<QPromise<Result<GitRepositorySnapshot>>>& promise,
                          const GitRepositorySnapshot& value) {
            promise->addResult(Result<GitRepositorySnapshot>(value));
            promise->finish();
        };
        model.setRoot(first.url());
        // Asks while git looks make one more look once it ends, not a second git beside it.
        for (int i = 0; i < 20; ++i)
            model.refreshGitStatus();
        // Twenty requests while one look is open start nothing new. When the look ends, a single
        // further one starts, which covers all twenty, as it begins after the last of them.
        QCOMPARE(pending.size(), 1);
        finish(pending[0], snapshot(first.root, { u"old.txt"_s }));
        QTRY_COMPARE(model.gitChanges().keys(), QStringList { u"old.txt"_s });
        QTRY_COMPARE(pending.size(), 2);
        finish(pending[1], snapshot(first.root, { u"new.txt"_s }));
        QTRY_COMPARE(model.gitChanges().keys(), QStringList { u"new.txt"_s });
        QCOMPARE(pending.size(), 2);

        // This look is still open when the project changes. The new project starts its own beside
        // it, so the list then holds a third and a fourth entry.
        model.refreshGitStatus();
        model.setRoot(second.url());
        finish(pending[2], snapshot(first.root, { u"first.txt"_s }));
        // Gives the late result time to be delivered. It names a path of the first project, and
        // taking it would mark files in the second one by the wrong root.
        QTest::qWait(50);
        QVERIFY(model.gitChanges().isEmpty()); // another project is shown now
        QVERIFY(model.gitRootURL().isEmpty());
        finish(pending[3], snapshot(second.root, {}));

        // Without a provider, or on a failure, the overlay is empty.
        ChatFilesModel plain;
        plain.setRoot(first.url());
        QVERIFY(plain.gitRootURL().isEmpty());
    }

    // While files keep appearing, git pauses between looks (at least as long
    // as a look took): a change seen during the pause waits for the look that
    // ends it instead of starting git again at once.
    void gitPausesWhileFilesKeepAppearing()
    {
        Project project;
        ChatFilesModel model;
        PendingGitLooks pending;
        holdGitLooks(model, pending);
        // The signal for rows being read again also shows that the model has noticed a write. The
        // test needs that to place a write within the pause for certain.
        QSignalSpy reread(&model, &ChatFilesModel::fileSystemRefreshed);
        const auto changeOnDisk = [&](const QString& name) {
            const qsizetype before = reread.size();
            project.write(name, "x");
            QTRY_VERIFY_WITH_TIMEOUT(reread.size() > before, 20000);
        };
        model.setRoot(project.url());
        QCOMPARE(pending.size(), 1);
        QElapsedTimer look;
        look.start();
        // A file written while git looks: one more look follows, after a pause
        // twice as long as this look (which is held long, so the pause is the longest).
        changeOnDisk(u"a.txt"_s);
        // The first look is held open for at least half of the longest pause. A pause twice as
        // long as the look then reaches the longest one, so the second write below has plenty of
        // time to fall into it.
        QTRY_VERIFY_WITH_TIMEOUT(look.elapsed() >= ChatFilesModel::gitBackoffLastMs / 2, 20000);
        pending[0]->addResult(Result<GitRepositorySnapshot>(snapshot(project.root, { u"a.txt"_s })));
        pending[0]->finish();
        QTRY_COMPARE(model.gitChanges().size(), 1);
        QElapsedTimer pause;
        pause.start();
        changeOnDisk(u"b.txt"_s);
        // Guards the test itself. If the machine was so slow that the pause was over before the
        // write was noticed, the next check would say nothing about the pause.
        QVERIFY2(pause.elapsed() < ChatFilesModel::gitBackoffLastMs, "the write was reported after the whole pause");
        // The write was seen and no second look has begun. It follows when the pause ends, and its
        // result then covers both files.
        QCOMPARE(pending.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(pending.size(), 2, 20000);
        pending[1]->addResult(Result<GitRepositorySnapshot>(snapshot(project.root, { u"a.txt"_s, u"b.txt"_s })));
        pending[1]->finish();
        QTRY_COMPARE(model.gitChanges().size(), 2);
    }

    // Two names that read alike ("bad\uFFFD.txt" and "bad\xFF.txt") are two
    // changes, each on its own row.
    void gitOverlayKeepsRawNamesApart_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QString>("status"); // the two codes; "folder" for a folder's mark; empty for none
        // The bytes EF BF BD are the UTF-8 form of the replacement character, a valid name. The
        // byte FF in the next row is not valid UTF-8, and a careless decoding would turn it into
        // that same character, so both files would share one mark.
        QTest::newRow("a literal replacement character") << QByteArray("bad\xEF\xBF\xBD.txt") << u" M"_s;
        QTest::newRow("a byte that is not UTF-8") << QByteArray("bad\xFF.txt") << u"??"_s;
        QTest::newRow("a folder named with such a byte") << QByteArray("d\xFF") << u"folder"_s;
        QTest::newRow("the folder that reads alike") << QByteArray("d\xEF\xBF\xBD") << QString();
    }

    void gitOverlayKeepsRawNamesApart()
    {
        QFETCH(QByteArray, item);
        QFETCH(QString, status);
        Project project;
        ChatFilesModel model;
        model.setGitSnapshotProvider([&](const QUrl&) {
            GitRepositorySnapshot look;
            look.rootPath = project.root;
            // Each entry is two status codes, a blank and the path, closed by a zero byte.
            // QByteArrayLiteral keeps the zeros inside the text, where a plain C string would end
            // at the first one.
            look.changes = GitStatusParser::parsePorcelainV1(
                QByteArrayLiteral(" M bad\xEF\xBF\xBD.txt\0?? bad\xFF.txt\0?? d\xFF/x.txt\0"));
            return QtFuture::makeReadyFuture(Result<GitRepositorySnapshot>(look));
        });
        model.setRoot(project.url());
        QTRY_COMPARE(model.gitChanges().size(), 3);
        // The URL is built from raw bytes by the same functions the listing code has to use.
        // QUrl::fromLocalFile() with an ordinarily decoded name would lose the byte FF.
        const QUrl url = WorkspaceFileSystem::fileURL(
            WorkspaceFileSystem::decodeName(QByteArray(QFile::encodeName(project.root) + '/' + item)));
        const auto change = model.gitChange(url);
        if (status == u"folder"_s || status.isEmpty()) {
            // A folder has no change itself, only changes below it. The folder that reads alike
            // must have neither, which is what the empty status stands for.
            QCOMPARE(change, std::nullopt);
            QCOMPARE(model.directoryContainsGitChanges(url), !status.isEmpty());
        } else {
            QVERIFY(change);
            QCOMPARE(QString(change->indexStatus) + change->workingTreeStatus, status);
            QCOMPARE(change->pathBytes(), item);
        }
    }

    // With git itself: a file written into the project from outside shows up
    // in the overlay without a refresh.
    void gitOverlayFollowsAWriteWithGit()
    {
        if (QStandardPaths::findExecutable(u"git"_s).isEmpty())
            QSKIP("git is not installed");
        Project project;
        project.write(u"a.txt"_s, "a");
        QCOMPARE(QProcess::execute(u"git"_s, { u"-C"_s, project.root, u"init"_s, u"-q"_s }), 0);
        // The controller's model is used here as it comes, with no provider set by the test, so
        // the looks run the way the controller arranges them.
        ChatWorkspaceController workspace;
        ChatFilesModel& model = workspace.files();
        model.setRoot(project.url());
        // The new repository has one untracked file, so one change is expected. The file written
        // next must make it two without any call from the test.
        QTRY_COMPARE_WITH_TIMEOUT(model.gitChanges().size(), 1, 20000);
        project.write(u"b.txt"_s, "b");
        QTRY_COMPARE_WITH_TIMEOUT(model.gitChanges().size(), 2, 20000);
        QVERIFY(model.gitChange(project.url(u"b.txt"_s)));
    }

    // Files that appear where no watcher looks (a folder that is not
    // expanded) still reach the overlay without a refresh.
    void gitOverlayFollowsFilesThatKeepAppearing()
    {
        Project project;
        project.write(u"gen/a.txt"_s, "a");
        ChatFilesModel model;
        int looks = 0;
        model.setGitSnapshotProvider([&](const QUrl&) {
            // The first answer names one file and the later ones three. No folder open in the tree
            // changes in between, so the model can only learn of the other two by looking again by
            // itself.
            ++looks;
            // The first look comes while a tool is still writing.
            QStringList paths { u"gen/a.txt"_s };
            if (looks > 1)
                paths += { u"gen/b.txt"_s, u"gen/c.txt"_s };
            return QtFuture::makeReadyFuture(Result<GitRepositorySnapshot>(snapshot(project.root, paths)));
        });
        QSignalSpy changed(&model, &ChatFilesModel::gitStatusChanged);
        model.setRoot(project.url());
        QTRY_COMPARE_WITH_TIMEOUT(model.gitChanges().size(), 3, 20000);
        QVERIFY(model.directoryContainsGitChanges(project.url(u"gen"_s)));
        // One signal for the first result and one for the second. Looks that bring the same answer
        // again must not signal, or a view would redraw on each of them.
        QCOMPARE(changed.size(), 2);
    }

    // With git itself, after the model has stopped looking on its own: the
    // marks follow what changes without a new entry in any shown folder (a
    // file written in place, a commit or a staging made outside) and a file
    // added to a folder that is not expanded.
    void gitOverlayFollowsTheRepository()
    {
        if (QStandardPaths::findExecutable(u"git"_s).isEmpty())
            QSKIP("git is not installed");
        GitFixture git;
        const QString repository = git.createRepository();
        GitFixture::write(repository + u"/a.txt"_s, "a\n");
        GitFixture::write(repository + u"/src/b.txt"_s, "b\n");
        git.git(repository, { u"add"_s, u"-A"_s });
        git.git(repository, { u"commit"_s, u"-q"_s, u"-m"_s, u"Files"_s });
        QVERIFY2(git.lastSucceeded(), qPrintable(git.lastError()));
        ChatFilesModel model;
        // Restarted at each look, so it tells how long ago the last one began. The test uses it to
        // wait until the model has stopped looking of its own accord.
        QElapsedTimer sinceLook;
        sinceLook.start();
        model.setGitSnapshotProvider([&sinceLook](const QUrl& url) {
            sinceLook.restart();
            // Git runs on another thread here, as it may take long. The result is rebuilt into the
            // type the model's provider answers, with the failure carried over as text.
            return QtConcurrent::run([url] {
                auto look = GitRepositoryClient::snapshot(url);
                return look ? Result<GitRepositorySnapshot>(std::move(look).value())
                            : Result<GitRepositorySnapshot>::failure(look.error().errorDescription());
            });
        });
        const auto url = [&](const QString& relative) { return QUrl::fromLocalFile(repository + u'/' + relative); };
        const auto codes = [&](const QString& relative) {
            const auto change = model.gitChange(url(relative));
            return change ? QString(change->indexStatus) + change->workingTreeStatus : QString();
        };
        model.setRoot(QUrl::fromLocalFile(repository));
        QTRY_VERIFY_WITH_TIMEOUT(!model.gitRootURL().isEmpty(), 20000);
        // One second more than the longest time between the model's own looks without a new one
        // means that they are over. A mark that changes after this point is owed to something the
        // model noticed.
        QTRY_VERIFY_WITH_TIMEOUT(sinceLook.elapsed() > ChatFilesModel::gitFollowLastMs + 1000, 30000);

        QFile a(repository + u"/a.txt"_s);
        // Appending adds no entry to any folder, so a watch for new names would not tell of it.
        // The two codes become " M": nothing staged, and changed in the working tree.
        QVERIFY(a.open(QIODevice::Append));
        a.write("appended in place\n");
        a.close();
        QTRY_COMPARE_WITH_TIMEOUT(codes(u"a.txt"_s), u" M"_s, 10000);

        // Made by another Git process. The file's content does not change at all, only what the
        // repository knows of it, and the mark has to go.
        git.git(repository, { u"commit"_s, u"-q"_s, u"-a"_s, u"-m"_s, u"Outside"_s });
        QVERIFY2(git.lastSucceeded(), qPrintable(git.lastError()));
        QTRY_COMPARE_WITH_TIMEOUT(codes(u"a.txt"_s), QString(), 10000);
        QVERIFY(model.gitChanges().isEmpty());

        GitFixture::write(repository + u"/src/new.txt"_s, "new\n");
        QTRY_VERIFY_WITH_TIMEOUT(model.directoryContainsGitChanges(url(u"src"_s)), 10000);
        QCOMPARE(codes(u"src/new.txt"_s), u"??"_s);
        git.git(repository, { u"add"_s, u"--"_s, u"src/new.txt"_s });
        QTRY_COMPARE_WITH_TIMEOUT(codes(u"src/new.txt"_s), u"A "_s, 10000);
    }

    // The overlay's looks leave the repository as they find it: an index
    // written (or only locked) by a look would make an agent's own git fail,
    // and would start the repository's index hook.
    void gitOverlayLooksTakeNoLock()
    {
        if (QStandardPaths::findExecutable(u"git"_s).isEmpty())
            QSKIP("git is not installed");
        GitFixture git;
        const QString repository = git.createRepository();
        const QString marker = git.path(u"hook-ran"_s);
        const QString hook = repository + u"/.git/hooks/post-index-change"_s;
        // Git runs this hook after it has written the index. The marker file it leaves is a second
        // sign beside the index file's own data.
        GitFixture::write(hook, "#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\n");
        QVERIFY(QFile::setPermissions(hook, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // README.md's times differ from the index's record: a look that may
        // refresh the index writes it.
        const QByteArray readme = QFile::encodeName(repository + u"/README.md"_s);
        // Access and modification time in the far past. Git compares them with those in the index,
        // finds them different and, if allowed, writes the index again with the new ones.
        const struct timespec past[2] = { { 1000000000, 0 }, { 1000000000, 0 } };
        QCOMPARE(::utimensat(AT_FDCWD, readme.constData(), past, 0), 0);
        struct stat before { };
        QCOMPARE(::stat(QFile::encodeName(repository + u"/.git/index"_s).constData(), &before), 0);

        ChatWorkspaceController workspace;
        ChatFilesModel& model = workspace.files();
        model.setRoot(QUrl::fromLocalFile(repository));
        QTRY_VERIFY_WITH_TIMEOUT(!model.gitRootURL().isEmpty(), 20000);
        GitFixture::write(repository + u"/new.txt"_s, "new\n");
        QTRY_VERIFY_WITH_TIMEOUT(model.gitChange(QUrl::fromLocalFile(repository + u"/new.txt"_s)), 20000);
        struct stat after { };
        QCOMPARE(::stat(QFile::encodeName(repository + u"/.git/index"_s).constData(), &after), 0);
        // Git replaces its index by renaming a finished lock file over it, so a written index
        // shows as another inode. The times are compared too, in case it was written in place.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        QVERIFY(!QFile::exists(marker));
    }

    void searchPublishesTheLatestQueryOnly()
    {
        Project project;
        project.write(u"src/main.c"_s, "x");
        project.write(u"docs/guide.md"_s, "x");
        project.write(u"node_modules/main.js"_s, "x");
        project.write(u".hidden/main.txt"_s, "x");
        ChatFilesModel model;
        model.setRoot(project.url());
        // Replaced by the next query before it could be answered. Its file would match "guide", so
        // a late result would bring docs/guide.md into the list.
        model.setSearchQuery(u"guide"_s);
        model.setSearchQuery(u"main"_s);
        QVERIFY(model.isSearching());
        QTRY_VERIFY(!model.isSearching());
        // Three files have "main" in their names. The one in node_modules lies in a folder the
        // search leaves out, and the one in .hidden counts only once hidden files are shown, which
        // makes it two below.
        QCOMPARE(relative(model, QList<QUrl> { model.searchResults().value(0).url }), QStringList { u"src/main.c"_s });
        QCOMPARE(model.searchResults().size(), 1);
        // A further moment for the replaced query to arrive. It must not add to the results or
        // take their place.
        QTest::qWait(50);
        QCOMPARE(model.searchResults().size(), 1);

        model.setShowHiddenFiles(true);
        QTRY_COMPARE(model.searchResults().size(), 2);

        // Blanks count as no query. The search ends and its results are cleared at once, without
        // waiting for anything.
        model.setSearchQuery(u"   "_s);
        QVERIFY(!model.isSearching());
        QVERIFY(model.searchResults().isEmpty());

        // A result for a project no longer shown is dropped.
        Project other;
        model.setSearchQuery(u"main"_s);
        // Switching the project also clears the query, so the user does not find the old words in
        // the new project. The search that was under way still ends, and its result has to go
        // nowhere.
        model.setRoot(other.url());
        QTest::qWait(100);
        QVERIFY(model.searchResults().isEmpty());
        QCOMPARE(model.searchQuery(), QString());
    }

    void lateWorkAfterTheModelIsGone()
    {
        Project project;
        // Files go round twenty folders, ten in each: file number 21 lands in d1. That is enough
        // for the search to have work left when the model goes.
        for (int i = 0; i < 200; ++i)
            project.write(u"d%1/file%2.txt"_s.arg(i % 20).arg(i), "x");
        auto promise = std::make_shared<QPromise<Result<GitRepositorySnapshot>>>();
        promise->start();
        {
            // The inner block ends the model while a Git look, a search and a debounced refresh
            // are all open. The promise belongs to the outer scope so that it can still be
            // finished afterwards.
            ChatFilesModel model;
            model.setGitSnapshotProvider([&](const QUrl&) { return promise->future(); });
            model.setRoot(project.url());
            model.toggleDirectory(project.url(u"d1"_s));
            model.setSearchQuery(u"file"_s);
            project.write(u"d1/new.txt"_s, "x"); // a pending debounced refresh
        }
        promise->addResult(Result<GitRepositorySnapshot>(snapshot(project.root, { u"a"_s })));
        promise->finish();
        // Runs the event loop past the debounce time. There is nothing to compare: the test fails
        // if a late answer reaches into the model that is gone.
        QTest::qWait(2 * ChatFilesModel::refreshDebounceMs);
    }

    void previewDecisions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<ChatFilesModel::PreviewKind>("expected");
        // The length is given because the bytes hold zeros: 8 of signature, 4 of length and the 4
        // letters make 16. Built from a C string without it, the array would stop at the first
        // zero.
        const QByteArray png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
        QTest::newRow("exactly the limit") << u"big.txt"_s << QByteArray(ChatFilesModel::maximumPreviewBytes, 'a')
                                           << ChatFilesModel::PreviewKind::text();
        // The limit counts as allowed, so one byte more is the smallest file refused. The pair of
        // rows fixes on which side the limit itself falls.
        QTest::newRow("one byte over") << u"big.txt"_s << QByteArray(ChatFilesModel::maximumPreviewBytes + 1, 'a')
                                       << ChatFilesModel::PreviewKind::unavailable(ChatFilesModel::tooLargeMessage);
        // The length is given here too, as the zero is what the row is about. A zero byte makes a
        // file binary even when its other bytes are plain letters.
        QTest::newRow("NUL byte") << u"a.txt"_s << QByteArray("a\0b", 3)
                                  << ChatFilesModel::PreviewKind::unavailable(ChatFilesModel::binaryMessage);
        // The byte E9 begins a sequence of three in UTF-8, and here nothing follows it. Showing
        // the file as text would lose the byte on the next save.
        QTest::newRow("not UTF-8") << u"a.txt"_s << QByteArray("caf\xE9")
                                   << ChatFilesModel::PreviewKind::unavailable(ChatFilesModel::binaryMessage);
        QTest::newRow("fake PNG holding text")
            << u"shot.PNG"_s << QByteArray("just text") << ChatFilesModel::PreviewKind::text();
        QTest::newRow("image in upper case") << u"shot.PNG"_s << png << ChatFilesModel::PreviewKind::image();
        // The extension decides whether the decoder is asked at all. These are the same bytes as
        // in the row above, and they end up as binary because of the zeros in them.
        QTest::newRow("image bytes without an image extension")
            << u"shot.dat"_s << png << ChatFilesModel::PreviewKind::unavailable(ChatFilesModel::binaryMessage);
        QTest::newRow("empty file") << u"empty.txt"_s << QByteArray() << ChatFilesModel::PreviewKind::text();
    }

    void previewDecisions()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(ChatFilesModel::PreviewKind, expected);
        Project project;
        project.write(name, bytes);
        ChatFilesModel model;
        model.setImageDecoder(fakeDecoder);
        model.setRoot(project.url());
        model.select(project.url(name));
        QCOMPARE(model.selectedURL(), project.url(name));
        // A large file arrives in a moment.
        QTRY_COMPARE(model.previewKind(), expected);
        // An image must be set exactly when the kind says image, so no picture is left over beside
        // a text.
        QCOMPARE(model.previewImage().isValid(), expected == ChatFilesModel::PreviewKind::image());
        // The text rows hold ASCII only, so one byte is one character and the sizes can be
        // compared directly.
        if (expected == ChatFilesModel::PreviewKind::text())
            QCOMPARE(model.previewText().size(), bytes.size());
        QVERIFY(!model.isDirty());
    }

    // Opening a named pipe for reading waits until somebody writes to it, which would stop the
    // window. The second row has an image's extension, since that takes another way through the
    // model, by the decoder.
    void specialFilesAreShownWithoutOpening_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::newRow("named pipe") << u"pipe"_s << u"a named pipe (FIFO)"_s;
        QTest::newRow("named pipe with an image's name") << u"pipe.png"_s << u"a named pipe (FIFO)"_s;
        QTest::newRow("socket") << u"agent.sock"_s << u"a socket"_s;
    }

    void specialFilesAreShownWithoutOpening()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        Project project;
        project.write(u"a.txt"_s, "a");
        const QByteArray path = QFile::encodeName(project.path(name));
        // Stays -1 for the pipes, and the scope guard below goes by that.
        int listener = -1;
        if (name.endsWith(u".sock"_s)) {
            listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
            // Bound by its name inside the project: the whole path may pass a
            // socket address's 108 bytes wherever the temporary folder lies.
            const QByteArray local = QFile::encodeName(name);
            // Set to zero throughout, so the name copied in without its end is still closed by a
            // zero.
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, local.constData(), size_t(local.size()));
            const QString before = QDir::currentPath();
            QVERIFY(QDir::setCurrent(project.root));
            const int bound = ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            // The working directory belongs to the whole process. It is put back before the result
            // of bind() is checked, so a failing check does not leave the later tests in another
            // folder.
            QVERIFY(QDir::setCurrent(before));
            QCOMPARE(bound, 0);
        } else {
            QCOMPARE(::mkfifo(path.constData(), 0644), 0);
        }
        const auto closeListener = qScopeGuard([listener] {
            if (listener >= 0)
                ::close(listener);
        });
        ChatFilesModel model;
        model.setImageDecoder(fakeDecoder);
        model.setRoot(project.url());
        model.select(project.url(name));
        QCOMPARE(model.selectedURL(), project.url(name));
        // Selecting it gives the tab and the reason at once. This also shows that nothing was
        // waited for, as the next line runs in the same turn.
        QCOMPARE(model.previewKind(),
            ChatFilesModel::PreviewKind::unavailable(ChatFilesModel::specialFileMessage.arg(kind)));
        QCOMPARE(model.previewText(), QString());

        // A clean open file replaced by one is not opened on the reload either.
        model.select(project.url(u"a.txt"_s));
        QVERIFY(QFile::remove(project.path(u"a.txt"_s)));
        QCOMPARE(::mkfifo(QFile::encodeName(project.path(u"a.txt"_s)).constData(), 0644), 0);
        // The reload of a file that is already open is another way to the same danger: the name
        // was a regular file when it was selected and is a pipe now.
        model.refreshFileSystem();
        QCOMPARE(model.previewKind(),
            ChatFilesModel::PreviewKind::unavailable(ChatFilesModel::specialFileMessage.arg(u"a named pipe (FIFO)"_s)));
    }

    // An open file that turns into something else and back, without being
    // touched in the model, is shown as it is now, with no refresh asked for.
    void anOpenFileFollowsItsKind_data()
    {
        QTest::addColumn<QString>("becomes");
        QTest::addColumn<QString>("message");
        QTest::newRow("a named pipe") << u"pipe"_s << ChatFilesModel::specialFileMessage.arg(u"a named pipe (FIFO)"_s);
        QTest::newRow("a link out of the project") << u"link"_s << ChatFilesModel::leadsOutsideMessage;
    }

    void anOpenFileFollowsItsKind()
    {
        QFETCH(QString, becomes);
        QFETCH(QString, message);
        Project project;
        project.write(u"a.txt"_s, "first\n");
        // Beside the project folder and not in it, but within the temporary folder, so it is
        // deleted together with the project.
        const QString outside = project.dir.path() + u"/outside.txt"_s;
        QFile secret(outside);
        QVERIFY(secret.open(QIODevice::WriteOnly) && secret.write("secret\n") == 7);
        secret.close();
        ChatFilesModel model;
        model.setRoot(project.url());
        model.select(project.url(u"a.txt"_s));
        QCOMPARE(model.previewText(), u"first\n"_s);

        // The file is removed and replaced without a word to the model. The checks below wait for
        // it to notice through its watch.
        QVERIFY(QFile::remove(project.path(u"a.txt"_s)));
        if (becomes == u"pipe"_s)
            QCOMPARE(::mkfifo(QFile::encodeName(project.path(u"a.txt"_s)).constData(), 0644), 0);
        else
            QVERIFY(QFile::link(outside, project.path(u"a.txt"_s)));
        QTRY_COMPARE(model.previewKind(), ChatFilesModel::PreviewKind::unavailable(message));

        // For the link this removes the link and not the file it leads to. The regular file that
        // takes its place must be shown again as text, and clean, since the user typed nothing.
        QVERIFY(QFile::remove(project.path(u"a.txt"_s)));
        project.write(u"a.txt"_s, "back\n");
        QTRY_COMPARE(model.previewKind(), ChatFilesModel::PreviewKind::text());
        QCOMPARE(model.previewText(), u"back\n"_s);
        QVERIFY(!model.isDirty());
    }

    void aReloadStaysInsideTheProject_data()
    {
        QTest::addColumn<qsizetype>("size");
        // The two sizes take the two ways of reading, in the call and on another thread. A check
        // made in only one of them would let the other follow the link.
        QTest::newRow("small file") << qsizetype(5);
        QTest::newRow("file read off the main thread") << qsizetype(ChatFilesModel::immediatePreviewBytes + 1);
    }

    void aReloadStaysInsideTheProject()
    {
        QFETCH(qsizetype, size);
        Project project;
        const QString secret = project.dir.path() + u"/secret.txt"_s;
        // Other letters than in the project's own file but the same length. If any of it were
        // shown, the comparison would tell the two apart.
        const QByteArray secretBytes = QByteArray(size, 's');
        QFile file(secret);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(secretBytes);
        file.close();
        const QString plain(size, u'p');
        project.write(u"e.txt"_s, plain.toUtf8());
        ChatFilesModel model;
        model.setRoot(project.url());
        model.select(project.url(u"e.txt"_s));
        QTRY_COMPARE(model.previewText(), plain);

        QVERIFY(QFile::remove(project.path(u"e.txt"_s)));
        QVERIFY(QFile::link(secret, project.path(u"e.txt"_s)));
        model.refreshFileSystem();
        QCOMPARE(model.previewText(), QString());
        QCOMPARE(model.previewKind(), ChatFilesModel::PreviewKind::unavailable(ChatFilesModel::leadsOutsideMessage));
        // Reverting asks for the file to be read again, now that its name is a link leading out.
        // The pool is drained and events are handled, so a read on another thread would have shown
        // its text by the next check.
        model.revertSelected();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(model.previewText(), QString());
        // Nothing can be saved while nothing is shown. Otherwise the empty text could be written
        // through the link and wipe the file outside, whose bytes are checked next.
        QCOMPARE(saved(model), ChatFilesModel::SaveOutcome::NothingToSave);
        QCOMPARE(project.read(u"e.txt"_s), secretBytes);
    }

    // A large file is read off the main thread: selecting it returns at once
    // and shows that it loads; the text of a load that a newer choice
    // superseded never shows up.
    void aLargeFileLoadsWithoutBlocking()
    {
        Project project;
        // One byte more than is read within the call, so this is the smallest file that loads on
        // another thread.
        const qsizetype size = ChatFilesModel::immediatePreviewBytes + 1;
        const QString first(size, u'1');
        const QString second(size, u'2');
        project.write(u"first.txt"_s, first.toUtf8());
        project.write(u"second.txt"_s, second.toUtf8());
        project.write(u"small.txt"_s, "small");
        ChatFilesModel model;
        model.setRoot(project.url());
        // Keeps each text that was shown and not only the last. A text that flashed up and was
        // replaced at once would still be found in this list.
        QStringList shown;
        connect(&model, &ChatFilesModel::previewTextChanged, &model, [&] { shown.append(model.previewText()); });

        model.select(project.url(u"small.txt"_s));
        QCOMPARE(model.previewText(), u"small"_s);
        model.select(project.url(u"first.txt"_s));
        QCOMPARE(model.previewKind(), ChatFilesModel::PreviewKind::loading());
        QCOMPARE(model.previewText(), QString());
        QCOMPARE(model.selectedURL(), project.url(u"first.txt"_s));
        // While it loads the tab is clean and a save has nothing to do. An empty text taken for an
        // edit could otherwise replace the whole file.
        QVERIFY(!model.isDirty());
        QCOMPARE(saved(model), ChatFilesModel::SaveOutcome::NothingToSave);
        QTRY_COMPARE(model.previewKind(), ChatFilesModel::PreviewKind::text());
        QCOMPARE(model.previewText(), first);
        QVERIFY(!model.isDirty());

        // Superseded by another large file, and by a small one: its text never shows up.
        QVERIFY(model.closeTab(project.url(u"first.txt"_s), false));
        // The tab was closed on the line above, so the file has to be read again when it is
        // selected. The list starts anew because the first text was rightly shown earlier on.
        shown.clear();
        model.select(project.url(u"first.txt"_s));
        model.select(project.url(u"second.txt"_s));
        QCOMPARE(model.previewKind(), ChatFilesModel::PreviewKind::loading());
        QTRY_COMPARE(model.previewText(), second);
        // Waits for the load that was given up as well, and lets its result be delivered. Only
        // then does the unchanged preview prove that it was dropped.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(model.previewText(), second);
        QVERIFY(model.closeTab(project.url(u"first.txt"_s), false));
        model.select(project.url(u"first.txt"_s));
        model.select(project.url(u"small.txt"_s));
        QCOMPARE(model.previewText(), u"small"_s);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(model.selectedURL(), project.url(u"small.txt"_s));
        QCOMPARE(model.previewKind(), ChatFilesModel::PreviewKind::text());
        QCOMPARE(model.previewText(), u"small"_s);
        QVERIFY(!shown.contains(first));

        // A model gone before its read is done is not called back.
        {
            // Destroyed at the end of this block with its read still running. Handling events
            // afterwards would bring out a callback into the model that is gone.
            ChatFilesModel gone;
            gone.setRoot(project.url());
            gone.select(project.url(u"first.txt"_s));
        }
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    // A clean large file changed on disk keeps its text on screen while the
    // new text is read; edits made meanwhile win over it, and saving them asks.
    void aLargeFileChangedOnDiskIsReadBehindItsText()
    {
        Project project;
        const qsizetype size = ChatFilesModel::immediatePreviewBytes + 1;
        const QString before(size, u'b');
        // One character longer, so the size alone already shows the change.
        const QString after(size + 1, u'a');
        project.write(u"big.txt"_s, before.toUtf8());
        ChatFilesModel model;
        model.setRoot(project.url());
        model.select(project.url(u"big.txt"_s));
        QTRY_COMPARE(model.previewText(), before);

        // The kind stays text from the old content to the new. A signal here would mean that the
        // view went through the loading state and lost its place.
        QSignalSpy kinds(&model, &ChatFilesModel::previewChanged);
        project.write(u"big.txt"_s, after.toUtf8());
        model.refreshFileSystem();
        QCOMPARE(model.previewKind(), ChatFilesModel::PreviewKind::text());
        QCOMPARE(model.previewText(), before);
        model.refreshFileSystem(); // a second refresh meanwhile does not start over
        QTRY_COMPARE(model.previewText(), after);
        QCOMPARE(kinds.count(), 0);
        QVERIFY(!model.isDirty());

        // Typed into before the new text arrives: the edit stays, the file is not overwritten unasked.
        project.write(u"big.txt"_s, before.toUtf8());
        model.refreshFileSystem();
        // Puts the new words in at position 0 and replaces nothing. The file on disk already holds
        // other content by then, and its reading is under way.
        model.editPreviewText(0, 0, u"typed "_s);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(model.previewText(), u"typed "_s + after);
        QVERIFY(model.isDirty());
        // The edit was made on top of a text that is no longer on the disk. The save must
        // therefore ask, and the next line shows that the file was left alone.
        QCOMPARE(saved(model), ChatFilesModel::SaveOutcome::ChangedOnDisk);
        QCOMPARE(project.read(u"big.txt"_s), before.toUtf8());
    }

    void missingFileOpensAsUnavailableTab()
    {
        Project project;
        ChatFilesModel model;
        model.setRoot(project.url());
        // The tab opens all the same and says what is wrong, so a path from elsewhere leads to an
        // answer. A path outside the project or the project folder itself opens no tab and leaves
        // the selection.
        model.select(project.url(u"nothing.txt"_s));
        QCOMPARE(model.openTabURLs(), QList<QUrl> { project.url(u"nothing.txt"_s) });
        QCOMPARE(model.previewKind(), ChatFilesModel::PreviewKind::unavailable(ChatFilesModel::noLongerExistsMessage));
        model.select(QUrl::fromLocalFile(project.root + u"-other/x.txt"_s));
        model.select(project.url());
        QCOMPARE(model.selectedURL(), project.url(u"nothing.txt"_s));
    }

    void dirtyTrackingAndByteExactSave()
    {
        Project project;
        // Starts with a byte order mark, has a Windows line end and no line end at its close.
        // These are the things a round trip through an editor tends to change.
        const QByteArray original("\xEF\xBB\xBFline one\r\nline two");
        project.write(u"crlf.txt"_s, original);
        QFile::setPermissions(project.path(u"crlf.txt"_s),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ExeOwner);
        ChatFilesModel model;
        model.setRoot(project.url());
        model.select(project.url(u"crlf.txt"_s));
        // The mark is not part of the text shown, but it is remembered and written back on saving.
        // The carriage return stays in the text.
        QCOMPARE(model.previewText(), u"line one\r\nline two"_s);

        model.setPreviewText(u"line one\r\nline 2"_s);
        QVERIFY(model.isDirty());
        const QList<WorkspaceEditorTab> dirtyTab { WorkspaceEditorTab { project.url(u"crlf.txt"_s), true } };
        QCOMPARE(model.tabs(), dirtyTab);
        // Whether a tab is dirty is told by comparing its text with the saved one. Typing the old
        // text back makes it clean without an undo.
        model.setPreviewText(u"line one\r\nline two"_s); // typed back by hand
        QVERIFY(!model.isDirty());
        QVERIFY(!model.hasUnsavedBuffers());

        model.setPreviewText(u"line one\r\nline 2"_s);
        QCOMPARE(saved(model), ChatFilesModel::SaveOutcome::Saved);
        QVERIFY(!model.isDirty());
        QCOMPARE(project.read(u"crlf.txt"_s), QByteArray("\xEF\xBB\xBFline one\r\nline 2"));
        // The three bits set for "user" are added by Qt, which reports the rights of the current
        // user beside those of the owner. The file's mode itself is the one given above.
        QCOMPARE(QFile::permissions(project.path(u"crlf.txt"_s)),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ExeOwner
                | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);

        // Unchanged text saves byte for byte.
        model.setPreviewText(u"x"_s);
        // Back at the saved text, so the tab is clean. A save still answers Saved and the bytes on
        // disk stay the same.
        model.setPreviewText(u"line one\r\nline 2"_s);
        QCOMPARE(saved(model), ChatFilesModel::SaveOutcome::Saved);
        QCOMPARE(project.read(u"crlf.txt"_s), QByteArray("\xEF\xBB\xBFline one\r\nline 2"));
    }

    void saveOntoAFullDiskKeepsTheFileAndTheEdits()
    {
        FullFolder full;
        QVERIFY(full.isValid());
        const QString root = full.path();
        // A small file, whose bytes a buffered writer keeps until it closes, and a large one.
        const QHash<QString, QByteArray> originals { { u"a.txt"_s, QByteArray(3000, 'a') },
            { u"b.txt"_s, QByteArray(27000, 'b') } };
        for (auto it = originals.cbegin(); it != originals.cend(); ++it) {
            QFile file(root + u'/' + it.key());
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(it.value()), it.value().size());
        }
        ChatFilesModel model;
        model.setRoot(QUrl::fromLocalFile(root));
        model.select(QUrl::fromLocalFile(root + u"/b.txt"_s));
        model.setPreviewText(model.previewText() + u"typed"_s);
        model.select(QUrl::fromLocalFile(root + u"/a.txt"_s));
        model.setPreviewText(model.previewText() + u"typed"_s);
        // The disk is filled only now, after the files were written and opened. The saves below
        // are what run out of space.
        full.fill();

        QCOMPARE(saved(model), ChatFilesModel::SaveOutcome::Failed);
        QVERIFY(model.errorMessage().has_value());
        QVERIFY2(model.errorMessage()->contains(u"No space left on device"_s), qPrintable(*model.errorMessage()));
        QVERIFY(model.isDirty());
        // Cleared so that the message checked after Save All is certain to be a new one.
        model.setErrorMessage(std::nullopt);
        // Neither file had changed on disk, so the list is empty even though both saves failed.
        // The message and the two unsaved files tell of the failure.
        QCOMPARE(savedAll(model), QList<QUrl>());
        QVERIFY(model.errorMessage().has_value());
        QCOMPARE(model.unsavedURLs().size(), 2);
        // Both originals must be whole. A writer that emptied the file before finding the disk
        // full would have lost them.
        for (auto it = originals.cbegin(); it != originals.cend(); ++it) {
            QFile file(root + u'/' + it.key());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), it.value());
        }
    }

    // A file made read-only after it was opened is not replaced by a save:
    // the save says why, the file keeps its bytes and mode, the edits stay.
    void saveRefusesAFileThatBecameReadOnly_data()
    {
        QTest::addColumn<bool>("allAtOnce");
        QTest::newRow("save") << false;
        QTest::newRow("save all") << true;
    }

    void saveRefusesAFileThatBecameReadOnly()
    {
        QFETCH(bool, allAtOnce);
        Project project;
        project.write(u"notes.txt"_s, "before\n");
        ChatFilesModel model;
        model.setRoot(project.url());
        model.select(project.url(u"notes.txt"_s));
        QVERIFY(!model.isReadOnly());
        model.setPreviewText(u"after\n"_s);
        const QByteArray path = QFile::encodeName(project.path(u"notes.txt"_s));
        // The file was writable when it was opened. The save has to look at the mode again, as
        // what was learned on opening is out of date.
        QVERIFY(::chmod(path.constData(), 0444) == 0);

        if (allAtOnce)
            QCOMPARE(savedAll(model), QList<QUrl>());
        else
            QCOMPARE(saved(model), ChatFilesModel::SaveOutcome::Failed);
        QVERIFY(model.errorMessage().has_value());
        QVERIFY2(model.errorMessage()->contains(u"read-only"_s), qPrintable(*model.errorMessage()));
        QVERIFY(model.isDirty());
        QCOMPARE(model.previewText(), u"after\n"_s);
        QCOMPARE(project.read(u"notes.txt"_s), QByteArray("before\n"));
        // The mode is compared as well as the bytes, since a save through a new copy could leave a
        // file with other rights under the name.
        struct stat st { };
        QVERIFY(::stat(path.constData(), &st) == 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0444));

        // Writable again: the same edits save.
        QVERIFY(::chmod(path.constData(), 0644) == 0);
        // Shows that the refusal did not wear out the edits: the same text is written on the next
        // try, without being typed again.
        model.setErrorMessage(std::nullopt);
        QCOMPARE(saved(model), ChatFilesModel::SaveOutcome::Saved);
        QCOMPARE(project.read(u"notes.txt"_s), QByteArray("after\n"));
    }

    // A save keeps the file's access control list and its extended
    // attributes, as it keeps its mode.
    void saveKeepsAccessListAndAttributes()
    {
        Project project;
        project.write(u"shared.txt"_s, "before\n");
        const QByteArray path = QFile::encodeName(project.path(u"shared.txt"_s));
        QVERIFY(::chmod(path.constData(), 0640) == 0);
        if (::setxattr(path.constData(), "user.origin", "agent", 5, 0) != 0)
            QSKIP("This file system keeps no extended attributes.");
        // user::rw- user:1234:rw- group::r-- mask::rw- other::---
        const auto entry = [](quint16 tag, quint16 permissions, quint32 id) {
            QByteArray bytes(8, 0);
            qToLittleEndian(tag, bytes.data());
            qToLittleEndian(permissions, bytes.data() + 2);
            qToLittleEndian(id, bytes.data() + 4);
            return bytes;
        };
        // The attribute's binary form is 4 bytes of version and 8 for each entry: 2 for the kind,
        // 2 for the rights and 4 for the id, low byte first. With five entries that is 4 + 5 * 8 =
        // 44 bytes. Entries that name nobody carry the id -1.
        QByteArray acl(4, 0);
        qToLittleEndian(quint32(2), acl.data());
        acl += entry(0x01, 6, quint32(-1)) + entry(0x02, 6, 1234) + entry(0x04, 4, quint32(-1))
            + entry(0x10, 6, quint32(-1)) + entry(0x20, 0, quint32(-1));
        if (::setxattr(path.constData(), "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0) != 0)
            QSKIP("This file system keeps no access control lists.");
        // The list's mask is the group's part of the mode now.
        struct stat before { };
        // Read after the list is set, because setting it changes the mode. With a mask of rw- the
        // group digit of 0640 becomes 6, so the mode to be kept is 0660.
        QVERIFY(::stat(path.constData(), &before) == 0);
        const auto attribute = [&path](const char* name) {
            QByteArray value(256, 0);
            const ssize_t n = ::getxattr(path.constData(), name, value.data(), size_t(value.size()));
            return n < 0 ? QByteArray("<none>") : value.left(n);
        };
        ChatFilesModel model;
        model.setRoot(project.url());
        model.select(project.url(u"shared.txt"_s));
        // Save and Save All are checked one after the other on the same file. The second thus also
        // shows that the first left the list and the attribute in a state that can be kept again.
        for (const bool all : { false, true }) {
            model.setPreviewText(all ? u"after all\n"_s : u"after\n"_s);
            if (all)
                QCOMPARE(savedAll(model), QList<QUrl>());
            else
                QCOMPARE(saved(model), ChatFilesModel::SaveOutcome::Saved);
            QCOMPARE(project.read(u"shared.txt"_s), all ? QByteArray("after all\n") : QByteArray("after\n"));
            QCOMPARE(attribute("user.origin"), QByteArray("agent"));
            QCOMPARE(attribute("system.posix_acl_access"), acl);
            struct stat st { };
            QVERIFY(::stat(path.constData(), &st) == 0);
            QCOMPARE(st.st_mode & 07777, before.st_mode & 07777);
        }
    }

    // On a file system mounted read-only a save says so, not that the file
    // could be made writable.
    void saveOnAReadOnlyMountSaysSo()
    {
        QTemporaryDir dir;
        const QByteArray where = QFile::encodeName(dir.path());
        if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=64k") != 0)
            QSKIP("Only root can mount a file system here.");
        // Declared after the temporary folder, so the mount is taken off before that folder is
        // deleted. The lazy form works even if something in it is still open.
        const auto unmount = qScopeGuard([&where] { ::umount2(where.constData(), MNT_DETACH); });
        {
            // In a block of its own, so the file is closed before the mount is made read-only. The
            // kernel refuses that while a file on it is open for writing.
            QFile file(dir.path() + u"/notes.txt"_s);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("before\n");
        }
        ChatFilesModel model;
        model.setRoot(QUrl::fromLocalFile(dir.path()));
        model.select(QUrl::fromLocalFile(dir.path() + u"/notes.txt"_s));
        model.setPreviewText(u"after\n"_s);
        // Only the mount changes; the file's own mode still allows writing. Advice to make the
        // file writable would therefore lead nowhere, and the message must not give it.
        QVERIFY(::mount(nullptr, where.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0);
        QCOMPARE(saved(model), ChatFilesModel::SaveOutcome::Failed);
        QVERIFY(model.errorMessage().has_value());
        QVERIFY2(model.errorMessage()->contains(u"read-only file system"_s), qPrintable(*model.errorMessage()));
        QVERIFY2(!model.errorMessage()->contains(u"writable"_s), qPrintable(*model.errorMessage()));
        QVERIFY(model.isDirty());
    }

    // A save keeps the file's owner and group, as root too. Where they cannot
    // be given to the saved copy, nothing is written (and the view asks)
    // until the user lets the file become theirs.
    void saveKeepsTheOwnerAndGroup()
    {
        if (::geteuid() != 0)
            QSKIP("Only root can give a file to another user.");
        Project project;
        project.write(u"theirs.txt"_s, "before\n");
        const QByteArray path = QFile::encodeName(project.path(u"theirs.txt"_s));
        // The number need not belong to an account. It only has to differ from the user running
        // the test, so that a copy made by the save starts out with the wrong owner.
        QVERIFY(::chown(path.constData(), 1234, 1234) == 0);
        QVERIFY(::chmod(path.constData(), 0640) == 0);
        // Owner, group and mode are read together. If the file cannot be looked at, the values are
        // ones that match no expectation below.
        const auto owner = [&path] {
            struct stat st { };
            return ::stat(path.constData(), &st) == 0 ? std::tuple { st.st_uid, st.st_gid, st.st_mode & 07777 }
                                                      : std::tuple { uid_t(-1), gid_t(-1), mode_t(0) };
        };
        ChatFilesModel model;
        model.setRoot(project.url());
        model.select(project.url(u"theirs.txt"_s));
        model.setPreviewText(u"after\n"_s);
        QCOMPARE(saved(model), ChatFilesModel::SaveOutcome::Saved);
        QCOMPARE(project.read(u"theirs.txt"_s), QByteArray("after\n"));
        QCOMPARE(owner(), (std::tuple { uid_t(1234), gid_t(1234), mode_t(0640) }));

        model.setPreviewText(u"again\n"_s);
        {
            const CheckedFile::SystemCalls real = CheckedFile::systemCalls();
            CheckedFile::SystemCalls refusing = real;
            // Refuses as the kernel does for a user who may not give files away. The rest of the
            // writer's calls stay real, so only this step fails.
            refusing.fchown = [](int, uid_t, gid_t) {
                errno = EPERM;
                return -1;
            };
            CheckedFile::setSystemCallsForTesting(refusing);
            const auto restore = qScopeGuard([real] { CheckedFile::setSystemCallsForTesting(real); });
            QCOMPARE(saved(model), ChatFilesModel::SaveOutcome::OwnerNotKept);
            // No error message, because this is a question for the user and not a failure. The
            // outcome tells the view to ask it.
            QCOMPARE(model.errorMessage(), std::nullopt);
            QVERIFY(model.isDirty());
            QList<QUrl> owned;
            QCOMPARE(savedAll(model, {}, &owned), QList<QUrl>());
            QCOMPARE(owned, QList<QUrl> { project.url(u"theirs.txt"_s) });
            QVERIFY(model.isDirty());
            QCOMPARE(project.read(u"theirs.txt"_s), QByteArray("after\n"));
            QCOMPARE(owner(), (std::tuple { uid_t(1234), gid_t(1234), mode_t(0640) }));
            // The copy that could not be given its owner has been removed again. Hidden files are
            // listed too, as such a copy has a name with a leading dot.
            QCOMPARE(QDir(project.root).entryList(QDir::Files | QDir::Hidden), QStringList { u"theirs.txt"_s });

            // The last argument is the user's consent to let the file become theirs. Afterwards
            // owner and group are those of the process, while the mode is still kept.
            QCOMPARE(saved(model, false, true), ChatFilesModel::SaveOutcome::Saved);
        }
        QVERIFY(!model.isDirty());
        QCOMPARE(project.read(u"theirs.txt"_s), QByteArray("again\n"));
        QCOMPARE(owner(), (std::tuple { ::geteuid(), ::getegid(), mode_t(0640) }));
    }

    void saveInAFolderThatRefusesNewFiles()
    {
        Project project;
        project.write(u"locked/config.txt"_s, "before\n");
        // The file may be written by anyone, while its folder takes no new files. A save by a new
        // copy is thus impossible, and one in place would work.
        QVERIFY(::chmod(QFile::encodeName(project.path(u"locked/config.txt"_s)).constData(), 0666) == 0);
        ChatFilesModel model;
        model.setRoot(project.url());
        model.select(project.url(u"locked/config.txt"_s));
        model.setPreviewText(u"after, and longer\n"_s);
        openSavesFolder();
        {
            RefusedFolder refused(project.path(u"locked"_s));
            // Not in place unasked: nothing is written, and the save says what it needs.
            QCOMPARE(saved(model), ChatFilesModel::SaveOutcome::NeedsInPlace);
            QCOMPARE(project.read(u"locked/config.txt"_s), QByteArray("before\n"));
            QVERIFY(model.isDirty());
            // Save All lists the file for the view to ask about. It does not fall back to writing
            // in place by itself, since a crash during that can leave a mix of both texts.
            QList<QUrl> inPlace;
            QCOMPARE(savedAll(model, {}, nullptr, &inPlace), QList<QUrl>());
            QCOMPARE(inPlace, QList<QUrl> { project.url(u"locked/config.txt"_s) });
            QCOMPARE(project.read(u"locked/config.txt"_s), QByteArray("before\n"));
            QCOMPARE(model.errorMessage(), std::nullopt);
            // The consent names the single file, so it does not spread to others in a Save All.
            ChatFilesModel::SaveConsent consent;
            consent.inPlace.insert(project.url(u"locked/config.txt"_s));
            QCOMPARE(saved(model, consent), ChatFilesModel::SaveOutcome::Saved);
            QCOMPARE(model.errorMessage(), std::nullopt);
        }
        QVERIFY(!model.isDirty());
        QCOMPARE(project.read(u"locked/config.txt"_s), QByteArray("after, and longer\n"));
        // Nothing but the file itself is left in the folder, hidden files included.
        QCOMPARE(
            QDir(project.path(u"locked"_s)).entryList(QDir::Files | QDir::Hidden), QStringList { u"config.txt"_s });
    }

    // Where the app's own folder for a save's old text cannot be written, an
    // in-place write is not done, and the message says that folder is why;
    // a save by a new copy does not need it.
    void writingInPlaceWithoutItsKeptCopySaysWhy()
    {
        Project project;
        project.write(u"locked/config.txt"_s, "before\n");
        project.write(u"open.txt"_s, "before\n");
        QVERIFY(::chmod(QFile::encodeName(project.path(u"locked/config.txt"_s)).constData(), 0666) == 0);
        ChatFilesModel model;
        model.setRoot(project.url());
        model.select(project.url(u"locked/config.txt"_s));
        model.setPreviewText(u"after\n"_s);
        model.select(project.url(u"open.txt"_s));
        model.setPreviewText(u"after\n"_s);
        const QString saves = Paths::appCache() + u"/saves"_s;
        // Removed first, as a file can only take the name once the folder is gone. The guard below
        // removes the file again so that later tests can make their folder.
        QVERIFY(QDir(saves).removeRecursively());
        QVERIFY(QDir().mkpath(Paths::appCache()));
        QFile blocking(saves);
        QVERIFY(blocking.open(QIODevice::WriteOnly)); // a file where the folder would be
        blocking.close();
        const auto cleanup = qScopeGuard([&saves] { QFile::remove(saves); });

        // The file selected last, in an ordinary folder. It is saved by a new copy, which needs no
        // copy of the old text, so the blocked folder does not matter.
        QCOMPARE(saved(model), ChatFilesModel::SaveOutcome::Saved);
        QCOMPARE(project.read(u"open.txt"_s), QByteArray("after\n"));
        model.select(project.url(u"locked/config.txt"_s));
        ChatFilesModel::SaveConsent consent;
        consent.inPlace.insert(project.url(u"locked/config.txt"_s));
        {
            RefusedFolder refused(project.path(u"locked"_s));
            QCOMPARE(saved(model, consent), ChatFilesModel::SaveOutcome::Failed);
        }
        // Consent alone is not enough. Without a place to keep the old text first, the file must
        // not be touched.
        QCOMPARE(project.read(u"locked/config.txt"_s), QByteArray("before\n"));
        QVERIFY(model.isDirty());
        QVERIFY(model.errorMessage().has_value());
        QVERIFY2(model.errorMessage()->startsWith(u"“locked/config.txt” could not be saved: its text from before could "
                                                  u"not first be kept in “"_s
                     + saves + u"”"_s),
            qPrintable(*model.errorMessage()));
    }

    // Save All writes every file it can and names each one it could not,
    // by its place in the project.
    void saveAllSavesWhatItCanAndNamesTheRest_data()
    {
        QTest::addColumn<QStringList>("readOnly");
        QTest::newRow("b.txt between a.txt and d.txt") << QStringList { u"b.txt"_s };
        QTest::newRow("two, in two folders") << QStringList { u"b.txt"_s, u"sub/c.txt"_s };
    }

    void saveAllSavesWhatItCanAndNamesTheRest()
    {
        QFETCH(QStringList, readOnly);
        // The files that fail stand between ones that succeed, so stopping at the first failure
        // would leave d.txt with its old text.
        const QStringList files { u"a.txt"_s, u"b.txt"_s, u"sub/c.txt"_s, u"d.txt"_s };
        Project project;
        for (const QString& file : files)
            project.write(file, "before\n");
        ChatFilesModel model;
        model.setRoot(project.url());
        for (const QString& file : files) {
            model.select(project.url(file));
            model.setPreviewText(u"after\n"_s);
        }
        for (const QString& file : readOnly)
            QVERIFY(::chmod(QFile::encodeName(project.path(file)).constData(), 0444) == 0);

        QCOMPARE(savedAll(model), QList<QUrl>());
        // A look at each file: new text where it could be written, old text where it was
        // read-only.
        for (const QString& file : files)
            QCOMPARE(project.read(file), QByteArray(readOnly.contains(file) ? "before\n" : "after\n"));
        QVERIFY(model.errorMessage().has_value());
        for (const QString& file : readOnly)
            QVERIFY2(model.errorMessage()->contains(u"“"_s + file + u"”"_s), qPrintable(*model.errorMessage()));
        QList<QUrl> unsaved;
        for (const QString& file : readOnly)
            unsaved.append(project.url(file));
        // Compared as sets, because the test makes no claim about the order of unsaved files.
        const QList<QUrl> left = model.unsavedURLs();
        QCOMPARE(QSet<QUrl>(left.cbegin(), left.cend()), QSet<QUrl>(unsaved.cbegin(), unsaved.cend()));
    }

    // The disk work of a save runs beside the window: while a sync holds
    // the disk, the window goes on answering, the tabs say they are saving
    // and quitting would wait; the bytes are all there once it ends.
    void aSlowDiskLeavesTheWindowAnswering_data()
    {
        QTest::addColumn<int>("files");
        QTest::newRow("Save") << 1;
        QTest::newRow("Save All of ten files") << 10;
    }

    void aSlowDiskLeavesTheWindowAnswering()
    {
        QFETCH(int, files);
        Project project;
        QList<QUrl> urls;
        for (int i = 0; i < files; ++i) {
            project.write(u"f%1.txt"_s.arg(i), "old " + QByteArray::number(i));
            urls.append(project.url(u"f%1.txt"_s.arg(i)));
        }
        ChatFilesModel model;
        // Stands for the app's list of work that a quit has to wait for. The test reads from it
        // whether a running save is entered and taken out again.
        UnfinishedWork unfinished;
        model.setUnfinishedWork(&unfinished);
        model.setRoot(project.url());
        for (const QUrl& url : urls) {
            model.select(url);
            model.setPreviewText(u"new "_s + url.fileName());
        }
        const CheckedFile::SystemCalls real = CheckedFile::systemCalls();
        CheckedFile::SystemCalls slow = real;
        slow.fsync = heldSync;
        // The hold's shared values may be left over from another test. With `g_syncsFree` still
        // true, the disk would hold nothing.
        g_syncsWaiting = 0;
        g_syncsFree = false;
        g_syncsFreeAt = 0;
        CheckedFile::setSystemCallsForTesting(slow);
        const auto restore = qScopeGuard([real] { CheckedFile::setSystemCallsForTesting(real); });

        // Looks, from the window's own thread, for a moment when the disk holds a sync.
        bool answered = false;
        QList<bool> savingTabs;
        QStringList running;
        // Its signal is delivered by the event loop of the main thread, the same one a window
        // would use. If the save blocked that thread, the timer could not fire while a sync is
        // held.
        QTimer probe;
        probe.setInterval(1);
        connect(&probe, &QTimer::timeout, &model, [&] {
            if (answered || g_syncsWaiting == 0)
                return;
            // The first moment with a held sync is enough. The state is recorded there, and then
            // the syncs are let go so the save can end.
            answered = true;
            for (const WorkspaceEditorTab& tab : model.tabs())
                savingTabs.append(tab.isSaving);
            running = unfinished.running();
            g_syncsFree = true;
        });
        probe.start();
        QSignalSpy finished(&model, &ChatFilesModel::saveFinished);
        if (files == 1)
            model.save();
        else
            model.saveAll();
        // Ends on either of two things. A save made on the main thread would run out its three
        // seconds and finish without the timer having fired, and the next line then fails with the
        // reason.
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 1 || answered, 30000);
        QVERIFY2(answered, "the window did not answer while the disk held a save");
        // Each tab says that it is saving, also those whose file has not had its turn yet.
        // Together they are one entry in the unfinished work, be it one file or ten.
        QCOMPARE(savingTabs, QList<bool>(files, true));
        QCOMPARE(running.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        for (int i = 0; i < files; ++i)
            QCOMPARE(project.read(u"f%1.txt"_s.arg(i)), (u"new f%1.txt"_s.arg(i)).toUtf8());
        QVERIFY(!model.isSaving());
        QVERIFY(!model.hasUnsavedBuffers());
        // The entry must be gone again, or the app would wait for a save that is long over when
        // the user quits.
        QCOMPARE(unfinished.running(), QStringList());
        for (const WorkspaceEditorTab& tab : model.tabs())
            QVERIFY(!tab.isSaving && !tab.isDirty);
    }

    // The page that saved goes away while the disk holds its save (the user
    // switched pages): it goes at once, and the save still lands, with a quit
    // waiting for it meanwhile.
    void aSaveOutlivesThePageThatStartedIt()
    {
        Project project;
        project.write(u"a.txt"_s, "old\n");
        UnfinishedWork unfinished;
        // Held by pointer so that it can be destroyed in the middle of the test, with the save
        // still under way.
        auto model = std::make_unique<ChatFilesModel>();
        model->setUnfinishedWork(&unfinished);
        model->setRoot(project.url());
        model->select(project.url(u"a.txt"_s));
        model->setPreviewText(u"new\n"_s);
        const CheckedFile::SystemCalls real = CheckedFile::systemCalls();
        CheckedFile::SystemCalls slow = real;
        slow.fsync = heldSync;
        g_syncsWaiting = 0;
        g_syncsFree = false;
        g_syncsFreeAt = 0;
        CheckedFile::setSystemCallsForTesting(slow);
        // Also lets the syncs go, so that a check failing half-way does not leave a thread waiting
        // for the rest of the hold.
        const auto restore = qScopeGuard([real] {
            g_syncsFree = true;
            CheckedFile::setSystemCallsForTesting(real);
        });
        QSignalSpy finished(model.get(), &ChatFilesModel::saveFinished);
        QVERIFY(model->save());
        QTRY_VERIFY_WITH_TIMEOUT(g_syncsWaiting > 0 || finished.size() > 0, 30000);
        QVERIFY2(finished.isEmpty(), "the save ended before the disk was held");
        // Held for long enough that only a page that waited for the save sees it end.
        g_syncsFreeAt = QDateTime::currentMSecsSinceEpoch() + 20000;
        // Would take up to the whole hold if the destructor waited for the save. The sync still
        // waiting on the next line shows that it did not.
        model.reset();
        QVERIFY2(g_syncsWaiting > 0, "the page waited for the disk as it went");
        QCOMPARE(unfinished.running().size(), 1);
        // The held sync belongs to the new copy, so the file under its own name still has the old
        // text. It changes only once the syncs are let go.
        QCOMPARE(project.read(u"a.txt"_s), QByteArray("old\n"));
        g_syncsFree = true;
        // The entry leaves the list when the bytes are in place, so a quit that waits for it finds
        // the file saved. It does so without the model that began the save.
        QTRY_COMPARE_WITH_TIMEOUT(unfinished.running(), QStringList(), 30000);
        QCOMPARE(project.read(u"a.txt"_s), QByteArray("new\n"));
    }

    // A save that fails after the user switched to another project is still
    // told, with the project it was in; the file stays unsaved there.
    void aSaveThatFailsAfterTheProjectChangedIsTold()
    {
        Project project;
        Project other;
        project.write(u"a.txt"_s, "old\n");
        other.write(u"b.txt"_s, "other\n");
        ChatFilesModel model;
        model.setRoot(project.url());
        model.select(project.url(u"a.txt"_s));
        model.setPreviewText(u"new\n"_s);
        const CheckedFile::SystemCalls real = CheckedFile::systemCalls();
        CheckedFile::SystemCalls failing = real;
        // The disk holds the sync, then fails it.
        failing.fsync = [](int fd) {
            // The hold comes first and errno is set after it, as the calls made inside could
            // change errno.
            heldSync(fd);
            errno = EIO;
            return -1;
        };
        g_syncsWaiting = 0;
        g_syncsFree = false;
        g_syncsFreeAt = 0;
        CheckedFile::setSystemCallsForTesting(failing);
        const auto restore = qScopeGuard([real] {
            g_syncsFree = true;
            CheckedFile::setSystemCallsForTesting(real);
        });
        QSignalSpy finished(&model, &ChatFilesModel::saveFinished);
        QVERIFY(model.save());
        QTRY_VERIFY_WITH_TIMEOUT(g_syncsWaiting > 0 || finished.size() > 0, 30000);
        QVERIFY2(finished.isEmpty(), "the save ended before the disk was held");
        // The project changes while the sync is held. The message is cleared afterwards, so any
        // found at the end came from the save.
        model.setRoot(other.url());
        model.setErrorMessage(std::nullopt);
        g_syncsFree = true;
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QCOMPARE(project.read(u"a.txt"_s), QByteArray("old\n"));
        QVERIFY(model.errorMessage().has_value());
        // The name of the project is part of the message because "a.txt" alone would be looked for
        // in the project now shown.
        QVERIFY2(model.errorMessage()->startsWith(u"In the project “proj”: “a.txt” could not be saved: "_s),
            qPrintable(*model.errorMessage()));
        // The unsaved edit belongs to the project that was left. It is still listed, so it can be
        // guarded on quitting and found again on going back.
        QCOMPARE(model.unsavedURLs(), QList<QUrl> { project.url(u"a.txt"_s) });
    }

    // The user undoes back to the file's old text while its save has written
    // the new one but not yet ended: the change on disk is the save's own, so
    // the undone text stays in the editor, unsaved, instead of being read
    // over from the disk.
    void undoingWhileASaveRunsKeepsTheUndoneText()
    {
        Project project;
        project.write(u"a.txt"_s, "old\n");
        project.write(u"b.txt"_s, "b\n");
        ChatFilesModel model;
        model.setRoot(project.url());
        const QUrl url = project.url(u"a.txt"_s);
        model.select(url);
        QCOMPARE(model.previewText(), u"old\n"_s);
        model.setPreviewText(u"new\n"_s);
        // Held: the sync of the file itself, once its new bytes are in it.
        struct stat file { };
        QVERIFY(::stat(QFile::encodeName(project.path(u"a.txt"_s)).constData(), &file) == 0);
        // Static for the sake of the lambda below, which has no capture. The inode identifies the
        // file whatever name or descriptor the writer uses for it.
        static ino_t heldInode;
        heldInode = file.st_ino;
        const CheckedFile::SystemCalls real = CheckedFile::systemCalls();
        CheckedFile::SystemCalls slow = real;
        // Holds only the sync of the file itself. The copy of the old text and the notes are
        // synced before it without delay, so by the time of the hold the new bytes are already in
        // the file.
        slow.fsync = [](int fd) {
            struct stat st { };
            return ::fstat(fd, &st) == 0 && st.st_ino == heldInode ? heldSync(fd) : ::fsync(fd);
        };
        g_syncsWaiting = 0;
        g_syncsFree = false;
        g_syncsFreeAt = 0;
        CheckedFile::setSystemCallsForTesting(slow);
        const auto restore = qScopeGuard([real] {
            g_syncsFree = true;
            CheckedFile::setSystemCallsForTesting(real);
        });
        QSignalSpy finished(&model, &ChatFilesModel::saveFinished);
        ChatFilesModel::SaveConsent consent;
        // Writing in place keeps the inode, which the hold goes by. A save through a new copy
        // would put another file under the name, and nothing would be held.
        consent.inPlace.insert(url);
        QVERIFY(model.save(consent));
        QTRY_VERIFY_WITH_TIMEOUT(g_syncsWaiting > 0 || finished.size() > 0, 30000);
        QVERIFY2(finished.isEmpty(), "the save ended before the disk was held");
        g_syncsFreeAt = QDateTime::currentMSecsSinceEpoch() + 20000;
        // The disk holds the new text while the save has not reported yet. This is the moment in
        // which the model could mistake its own write for somebody else's.
        QCOMPARE(project.read(u"a.txt"_s), QByteArray("new\n"));
        model.setPreviewText(u"old\n"_s);
        // Until the save ends, the old text is still the saved one, so going back to it makes the
        // tab clean. A clean tab is one that a refresh would normally reload, which must not
        // happen here.
        QVERIFY(!model.isDirty());
        // As the folder's watcher would on the save's write.
        QSignalSpy refreshed(&model, &ChatFilesModel::fileSystemRefreshed);
        model.refreshFileSystem();
        QTRY_VERIFY_WITH_TIMEOUT(!refreshed.isEmpty(), 30000);
        QCoreApplication::processEvents();
        QCOMPARE(model.previewText(), u"old\n"_s);
        // Nor by a look at another tab and back.
        model.select(project.url(u"b.txt"_s));
        QTRY_COMPARE_WITH_TIMEOUT(model.previewText(), u"b\n"_s, 30000);
        model.select(url);
        QTRY_VERIFY_WITH_TIMEOUT(model.previewKind() == ChatFilesModel::PreviewKind::text(), 30000);
        QCOMPARE(model.previewText(), u"old\n"_s);
        g_syncsFree = true;
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QCOMPARE(project.read(u"a.txt"_s), QByteArray("new\n"));
        QCOMPARE(model.previewText(), u"old\n"_s);
        // With the save done, the new text is the saved one. The undone text differs from it, so
        // the tab is dirty again without the user having typed.
        QVERIFY(model.isDirty());
    }

    // What the user does to a file while its save holds the disk: once the
    // save lands, the tab shows what the disk holds unless the user typed
    // since, and a Save then writes the user's latest text.
    void whatIsDoneWhileASaveRunsKeepsTheTabTrue_data()
    {
        // `typed` tells what has to win in the end. Where the user typed after the save began, the
        // editor keeps that text; in the other rows it must follow the disk.
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("typed");
        QTest::newRow("typed") << u"type"_s << true;
        QTest::newRow("typed and saved again") << u"type and save"_s << true;
        QTest::newRow("reverted") << u"revert"_s << false;
        QTest::newRow("closed and opened again") << u"reopen"_s << false;
        QTest::newRow("another project shown, then this one") << u"switch"_s << false;
    }

    void whatIsDoneWhileASaveRunsKeepsTheTabTrue()
    {
        QFETCH(QString, meanwhile);
        QFETCH(bool, typed);
        Project project;
        Project other;
        project.write(u"a.txt"_s, "old\n");
        other.write(u"b.txt"_s, "other\n");
        ChatFilesModel model;
        model.setRoot(project.url());
        const QUrl url = project.url(u"a.txt"_s);
        model.select(url);
        QCOMPARE(model.previewText(), u"old\n"_s);
        model.setPreviewText(u"first\n"_s);

        const CheckedFile::SystemCalls real = CheckedFile::systemCalls();
        CheckedFile::SystemCalls slow = real;
        slow.fsync = heldSync;
        g_syncsWaiting = 0;
        g_syncsFree = false;
        g_syncsFreeAt = 0;
        CheckedFile::setSystemCallsForTesting(slow);
        const auto restore = qScopeGuard([real] { CheckedFile::setSystemCallsForTesting(real); });
        QSignalSpy finished(&model, &ChatFilesModel::saveFinished);
        QVERIFY(model.save());
        QTRY_VERIFY_WITH_TIMEOUT(g_syncsWaiting > 0 || finished.size() > 0, 30000);
        QVERIFY2(finished.isEmpty(), "the save ended before the disk was held");
        // Saving again while the first save runs gives a second report, and the test has to wait
        // for both before it looks at the file.
        int saves = 1;
        if (meanwhile.startsWith(u"type"_s)) {
            model.setPreviewText(u"second\n"_s);
            if (meanwhile == u"type and save"_s) {
                QVERIFY(model.save());
                ++saves;
            }
        } else if (meanwhile == u"revert"_s) {
            // The file on disk still has its old text at this point, so that is what a revert
            // reads. Once the save lands, the tab must not go on showing it.
            model.revertSelected();
        } else if (meanwhile == u"reopen"_s) {
            // Closing discards the edit from the tab but does not call back the save that is
            // already running. The file opened again has to end with the text that save writes.
            QVERIFY(model.closeTab(url, true));
            model.select(url);
        } else {
            model.setRoot(other.url());
            model.select(other.url(u"b.txt"_s));
            model.setRoot(project.url());
            model.select(url);
        }
        QTRY_VERIFY_WITH_TIMEOUT(model.previewKind() == ChatFilesModel::PreviewKind::text(), 30000);
        g_syncsFree = true;
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), saves, 30000);
        QVERIFY(!model.isSaving());
        const QByteArray onDisk = project.read(u"a.txt"_s);
        // The first text lands in each case but one. Only the second Save brings the later text to
        // the disk.
        QCOMPARE(onDisk, meanwhile == u"type and save"_s ? QByteArray("second\n") : QByteArray("first\n"));
        if (typed) {
            QCOMPARE(model.previewText(), u"second\n"_s);
            // Typed and not saved again leaves the tab dirty, although a save has just succeeded.
            // It wrote the earlier text.
            QCOMPARE(model.isDirty(), meanwhile == u"type"_s);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(model.previewText(), QString::fromUtf8(onDisk), 30000);
            QVERIFY(!model.isDirty());
        }
        // Still one tab, and its mark agrees with the model. A save that ended for a closed tab
        // could otherwise have left a second one or a stale mark.
        QCOMPARE(model.tabs().size(), 1);
        QCOMPARE(model.tabs().constFirst().isDirty, model.isDirty());
        // A Save now writes what the tab shows, and asks nothing.
        model.setPreviewText(u"last\n"_s);
        QCOMPARE(saved(model), ChatFilesModel::SaveOutcome::Saved);
        QCOMPARE(project.read(u"a.txt"_s), QByteArray("last\n"));
        QVERIFY(!model.isDirty());
    }

    // A save killed at any system call of the writer, its own notes'
    // included, leaves the file's old or new bytes (written in place, a mix
    // named with a copy of the old), and the next opening of the project
    // leaves nothing of the save's own behind.
    void aSaveKilledAtAnyStepLeavesOldOrNewBytes_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("a new copy") << false;
        QTest::newRow("written in place") << true;
    }

    void aSaveKilledAtAnyStepLeavesOldOrNewBytes()
    {
        QFETCH(bool, inPlace);
        // Both below the size the editor reads on another thread.
        const QByteArray before = QByteArray(200 * 1024, 'o');
        // Shorter than the old text, so a write in place has to cut the file at its end. That
        // brings the cut in among the steps at which the save is killed.
        const QString after = QString(100 * 1024, u'N');
        int steps = 0;
        // Begins with a kill at the first call and moves one further each time, in a new project,
        // until a save runs to its end. The number of calls need not be known beforehand; 200 is
        // only a stop for a save that does not end.
        for (int step = 1;; ++step) {
            QVERIFY2(step < 200, "the save did not end");
            Project project;
            project.write(u"a.txt"_s, before);
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                ::alarm(60);
                ChatFilesModel model;
                model.setRoot(project.url());
                model.select(project.url(u"a.txt"_s));
                model.setPreviewText(after);
                ChatFilesModel::SaveConsent consent;
                if (inPlace)
                    consent.inPlace.insert(project.url(u"a.txt"_s));
                // Set after the project and the file were opened, right before the calls are
                // replaced. The steps then count from the beginning of the save.
                g_stepsLeft = step;
                CheckedFile::setSystemCallsForTesting(
                    { stepWrite, stepFsync, stepClose, stepRename, stepFchown, stepFtruncate, stepUnlink });
                // Waits for the save in the child's own event loop. The exit code is 0 for Saved
                // and at least 10 for anything else, so the parent can tell the outcome from it.
                const auto report = finishedSave(model, [&] { return model.save(consent); });
                ::_exit(report.outcome == ChatFilesModel::SaveOutcome::Saved ? 0 : 10 + int(report.outcome));
            }
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            // A normal exit means that the step lay beyond the last call. It is the one way out of
            // the loop without a failure.
            if (WIFEXITED(status)) {
                // Holds only if the exit code is 0, and shows both numbers if it does not. An exit
                // code of 12 at step 7 is reported as 12007 against 7.
                QCOMPARE(WEXITSTATUS(status) * 1000 + step, step);
                QCOMPARE(project.read(u"a.txt"_s), after.toUtf8());
                break;
            }
            QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, qPrintable(u"step %1"_s.arg(step)));
            ++steps;
            // Read before the project is opened again, so this is the state the kill itself left
            // behind.
            const QByteArray left = project.read(u"a.txt"_s);
            ChatFilesModel reopened;
            reopened.setRoot(project.url());
            // A mix of both texts is allowed only for a write in place. The message shown on
            // opening must then say where the old text is kept, as the file alone can no longer
            // give it back.
            if (left != before && left != after.toUtf8()) {
                QVERIFY2(inPlace, qPrintable(u"step %1 left a mix"_s.arg(step)));
                QVERIFY2(reopened.errorMessage() && reopened.errorMessage()->contains(u"is kept in “"_s),
                    qPrintable(u"step %1: %2"_s.arg(step).arg(reopened.errorMessage().value_or(QString()))));
            }
            // Whatever the step was, opening the project leaves a.txt as the only file in it.
            // Hidden files are listed as well, since the temporary copies have such names.
            QCOMPARE(QDir(project.root).entryList(QDir::Files | QDir::Hidden), QStringList { u"a.txt"_s });
        }
        // Guards against a loop that ended too soon. If the replaced calls were not used at all,
        // the first save would succeed and the test would have proved nothing.
        QVERIFY2(steps >= 6, qPrintable(QString::number(steps)));
    }

    // The cleanup at a project's opening removes only temporaries of a save's
    // own inside the project, by their name and the identity the note
    // recorded; never through "..", nor through a folder of the app's that
    // is a link into the project.
    void openingAProjectRemovesOnlyTheSavesOwnTemporaries_data()
    {
        QTest::addColumn<QString>("trap");
        QTest::newRow("a note leads out through ..") << u"dot-dot"_s;
        QTest::newRow("a note names a file of the user's") << u"user's file"_s;
        QTest::newRow("the notes' folder is a link into the project") << u"saving link"_s;
        QTest::newRow("the copies' folder is a link into the project") << u"kept link"_s;
    }

    void openingAProjectRemovesOnlyTheSavesOwnTemporaries()
    {
        QFETCH(QString, trap);
        Project project;
        project.write(u"notes.txt"_s, "the user's");
        project.write(u"docs/guide.md"_s, "the user's guide");
        project.write(u".keep"_s, ""); // read as a note, an empty file names nothing
        const QString outside = project.dir.path() + u"/outside"_s;
        QVERIFY(QDir().mkpath(outside));
        // Lies outside the project under a name of the same form as a save's temporary copy. The
        // name alone would thus speak for removing it.
        QFile victim(outside + u"/.victim.txt.Ab12Cd"_s);
        QVERIFY(victim.open(QIODevice::WriteOnly) && victim.write("outside") == 7);
        victim.close();
        const QString saves = Paths::appCache() + u"/saves"_s;
        // Starts from an empty folder, so notes left by other tests cannot take part.
        QVERIFY(QDir(saves).removeRecursively());
        QVERIFY(QDir().mkpath(saves));
        const auto cleanUp = qScopeGuard([saves] { QDir(saves).removeRecursively(); });
        // Writes a note by hand: the file's path, a zero byte, its device and inode joined by a
        // colon, and another zero byte. The identity is the real one of the file, so only the path
        // or the name can save it from being removed.
        const auto note = [&](const QString& file) {
            QVERIFY(QDir().mkpath(saves + u"/saving"_s));
            struct stat st { };
            QVERIFY(::stat(QFile::encodeName(file).constData(), &st) == 0);
            QFile written(saves + u"/saving/Zz9Yy8"_s);
            QVERIFY(written.open(QIODevice::WriteOnly));
            written.write(QFile::encodeName(file) + '\0' + QByteArray::number(quint64(st.st_dev)) + ':'
                + QByteArray::number(quint64(st.st_ino)) + '\0');
        };
        if (trap == u"dot-dot"_s)
            note(project.root + u"/../outside/.victim.txt.Ab12Cd"_s);
        else if (trap == u"user's file"_s)
            note(project.root + u"/notes.txt"_s);
        else if (trap == u"saving link"_s)
            QVERIFY(QFile::link(project.root, saves + u"/saving"_s));
        else
            QVERIFY(QFile::link(project.root, saves + u"/kept"_s));

        // Setting the root starts the cleanup. The checks follow straight after it, with no events
        // handled in between.
        ChatFilesModel model;
        model.setRoot(project.url());
        QCOMPARE(project.read(u"notes.txt"_s), QByteArray("the user's"));
        QCOMPARE(project.read(u"docs/guide.md"_s), QByteArray("the user's guide"));
        QCOMPARE(project.read(u".keep"_s), QByteArray());
        // Opened again under its old path, so the check fails if the file has been removed as well
        // as if it has been changed.
        QVERIFY(victim.open(QIODevice::ReadOnly));
        QCOMPARE(victim.readAll(), QByteArray("outside"));
    }

    // With nowhere to note its temporary copy, a save killed half-way leaves
    // no copy behind, and one that ends says that it ran without its note.
    void aSaveWithoutItsNoteSaysSo()
    {
        Project project;
        project.write(u"a.txt"_s, "old");
        const QString saves = Paths::appCache() + u"/saves"_s;
        QVERIFY(QDir(saves).removeRecursively());
        QVERIFY(QDir().mkpath(saves));
        const auto cleanUp = qScopeGuard([saves] { QDir(saves).removeRecursively(); });
        // A plain file in this place makes it impossible to create the folder or anything in it.
        // The guard above takes it away with the whole saves folder.
        QFile blocking(saves + u"/saving"_s); // a file where the notes' folder goes
        QVERIFY(blocking.open(QIODevice::WriteOnly));
        blocking.close();
        killedSave(project.path(u"a.txt"_s), "killed", WorkspaceFileSystem::WriteMode::Atomic, "fsync");
        QCOMPARE(project.read(u"a.txt"_s), QByteArray("old"));
        // The project was not opened again in between, so no cleanup can have removed the copy.
        // None was left by name in the first place.
        QCOMPARE(QDir(project.root).entryList(QDir::Files | QDir::Hidden), QStringList { u"a.txt"_s });

        ChatFilesModel model;
        model.setRoot(project.url());
        model.select(project.url(u"a.txt"_s));
        model.setPreviewText(u"new"_s);
        QCOMPARE(saved(model), ChatFilesModel::SaveOutcome::Saved);
        QCOMPARE(project.read(u"a.txt"_s), QByteArray("new"));
        // A message although the save succeeded. The text is on disk, and the user learns that a
        // crash during it could not have been noted.
        QVERIFY(model.errorMessage().has_value());
        QVERIFY2(model.errorMessage()->startsWith(u"“a.txt” was saved, but its temporary copy could not first be "
                                                  "noted in"_s),
            qPrintable(*model.errorMessage()));
        QVERIFY2(model.errorMessage()->contains(u"Not a directory"_s), qPrintable(*model.errorMessage()));
    }

    // Whether a file changed on disk is told by its size first: a file that
    // grew is not read to be compared, and one of the same size no further
    // than its saved text.
    void aChangeOnDiskIsToldWithoutReadingTheFile_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("changed");
        QTest::newRow("grew by 64 MiB") << u"grew"_s << true;
        QTest::newRow("other bytes of the same size") << u"same size"_s << true;
        QTest::newRow("the same bytes written again") << u"same bytes"_s << false;
    }

    void aChangeOnDiskIsToldWithoutReadingTheFile()
    {
        QFETCH(QString, change);
        QFETCH(bool, changed);
        Project project;
        // Read within the call when the file is selected. The same size again is what a comparison
        // of the content may cost at most.
        const QByteArray text = QByteArray(100 * 1024, 't');
        project.write(u"a.txt"_s, text);
        ChatFilesModel model;
        model.setRoot(project.url());
        model.select(project.url(u"a.txt"_s));
        model.setPreviewText(u"mine"_s);
        // A little time, so that the write below gives the file a time of its own that differs
        // from the one seen on opening.
        QTest::qWait(20);
        if (change == u"grew"_s) {
            project.write(u"a.txt"_s, text);
            // truncate() to a larger size adds zeros without writing them, so the file grows to
            // 67,108,864 bytes at no cost. Its beginning is still the saved text, so the size is
            // what tells the change.
            QVERIFY(::truncate(QFile::encodeName(project.path(u"a.txt"_s)).constData(), 64 << 20) == 0);
        } else {
            project.write(u"a.txt"_s, change == u"same size"_s ? QByteArray(text.size(), 'x') : text);
        }
        const qint64 readBefore = bytesRead();
        QVERIFY(readBefore >= 0);
        QCOMPARE(
            saved(model), changed ? ChatFilesModel::SaveOutcome::ChangedOnDisk : ChatFilesModel::SaveOutcome::Saved);
        // The limit is 102,400 + 1,048,576 = 1,150,976 bytes. It leaves room for what the process
        // reads besides, and it is far below the 64 MiB that reading the grown file would take.
        QVERIFY2(bytesRead() - readBefore < text.size() + 1024 * 1024,
            qPrintable(QString::number(bytesRead() - readBefore)));
    }

    // A file that became a named pipe is not written, and the message says why.
    void savingOverANamedPipeSaysWhatItIs()
    {
        Project project;
        project.write(u"a.txt"_s, "old");
        ChatFilesModel model;
        model.setRoot(project.url());
        model.select(project.url(u"a.txt"_s));
        model.setPreviewText(u"new"_s);
        QVERIFY(QFile::remove(project.path(u"a.txt"_s)));
        QVERIFY(::mkfifo(QFile::encodeName(project.path(u"a.txt"_s)).constData(), 0644) == 0);
        // The argument is the consent to overwrite a changed file. It does not stretch to a thing
        // that is no file, which a save by a new copy would simply replace.
        QCOMPARE(saved(model, true), ChatFilesModel::SaveOutcome::Failed);
        QVERIFY(model.errorMessage().has_value());
        QCOMPARE(*model.errorMessage(), u"“a.txt” was not saved: it is a named pipe (FIFO) now, not a regular file."_s);
        QCOMPARE(WorkspaceFileSystem::kindOf(project.path(u"a.txt"_s)), WorkspaceFileSystem::ItemKind::NamedPipe);
    }

    // What a save killed half-way left in a project is dealt with when the
    // project is next opened: its temporary copy removed (a file of the
    // user's with a name like it stays), and a file written in place that
    // holds neither text whole named with the copy of its old text.
    void openingAProjectCleansUpAfterAKilledSave()
    {
        Project project;
        // The old text is twice as long as the new one. After a stopped write in place, each half
        // of the file shows which text it came from.
        const QByteArray before = QByteArray(2 * 1024 * 1024, 'o');
        const QByteArray after = QByteArray(1024 * 1024, 'N');
        project.write(u"big.txt"_s, before);
        project.write(u"sub/big.txt"_s, before);
        project.write(u".notes.txt.Ab12Cd"_s, "the user's own");
        // Killed at the first sync of the new bytes, with the copy written and not yet renamed.
        // The second kill comes at the cut, with the new bytes already at the front of the file.
        killedSave(project.path(u"big.txt"_s), after, WorkspaceFileSystem::WriteMode::Atomic, "fsync");
        killedSave(project.path(u"sub/big.txt"_s), after, WorkspaceFileSystem::WriteMode::InPlace, "ftruncate");
        const auto names = [&project] { return QDir(project.root).entryList(QDir::Files | QDir::Hidden); };
        // big.txt, the user's own hidden file and the copy left by the first kill. The listing
        // does not go into "sub".
        QCOMPARE(names().size(), 3); // the stray copy is there
        QCOMPARE(project.read(u"big.txt"_s), before);
        // The first MiB is new and the second is the rest of the old text. This is the state that
        // the message below has to report.
        QCOMPARE(project.read(u"sub/big.txt"_s), after + before.mid(after.size()));

        ChatFilesModel model;
        model.setRoot(project.url());
        // The stray copy is gone and the user's file stays, though its name has the same form. The
        // note of the save tells them apart.
        QCOMPARE(names(), (QStringList { u".notes.txt.Ab12Cd"_s, u"big.txt"_s }));
        QVERIFY(model.errorMessage().has_value());
        const QString message = *model.errorMessage();
        QVERIFY2(message.startsWith(u"“sub/big.txt” was being written in place when its save was stopped"_s),
            qPrintable(message));
        const qsizetype at = message.lastIndexOf(u"kept in “"_s);
        QVERIFY(at > 0);
        // The phrase searched for is 9 characters long with its opening quotation mark, so the
        // path starts there. The last two characters, the closing mark and the full stop, are
        // taken off.
        const QString copy = message.mid(at + 9).chopped(2);
        QFile kept(copy);
        QVERIFY2(kept.open(QIODevice::ReadOnly), qPrintable(copy));
        // The copy holds the old text whole, which is what makes the damaged file recoverable.
        QCOMPARE(kept.readAll(), before);

        // Told once; the copy stays for the user.
        model.setErrorMessage(std::nullopt);
        model.setRoot({});
        // The project was left and entered again, which runs the cleanup a second time. The copy
        // still exists but is not told of again.
        model.setRoot(project.url());
        QCOMPARE(model.errorMessage(), std::nullopt);
        QVERIFY(QFile::exists(copy));
    }

    void saveFollowsLinksAndStaysInside()
    {
        Project project;
        project.write(u"real.txt"_s, "real");
        // Leads to another file of the same project, so it may be opened and saved through.
        QVERIFY(QFile::link(project.path(u"real.txt"_s), project.path(u"link.txt"_s)));
        const QString outside = project.dir.path() + u"/outside.txt"_s;
        QFile out(outside);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("outside");
        out.close();
        QVERIFY(QFile::link(outside, project.path(u"escape.txt"_s)));
        ChatFilesModel model;
        model.setRoot(project.url());

        model.select(project.url(u"link.txt"_s));
        model.setPreviewText(u"through the link"_s);
        QCOMPARE(saved(model), ChatFilesModel::SaveOutcome::Saved);
        // Still a link, and the new text is in the file it leads to. A save that renamed its copy
        // over the link would have turned it into a file and left the real one as it was.
        QVERIFY(QFileInfo(project.path(u"link.txt"_s)).isSymLink());
        QCOMPARE(project.read(u"real.txt"_s), QByteArray("through the link"));

        // A link that leads out of the project is not even opened.
        model.select(project.url(u"escape.txt"_s));
        QCOMPARE(model.selectedURL(), project.url(u"link.txt"_s));
    }

    void changedOnDiskAsksBeforeOverwriting()
    {
        Project project;
        project.write(u"a.txt"_s, "one");
        ChatFilesModel model;
        model.setRoot(project.url());
        model.select(project.url(u"a.txt"_s));
        model.setPreviewText(u"mine"_s);
        // Sets the time of the next write apart from the one seen when the file was opened.
        QTest::qWait(20);
        project.write(u"a.txt"_s, "the agent's");
        QCOMPARE(saved(model), ChatFilesModel::SaveOutcome::ChangedOnDisk);
        // A save that is asked about writes nothing and keeps the edit. The same call with consent
        // then puts the user's text over the other one.
        QCOMPARE(project.read(u"a.txt"_s), QByteArray("the agent's"));
        QVERIFY(model.isDirty());
        QCOMPARE(saved(model, true), ChatFilesModel::SaveOutcome::Saved);
        QCOMPARE(project.read(u"a.txt"_s), QByteArray("mine"));

        // A touch that leaves the content as saved is no change.
        project.write(u"a.txt"_s, "mine");
        model.setPreviewText(u"mine again"_s);
        // The file was written again with the bytes last saved, so only its time is new. The
        // content is compared before asking, and the user is not bothered.
        QCOMPARE(saved(model), ChatFilesModel::SaveOutcome::Saved);
    }

    void cleanBufferFollowsTheDisk()
    {
        Project project;
        project.write(u"a.txt"_s, "before");
        project.write(u"b.txt"_s, "b");
        ChatFilesModel model;
        model.setRoot(project.url());
        model.select(project.url(u"a.txt"_s));
        // There is no call to refresh here. The clean buffer has to follow by itself, though the
        // file was written in place and no name in the folder changed.
        project.write(u"a.txt"_s, "after, written in place");
        QTRY_COMPARE_WITH_TIMEOUT(model.previewText(), u"after, written in place"_s, 10000);

        // A dirty buffer is kept, and comes back when reselected.
        model.setPreviewText(u"edited"_s);
        model.select(project.url(u"b.txt"_s));
        // Changed while the tab with the edit is not the one shown. Coming back to it must bring
        // up the edit and not the new content of the file.
        project.write(u"a.txt"_s, "agent again");
        model.select(project.url(u"a.txt"_s));
        QCOMPARE(model.previewText(), u"edited"_s);
        QVERIFY(model.isDirty());
    }

    void aFileEmptiedAndRewrittenKeepsItsText()
    {
        Project project;
        project.write(u"log.txt"_s, "old text\n");
        ChatFilesModel model;
        model.setRoot(project.url());
        model.select(project.url(u"log.txt"_s));

        // A tool empties the file, then writes the new text.
        project.write(u"log.txt"_s, "");
        // The file is empty at this moment, as many tools leave it before they write. The old text
        // stays on screen, so the view does not jump to its start and back.
        model.refreshFileSystem();
        QCOMPARE(model.previewText(), u"old text\n"_s);
        project.write(u"log.txt"_s, "new text\n");
        // New content is taken at once. Only the step to an empty text is put off.
        model.refreshFileSystem();
        QCOMPARE(model.previewText(), u"new text\n"_s);
        QVERIFY(!model.isDirty());

        // A file that stays empty is shown empty after a moment.
        project.write(u"log.txt"_s, "");
        model.refreshFileSystem();
        QTRY_COMPARE_WITH_TIMEOUT(model.previewText(), QString(), 5000);
        QVERIFY(!model.isDirty());
    }

    void tabsAndHistory()
    {
        Project project;
        for (const QString& name : { u"a"_s, u"b"_s, u"c"_s, u"d"_s })
            project.write(name, name.toUtf8());
        ChatFilesModel model;
        model.setRoot(project.url());
        model.select(project.url(u"a"_s));
        model.select(project.url(u"b"_s));
        model.select(project.url(u"c"_s));
        // Choosing the file already shown adds nothing to the history, or going back would seem to
        // do nothing.
        model.select(project.url(u"c"_s));
        QCOMPARE(relative(model, model.backwardHistory()), (QStringList { u"a"_s, u"b"_s }));
        // Going back moves the file that was left into the forward list. The tabs themselves do
        // not change.
        model.goBack();
        QCOMPARE(model.selectedURL(), project.url(u"b"_s));
        QCOMPARE(relative(model, model.backwardHistory()), QStringList { u"a"_s });
        QCOMPARE(relative(model, model.forwardHistory()), QStringList { u"c"_s });
        // A new choice after going back drops what lay ahead, as a browser does. "b", which was
        // left, joins the way back.
        model.select(project.url(u"d"_s));
        QCOMPARE(relative(model, model.backwardHistory()), (QStringList { u"a"_s, u"b"_s }));
        QVERIFY(model.forwardHistory().isEmpty());

        // Closing: the middle selected tab gives way to its right neighbour.
        model.select(project.url(u"b"_s));
        QVERIFY(model.closeTab(project.url(u"b"_s), false));
        QCOMPARE(model.selectedURL(), project.url(u"c"_s));
        QCOMPARE(relative(model, model.openTabURLs()), (QStringList { u"a"_s, u"c"_s, u"d"_s }));
        // A closed tab is taken out of the history too, so going back cannot open it again.
        QVERIFY(!model.backwardHistory().contains(project.url(u"b"_s)));
        model.select(project.url(u"d"_s));
        // The last tab has no neighbour to its right, so the one to its left takes over.
        QVERIFY(model.closeTab(project.url(u"d"_s), false));
        QCOMPARE(model.selectedURL(), project.url(u"c"_s));

        // A dirty tab is kept unless discarding.
        model.setPreviewText(u"changed"_s);
        QVERIFY(!model.closeTab(project.url(u"c"_s), false));
        QCOMPARE(model.openTabURLs().size(), 2);
        model.select(project.url(u"a"_s));
        // Closes the other tabs except those with unsaved edits, so "c" stays beside the one that
        // was asked for.
        model.closeOtherTabs(project.url(u"a"_s));
        QCOMPARE(relative(model, model.openTabURLs()), (QStringList { u"a"_s, u"c"_s }));
        QVERIFY(model.hasUnsavedChanges(project.url()));
        // With discarding allowed the edited tab closes as well. The file on disk keeps its old
        // text, and opening it again shows that and not the edit.
        QVERIFY(model.closeTab(project.url(u"c"_s), true));
        QVERIFY(model.closeTab(project.url(u"a"_s), false));
        QVERIFY(model.selectedURL().isEmpty());
        QCOMPARE(model.previewKind(), ChatFilesModel::PreviewKind::empty());
        QCOMPARE(project.read(u"c"_s), QByteArray("c"));
        model.select(project.url(u"c"_s));
        QCOMPARE(model.previewText(), u"c"_s);
    }

    void editorModesPerFile()
    {
        Project project;
        project.write(u"notes.md"_s, "# hi");
        project.write(u"main.c"_s, "int x;");
        ChatFilesModel model;
        model.setRoot(project.url());
        model.select(project.url(u"notes.md"_s));
        // Markdown opens rendered and other files open as source. A mode chosen by hand is kept
        // for that file and comes back with it, without changing how the other one opens.
        QCOMPARE(model.editorMode(), WorkspaceEditorMode::Preview);
        QVERIFY(model.isMarkdownSelected());
        model.setEditorMode(WorkspaceEditorMode::Source);
        model.select(project.url(u"main.c"_s));
        QCOMPARE(model.editorMode(), WorkspaceEditorMode::Source);
        model.select(project.url(u"notes.md"_s));
        QCOMPARE(model.editorMode(), WorkspaceEditorMode::Source);
    }

    void saveAllAfterAFailure()
    {
        Project project;
        for (const QString& name : { u"a"_s, u"b"_s, u"c"_s })
            project.write(name, "old");
        ChatFilesModel model;
        model.setRoot(project.url());
        for (const QString& name : { u"a"_s, u"b"_s, u"c"_s }) {
            model.select(project.url(name));
            model.setPreviewText(u"new "_s + name);
        }
        model.select(project.url(u"a"_s));
        // The detour through the clean state takes the file off the list of unsaved ones and puts
        // it back, which may change its place there. It still has to be saved.
        model.setPreviewText(u"old"_s); // back to clean by hand...
        model.setPreviewText(u"new a"_s); // ...and dirty again
        QVERIFY(QFile::remove(project.path(u"b"_s)));
        project.mkdir(u"b"_s); // b cannot be written any more
        // The disk stamps are taken now, after "b" became a folder, so the save is told of the
        // state it will find. "b" is therefore not reported as changed on disk but fails when it
        // is written.
        QCOMPARE(savedAll(model, { model.diskStamps(model.unsavedURLs()), {}, {}, {} }), QList<QUrl>());
        QVERIFY(model.errorMessage().has_value());
        QCOMPARE(project.read(u"a"_s), QByteArray("new a"));
        // The failure keeps no later file from being saved.
        QCOMPARE(project.read(u"c"_s), QByteArray("new c"));
        QVERIFY2(model.errorMessage()->startsWith(u"“b” could not be saved"_s), qPrintable(*model.errorMessage()));
        // Only the failed one is left unsaved. The selected file "a" is clean again, which the
        // last line checks.
        QCOMPARE(relative(model, model.unsavedURLs()), (QStringList { u"b"_s }));
        QVERIFY(!model.isDirty());
    }

    void selectChangeStaysInside()
    {
        Project project;
        project.write(u"docs/a.md"_s, "a");
        QDir().mkpath(project.root + u"-other"_s);
        QFile other(project.root + u"-other/x.txt"_s);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        ChatFilesModel model;
        // There is no project yet, so a relative path has nothing to start from and must be
        // ignored.
        model.select(FileChange { u"docs/a.md"_s, u"modified"_s, {} });
        QVERIFY(model.selectedURL().isEmpty());
        model.setRoot(project.url());
        model.select(FileChange { project.root + u"-other/x.txt"_s, {}, {} });
        // Leads out through ".." to a file that exists. The three around it are an absolute path
        // outside, a file that is not there and a folder; none of them may open a tab.
        model.select(FileChange { u"../proj-other/x.txt"_s, {}, {} });
        model.select(FileChange { u"docs/missing.md"_s, {}, {} });
        model.select(FileChange { u"docs"_s, {}, {} });
        QVERIFY(model.selectedURL().isEmpty());
        model.select(FileChange { u"docs/a.md"_s, {}, {} });
        QCOMPARE(model.selectedURL(), project.url(u"docs/a.md"_s));
        // The "." in the path is cleaned away, so this is the file that is already open and no
        // second tab appears.
        model.select(FileChange { project.path(u"docs/./a.md"_s), {}, {} });
        QCOMPARE(model.openTabURLs().size(), 1);
    }

    void createItems_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("directory");
        QTest::addColumn<QString>("created"); // empty: refused with `message`
        QTest::addColumn<QString>("message");
        const QString badName = u"Use a name without slashes."_s;
        // Blanks and line ends around a name are taken off, as they come along easily when a name
        // is pasted.
        QTest::newRow("file, trimmed") << u"  new.txt \n"_s << false << u"src/new.txt"_s << QString();
        QTest::newRow("folder") << u"lib"_s << true << u"src/lib"_s << QString();
        QTest::newRow("leading dot") << u".env"_s << false << u"src/.env"_s << QString();
        QTest::newRow("empty") << QString() << false << QString() << badName;
        QTest::newRow("blanks") << u"   "_s << false << QString() << badName;
        QTest::newRow("dot") << u"."_s << true << QString() << badName;
        QTest::newRow("dot dot") << u".."_s << false << QString() << badName;
        QTest::newRow("slash") << u"a/b"_s << false << QString() << badName;
        // Built with QChar(0) because a zero written into the literal would be easy to misread.
        // File names cannot hold that character, and the C library would end the name there.
        QTest::newRow("NUL") << u"a"_s + QChar(0) + u"b"_s << false << QString() << badName;
        QTest::newRow("taken file keeps its content") << u"taken.txt"_s << false << QString() << u"exists"_s;
        // The name is taken by a file while a folder is asked for. What kind of thing has the name
        // makes no difference.
        QTest::newRow("taken folder") << u"taken.txt"_s << true << QString() << u"exists"_s;
    }

    void createItems()
    {
        QFETCH(QString, name);
        QFETCH(bool, directory);
        QFETCH(QString, created);
        QFETCH(QString, message);
        Project project;
        project.write(u"src/taken.txt"_s, "precious");
        ChatFilesModel model;
        model.setRoot(project.url());
        // The focus alone decides where the new item goes; the file is not opened. So no tab
        // exists before the creation.
        model.focus(project.url(u"src/taken.txt"_s)); // a focused file: create beside it
        const QList<QUrl> tabsBefore = model.openTabURLs();
        model.create(name, directory);
        if (created.isEmpty()) {
            QVERIFY2(model.errorMessage().value_or(QString()).contains(message),
                qPrintable(model.errorMessage().value_or(u"<none>"_s)));
            QCOMPARE(project.read(u"src/taken.txt"_s), QByteArray("precious"));
            QCOMPARE(model.openTabURLs(), tabsBefore);
            // After a refusal the folder holds exactly what it did before, hidden files included.
            QCOMPARE(QDir(project.path(u"src"_s)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                QStringList { u"taken.txt"_s });
            return;
        }
        QCOMPARE(model.errorMessage(), std::nullopt);
        QCOMPARE(QFileInfo(project.path(created)).isDir(), directory);
        QVERIFY(QFileInfo::exists(project.path(created)));
        QVERIFY(model.expandedDirectories().contains(project.url(u"src"_s)));
        QCOMPARE(model.currentURL(), project.url(u"src"_s));
        QCOMPARE(model.focusedURL(), project.url(created));
        // A new file is opened at once, while a new folder only takes the focus and leaves nothing
        // selected.
        QCOMPARE(model.selectedURL(), directory ? QUrl() : project.url(created));
    }

    void createLandsInTheRightFolder()
    {
        Project project;
        project.write(u"src/a.txt"_s, "a");
        ChatFilesModel model;
        model.setRoot(project.url());
        // With nothing focused, new items go into the project folder. A focused folder takes them
        // itself.
        QCOMPARE(model.creationDirectory(), project.url());
        model.focus(project.url(u"src"_s));
        QCOMPARE(model.creationDirectory(), project.url(u"src"_s));
        model.create(u"../escape.txt"_s, false);
        QCOMPARE(model.errorMessage(), std::optional<QString>(u"Use a name without slashes."_s));
        // The folder can also be given outright. One outside the project is turned down even
        // though its name starts like the project's.
        model.create(u"x.txt"_s, false, QUrl::fromLocalFile(project.root + u"-other"_s));
        QVERIFY(!QFileInfo::exists(project.root + u"-other/x.txt"_s));
    }

    void renameCarriesTheState()
    {
        Project project;
        project.write(u"docs/a/b.md"_s, "b");
        project.write(u"docs/c.txt"_s, "c");
        // These names all begin with "ap". Renaming the folder "ap" must not carry along
        // "app/x.txt" or "ap.txt", which share only the letters.
        project.write(u"ap.txt"_s, "sibling");
        project.write(u"app/x.txt"_s, "x");
        project.write(u"ap/y.txt"_s, "y");
        ChatFilesModel model;
        model.setRoot(project.url());
        model.select(project.url(u"app/x.txt"_s));
        model.select(project.url(u"docs/c.txt"_s));
        model.select(project.url(u"docs/a/b.md"_s));
        model.setEditorMode(WorkspaceEditorMode::Source);
        model.setPreviewText(u"unsaved"_s);
        // Renames a folder that has an edited file, another open file and an open subfolder below
        // it. Tabs, history, open folders, the editor mode and the unsaved text must all move to
        // the new paths.
        model.rename(project.url(u"docs"_s), u"guide"_s);
        QCOMPARE(model.errorMessage(), std::nullopt);
        QCOMPARE(relative(model, model.openTabURLs()),
            (QStringList { u"app/x.txt"_s, u"guide/c.txt"_s, u"guide/a/b.md"_s }));
        QCOMPARE(relative(model, model.backwardHistory()), (QStringList { u"app/x.txt"_s, u"guide/c.txt"_s }));
        QCOMPARE(model.selectedURL(), project.url(u"guide/a/b.md"_s));
        QCOMPARE(model.previewText(), u"unsaved"_s);
        QVERIFY(model.isDirty());
        QVERIFY(model.expandedDirectories().contains(project.url(u"guide/a"_s)));
        QVERIFY(model.expandedDirectories().contains(project.url(u"app"_s)));
        QCOMPARE(model.currentURL(), project.url(u"guide/a"_s));
        // Going away and back shows that the text and the mode are stored under the new path, and
        // not merely still on screen from before.
        model.select(project.url(u"guide/c.txt"_s));
        model.select(project.url(u"guide/a/b.md"_s));
        QCOMPARE(model.editorMode(), WorkspaceEditorMode::Source);
        QCOMPARE(model.previewText(), u"unsaved"_s);

        // A sibling with the same prefix is untouched.
        model.rename(project.url(u"ap"_s), u"apx"_s);
        QCOMPARE(relative(model, model.openTabURLs()).first(), u"app/x.txt"_s);

        // Renaming the selected file reloads it under its new name.
        model.select(project.url(u"app/x.txt"_s));
        // The file is the selected one and clean. It is read again by its new name, and an
        // out-of-date path would show it as gone.
        model.rename(project.url(u"app/x.txt"_s), u"z.txt"_s);
        QCOMPARE(model.selectedURL(), project.url(u"app/z.txt"_s));
        QCOMPARE(model.previewText(), u"x"_s);
    }

    void renameRefusals()
    {
        Project project;
        project.write(u"a.txt"_s, "a");
        project.write(u"b.txt"_s, "b");
        ChatFilesModel model;
        model.setRoot(project.url());
        model.select(project.url(u"a.txt"_s));
        model.rename(project.url(u"a.txt"_s), u"b.txt"_s);
        QVERIFY(model.errorMessage().value_or(QString()).contains(u"exists"_s));
        QCOMPARE(project.read(u"b.txt"_s), QByteArray("b"));
        QCOMPARE(model.selectedURL(), project.url(u"a.txt"_s));
        model.setErrorMessage(std::nullopt);
        // The project folder itself and its parent cannot be renamed from here. Both calls are
        // passed over without a message, so the one checked below comes from the third call.
        model.rename(project.url(), u"renamed"_s);
        model.rename(QUrl::fromLocalFile(project.dir.path()), u"renamed"_s);
        model.rename(project.url(u"a.txt"_s), u"../a.txt"_s);
        QCOMPARE(model.errorMessage(), std::optional<QString>(u"Use a name without slashes."_s));
        QVERIFY(QFileInfo::exists(project.root));
    }

    void trashForgetsTheState()
    {
        Project project;
        // Sends the trash into the test's own temporary folder. The user's real trash stays
        // untouched, and the place can be looked into below.
        qputenv("XDG_DATA_HOME", QFile::encodeName(project.dir.path() + u"/data"_s));
        QDir().mkpath(project.dir.path() + u"/data"_s);
        project.write(u"keep.txt"_s, "k");
        project.write(u"old/a.txt"_s, "a");
        project.write(u"old/b.txt"_s, "b");
        ChatFilesModel model;
        model.setRoot(project.url());
        model.select(project.url(u"keep.txt"_s));
        model.select(project.url(u"old/a.txt"_s));
        model.select(project.url(u"old/b.txt"_s));
        model.setPreviewText(u"unsaved"_s);
        QVERIFY(model.hasUnsavedChanges(project.url(u"old"_s)));
        // "ol" is the beginning of "old" but no folder above the edited file. The question goes by
        // whole path parts.
        QVERIFY(!model.hasUnsavedChanges(project.url(u"ol"_s)));
        const int historyBefore = model.backwardHistory().size();
        // Moving to the trash discards the unsaved edit without asking. The question whether there
        // is one, asked above, is for the caller to put first.
        model.trash(project.url(u"old"_s));
        QCOMPARE(model.errorMessage(), std::nullopt);
        QVERIFY(!QFileInfo::exists(project.path(u"old"_s)));
        QVERIFY(QFileInfo::exists(project.dir.path() + u"/data/Trash/files/old/b.txt"_s));
        QCOMPARE(relative(model, model.openTabURLs()), QStringList { u"keep.txt"_s });
        QCOMPARE(model.selectedURL(), project.url(u"keep.txt"_s));
        // The way back held keep.txt and old/a.txt, and only the second was in the folder that is
        // gone.
        QCOMPARE(model.backwardHistory().size(), historyBefore - 1);
        QVERIFY(model.focusedURL() == project.url(u"keep.txt"_s) || model.focusedURL().isEmpty());
        QCOMPARE(model.currentURL(), project.url());
        QVERIFY(!model.hasUnsavedBuffers());

        // The project folder and its parent are not moved to the trash. The last call, for a file
        // that was never there, has to give a message.
        model.trash(project.url());
        model.trash(QUrl::fromLocalFile(project.dir.path()));
        QVERIFY(QFileInfo::exists(project.root));
        model.trash(project.url(u"never-there.txt"_s));
        QVERIFY(model.errorMessage().has_value());
    }

    void attachSendsOnlyFiles()
    {
        Project project;
        project.write(u"a.txt"_s, "a");
        ChatFilesModel model;
        QSignalSpy attached(&AppEvents::instance(), &AppEvents::chatAttachFile);
        // Called without a project, then with one but no file chosen, and last with a file. Only
        // the last may send the event, and it carries the file's URL.
        model.attachSelected();
        model.setRoot(project.url());
        model.attachSelected();
        model.select(project.url(u"a.txt"_s));
        model.attachSelected();
        QCOMPARE(attached.count(), 1);
        QCOMPARE(attached.at(0).at(0).toUrl(), project.url(u"a.txt"_s));
    }

    void projectRoundTrip()
    {
        Project a;
        Project b;
        a.write(u"src/deep/x.md"_s, "x");
        a.write(u"src/y.txt"_s, "y");
        a.write(u"gone/z.txt"_s, "z");
        b.write(u"other.txt"_s, "o");
        ChatFilesModel model;
        model.setRoot(a.url());
        model.select(a.url(u"src/y.txt"_s));
        // This edit is never saved in the test. It has to survive a visit to another project and
        // still count as unsaved during it.
        model.setPreviewText(u"y edited"_s);
        model.select(a.url(u"gone/z.txt"_s));
        model.select(a.url(u"src/deep/x.md"_s));
        model.setEditorMode(WorkspaceEditorMode::Source);
        // Going back leaves something in the forward list, so both directions of the history are
        // there to be restored.
        model.goBack();
        model.setShowHiddenFiles(true);
        const QList<QUrl> tabs = model.openTabURLs();
        const QList<QUrl> backward = model.backwardHistory();
        const QList<QUrl> forward = model.forwardHistory();

        // The other project starts empty, with its own tabs and history. Showing hidden files is a
        // choice for the view and carries over.
        model.setRoot(b.url());
        QVERIFY(model.openTabURLs().isEmpty());
        QVERIFY(model.selectedURL().isEmpty());
        QCOMPARE(model.currentURL(), b.url());
        QCOMPARE(model.previewKind(), ChatFilesModel::PreviewKind::empty());
        QVERIFY(model.showHiddenFiles());
        QVERIFY(model.hasUnsavedBuffers()); // a's edit is still guarded
        QCOMPARE(model.unsavedURLs(), QList<QUrl> { a.url(u"src/y.txt"_s) });

        // A folder with an open tab is removed while its project is not shown. On return the tab
        // is there and says so, and the folder no longer counts as open.
        QVERIFY(QDir(a.path(u"gone"_s)).removeRecursively());
        // The same folder written in another way. It has to be recognised as the project left
        // before, or its state would not be found.
        model.setRoot(QUrl::fromLocalFile(a.root + u"/src/.."_s));
        QCOMPARE(model.openTabURLs(), tabs);
        QCOMPARE(model.backwardHistory(), backward);
        QCOMPARE(model.forwardHistory(), forward);
        QCOMPARE(model.selectedURL(), a.url(u"gone/z.txt"_s));
        QCOMPARE(model.previewKind(), ChatFilesModel::PreviewKind::unavailable(ChatFilesModel::noLongerExistsMessage));
        QVERIFY(!model.expandedDirectories().contains(a.url(u"gone"_s)));
        QVERIFY(model.expandedDirectories().contains(a.url(u"src/deep"_s)));
        model.select(a.url(u"src/y.txt"_s));
        QCOMPARE(model.previewText(), u"y edited"_s);
        QVERIFY(model.isDirty());
        model.select(a.url(u"src/deep/x.md"_s));
        QCOMPARE(model.editorMode(), WorkspaceEditorMode::Source);

        // The same folder again changes nothing but re-reads.
        QSignalSpy refreshed(&model, &ChatFilesModel::fileSystemRefreshed);
        // Again the same folder, but now it is the one shown. The model reads it once more and
        // keeps the selection, instead of starting over.
        model.setRoot(QUrl::fromLocalFile(a.root + u"/./"_s));
        QCOMPARE(refreshed.count(), 1);
        QCOMPARE(model.selectedURL(), a.url(u"src/deep/x.md"_s));
    }

    // An expanded folder is refreshed when something appears in it, whatever
    // bytes its own name is made of.
    void expandedFoldersAreWatched_data()
    {
        QTest::addColumn<QByteArray>("folder");
        QTest::newRow("UTF-8") << QByteArray("caf\xC3\xA9");
        QTest::newRow("not UTF-8") << QByteArray("raw\xFF");
        QTest::newRow("not UTF-8, nested") << QByteArray("raw\xFE/in\xFF");
    }

    void expandedFoldersAreWatched()
    {
        QFETCH(QByteArray, folder);
        Project project;
        const QByteArray root = QFile::encodeName(project.root);
        // The folders made so far, outermost first. The guard takes them from the end, so the
        // innermost is emptied and removed before the one around it.
        QByteArrayList made;
        // QTemporaryDir cannot remove what Qt cannot spell.
        const auto cleanup = qScopeGuard([&made] {
            while (!made.isEmpty()) {
                const QByteArray last = made.takeLast();
                ::unlink(QByteArray(last + "/new.txt").constData());
                ::rmdir(last.constData());
            }
        });
        for (const QByteArray& part : folder.split('/')) {
            made << (made.isEmpty() ? root : made.last()) + '/' + part;
            QCOMPARE(::mkdir(made.last().constData(), 0755), 0);
        }
        ChatFilesModel model;
        model.setRoot(project.url());
        QByteArray path = root;
        for (const QByteArray& part : folder.split('/')) {
            // The path grows by one raw part at a time, and each folder is opened in turn. A
            // nested folder has a row only once the one above it is open.
            path += '/' + part;
            model.toggleDirectory(QUrl::fromLocalFile(WorkspaceFileSystem::decodeName(path)));
        }
        const auto names = [&model] {
            QStringList names;
            for (const WorkspaceTreeRow& row : model.visibleRows())
                names << row.entry.url.fileName();
            return names;
        };
        QVERIFY(!names().contains(u"new.txt"_s));
        const QByteArray created = path + "/new.txt";
        // Created by its raw bytes, as Qt's ordinary encoding could not spell the folder's name.
        const int fd = ::open(created.constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
        QTRY_VERIFY_WITH_TIMEOUT(names().contains(u"new.txt"_s), 10000);
    }

    void rawNamesKeepTheirIdentity()
    {
        Project project;
        qputenv("XDG_DATA_HOME", QFile::encodeName(project.dir.path() + u"/data"_s));
        const QByteArray root = QFile::encodeName(project.root);
        // Works on raw bytes throughout, as QFile's usual encoding of names would not reach the
        // one with the byte FF.
        const auto writeRaw = [&](const QByteArray& name, const QByteArray& bytes) {
            const QByteArray path = root + '/' + name;
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
            ::close(fd);
        };
        // Reads through the same decoding the model uses, so it also checks that a decoded name
        // leads back to the very file it came from.
        const auto readRaw = [&](const QByteArray& name) {
            QFile file;
            const QByteArray path = root + '/' + name;
            return WorkspaceFileSystem::openForReading(file, WorkspaceFileSystem::decodeName(path))
                ? file.readAll()
                : QByteArray("<missing>");
        };
        writeRaw("bad\xFF.txt", "raw bytes\n");
        writeRaw("bad\xEF\xBF\xBD.txt", "literal\n");
        ChatFilesModel model;
        model.setRoot(project.url());
        // Two rows for two files whose names look the same when shown. Their URLs must differ, or
        // each action below could hit the wrong one.
        QCOMPARE(model.visibleRows().size(), 2);
        const QUrl first = model.visibleRows().at(0).entry.url;
        const QUrl second = model.visibleRows().at(1).entry.url;
        QVERIFY(first != second);
        QUrl raw, literal;
        for (const QUrl& url : { first, second })
            (WorkspaceFileSystem::encodeName(url.toLocalFile()).endsWith("\xFF.txt") ? raw : literal) = url;
        // Each row was matched by its bytes, so both variables are set only if one name ends in
        // the raw byte and the other does not.
        QVERIFY(!raw.isEmpty() && !literal.isEmpty());

        model.select(raw);
        QCOMPARE(model.previewKind(), ChatFilesModel::PreviewKind::text());
        QCOMPARE(model.previewText(), u"raw bytes\n"_s);
        model.setPreviewText(u"raw bytes, edited\n"_s);
        QCOMPARE(saved(model), ChatFilesModel::SaveOutcome::Saved);
        QCOMPARE(readRaw("bad\xFF.txt"), QByteArray("raw bytes, edited\n"));
        // The save went to the file with the raw name alone. The one that reads alike keeps its
        // text, and so it goes on for the renaming and the trash below.
        QCOMPARE(readRaw("bad\xEF\xBF\xBD.txt"), QByteArray("literal\n"));
        model.select(literal);
        QCOMPARE(model.previewText(), u"literal\n"_s);

        model.rename(raw, u"renamed.txt"_s);
        QCOMPARE(model.errorMessage(), std::nullopt);
        QCOMPARE(readRaw("renamed.txt"), QByteArray("raw bytes, edited\n"));
        QCOMPARE(readRaw("bad\xEF\xBF\xBD.txt"), QByteArray("literal\n"));
        model.trash(literal);
        QCOMPARE(model.errorMessage(), std::nullopt);
        QCOMPARE(readRaw("bad\xEF\xBF\xBD.txt"), QByteArray("<missing>"));
        QCOMPARE(readRaw("renamed.txt"), QByteArray("raw bytes, edited\n"));
        // 0xDCFF is half of a surrogate pair and no character by itself. It may appear in the
        // names handled inside, but not in a path shown to the user.
        QVERIFY(!model.displayPath(raw).contains(QChar(0xDCFF)));
    }

    void linksAndNamesThatNeedAWord()
    {
        Project project;
        qputenv("XDG_DATA_HOME", QFile::encodeName(project.dir.path() + u"/data"_s));
        const QString outside = project.dir.path() + u"/outside"_s;
        QDir().mkpath(outside);
        QFile secret(outside + u"/secret.txt"_s);
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("s");
        secret.close();
        // One link to a folder and one to a file, both leading out of the project. They are
        // refused by different calls, toggling and selecting, and both must say why.
        QVERIFY(QFile::link(outside, project.path(u"out-dir"_s)));
        QVERIFY(QFile::link(outside + u"/secret.txt"_s, project.path(u"out-file"_s)));
        project.write(u"a.txt"_s, "a");
        ChatFilesModel model;
        model.setRoot(project.url());

        model.toggleDirectory(project.url(u"out-dir"_s));
        QCOMPARE(model.errorMessage(), std::optional<QString>(u"“out-dir” leads outside the project."_s));
        model.setErrorMessage(std::nullopt);
        model.select(project.url(u"out-file"_s));
        QCOMPARE(model.errorMessage(), std::optional<QString>(u"“out-file” leads outside the project."_s));
        // The refused file is not selected and gets no tab. The message is the only thing that
        // changes.
        QVERIFY(model.selectedURL().isEmpty());
        model.setErrorMessage(std::nullopt);

        // The link itself is renamed or trashed; what it leads to stays.
        model.rename(project.url(u"out-file"_s), u"renamed-link"_s);
        QCOMPARE(model.errorMessage(), std::nullopt);
        QVERIFY(QFileInfo(project.path(u"renamed-link"_s)).isSymLink());
        // What is moved is the link and not the folder behind it. The file outside is checked
        // below for having stayed.
        model.trash(project.url(u"out-dir"_s));
        QCOMPARE(model.errorMessage(), std::nullopt);
        QVERIFY(!QFileInfo(project.path(u"out-dir"_s)).isSymLink());
        QVERIFY(QFile::exists(outside + u"/secret.txt"_s));

        // The same name again is no change at all.
        model.select(project.url(u"a.txt"_s));
        // Without a special case the file would be found to exist already and the renaming
        // refused. The second call gives the same name once its blanks are taken off.
        model.rename(project.url(u"a.txt"_s), u"a.txt"_s);
        model.rename(project.url(u"a.txt"_s), u" a.txt "_s);
        QCOMPARE(model.errorMessage(), std::nullopt);
        QCOMPARE(model.selectedURL(), project.url(u"a.txt"_s));
        QCOMPARE(project.read(u"a.txt"_s), QByteArray("a"));
    }
};

// Provides a main() with an event loop but no window system, so the tests run where there is no
// display. The event loop is needed for the timers, watches and results handed over from other
// threads.
QTEST_GUILESS_MAIN(TestChatFilesModel)
#include "tst_chatfilesmodel.moc"
