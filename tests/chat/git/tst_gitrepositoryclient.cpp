/*
 * Drives GitRepositoryClient against real repositories in temporary folders and judges it by what
 * plain git says afterwards. A test usually takes a snapshot, which is what the user was shown,
 * lets a plain git command or a shell script play the agent that changes something, and then hands
 * the old snapshot to an operation such as commit, push, pull or discard. The operation has to
 * notice the difference and leave everything alone, or do exactly what git itself would do. For
 * the second case several tests build the same repository twice, act with plain git in one and
 * with the client in the other, and compare index, refs and remotes. All tests share one fixture,
 * and environment variables set by a test are removed after each row.
 */
#include "chat/git/gitrepositoryclient.h"
#include "support/gitfixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A failed snapshot is logged and replaced by an empty one, so the caller's own comparison fails
// with the reason printed above it, and value() is not called on an error.
GitRepositorySnapshot snapshotOf(const QString& folder)
{
    auto result = GitRepositoryClient::snapshot(GitFixture::url(folder));
    if (!result.ok())
        qWarning("snapshot failed: %s", qPrintable(result.error().errorDescription()));
    return result.ok() ? result.value() : GitRepositorySnapshot {};
}

// Matches the path as it is displayed, with escapes for odd bytes, and not the raw bytes. The
// change is returned as a copy and stays usable after the snapshot is gone.
std::optional<GitFileChange> changeAt(const GitRepositorySnapshot& snapshot, const QString& path)
{
    for (const GitFileChange& change : snapshot.changes) {
        if (change.path == path)
            return change;
    }
    return std::nullopt;
}

QString statusCodes(const QString& repo, const QString& path)
{
    const auto change = changeAt(snapshotOf(repo), path);
    return change ? QString(change->indexStatus) + change->workingTreeStatus : u"clean"_s;
}

// `folder` made read-only for as long as it lives, by mounting it read-only
// over itself; not valid where the test may not mount.
class ReadOnlyMount final {
public:
    explicit ReadOnlyMount(const QString& folder)
        : m_folder(QFile::encodeName(folder))
    {
        // Two calls are needed: Linux ignores the read-only flag while it creates a bind mount,
        // and only the remount applies it. If the second call is refused, the first is undone, so
        // an invalid object leaves the folder as it was.
        m_mounted = ::mount(m_folder.constData(), m_folder.constData(), nullptr, MS_BIND, nullptr) == 0;
        if (m_mounted
            && ::mount(nullptr, m_folder.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            ::umount2(m_folder.constData(), MNT_DETACH);
            m_mounted = false;
        }
    }
    // A lazy unmount takes the folder out of the tree even if some process still has a file open
    // in it, where an ordinary one would fail as busy and leave the fixture's folder read-only.
    ~ReadOnlyMount()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    // A copy would unmount the same folder a second time, so there is none.
    ReadOnlyMount(const ReadOnlyMount&) = delete;
    ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;
    bool isValid() const { return m_mounted; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};

// What plain git shows of a repository and of its remote: status, the index,
// the refs (by tree and subject, as commit ids carry their time) and HEAD.
QString stateOf(GitFixture& fixture, const QString& repo, const QString& origin)
{
    // Untracked files are listed one by one, so a difference inside a new folder shows too.
    // ls-files gives mode, object id and stage of each index entry, and symbolic-ref gives the
    // branch HEAD names, or nothing when it is detached.
    QStringList parts {
        fixture.git(repo, { u"status"_s, u"--porcelain=v1"_s, u"--untracked-files=all"_s }),
        fixture.git(repo, { u"ls-files"_s, u"--stage"_s }),
        fixture.git(repo, { u"for-each-ref"_s, u"--format=%(refname) %(tree) %(subject)"_s }),
        fixture.git(repo, { u"symbolic-ref"_s, u"--quiet"_s, u"HEAD"_s }),
    };
    // With an empty origin the remote's part is left out. Two states can be compared only if both
    // were taken with a remote or both without.
    if (!origin.isEmpty())
        parts.append(fixture.git(origin, { u"for-each-ref"_s, u"--format=%(refname) %(tree) %(subject)"_s }));
    return parts.join(u"\n--\n"_s);
}

void writeHook(const QString& repo, const QString& name, const QByteArray& body)
{
    const QString hook = repo + u"/.git/hooks/"_s + name;
    GitFixture::write(hook, "#!/bin/sh\n" + body);
    // Git passes over a hook that is not executable, and the test would then check nothing.
    QFile::setPermissions(hook, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// error() is asked only of a failed status, so this may be called in a message that is built
// before the outcome is known.
QString errorOf(const GitStatus& status) { return status.ok() ? QString() : status.error().errorDescription(); }

// A git that writes each command it is given to `log`, one line each, and runs it.
QString loggingGit(const QString& log)
{
    // "$*" joins the arguments with spaces into one log line, while "$@" hands them on to git one
    // by one, so names with spaces still arrive whole. exec lets git's exit code through
    // unchanged. The log is appended to, and a caller who wants one operation only has to remove
    // it first.
    const QString script = log + u".sh"_s;
    GitFixture::write(
        script, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + QFile::encodeName(log) + "'\nexec /usr/bin/git \"$@\"\n");
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return script;
}

} // namespace

// The slots need not follow each other in any particular order of content: each makes its own
// repository or copy and can be run alone by name. Helper data that outlives a slot is limited to
// the fixture and the prepared push case.
class TestGitRepositoryClient : public QObject {
    Q_OBJECT

private:
    GitFixture m_fixture;
    QString m_forkCase; // a repository whose main tracks origin/main, with a second remote "fork"
    // Counted up before each copy, so the first row works in fork-case-1 and fork-case-2, the
    // second in 3 and 4, and no row meets the refs another one pushed.
    int m_forkCopies = 0;

private Q_SLOTS:
    // Qt Test runs this before everything else and, if it fails, runs none of the tests, as each
    // of them needs the fixture's folders.
    void initTestCase() { QVERIFY(m_fixture.isValid()); }

    void cleanup()
    {
        qunsetenv("GIT_SSH_COMMAND");
        qunsetenv("VANTREL_TOOL_GIT");
    }

    // The kind matters as much as the words: NotRepository is told apart from a git command that
    // failed, which refusedRepositoryIsNotOfferedANewOne expects as CommandFailed.
    void snapshotOutsideARepository()
    {
        const QString plain = m_fixture.path(u"plain"_s);
        QDir().mkpath(plain);
        const auto result = GitRepositoryClient::snapshot(GitFixture::url(plain));
        QVERIFY(!result.ok());
        QCOMPARE(result.error().kind(), GitRepositoryError::Kind::NotRepository);
        QCOMPARE(result.error().errorDescription(), u"This project is not a Git repository."_s);
    }

    void snapshotOfASubfolder()
    {
        const QString repo = m_fixture.freshRepository();
        GitFixture::write(repo + u"/src/app/main.cpp"_s, "int main() {}\n");
        GitFixture::write(repo + u"/README.md"_s, "changed\n");
        m_fixture.git(repo, { u"add"_s, u"README.md"_s });
        GitFixture::write(repo + u"/README.md"_s, "changed twice\n");
        // Asked about src, the snapshot still covers the whole repository: rootPath is its top,
        // the change to README.md outside src is listed, and paths are counted from the top.
        const auto snapshot = snapshotOf(repo + u"/src"_s);
        QCOMPARE(snapshot.rootPath, repo);
        QCOMPARE(snapshot.currentBranch, u"main"_s);
        QVERIFY(!snapshot.isDetached);
        QCOMPARE(snapshot.branches, QStringList { u"main"_s });
        QCOMPARE(snapshot.changes.size(), 2);
        QCOMPARE(snapshot.changes[0].path, u"README.md"_s);
        QCOMPARE(snapshot.changes[0].indexStatus, u'M');
        // Edited, added and edited again, the file differs between HEAD and index and between
        // index and working tree, so both letters are M.
        QCOMPARE(snapshot.changes[0].workingTreeStatus, u'M');
        // The untracked file is listed by its full path and not as the folder src/, the shorter
        // form git uses by default for a folder with nothing tracked in it.
        QCOMPARE(snapshot.changes[1].path, u"src/app/main.cpp"_s);
        QVERIFY(snapshot.changes[1].isUntracked());
        QCOMPARE(snapshot.recentCommits.size(), 1);
        QCOMPARE(snapshot.recentCommits[0].subject, u"Initial commit"_s);
        QCOMPARE(snapshot.recentCommits[0].id, m_fixture.git(repo, { u"rev-parse"_s, u"HEAD"_s }));
        QVERIFY(snapshot.recentCommits[0].authoredAt);
        QVERIFY(!snapshot.upstreamBranch);
        QVERIFY(snapshot.remotes.isEmpty());
    }

    void snapshotOfAFreshRepository()
    {
        // Without a first commit HEAD names main, but refs/heads/main does not exist yet. The
        // current branch is therefore known while the list of branches is empty, and neither that
        // nor the missing log may turn the snapshot into an error.
        const QString repo = m_fixture.freshRepository(false);
        GitFixture::write(repo + u"/new.txt"_s, "x\n");
        const auto snapshot = snapshotOf(repo);
        QVERIFY(!snapshot.isDetached);
        QCOMPARE(snapshot.currentBranch, u"main"_s);
        QVERIFY(snapshot.branches.isEmpty());
        QVERIFY(snapshot.recentCommits.isEmpty());
        QCOMPARE(snapshot.changes.size(), 1);
    }

    void snapshotOfADetachedHeadAndBranchOrder()
    {
        const QString repo = m_fixture.freshRepository();
        for (const QString& name : { u"dev"_s, u"Feature"_s })
            m_fixture.git(repo, { u"branch"_s, name });
        m_fixture.git(repo, { u"switch"_s, u"-q"_s, u"--detach"_s });
        const auto snapshot = snapshotOf(repo);
        QVERIFY(snapshot.isDetached);
        // When HEAD is detached there is no branch name to show, and currentBranch holds the short
        // commit id instead.
        QCOMPARE(snapshot.currentBranch, m_fixture.git(repo, { u"rev-parse"_s, u"--short"_s, u"HEAD"_s }));
        // Branches come in code-point order, capitals first: F is 70 and d is 100, so Feature
        // stands before dev. File names are sorted differently, without regard to case.
        QCOMPARE(snapshot.branches, QStringList({ u"Feature"_s, u"dev"_s, u"main"_s }));
    }

    void snapshotCountsAheadAndBehind()
    {
        const QString repo = m_fixture.freshRepository();
        m_fixture.addOrigin(repo);
        // One commit is pushed and then dropped here by the reset, and two others take its place.
        // Seen from origin/main the branch thus has two commits of its own and lacks one: ahead 2,
        // behind 1.
        m_fixture.git(repo, { u"commit"_s, u"-q"_s, u"--allow-empty"_s, u"-m"_s, u"pushed"_s });
        m_fixture.git(repo, { u"push"_s, u"-q"_s });
        m_fixture.git(repo, { u"reset"_s, u"-q"_s, u"--hard"_s, u"HEAD~1"_s });
        for (const QString& subject : { u"local one"_s, u"local two"_s })
            m_fixture.git(repo, { u"commit"_s, u"-q"_s, u"--allow-empty"_s, u"-m"_s, subject });
        // A second remote without any fetched ref must not disturb the counts, which belong to the
        // upstream alone.
        m_fixture.git(repo, { u"remote"_s, u"add"_s, u"backup"_s, m_fixture.path(u"origin.git"_s) });
        const auto snapshot = snapshotOf(repo);
        QCOMPARE(snapshot.upstreamBranch, u"origin/main"_s);
        QCOMPARE(snapshot.aheadCount, 2);
        QCOMPARE(snapshot.behindCount, 1);
        QCOMPARE(snapshot.remotes, QStringList({ u"backup"_s, u"origin"_s }));
        QCOMPARE(snapshot.recentCommits.first().subject, u"local two"_s);
    }

    void refusedRepositoryIsNotOfferedANewOne()
    {
        if (::geteuid() != 0)
            QSKIP("needs to hand the repository to another user");
        const QString repo = m_fixture.freshRepository();
        // Git refuses to work in a repository that belongs to someone else. Run as root, the test
        // brings this about by giving the folder to user 65534; without root the chown itself
        // would fail, hence the skip above.
        QVERIFY(::chown(QFile::encodeName(repo).constData(), 65534, 65534) == 0);
        const auto result = GitRepositoryClient::snapshot(GitFixture::url(repo));
        // Ownership is given back before the first check on the result, since a failing check
        // leaves the function and the folder would stay with the other user.
        QVERIFY(::chown(QFile::encodeName(repo).constData(), 0, 0) == 0);
        QVERIFY(!result.ok());
        // It is a repository, though one git will not read. Reporting NotRepository here would
        // suggest creating a new one on top of it.
        QCOMPARE(result.error().kind(), GitRepositoryError::Kind::CommandFailed);
        QVERIFY2(result.error().errorDescription().contains(u"dubious ownership"_s),
            qPrintable(result.error().errorDescription()));
    }

    void stagingTakesPathsLiterally()
    {
        const QString repo = m_fixture.freshRepository();
        // Names that git gives a meaning of their own: [ab].txt is a pattern that matches a.txt
        // and b.txt, a leading colon starts pathspec magic, and -n is an option of git add. The
        // plain files a.txt and b.txt are there to show whether the pattern was expanded.
        for (const QString& name : { u"[ab].txt"_s, u"a.txt"_s, u"b.txt"_s, u":x"_s, u"-n"_s })
            GitFixture::write(repo + u'/' + name, "x\n");
        QVERIFY(GitRepositoryClient::stage({ QByteArray("[ab].txt") }, repo).ok());
        QCOMPARE(statusCodes(repo, u"[ab].txt"_s), u"A "_s);
        QCOMPARE(statusCodes(repo, u"a.txt"_s), u"??"_s);
        QCOMPARE(statusCodes(repo, u"b.txt"_s), u"??"_s);
        QVERIFY(GitRepositoryClient::stage({ QByteArray(":x"), QByteArray("-n") }, repo).ok());
        QCOMPARE(statusCodes(repo, u":x"_s), u"A "_s);
        QCOMPARE(statusCodes(repo, u"-n"_s), u"A "_s);
        QVERIFY(GitRepositoryClient::unstage({ QByteArray(":x") }, repo).ok());
        QCOMPARE(statusCodes(repo, u":x"_s), u"??"_s);
        QCOMPARE(statusCodes(repo, u"[ab].txt"_s), u"A "_s);
        // An empty list is a success before any git runs: the folder does not exist, so a started
        // command would have failed. Handing git a command without paths could also mean something
        // quite different from "nothing".
        QVERIFY(GitRepositoryClient::stage({}, u"/nonexistent"_s).ok());
        QVERIFY(GitRepositoryClient::unstage({}, u"/nonexistent"_s).ok());
    }

    void unstagingWithAndWithoutCommits()
    {
        const QString unborn = m_fixture.freshRepository(false);
        GitFixture::write(unborn + u"/one.txt"_s, "1\n");
        GitFixture::write(unborn + u"/two.txt"_s, "2\n");
        m_fixture.git(unborn, { u"add"_s, u"."_s });
        // Before the first commit there is no HEAD to restore an index entry from, so unstaging
        // has to take the entry out of the index instead. The file stays on disk and becomes
        // untracked, and two.txt keeps its entry until unstageAll.
        QVERIFY(GitRepositoryClient::unstage({ QByteArray("one.txt") }, unborn).ok());
        QCOMPARE(statusCodes(unborn, u"one.txt"_s), u"??"_s);
        QCOMPARE(statusCodes(unborn, u"two.txt"_s), u"A "_s);
        QVERIFY(GitRepositoryClient::unstageAll(unborn).ok());
        QCOMPARE(statusCodes(unborn, u"two.txt"_s), u"??"_s);

        // With commits, a failing restore is reported instead of quietly dropping index entries.
        const QString repo = m_fixture.freshRepository();
        GitFixture::write(repo + u"/README.md"_s, "edited\n");
        m_fixture.git(repo, { u"add"_s, u"README.md"_s });
        // The path is unknown to git. Treating this failure like the case without commits above
        // would hide it, so the name has to appear in the message.
        const auto missing = GitRepositoryClient::unstage({ QByteArray("no-such-file") }, repo);
        QVERIFY(!missing.ok());
        QVERIFY2(missing.error().errorDescription().contains(u"no-such-file"_s),
            qPrintable(missing.error().errorDescription()));
        QVERIFY(GitRepositoryClient::unstageAll(repo).ok());
        // Only the index went back to HEAD; the edit is still in the file and now shows as an
        // unstaged change.
        QCOMPARE(statusCodes(repo, u"README.md"_s), u" M"_s);
    }

    void discarding()
    {
        const QString repo = m_fixture.freshRepository();
        GitFixture::write(repo + u"/README.md"_s, "edited\n");
        GitFixture::write(repo + u"/scratch.txt"_s, "draft\n");
        // Both discards use this one listing. The first one changes README.md only, so the entry
        // for scratch.txt still agrees with git when its turn comes.
        auto snapshot = snapshotOf(repo);

        QVERIFY(GitRepositoryClient::discardWorkingTreeChange(*changeAt(snapshot, u"README.md"_s), repo).ok());
        // A tracked file goes back to its content in the index, here the same as in the first
        // commit.
        QCOMPARE(GitFixture::read(repo + u"/README.md"_s), QByteArray("hello\n"));

        QVERIFY(GitRepositoryClient::discardWorkingTreeChange(*changeAt(snapshot, u"scratch.txt"_s), repo).ok());
        QVERIFY(!QFileInfo::exists(repo + u"/scratch.txt"_s));
        // Git holds no copy of an untracked file, so it is moved to the trash and not deleted. The
        // trash lies under XDG_DATA_HOME, in the files folder, and the draft must be found there
        // unchanged.
        const QString trashed = qEnvironmentVariable("XDG_DATA_HOME") + u"/Trash/files/scratch.txt"_s;
        QCOMPARE(GitFixture::read(trashed), QByteArray("draft\n"));
    }

    // The file system refuses the change; the message says so in words, not
    // with whatever error the first refused step happened to give.
    void discardingOnAReadOnlyMount_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("tracked") << u"README.md"_s << QByteArray("edited\n");
        QTest::newRow("untracked") << u"scratch.txt"_s << QByteArray("draft\n");
    }

    void discardingOnAReadOnlyMount()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, contents);
        const QString repo = m_fixture.freshRepository();
        GitFixture::write(repo + u'/' + file, contents);
        // Everything that writes or lists comes before the mount: the file has to exist and its
        // change has to be known while the repository can still be written.
        const auto change = changeAt(snapshotOf(repo), file);
        QVERIFY(change);
        // It needs a name: a temporary would be destroyed at the end of the statement and the
        // folder would be writable again before the discard. Going out of scope, also through a
        // failed check, it unmounts.
        const ReadOnlyMount readOnly(repo);
        if (!readOnly.isValid())
            QSKIP("this test may not mount a file system");
        const auto result = GitRepositoryClient::discardWorkingTreeChange(*change, repo);
        QVERIFY(!result.ok());
        QCOMPARE(result.error().errorDescription(),
            u"Nothing was discarded: "_s + file + u" is on a read-only file system."_s);
        // Reading works on the read-only mount, so the content can be checked while it still
        // stands.
        QCOMPARE(GitFixture::read(repo + u'/' + file), contents);
    }

    void discardingOutsideTheRepository()
    {
        const QString repo = m_fixture.freshRepository();
        GitFixture::write(m_fixture.path(u"precious.txt"_s), "keep\n");
        const GitFileChange escape { u"../precious.txt"_s, std::nullopt, u'?', u'?' };
        // The status check comes first; a forged change outside never gets to the trash.
        const auto result = GitRepositoryClient::discardWorkingTreeChange(escape, repo);
        QVERIFY(!result.ok());
        QVERIFY(QFileInfo::exists(m_fixture.path(u"precious.txt"_s)));
    }

    void discardingAChangeThatChangedSinceTheConfirmation_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("tracked");
        QTest::addColumn<QStringList>("meanwhile");
        QTest::newRow("modified file was staged") << u"README.md"_s << true << QStringList { u"add"_s, u"README.md"_s };
        QTest::newRow("untracked file was staged") << u"new.txt"_s << false << QStringList { u"add"_s, u"new.txt"_s };
        QTest::newRow("modified file was deleted")
            << u"README.md"_s << true << QStringList { u"rm"_s, u"-q"_s, u"-f"_s, u"README.md"_s };
    }

    void discardingAChangeThatChangedSinceTheConfirmation()
    {
        QFETCH(QString, file);
        QFETCH(bool, tracked);
        QFETCH(QStringList, meanwhile);
        const QString repo = m_fixture.freshRepository();
        GitFixture::write(repo + u'/' + file, "unsaved work\n");
        const auto confirmed = changeAt(snapshotOf(repo), file);
        QVERIFY(confirmed);
        QCOMPARE(confirmed->isUntracked(), !tracked);
        m_fixture.git(repo, meanwhile);
        // Taken after the other command and before the discard. The comparison at the end shows
        // that the refused discard changed neither the index nor the working tree.
        const auto before = snapshotOf(repo).changes;
        const auto result = GitRepositoryClient::discardWorkingTreeChange(*confirmed, repo);
        QVERIFY(!result.ok());
        QCOMPARE(result.error().errorDescription(),
            file + u" changed since the confirmation, so nothing was discarded. Review it and try again."_s);
        QCOMPARE(snapshotOf(repo).changes, before);
        // In the last row git rm has taken the file away already, so there is content to compare
        // only where the file still exists.
        if (QFileInfo::exists(repo + u'/' + file))
            QCOMPARE(GitFixture::read(repo + u'/' + file), QByteArray("unsaved work\n"));
    }

    // An agent changes the file while the confirmation is open, keeping its
    // status letters: the discard keeps the agent's change.
    void discardKeepsAChangeMadeDuringTheConfirmation_data()
    {
        // In both rows the status reads " M" before and after, so letters alone cannot tell the
        // two states apart. One row changes the bytes, the other keeps the very same bytes and
        // changes only the mode.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("executable");
        QTest::newRow("bytes edited") << QByteArray("the agent's edit\n") << false;
        QTest::newRow("made executable") << QByteArray("unsaved work\n") << true;
    }

    void discardKeepsAChangeMadeDuringTheConfirmation()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, executable);
        const QString repo = m_fixture.freshRepository();
        const QString file = repo + u"/README.md"_s;
        GitFixture::write(file, "unsaved work\n");
        const auto confirmed = changeAt(snapshotOf(repo), u"README.md"_s);
        QVERIFY(confirmed);
        // Records what the user was looking at. It must be read before the next write, as it is
        // the only thing that later differs from the file.
        const auto seen = GitRepositoryClient::workingTreeContent(*confirmed, repo);
        GitFixture::write(file, content);
        if (executable)
            QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::ExeOwner);
        // The content seen is passed along with the change. The discard compares it with the file
        // as it is now and refuses on a mismatch, although the status letters still agree.
        const auto result = GitRepositoryClient::discardWorkingTreeChange(*confirmed, repo, {}, seen);
        QVERIFY(!result.ok());
        QVERIFY2(errorOf(result).contains(u"changed since the confirmation"_s), qPrintable(errorOf(result)));
        QCOMPARE(GitFixture::read(file), content);
        QCOMPARE(bool(QFile::permissions(file) & QFileDevice::ExeOwner), executable);

        // What was seen is what goes.
        const auto again = changeAt(snapshotOf(repo), u"README.md"_s);
        // Listed and read anew, the same file can be discarded, which shows that the refusal came
        // from the stale content and not from the state of the file.
        QVERIFY(GitRepositoryClient::discardWorkingTreeChange(
            *again, repo, {}, GitRepositoryClient::workingTreeContent(*again, repo))
                    .ok());
        QCOMPARE(GitFixture::read(file), QByteArray("hello\n"));
    }

    // Success only when what the user saw is gone, and only what the user saw goes.
    void discardOutcome_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("error"); // part of the error; empty: succeeds
        QTest::addColumn<QString>("after"); // the path's status codes afterwards
        QTest::addColumn<QString>("file"); // a file whose contents tell what happened
        QTest::addColumn<QByteArray>("contents");
        // A discard goes back to the index and no further: "RM" becomes "R ", so the staged rename
        // survives and only the edit made after it is lost.
        QTest::newRow("staged rename with further edits")
            << u"new.txt"_s << QString() << u"R "_s << u"new.txt"_s << QByteArray("original\n");
        // Changes within a submodule belong to its own repository. Checking out the outer entry
        // would not undo them, so the client refuses, and both the status " M" and the work inside
        // stay. The last column also serves as the text written into the submodule.
        QTest::newRow("dirty submodule") << u"sub"_s << u"Nothing was discarded: sub is a submodule"_s << u" M"_s
                                         << u"sub/README.md"_s << QByteArray("work in the submodule\n");
    }

    void discardOutcome()
    {
        QFETCH(QString, path);
        QFETCH(QString, error);
        QFETCH(QString, after);
        QFETCH(QString, file);
        QFETCH(QByteArray, contents);
        const QString repo = m_fixture.freshRepository();
        // The path decides which of the two cases is built. The status is checked before the
        // discard, so a fixture that no longer produces the intended state is noticed here and not
        // taken for a fault of the client.
        if (path == u"new.txt") {
            GitFixture::write(repo + u"/old.txt"_s, "original\n");
            m_fixture.git(repo, { u"add"_s, u"old.txt"_s });
            m_fixture.git(repo, { u"commit"_s, u"-qm"_s, u"old"_s });
            m_fixture.git(repo, { u"mv"_s, u"old.txt"_s, u"new.txt"_s });
            GitFixture::write(repo + u"/new.txt"_s, "edited after the rename\n");
            QCOMPARE(statusCodes(repo, u"new.txt"_s), u"RM"_s);
        } else {
            const QString library = m_fixture.freshRepository();
            // Git by default refuses to clone a submodule from a local path; the setting allows it
            // for this one command and leaves the configuration alone.
            m_fixture.git(repo,
                { u"-c"_s, u"protocol.file.allow=always"_s, u"submodule"_s, u"add"_s, u"-q"_s, library, u"sub"_s });
            QVERIFY2(m_fixture.lastSucceeded(), qPrintable(m_fixture.lastError()));
            m_fixture.git(repo, { u"commit"_s, u"-qm"_s, u"submodule"_s });
            GitFixture::write(repo + u"/sub/README.md"_s, contents);
            QCOMPARE(statusCodes(repo, u"sub"_s), u" M"_s);
        }
        const auto result = GitRepositoryClient::discardWorkingTreeChange(*changeAt(snapshotOf(repo), path), repo);
        // An empty error column means success; otherwise the message only has to begin with the
        // given text, which leaves the advice after it free to change.
        if (error.isEmpty()) {
            QVERIFY2(result.ok(), qPrintable(result.error().errorDescription()));
        } else {
            QVERIFY(!result.ok());
            QVERIFY2(
                result.error().errorDescription().startsWith(error), qPrintable(result.error().errorDescription()));
        }
        QCOMPARE(statusCodes(repo, path), after);
        QCOMPARE(GitFixture::read(repo + u'/' + file), contents);
    }

    // A name that is not UTF-8 reaches git as the bytes git printed.
    void rawNamesGoBackToGit()
    {
        const QString repo = m_fixture.freshRepository();
        // 0xE9 and 0xFF are not valid UTF-8 here. A path that went through QString and back would
        // name another file, so each call below takes pathBytes, while the lookups by status use
        // the displayed spelling.
        const QByteArray name("caf\xe9 \xff.txt");
        GitFixture::writeRaw(repo, name, "committed\n");
        m_fixture.git(repo, { u"add"_s, u"-A"_s });
        m_fixture.git(repo, { u"commit"_s, u"-qm"_s, u"latin-1 name"_s });
        GitFixture::writeRaw(repo, name, "edited\n");
        // Found by its escaped form, the only one a QString can hold without loss of meaning for
        // the reader.
        const auto change = changeAt(snapshotOf(repo), u"caf\\xE9 \\xFF.txt"_s);
        QVERIFY(change);
        QCOMPARE(change->pathBytes(), name);

        const auto working = GitRepositoryClient::diff(*change, GitChangeArea::WorkingTree, repo);
        QVERIFY2(working.ok(), qPrintable(working.error().errorDescription()));
        QVERIFY2(working->contains(u"+edited"_s), qPrintable(*working));
        // The letters show which side the edit is on: "M " after staging, " M" again after
        // unstaging. Had the bytes been altered on the way, git would have answered that the path
        // matches nothing.
        QVERIFY(GitRepositoryClient::stage({ change->pathBytes() }, repo).ok());
        QCOMPARE(statusCodes(repo, change->path), u"M "_s);
        QVERIFY(GitRepositoryClient::unstage({ change->pathBytes() }, repo).ok());
        QCOMPARE(statusCodes(repo, change->path), u" M"_s);
        const auto discarded = GitRepositoryClient::discardWorkingTreeChange(*change, repo);
        QVERIFY2(discarded.ok(), qPrintable(discarded.error().errorDescription()));
        QCOMPARE(GitFixture::readRaw(repo, name), QByteArray("committed\n"));
    }

    // A file only touched (same content, new time) is settled in the index by
    // the snapshot, so the next one does not read it again.
    // Only the user's own operations write the index: a read leaves the file
    // times it could refresh as they were, and still sees the file unchanged.
    void snapshotLeavesTheIndexAlone()
    {
        const QString repo = m_fixture.freshRepository();
        QFile readme(repo + u"/README.md"_s);
        QVERIFY(readme.open(QIODevice::ReadWrite));
        // Only the time in the index no longer agrees with the file, its content does. Three days
        // back is far enough that no rounding of file times can hide the difference.
        QVERIFY(readme.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
        readme.close();
        // diff-files trusts the recorded times and does not reread contents, so it names README.md
        // as long as the index entry is stale. It serves as the probe before and after: had the
        // snapshot refreshed the index, as an ordinary git status does, the second answer would be
        // empty.
        QCOMPARE(m_fixture.git(repo, { u"diff-files"_s, u"--name-only"_s }), u"README.md"_s);
        const auto snapshot = snapshotOf(repo);
        QVERIFY(snapshot.changes.isEmpty());
        QCOMPARE(m_fixture.git(repo, { u"diff-files"_s, u"--name-only"_s }), u"README.md"_s);
    }

    // The list the pane shows and the state its commit guard holds come from
    // one look: a file an agent stages right after git listed the status is in
    // neither, so a commit of what was shown never takes it.
    void stagedStateComesWithTheList()
    {
        const QString repo = m_fixture.freshRepository();
        GitFixture::write(repo + u"/README.md"_s, "edited\n");
        m_fixture.git(repo, { u"add"_s, u"README.md"_s });
        GitFixture::write(repo + u"/agent-secret.env"_s, "TOKEN=1\n");
        // This file marks that the agent's add has happened. It lies beside the repository and not
        // in it, so it never shows up in a status.
        const QByteArray added = QFile::encodeName(repo + u".added"_s);
        const QString script = repo + u".git-wrapper"_s;
        // The agent's add lands right after the first status; the other reads of that look come after it.
        GitFixture::write(script,
            "#!/bin/sh\nif [ \"$1\" = status ] && [ ! -e '" + added
                + "' ]; then\n  out=$(mktemp); /usr/bin/git \"$@\" >\"$out\"; rc=$?\n"
                  "  /usr/bin/git add agent-secret.env; touch '"
                + added
                + "'\n  cat \"$out\"; rm -f \"$out\"; exit $rc\nfi\n"
                  "i=0; while [ ! -e '"
                + added + "' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\nexec /usr/bin/git \"$@\"\n");
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("VANTREL_TOOL_GIT", QFile::encodeName(script));
        const GitRepositorySnapshot shown = snapshotOf(repo);
        // From here on the real git answers again, so the next lines see the repository as the
        // agent left it.
        qunsetenv("VANTREL_TOOL_GIT");
        QCOMPARE(statusCodes(repo, u"agent-secret.env"_s), u"A "_s);
        // The list still shows the file as untracked, as it was at the moment git looked, although
        // it is staged by now.
        QCOMPARE(changeAt(shown, u"agent-secret.env"_s)->indexStatus, u'?');

        // The staged state of that same look is handed to the commit, which finds the index has
        // moved on and refuses. HEAD is checked first, since a commit that took the secret along
        // is the worse outcome.
        const auto committed = GitRepositoryClient::commit(u"What was shown"_s, repo, {}, shown.stagedState);
        QVERIFY(!m_fixture.git(repo, { u"show"_s, u"--name-only"_s, u"--format="_s, u"HEAD"_s })
                     .contains(u"agent-secret.env"_s));
        QVERIFY(!committed.ok());
        QCOMPARE(committed.error().kind(), GitRepositoryError::Kind::StagedChangesChanged);
    }

    void diffThatGitCouldNotMakeIsAnError()
    {
        const QString repo = m_fixture.freshRepository();
        GitFixture::write(repo + u"/gone.txt"_s, "soon gone\n");
        const auto change = changeAt(snapshotOf(repo), u"gone.txt"_s);
        QVERIFY(change);
        // The file is removed after it was listed, as an agent might do at any time. Git has
        // nothing to compare then, and an empty diff would wrongly read as "no changes"; its
        // complaint has to come back as an error.
        QFile::remove(repo + u"/gone.txt"_s);
        const auto result = GitRepositoryClient::diff(*change, GitChangeArea::WorkingTree, repo);
        QVERIFY(!result.ok());
        QVERIFY2(result.error().errorDescription().contains(u"Could not access"_s),
            qPrintable(result.error().errorDescription()));
    }

    // A file far over what the diff shows is read only as far as it shows.
    void largeUntrackedFiles_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << QByteArray("2026-12-14 INFO handled request\n")
                              << u"+2026-12-14 INFO handled request\n"_s;
        QTest::newRow("binary") << QByteArray("\0\1\2\3", 4) << u"Binary files /dev/null and b/big.log differ\n"_s;
    }

    void largeUntrackedFiles()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, expected);
        const QString repo = m_fixture.freshRepository();
        // Whole lines up to 8 MiB: the text line is 32 bytes long and repeated 262144 times, the
        // binary one 4 bytes and repeated 2097152 times.
        GitFixture::write(repo + u"/big.log"_s, line.repeated(8 * 1024 * 1024 / line.size()));
        const auto change = changeAt(snapshotOf(repo), u"big.log"_s);
        QVERIFY(change);
        QVERIFY(GitRepositoryClient::isLargerThanDiffShows(*change, repo));
        const auto result = GitRepositoryClient::diff(*change, GitChangeArea::WorkingTree, repo);
        QVERIFY2(result.ok(), qPrintable(result.error().errorDescription()));
        // The head of the diff has to look as git writes it for a new file, whichever way the
        // content was read.
        QVERIFY(result->startsWith(u"diff --git a/big.log b/big.log\nnew file mode 100644\n"_s));
        QVERIFY(result->contains(expected));
        // The 100 characters on top leave room for the notice at the end, which is 32 characters
        // long.
        QVERIFY(result->size() <= GitRepositoryClient::maximumDiffCharacters + 100);
        // A binary file gives one sentence instead of lines, so nothing is cut and no notice may
        // follow.
        if (!line.contains('\0'))
            QVERIFY(result->endsWith(u"\n\n\u2026 Diff truncated by Vantrel \u2026\n"_s));
    }

    void diffs()
    {
        const QString repo = m_fixture.freshRepository();
        // Three versions of one file exist at once: hello in HEAD, the staged line in the index,
        // the working line on disk. The staged diff therefore removes hello, while the
        // working-tree diff removes the staged line, and a mix-up of the two areas shows at once.
        GitFixture::write(repo + u"/README.md"_s, "staged line\n");
        m_fixture.git(repo, { u"add"_s, u"README.md"_s });
        GitFixture::write(repo + u"/README.md"_s, "working line\n");
        GitFixture::write(repo + u"/fresh.txt"_s, "one\ntwo\n");
        const auto snapshot = snapshotOf(repo);
        const auto readme = *changeAt(snapshot, u"README.md"_s);

        const auto staged = GitRepositoryClient::diff(readme, GitChangeArea::Staged, repo);
        QVERIFY(staged.ok());
        QVERIFY(staged->contains(u"+staged line"_s));
        QVERIFY(staged->contains(u"-hello"_s));
        const auto working = GitRepositoryClient::diff(readme, GitChangeArea::WorkingTree, repo);
        QVERIFY(working.ok());
        QVERIFY(working->contains(u"-staged line\n+working line"_s));

        // An untracked file has no old side, so it is compared with /dev/null and every line is an
        // addition.
        const auto untracked
            = GitRepositoryClient::diff(*changeAt(snapshot, u"fresh.txt"_s), GitChangeArea::WorkingTree, repo);
        QVERIFY2(untracked.ok(), qPrintable(untracked.error().errorDescription()));
        QVERIFY(untracked->contains(u"--- /dev/null"_s));
        QVERIFY(untracked->contains(u"+one\n+two\n"_s));
    }

    void diffTruncation_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cut");
        const qsizetype limit = GitRepositoryClient::maximumDiffCharacters;
        QTest::newRow("exactly the limit") << QString(limit, u'a') << false;
        QTest::newRow("one over the limit") << QString(limit + 1, u'a') << true;
        // The limit counts characters as a reader sees them and not UTF-16 units. Each emoji takes
        // two units, so this text is twice the limit in size() and still must not be cut. The CRLF
        // row is the same length in units and passes for the same reason.
        QString emoji;
        for (qsizetype i = 0; i < limit; ++i)
            emoji += u"\U0001F600"_s;
        QTest::newRow("multi-unit characters up to the limit") << emoji << false;
        QTest::newRow("a crlf pair is one character") << QString(u"\r\n"_s).repeated(limit) << false;
    }

    void diffTruncation()
    {
        QFETCH(QString, text);
        QFETCH(bool, cut);
        const QString result = GitRepositoryClient::truncatedDiff(text);
        if (!cut) {
            // Text within the limit comes back at full length, without a notice.
            QCOMPARE(result.size(), text.size());
            return;
        }
        const QString suffix = u"\n\n\u2026 Diff truncated by Vantrel \u2026\n"_s;
        QCOMPARE(suffix.toUtf8().size(), 36);
        QVERIFY(result.endsWith(suffix));
        // The text that gets cut consists of single-unit letters, so here size() equals the number
        // of characters: exactly the limit is kept and the one letter over it gives way to the
        // notice.
        QCOMPARE(result.size() - suffix.size(), GitRepositoryClient::maximumDiffCharacters);
    }

    void committing()
    {
        const QString repo = m_fixture.freshRepository();
        // A message of white space only is turned down by the client in its own words.
        const auto empty = GitRepositoryClient::commit(u"  \n\t "_s, repo);
        QVERIFY(!empty.ok());
        QCOMPARE(empty.error().errorDescription(), u"Enter a commit message first."_s);

        // With nothing staged the refusal is git's, which prints it as "nothing to commit" or the
        // like; the message must carry that on and not be empty.
        const auto nothingStaged = GitRepositoryClient::commit(u"Nothing"_s, repo);
        QVERIFY(!nothingStaged.ok());
        QVERIFY2(nothingStaged.error().errorDescription().contains(u"nothing"_s),
            qPrintable(nothingStaged.error().errorDescription()));

        GitFixture::write(repo + u"/README.md"_s, "edited\n");
        m_fixture.git(repo, { u"add"_s, u"README.md"_s });
        // White space around the message goes, while the blank line between subject and body
        // stays, as it is what makes the first line the subject.
        QVERIFY(GitRepositoryClient::commit(u"  Update readme\n\nBody line  \n"_s, repo).ok());
        QCOMPARE(m_fixture.git(repo, { u"log"_s, u"-1"_s, u"--format=%B"_s }), u"Update readme\n\nBody line"_s);
    }

    // A message of any size reaches git whole: none is too long for an argument list.
    void longCommitMessage()
    {
        const QString repo = m_fixture.freshRepository();
        GitFixture::write(repo + u"/README.md"_s, "edited\n");
        m_fixture.git(repo, { u"add"_s, u"README.md"_s });
        QString message = u"Long message\n\n"_s;
        // Linux accepts at most 128 KiB in a single argument, and 300 * 1024 characters are well
        // beyond that, so a message passed with -m could not even start git. The number in each
        // line makes a lost or doubled piece visible in the comparison.
        while (message.size() < 300 * 1024)
            message += u"A line of the body that goes on for a while, numbered "_s + QString::number(message.size())
                + u'\n';
        const auto committed = GitRepositoryClient::commit(message, repo);
        QVERIFY2(committed.ok(), qPrintable(committed.ok() ? QString() : committed.error().errorDescription()));
        QCOMPARE(m_fixture.git(repo, { u"log"_s, u"-1"_s, u"--format=%B"_s }), message.trimmed());
    }

    // A branch and a tag of the same name: the branch shows and acts by its own name.
    void branchNamedLikeATag()
    {
        const QString repo = m_fixture.freshRepository();
        const QString bare = m_fixture.path(u"tagged-origin.git"_s);
        m_fixture.git(m_fixture.root(), { u"init"_s, u"-q"_s, u"--bare"_s, u"-b"_s, u"main"_s, bare });
        m_fixture.git(repo, { u"remote"_s, u"add"_s, u"origin"_s, bare });
        m_fixture.git(repo, { u"branch"_s, u"dev"_s });
        // From now on the bare names main and dev are ambiguous, and git resolves them to the tag
        // first. A short name asked from git may then also come back as heads/main, which must not
        // reach the user.
        m_fixture.git(repo, { u"tag"_s, u"main"_s });
        m_fixture.git(repo, { u"tag"_s, u"dev"_s });
        QVERIFY(m_fixture.lastSucceeded());
        GitRepositorySnapshot snapshot = snapshotOf(repo);
        QCOMPARE(snapshot.currentBranch, u"main"_s);
        QCOMPARE(snapshot.branches, (QStringList { u"dev"_s, u"main"_s }));

        const auto switched = GitRepositoryClient::switchBranch(u"dev"_s, repo);
        QVERIFY2(switched.ok(), qPrintable(switched.ok() ? QString() : switched.error().errorDescription()));
        QCOMPARE(snapshotOf(repo).currentBranch, u"dev"_s);
        QVERIFY(GitRepositoryClient::switchBranch(u"main"_s, repo).ok());
        snapshot = snapshotOf(repo);
        QCOMPARE(snapshot.currentBranch, u"main"_s);

        const auto pushed = GitRepositoryClient::push(snapshot);
        QVERIFY2(pushed.ok(), qPrintable(pushed.ok() ? QString() : pushed.error().errorDescription()));
        // Full ref names are used on both sides, as "main" alone would read the tag here. The push
        // must have moved the branch at the remote and set it as upstream.
        QCOMPARE(m_fixture.git(bare, { u"rev-parse"_s, u"refs/heads/main"_s }),
            m_fixture.git(repo, { u"rev-parse"_s, u"refs/heads/main"_s }));
        QCOMPARE(snapshotOf(repo).upstreamBranch, u"origin/main"_s);
    }

    // A merge, rebase, cherry-pick or revert that stopped at a conflict is still under way.
    void operationInProgress_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<int>("pending");
        // With no operation under way the row runs a harmless status, so it takes the same path as
        // the others and expects None.
        QTest::newRow("none") << QStringList { u"status"_s } << int(GitPendingOperation::None);
        QTest::newRow("merge") << QStringList { u"merge"_s, u"dev"_s } << int(GitPendingOperation::Merge);
        QTest::newRow("rebase") << QStringList { u"rebase"_s, u"dev"_s } << int(GitPendingOperation::Rebase);
        QTest::newRow("cherry-pick") << QStringList { u"cherry-pick"_s, u"dev"_s }
                                     << int(GitPendingOperation::CherryPick);
        QTest::newRow("revert") << QStringList { u"revert"_s, u"--no-edit"_s, u"HEAD~1"_s }
                                << int(GitPendingOperation::Revert);
    }

    void operationInProgress()
    {
        QFETCH(QStringList, command);
        QFETCH(int, pending);
        const QString repo = m_fixture.freshRepository();
        m_fixture.divergeOnReadme(repo);
        // Except for the first row the command is meant to fail, so its success is not checked. A
        // command that ran through cleanly would leave nothing pending and fail the comparison
        // below.
        m_fixture.git(repo, command); // stops at the conflict
        QCOMPARE(int(snapshotOf(repo).pendingOperation), pending);
    }

    // Reading a repository never starts a program its configuration names;
    // committing still runs the user's hooks.
    void readsRunNoConfiguredPrograms_data()
    {
        QTest::addColumn<QStringList>("setting"); // git config key and value; "%s" is the script
        QTest::addColumn<QByteArray>("attributes");
        // Three settings by which git starts a program while it only reads: the monitor runs for a
        // status, the other two for a diff. Text conversion takes effect only for files whose
        // attributes name the driver, which is why that row has attributes as well.
        QTest::newRow("file system monitor") << QStringList { u"core.fsmonitor"_s, u"%s"_s } << QByteArray();
        QTest::newRow("diff text conversion")
            << QStringList { u"diff.conv.textconv"_s, u"%s"_s } << QByteArray("*.md diff=conv\n");
        QTest::newRow("external diff") << QStringList { u"diff.external"_s, u"%s"_s } << QByteArray();
    }

    void readsRunNoConfiguredPrograms()
    {
        QFETCH(QStringList, setting);
        QFETCH(QByteArray, attributes);
        const QString repo = m_fixture.freshRepository();
        // Marker and script stand beside the repository, so that they do not turn up as untracked
        // files in the snapshot under test.
        const QString marker = repo + u".ran"_s;
        const QString script = repo + u".sh"_s;
        GitFixture::write(script, "#!/bin/sh\necho ran >> '" + QFile::encodeName(marker) + "'\nexit 1\n");
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Attributes under .git/info work like a .gitattributes file without adding a change of
        // their own to the list.
        if (!attributes.isEmpty())
            GitFixture::write(repo + u"/.git/info/attributes"_s, attributes);
        m_fixture.git(repo, { u"config"_s, setting.at(0), QString(setting.at(1)).replace(u"%s"_s, script) });
        GitFixture::write(repo + u"/README.md"_s, "edited\n");
        GitFixture::write(repo + u"/new.md"_s, "new\n");

        const GitRepositorySnapshot snapshot = snapshotOf(repo);
        QVERIFY(changeAt(snapshot, u"README.md"_s));
        // The list holds an edited and an untracked Markdown file, so both ways of making a diff
        // are tried with the program configured.
        for (const GitFileChange& change : snapshot.changes)
            QVERIFY(GitRepositoryClient::diff(change, GitChangeArea::WorkingTree, repo).ok());
        // Has to be checked before the plain git add below, which may well start the configured
        // programs itself.
        QVERIFY2(!QFileInfo::exists(marker), GitFixture::read(marker).constData());

        const QString hookMarker = repo + u".hook"_s;
        GitFixture::write(
            repo + u"/.git/hooks/pre-commit"_s, "#!/bin/sh\necho hook > '" + QFile::encodeName(hookMarker) + "'\n");
        QFile::setPermissions(repo + u"/.git/hooks/pre-commit"_s,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_fixture.git(repo, { u"add"_s, u"README.md"_s });
        // The guard is for reading only: a commit that skipped pre-commit would bypass the user's
        // own checks, so the hook's marker must exist.
        QVERIFY(GitRepositoryClient::commit(u"Edit"_s, repo).ok());
        QVERIFY(QFileInfo::exists(hookMarker));
    }

    // A failing hook may print anything: the message keeps its start and its
    // end, says how much is missing, and stays small whatever the hook wrote.
    void failingHookOutputIsBounded_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("whole");
        // At roughly 60 bytes a line, 400 lines make 24 KB and are kept whole. 1700 lines pass 100
        // KB and 50000 make 3 MB; of those only the start and the end remain.
        QTest::newRow("24 KB lint failure") << 400 << true;
        QTest::newRow("100 KB") << 1700 << false;
        QTest::newRow("3 MB") << 50000 << false;
    }

    void failingHookOutputIsBounded()
    {
        QFETCH(int, lines);
        QFETCH(bool, whole);
        const QString repo = m_fixture.freshRepository();
        GitFixture::refuseCommitsLoudly(repo, lines);
        const auto result = GitRepositoryClient::commit(u"Blocked"_s, repo);
        QVERIFY(!result.ok());
        const QString message = result.error().errorDescription();
        QVERIFY2(message.startsWith(u"lint: src/file.cpp:000001: "_s), qPrintable(message.left(200)));
        // The last line is often the one that tells what failed, so it has to be there however
        // much is left out before it.
        const QString last = GitFixture::lintLine(lines);
        QVERIFY2(message.endsWith(last), qPrintable(message.right(200)));
        QCOMPARE(message.contains(u" left out \u2026"_s), !whole);
        // 400 lines without a newline after the last have 399 newlines; any other count means that
        // a line was lost or added.
        if (whole)
            QCOMPARE(message.count(u'\n'), lines - 1);
        // The same ceiling of 81920 characters holds for all rows: three megabytes of output may
        // not give a longer message than a hundred kilobytes.
        QVERIFY2(message.size() <= 80 * 1024, qPrintable(QString::number(message.size())));
    }

    // What git warns about on success: every warning once, those that differ
    // only in the names they quote folded into one, and never more than a few lines.
    void warningsAreFolded_data()
    {
        QTest::addColumn<QByteArray>("standardError");
        QTest::addColumn<QString>("warnings");
        QByteArray crlf;
        // The 400 warnings differ only in the quoted file name, so the first one stands for all of
        // them and the other 399 become a count.
        for (int i = 0; i < 400; ++i)
            crlf += "warning: in the working copy of 'file" + QByteArray::number(i)
                + ".txt', LF will be replaced by CRLF the next time Git touches it\n";
        QTest::newRow("one line per file") << crlf
                                           << u"warning: in the working copy of 'file0.txt', LF will be replaced by "
                                              u"CRLF the next time Git touches it\n"
                                              "\u2026 and 399 more like it"_s;
        // Folding joins warnings of one kind and keeps the order in which each kind first
        // appeared. The hint line goes, and a and b count as one kind, hence "1 more like it".
        QTest::newRow("two kinds, in their order")
            << QByteArray("warning: adding embedded git repository: inner\nhint: You've added another git repository\n"
                          "warning: in the working copy of 'a', LF will be replaced by CRLF\n"
                          "warning: in the working copy of 'b', LF will be replaced by CRLF\n")
            << u"warning: adding embedded git repository: inner\n"
               "warning: in the working copy of 'a', LF will be replaced by CRLF\n\u2026 and 1 more like it"_s;
        // Here the text after the first line, blank lines included, belongs to the warning: it
        // names the commit that would be lost and the command that saves it. Only the closing
        // "Switched to branch", which is no warning, is dropped.
        QTest::newRow("commits left behind stay whole")
            << QByteArray(
                   "Warning: you are leaving 1 commit behind, not connected to\nany of your branches:\n\n"
                   "  1a2b3c4 Only here\n\nIf you want to keep it by creating a new branch, this may be a good "
                   "time\nto do so with:\n\n git branch <new-branch-name> 1a2b3c4\n\nSwitched to branch 'main'\n")
            << u"Warning: you are leaving 1 commit behind, not connected to\nany of your branches:\n\n"
               "  1a2b3c4 Only here\n\nIf you want to keep it by creating a new branch, this may be a good time\n"
               "to do so with:\n\n git branch <new-branch-name> 1a2b3c4"_s;
    }

    void warningsAreFolded()
    {
        QFETCH(QByteArray, standardError);
        QFETCH(QString, warnings);
        QCOMPARE(GitRepositoryClient::warnings(QString::fromUtf8(standardError)), warnings);
    }

    // Many different warnings still give a notice of a few lines that says how many are not shown.
    void manyDifferentWarningsAreBounded()
    {
        // The number stands outside quotes, so these count as 3000 different warnings and are not
        // folded. Twenty are shown and the last line accounts for the remaining 2980.
        QByteArray many;
        for (int i = 0; i < 3000; ++i)
            many += "warning: unusual thing number " + QByteArray::number(i) + " happened\n";
        const QString shown = GitRepositoryClient::warnings(QString::fromUtf8(many));
        QVERIFY2(shown.count(u'\n') < 30, qPrintable(shown));
        QVERIFY(shown.startsWith(u"warning: unusual thing number 0 happened\n"_s));
        QVERIFY2(shown.endsWith(u"\u2026 and 2980 more warnings"_s), qPrintable(shown.right(100)));
    }

    // A rejected push says why: git's line for the refused branch stays in the message.
    void rejectedPushSaysWhy()
    {
        const QString repo = m_fixture.freshRepository();
        const QString bare = m_fixture.addOrigin(repo);
        const QString other = m_fixture.path(u"rejecting-clone"_s);
        // The clone pushes a commit first and this repository never fetches it. Both sides then
        // have one commit the other lacks, and git refuses with "fetch first", as it has not even
        // seen the remote's new commit.
        m_fixture.git(m_fixture.root(), { u"clone"_s, u"-q"_s, bare, other });
        m_fixture.git(other, { u"commit"_s, u"-q"_s, u"--allow-empty"_s, u"-m"_s, u"from elsewhere"_s });
        m_fixture.git(other, { u"push"_s, u"-q"_s });
        m_fixture.git(repo, { u"commit"_s, u"-q"_s, u"--allow-empty"_s, u"-m"_s, u"here"_s });
        const auto pushed = GitRepositoryClient::push(snapshotOf(repo));
        QVERIFY(!pushed.ok());
        const QString message = pushed.error().errorDescription();
        // The line for the ref, its reason and the closing error are all wanted. The last one
        // alone says only that something failed.
        QVERIFY2(message.contains(u"! [rejected]"_s), qPrintable(message));
        QVERIFY2(message.contains(u"main -> main (fetch first)"_s), qPrintable(message));
        QVERIFY2(message.contains(u"error: failed to push some refs"_s), qPrintable(message));
    }

    // The pane's commit and push against plain git on the same case, with the
    // user's hooks: what each leaves in the repository and on the remote is the same.
    void besidePlainGit_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("hookName");
        QTest::addColumn<QByteArray>("hook");
        // The first three hooks change the index while the commit is being made: one adds a file,
        // one stages the file again after collapsing its runs of spaces, one takes notes.txt out.
        // The commit has to contain what the hook left, so a client that committed a tree prepared
        // beforehand would differ from plain git.
        QTest::newRow("hook stages a new file")
            << u"commit"_s << u"pre-commit"_s << QByteArray("echo 2.0 > VERSION\ngit add VERSION\n");
        QTest::newRow("formatter re-stages what it formats")
            << u"commit"_s << u"pre-commit"_s << QByteArray("sed -i 's/  */ /g' a.txt\ngit add a.txt\n");
        QTest::newRow("hook unstages a file")
            << u"commit"_s << u"pre-commit"_s << QByteArray("git restore --staged notes.txt\n");
        QTest::newRow("lint hook with a glob refuses")
            << u"commit"_s << u"pre-commit"_s
            << QByteArray("if git grep --cached -q TODO -- '*.txt'; then echo 'TODO left' >&2; exit 1; fi\n");
        QTest::newRow("lint hook with a glob lets it through")
            << u"commit"_s << u"pre-commit"_s
            << QByteArray("if git grep --cached -q FIXME -- '*.txt'; then echo 'FIXME left' >&2; exit 1; fi\n");
        // Both sides of the push table again use a glob: prod.env is among the commits to push, so
        // '*.env' refuses, while no file matches '*.key' and that push goes through.
        QTest::newRow("pre-push hook with a glob refuses")
            << u"push"_s << u"pre-push"_s
            << QByteArray("if git diff --name-only @{u} HEAD -- '*.env' | grep -q .; then\n"
                          "  echo 'refusing to push .env files' >&2; exit 1\nfi\n");
        QTest::newRow("pre-push hook with a glob lets it through")
            << u"push"_s << u"pre-push"_s
            << QByteArray("if git diff --name-only @{u} HEAD -- '*.key' | grep -q .; then\n"
                          "  echo 'refusing to push .key files' >&2; exit 1\nfi\n");
    }

    void besidePlainGit()
    {
        QFETCH(QString, operation);
        QFETCH(QString, hookName);
        QFETCH(QByteArray, hook);
        // The same case twice: plain git acts in the first, the pane in the second.
        QStringList repos;
        QStringList origins;
        for (int i = 0; i < 2; ++i) {
            const QString repo = m_fixture.freshRepository();
            GitFixture::write(repo + u"/a.txt"_s, "a\n");
            m_fixture.git(repo, { u"add"_s, u"a.txt"_s });
            m_fixture.git(repo, { u"commit"_s, u"-qm"_s, u"Add a"_s });
            // The remote is added while only "Add a" is committed, so the later work is what the
            // remote lacks and @{u} in the pre-push hooks has a commit to compare with.
            origins.append(m_fixture.addOrigin(repo));
            GitFixture::write(repo + u"/a.txt"_s, "a  two   spaces\n");
            GitFixture::write(repo + u"/notes.txt"_s, "TODO write notes\n");
            GitFixture::write(repo + u"/prod.env"_s, "TOKEN=1\n");
            m_fixture.git(repo, { u"add"_s, u"a.txt"_s, u"notes.txt"_s, u"prod.env"_s });
            GitFixture::write(repo + u"/untracked.txt"_s, "not staged\n");
            if (operation == u"push"_s)
                m_fixture.git(repo, { u"commit"_s, u"-qm"_s, u"Staged work"_s });
            // Installed after all preparing commits, so the hook acts only on the commit or push
            // under test.
            writeHook(repo, hookName, hook);
            repos.append(repo);
        }

        const bool committing = operation == u"commit"_s;
        m_fixture.git(repos[0],
            committing ? QStringList { u"commit"_s, u"-qm"_s, u"Staged work"_s } : QStringList { u"push"_s, u"-q"_s });
        // The fixture remembers only its latest command, so the outcome is read before stateOf
        // runs more of them. The client does not go through the fixture, which is why lastError()
        // still speaks of plain git in the message below.
        const bool plainSucceeded = m_fixture.lastSucceeded();
        // The commit gets the staged state of a snapshot taken just before it; that guard must not
        // mistake what the hook does to the index for an agent's interference.
        const GitStatus pane = committing
            ? GitRepositoryClient::commit(u"Staged work"_s, repos[1], {}, snapshotOf(repos[1]).stagedState)
            : GitRepositoryClient::push(snapshotOf(repos[1]));
        QVERIFY2(pane.ok() == plainSucceeded,
            qPrintable(u"plain git: "_s + m_fixture.lastError() + u"; pane: "_s + errorOf(pane)));
        QCOMPARE(stateOf(m_fixture, repos[1], origins[1]), stateOf(m_fixture, repos[0], origins[0]));
    }

    // An agent switches the branch after the pane listed it: plain git push
    // would send the agent's branch, so Push sends nothing and says where HEAD is.
    void pushAfterAnAgentsSwitch_data()
    {
        QTest::addColumn<QStringList>("agentSwitch");
        QTest::addColumn<QString>("now");
        // The three targets differ in what a plain push would do: dev has an upstream, the new
        // branch would get one by push.autoSetupRemote, and a detached HEAD has no branch at all.
        // The second column is how the message must name the place.
        QTest::newRow("to a branch that tracks the remote")
            << QStringList { u"switch"_s, u"-q"_s, u"dev"_s } << u"dev"_s;
        QTest::newRow("to a new branch, with push.autoSetupRemote")
            << QStringList { u"switch"_s, u"-q"_s, u"-c"_s, u"agent-new"_s } << u"agent-new"_s;
        QTest::newRow("to a detached HEAD")
            << QStringList { u"switch"_s, u"-q"_s, u"--detach"_s, u"dev"_s } << u"a detached HEAD"_s;
    }

    void pushAfterAnAgentsSwitch()
    {
        QFETCH(QStringList, agentSwitch);
        QFETCH(QString, now);
        const QString repo = m_fixture.freshRepository();
        const QString origin = m_fixture.addOrigin(repo);
        m_fixture.git(repo, { u"config"_s, u"push.autoSetupRemote"_s, u"true"_s });
        m_fixture.git(repo, { u"branch"_s, u"dev"_s });
        m_fixture.git(repo, { u"push"_s, u"-q"_s, u"-u"_s, u"origin"_s, u"dev"_s });
        GitFixture::write(repo + u"/README.md"_s, "shown\n");
        m_fixture.git(repo, { u"commit"_s, u"-qam"_s, u"Shown"_s });
        const GitRepositorySnapshot shown = snapshotOf(repo);
        QCOMPARE(shown.currentBranch, u"main"_s);
        QCOMPARE(shown.aheadCount, 1);
        // Object ids can be compared here, as both readings come from the same repository.
        // Comparing trees and subjects as stateOf does would miss a commit replaced by an equal
        // one.
        const auto refs = [this](const QString& folder) {
            return m_fixture.git(folder, { u"for-each-ref"_s, u"--format=%(refname) %(objectname)"_s });
        };
        const QString originBefore = refs(origin);

        m_fixture.git(repo, agentSwitch);
        GitFixture::write(repo + u"/agent.txt"_s, "agent\n");
        m_fixture.git(repo, { u"add"_s, u"agent.txt"_s });
        // The agent also commits, so there is something to push from the new HEAD and a push that
        // went wrong would show at the remote.
        m_fixture.git(repo, { u"commit"_s, u"-qm"_s, u"Agent work"_s });
        const QString afterAgent = refs(repo);
        const auto pushed = GitRepositoryClient::push(shown);
        QVERIFY(!pushed.ok());
        // The kind is shared with the staging guard: it means that the repository no longer is
        // what the user was shown, whichever operation found out.
        QCOMPARE(pushed.error().kind(), GitRepositoryError::Kind::StagedChangesChanged);
        QVERIFY2(
            errorOf(pushed).contains(u"HEAD is now on "_s + now + u", not on main"_s), qPrintable(errorOf(pushed)));
        QVERIFY2(errorOf(pushed).contains(u"nothing was pushed"_s), qPrintable(errorOf(pushed)));
        // Neither side may move: the remote keeps its refs, and no upstream ref or branch is
        // created or reset here.
        QCOMPARE(refs(origin), originBefore);
        QCOMPARE(refs(repo), afterAgent);
    }

    // Stage All beside plain `git add -A` on the same tree: every kind of
    // change the pane lists, names git would read as patterns, the user's
    // filters and a hook that records what it was given.
    void stageAllBesidePlainGitAdd_data()
    {
        QTest::addColumn<QByteArray>("script");
        // Run after the pane listed the changes, before anything is staged.
        QTest::addColumn<QByteArray>("afterListing");
        // Whether that changes what Stage All would stage: the pane then stages
        // nothing, says what moved, and stages as plain git once it listed again.
        QTest::addColumn<bool>("refused");
        QTest::newRow("modified, deleted, new and renamed") << QByteArray(
            "echo a > a.txt; echo b > b.txt; git add a.txt b.txt; git commit -qm base\n"
            "echo more >> README.md; rm a.txt; mv b.txt c.txt; mkdir -p deep/er; echo d > deep/er/d.txt\n")
                                                            << QByteArray() << false;
        // Besides glob characters and pathspec magic there are a leading dash, a space, a newline
        // and, through printf, the byte 0351, which is 0xE9 and not valid UTF-8. Anything that
        // parted names by lines or words would stage the wrong files.
        QTest::newRow("names git would read as patterns")
            << QByteArray("echo 1 > 'star*.txt'; echo 2 > 'br[ack]et.txt'; echo 3 > ':colon.txt'\n"
                          "echo 4 > ':(glob)magic'; echo 5 > 'sp ace.txt'; echo 6 > \"$(printf 'lat\\351.txt')\"\n"
                          "echo 7 > '-dash.txt'; echo 8 > 'new\nline.txt'\n")
            << QByteArray() << false;
        // The path stays while its kind changes: a mode bit, a file that is now a folder, and a
        // file that is now a link. In the second case the old entry has to leave the index before
        // was-file/inner.txt can enter it.
        QTest::newRow("link, mode and a file turned folder") << QByteArray(
            "echo x > exe.sh; echo f > was-file; echo t > was-link-target; git add .; git commit -qm base\n"
            "chmod +x exe.sh; rm was-file; mkdir was-file; echo in > was-file/inner.txt\n"
            "rm README.md; ln -s was-link-target README.md\n")
                                                             << QByteArray() << false;
        // An intent-to-add entry is in the index without content, and the conflicted path has
        // three entries there. Staging must give the first its content and reduce the second to
        // one entry.
        QTest::newRow("intent to add and a resolved conflict") << QByteArray(
            "git switch -qc other; echo other > README.md; git commit -qam other; git switch -q main\n"
            "echo mine > README.md; git commit -qam mine; git merge -q other >/dev/null 2>&1\n"
            "echo resolved > README.md; echo later > later.txt; git add -N later.txt; echo more >> later.txt\n")
                                                               << QByteArray() << false;
        QTest::newRow("filters and line ends")
            << QByteArray("printf '*.up filter=upper\\n*.crlf text eol=crlf\\n' > .gitattributes\n"
                          "git config filter.upper.clean 'tr a-z A-Z'; echo hello > a.up; echo line > b.crlf\n")
            << QByteArray() << false;
        QTest::newRow("nested repository")
            << QByteArray("git init -q inner; git -C inner commit -q --allow-empty -m inner; echo n > next.txt\n")
            << QByteArray() << false;
        // The hook writes its arguments and two environment variables into a log that is compared
        // between both repositories. A client that set either variable for git, or wrote the index
        // more often than plain git add, would leave a different log.
        QTest::newRow("post-index-change hook")
            << QByteArray("printf '#!/bin/sh\\necho \"$* ${MALLOC_TRIM_THRESHOLD_-} ${GIT_LITERAL_PATHSPECS-}\" "
                          ">> .git/hook.log\\n' > .git/hooks/post-index-change\n"
                          "chmod +x .git/hooks/post-index-change; echo new > new.txt; echo more >> README.md\n")
            << QByteArray() << false;
        QTest::newRow("sparse checkout, changes outside the cone") << QByteArray(
            "mkdir in out; echo a > in/a; echo b > out/b; git add .; git commit -qm base\n"
            "git sparse-checkout set --cone in; mkdir -p out; echo new > out/new; echo c > out/b\n"
            "echo c > in/a\n") << QByteArray() << false;
        // The new rules cover files that were listed as untracked. Plain git would now skip them,
        // so staging the list and staging the tree are no longer the same thing, and the client
        // must ask again.
        QTest::newRow("listed, then ignored")
            << QByteArray("mkdir -p cache/deep; echo s > secret.env; echo c > cache/deep/c.bin; echo k > kept.txt\n"
                          "echo '*.tmp' > .gitignore\n")
            << QByteArray("printf 'secret.env\\ncache/\\n' > .gitignore\n") << true;
        QTest::newRow("sparse checkout, new files in the cone")
            << QByteArray("git sparse-checkout set --cone app; mkdir -p app/node_modules/p out\n"
                          "for i in 1 2 3; do echo $i > app/node_modules/p/f$i.js; done; echo o > out/o.txt\n")
            << QByteArray() << false;
        // d/f is still reachable through the link, yet it is no longer a tracked file of the
        // folder d. Git stages the removal of d/f and adds d as a link.
        QTest::newRow("a folder replaced by a link")
            << QByteArray("mkdir d; echo f > d/f; git add d; git commit -qm base\n"
                          "mkdir e; echo g > e/f; rm -r d; ln -s e d\n")
            << QByteArray() << false;
        QTest::newRow("a folder replaced by a link, one level down") << QByteArray(
            "mkdir -p x/y; echo f > x/y/f; git add x; git commit -qm base\n"
            "mv x/y x/w; ln -s w x/y\n") << QByteArray() << false;
        QTest::newRow("core.autocrlf") << QByteArray(
            "git config core.autocrlf true; printf 'a\\r\\nb\\r\\n' > crlf.txt; echo lf > lf.txt\n"
            "printf 'readme\\r\\n' > README.md\n")
                                       << QByteArray() << false;
        QTest::newRow("an unresolved conflict") << QByteArray(
            "git switch -qc other; echo other > README.md; git commit -qam other; git switch -q main\n"
            "echo mine > README.md; git commit -qam mine; git merge -q other >/dev/null 2>&1; echo n > n.txt\n")
                                                << QByteArray() << false;
        // The submodule's source lies inside .git, where no status looks, so that it does not
        // become one more untracked folder. Of the submodule only the new commit can be staged;
        // its untracked file cannot.
        QTest::newRow("a submodule with a new commit and untracked content") << QByteArray(
            "git init -q .git/subsrc; git -C .git/subsrc commit -q --allow-empty -m one\n"
            "git -c protocol.file.allow=always submodule add -q ./.git/subsrc sub >/dev/null 2>&1; git commit -qm sub\n"
            "git -C sub commit -q --allow-empty -m two; echo u > sub/untracked; echo m >> README.md\n")
                                                                             << QByteArray() << false;
        // The file was listed as changed and still is, so the set of changes is the same and
        // staging goes ahead with the newest content. The rows after it change which paths are
        // listed or what they are, and those are refused.
        QTest::newRow("after the listing, a listed file edited again")
            << QByteArray("echo once >> README.md; echo n > new.txt\n") << QByteArray("echo twice >> README.md\n")
            << false;
        QTest::newRow("after the listing, a new file")
            << QByteArray("echo once >> README.md\n") << QByteArray("echo agent > agent.txt\n") << true;
        QTest::newRow("after the listing, a folder turned into a repository")
            << QByteArray("mkdir lib; echo l > lib/a.txt\n")
            << QByteArray("git -C lib init -q; git -C lib add a.txt; git -C lib commit -qm inner\n") << true;
        QTest::newRow("after the listing, a file replaced by a folder")
            << QByteArray("echo f > was-file; git add was-file; git commit -qm base; echo changed > was-file\n")
            << QByteArray("rm was-file; mkdir was-file; echo in > was-file/inner.txt\n") << true;
        QTest::newRow("after the listing, a folder replaced by a link")
            << QByteArray("mkdir d; echo f > d/f; git add d; git commit -qm base; echo changed > d/f\n"
                          "mkdir e; echo g > e/f\n")
            << QByteArray("rm -r d; ln -s e d\n") << true;
    }

    void stageAllBesidePlainGitAdd()
    {
        QFETCH(QByteArray, script);
        QFETCH(QByteArray, afterListing);
        QFETCH(bool, refused);
        // Waits at most 60 s and reports whether the shell ended by itself. The exit code is not
        // looked at, so what a script achieved is judged by the comparison of the two
        // repositories.
        const auto run = [](const QString& repo, const QByteArray& commands) {
            QProcess shell;
            shell.setWorkingDirectory(repo);
            // One date for both repositories' commits, so that a nested repository's commit (a
            // gitlink in the index) has the same id in both wherever a second turns between them.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(u"GIT_AUTHOR_DATE"_s, u"2026-01-01T12:00:00Z"_s);
            environment.insert(u"GIT_COMMITTER_DATE"_s, u"2026-01-01T12:00:00Z"_s);
            shell.setProcessEnvironment(environment);
            shell.start(u"/bin/sh"_s, { u"-c"_s, QString::fromUtf8(commands) });
            return shell.waitForFinished(60000) && shell.exitStatus() == QProcess::NormalExit;
        };
        QStringList repos;
        for (int i = 0; i < 2; ++i) {
            const QString repo = m_fixture.freshRepository();
            QVERIFY(run(repo, script));
            repos.append(repo);
        }
        // Plain git stages the tree as it is after the late change. The other repository is listed
        // first and changed afterwards, so the client holds a list that is out of date by exactly
        // that change.
        QVERIFY(run(repos[0], afterListing));
        m_fixture.git(repos[0], { u"add"_s, u"-A"_s });
        const bool plainStaged = m_fixture.lastSucceeded();
        const QString plainError = m_fixture.lastError();
        QList<GitFileChange> listed = snapshotOf(repos[1]).changes;
        QVERIFY(run(repos[1], afterListing));
        // Beside the lock-free read, the pane runs git's own command and nothing else on the index.
        const QString log = repos[1] + u"-git.log"_s;
        // Takes `listed` by reference, so the second call below uses the renewed list. The log is
        // removed first and the variable set only for the one call, and the read-only status is
        // filtered out, so what is returned are the commands that could touch the index.
        const auto stageAll = [&] {
            QFile::remove(log);
            qputenv("VANTREL_TOOL_GIT", QFile::encodeName(loggingGit(log)));
            const GitStatus result = GitRepositoryClient::stageAll(listed, repos[1]);
            qunsetenv("VANTREL_TOOL_GIT");
            QStringList commands = QString::fromUtf8(GitFixture::read(log)).split(u'\n', Qt::SkipEmptyParts);
            commands.removeIf([](const QString& command) { return command.startsWith(u"status --porcelain=v2 "_s); });
            return std::pair { result, commands };
        };
        // Not const, because both parts are assigned again after a refusal.
        auto [staged, commands] = stageAll();
        if (refused) {
            const QString index = m_fixture.git(repos[1], { u"ls-files"_s, u"--stage"_s, u"-z"_s });
            QVERIFY(!staged.ok());
            QCOMPARE(staged.error().kind(), GitRepositoryError::Kind::StagedChangesChanged);
            QVERIFY2(errorOf(staged).contains(u"nothing was staged"_s), qPrintable(errorOf(staged)));
            // A refusal has to come before any command but the status, so the filtered log is
            // empty.
            QCOMPARE(commands, QStringList());
            QCOMPARE(m_fixture.git(repos[1], { u"ls-files"_s, u"--stage"_s, u"-z"_s }), index);
            // Listed anew, the change of the agent is part of what the user sees, and the same
            // call must now succeed or fail as plain git did.
            listed = snapshotOf(repos[1]).changes;
            std::tie(staged, commands) = stageAll();
        }
        QVERIFY2(staged.ok() == plainStaged, qPrintable(plainError + u"; "_s + errorOf(staged)));
        // One plain add --all, with no option and no path list, is what makes the hooks, filters
        // and sparse rules act as they do for the user.
        QCOMPARE(commands, QStringList { u"add --all"_s });
        const auto state = [this](const QString& repo) {
            // The NUL-parted forms keep odd names unambiguous. --no-optional-locks stops the
            // status from refreshing the index: that write would run the post-index-change hook
            // and add a line to the log read just after it.
            return QStringList { m_fixture.git(repo, { u"ls-files"_s, u"--stage"_s, u"-z"_s }),
                m_fixture.git(repo,
                    { u"--no-optional-locks"_s, u"status"_s, u"--porcelain=v1"_s, u"-z"_s,
                        u"--untracked-files=all"_s }),
                QString::fromUtf8(GitFixture::read(repo + u"/.git/hook.log"_s)) };
        };
        QCOMPARE(state(repos[1]), state(repos[0]));
    }

    // What moved between the listing and Stage All, in words that are true
    // of each file: a change an agent staged is still a change.
    void stageAllSaysWhatMoved_data()
    {
        QTest::addColumn<QByteArray>("afterListing");
        QTest::addColumn<QStringList>("says");
        QTest::addColumn<QStringList>("neverSays");
        // Once staged, README.md differs from HEAD as before, so "no longer changed" would be
        // untrue. It is named as staged since the listing.
        QTest::newRow("an agent stages a listed file")
            << QByteArray("git add README.md\n") << QStringList { u"1 file staged since: README.md"_s }
            << QStringList { u"no longer changed"_s };
        // The file is still on disk but git does not list it any more. From the list alone the
        // causes cannot be told apart, so the message offers all three.
        QTest::newRow("a listed new file ignored")
            << QByteArray("echo 'new.txt' > .git/info/exclude\n")
            << QStringList { u"1 file no longer listed (restored, removed or ignored): new.txt"_s }
            << QStringList { u"no longer changed"_s, u"staged since"_s };
        // Two things moved at once, and each needs its own sentence with its own count and name.
        QTest::newRow("a listed file restored, another new")
            << QByteArray("git checkout -q -- README.md; echo agent > agent.txt\n")
            << QStringList { u"1 file new since the list was shown: agent.txt"_s,
                   u"1 file no longer listed (restored, removed or ignored): README.md"_s }
            << QStringList { u"staged since"_s };
    }

    void stageAllSaysWhatMoved()
    {
        QFETCH(QByteArray, afterListing);
        QFETCH(QStringList, says);
        QFETCH(QStringList, neverSays);
        const QString repo = m_fixture.freshRepository();
        GitFixture::write(repo + u"/README.md"_s, "edited\n");
        GitFixture::write(repo + u"/new.txt"_s, "new\n");
        const QList<GitFileChange> listed = snapshotOf(repo).changes;
        QProcess shell;
        shell.setWorkingDirectory(repo);
        shell.start(u"/bin/sh"_s, { u"-c"_s, QString::fromUtf8(afterListing) });
        QVERIFY(shell.waitForFinished(60000) && shell.exitCode() == 0);
        // Read after the agent's commands and before Stage All, because the agent may change the
        // index itself; only what the client does in between is under test.
        const QString index = m_fixture.git(repo, { u"ls-files"_s, u"--stage"_s });
        const GitStatus staged = GitRepositoryClient::stageAll(listed, repo);
        QVERIFY(!staged.ok());
        QCOMPARE(staged.error().kind(), GitRepositoryError::Kind::StagedChangesChanged);
        for (const QString& part : says)
            QVERIFY2(errorOf(staged).contains(part), qPrintable(errorOf(staged)));
        for (const QString& part : neverSays)
            QVERIFY2(!errorOf(staged).contains(part), qPrintable(errorOf(staged)));
        QCOMPARE(m_fixture.git(repo, { u"ls-files"_s, u"--stage"_s }), index);
    }

    // A tracked folder replaced by a link lists its files as deleted: staging
    // one such row stages its removal, as git add --all does, though git add
    // of the name alone refuses it as "beyond a symbolic link".
    void stagingTheRowOfAFolderReplacedByALink_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("row");
        QTest::newRow("at the top") << QByteArray(
            "mkdir d; echo f > d/f; echo h > d/h; git add d; git commit -qm base\n"
            "mkdir e; echo g > e/f; rm -r d; ln -s e d\n")
                                    << u"d/f"_s;
        QTest::newRow("one level down") << QByteArray("mkdir -p x/y; echo f > x/y/f; git add x; git commit -qm base\n"
                                                      "mv x/y x/w; ln -s w x/y\n")
                                        << u"x/y/f"_s;
        // The index holds a version of d/f that is in no commit when the folder is replaced. The
        // row then reads D in its second column and M in its first, and staging it must still end
        // in a plain removal.
        QTest::newRow("staged changes under it first")
            << QByteArray("mkdir d; echo f > d/f; git add d; git commit -qm base; echo staged > d/f; git add d/f\n"
                          "mkdir e; echo g > e/f; rm -r d; ln -s e d\n")
            << u"d/f"_s;
    }

    void stagingTheRowOfAFolderReplacedByALink()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, row);
        QStringList repos;
        for (int i = 0; i < 2; ++i) {
            repos.append(m_fixture.freshRepository());
            QProcess shell;
            shell.setWorkingDirectory(repos.last());
            shell.start(u"/bin/sh"_s, { u"-c"_s, QString::fromUtf8(script) });
            QVERIFY(shell.waitForFinished(60000) && shell.exitCode() == 0);
        }
        // Confirms that the row is listed as deleted in the working tree, whatever its first
        // letter. Without that the test would stage some other kind of change and prove nothing.
        QVERIFY(statusCodes(repos[1], row).endsWith(u'D'));
        // Plain git stages the whole tree here, as it offers no way to stage this path alone. The
        // comparison is therefore limited to the entry of the one row, and the check at the end
        // sees to the rest.
        m_fixture.git(repos[0], { u"add"_s, u"--all"_s });
        const auto staged = GitRepositoryClient::stage({ row.toUtf8() }, repos[1]);
        QVERIFY2(staged.ok(), qPrintable(errorOf(staged)));
        const auto entry = [this, &row](const QString& repo) {
            return m_fixture.git(repo, { u"status"_s, u"--porcelain=v1"_s, u"--"_s, row })
                + m_fixture.git(repo, { u"ls-files"_s, u"--stage"_s, u"--"_s, row });
        };
        QCOMPARE(entry(repos[1]), entry(repos[0]));
        // Nothing else of the working tree was staged with it.
        QCOMPARE(m_fixture.git(repos[1], { u"diff"_s, u"--cached"_s, u"--name-only"_s, u"--no-renames"_s }), row);
    }

    // Push sends the branch where plain `git push` sends it, and refuses
    // where plain git refuses: main tracks origin/main (or origin/trunk),
    // a second remote "fork" holds main too, and each row configures the
    // push its way. Plain git pushes in one copy of the case, the pane in
    // the other; both remotes and the refs here end the same.
    void pushGoesWherePlainGitPushes_data()
    {
        QTest::addColumn<QList<QStringList>>("setup");
        QTest::addColumn<bool>("plainPushes");
        // What the pane says git did: each ref it updated, or why it refused.
        QTest::addColumn<QStringList>("says");
        // Pieces that several rows combine. Naming a push remote that differs from the upstream's
        // remote makes the set-up triangular, and git's push modes then behave differently.
        const QStringList pushDefaultFork { u"config"_s, u"remote.pushDefault"_s, u"fork"_s };
        const QStringList tracksTrunk { u"branch"_s, u"-q"_s, u"-u"_s, u"origin/trunk"_s };
        const auto pushDefault = [](const QString& value) {
            return QStringList { u"config"_s, u"push.default"_s, value };
        };
        const auto originPush = [](const QString& refspec) {
            return QStringList { u"config"_s, u"remote.origin.push"_s, refspec };
        };
        const QStringList toMain { u"main -> main"_s };
        const QStringList nothingPushed { u"Nothing was pushed."_s };
        QTest::newRow("simple, to the upstream") << QList<QStringList> {} << true << toMain;
        QTest::newRow("simple, said so") << QList<QStringList> { pushDefault(u"simple"_s) } << true << toMain;
        QTest::newRow("branch.main.pushRemote")
            << QList<QStringList> { { u"config"_s, u"branch.main.pushRemote"_s, u"fork"_s } } << true << toMain;
        QTest::newRow("remote.pushDefault") << QList<QStringList> { pushDefaultFork } << true << toMain;
        QTest::newRow("remote.pushDefault, current")
            << QList<QStringList> { pushDefaultFork, pushDefault(u"current"_s) } << true << toMain;
        // Git refuses for want of a destination. The message must name the setting that caused it
        // and say that nothing left the machine.
        QTest::newRow("nothing") << QList<QStringList> { pushDefault(u"nothing"_s) } << false
                                 << QStringList { u"push.default"_s, u"Nothing was pushed."_s };
        // simple pushes only to an upstream of the same name, so main against origin/trunk is
        // refused. With another push remote, as in the next row, the upstream's name no longer
        // counts and main goes to main.
        QTest::newRow("simple, upstream of another name")
            << QList<QStringList> { tracksTrunk } << false << QStringList { u"trunk"_s, u"Nothing was pushed."_s };
        QTest::newRow("simple, upstream of another name, remote.pushDefault")
            << QList<QStringList> { tracksTrunk, pushDefaultFork } << true << toMain;
        QTest::newRow("upstream, upstream of another name") << QList<QStringList> { tracksTrunk,
            pushDefault(u"upstream"_s) } << true << QStringList { u"main -> trunk"_s };
        // The mode upstream makes no sense when pushing to a remote other than the one pulled
        // from, and git refuses it.
        QTest::newRow("upstream, remote.pushDefault")
            << QList<QStringList> { pushDefaultFork, pushDefault(u"upstream"_s) } << false << nothingPushed;
        QTest::newRow("current, upstream of another name")
            << QList<QStringList> { tracksTrunk, pushDefault(u"current"_s) } << true << toMain;
        QTest::newRow("matching") << QList<QStringList> { pushDefault(u"matching"_s) } << true << toMain;
        // matching sends the branches both sides have. The push remote is swapped for an empty
        // one, so there are none in common, and git treats that as a failure.
        QTest::newRow("matching, the push remote lacks the branch") << QList<QStringList> { pushDefaultFork,
            pushDefault(u"matching"_s), { u"init"_s, u"-q"_s, u"--bare"_s, u"../empty-fork.git"_s },
            { u"remote"_s, u"set-url"_s, u"fork"_s, u"../empty-fork.git"_s } }
                                                                    << false << nothingPushed;
        // A configured refspec takes precedence over push.default, so the branch can land under a
        // different name or, as in the review rows, outside refs/heads altogether.
        QTest::newRow("remote.origin.push") << QList<QStringList> { originPush(u"refs/heads/main:refs/heads/review"_s) }
                                            << true << QStringList { u"main -> review (new branch)"_s };
        QTest::newRow("remote.origin.push HEAD")
            << QList<QStringList> { originPush(u"HEAD"_s) } << true << QStringList { u"HEAD -> main"_s };
        QTest::newRow("a review server's refspec") << QList<QStringList> { originPush(u"HEAD:refs/for/main"_s) } << true
                                                   << QStringList { u"HEAD -> refs/for/main (new reference)"_s };
        QTest::newRow("remote.origin.push :") << QList<QStringList> { originPush(u":"_s) } << true << toMain;
        QTest::newRow("remote.origin.push refs/heads/main")
            << QList<QStringList> { originPush(u"refs/heads/main"_s) } << true << toMain;
        QTest::newRow("a wildcard refspec, two branches")
            << QList<QStringList> { originPush(u"refs/heads/*:refs/heads/*"_s), { u"branch"_s, u"topic"_s } } << true
            << QStringList { u"main -> main"_s, u"topic -> topic (new branch)"_s };
        QTest::newRow("remote.pushDefault with its review refspec")
            << QList<QStringList> { pushDefaultFork, { u"config"_s, u"remote.fork.push"_s, u"HEAD:refs/for/main"_s } }
            << true << QStringList { u"HEAD -> refs/for/main (new reference)"_s };
        QTest::newRow("current, a branch named with non-ASCII and #") << QList<QStringList> {
            { u"branch"_s, u"-q"_s, u"-m"_s, u"main"_s, u"f\u00E9#1"_s }, pushDefault(u"current"_s)
        } << true << QStringList { u"f\u00E9#1 -> f\u00E9#1 (new branch)"_s };
        // The name contains U+202E, which would turn the text after it around on screen. The
        // report has to show it escaped on both sides of the arrow, while git gets the real name.
        QTest::newRow("a wildcard refspec, a branch named with a bidi control")
            << QList<QStringList> { originPush(u"refs/heads/*:refs/heads/*"_s), { u"branch"_s, u"ev\u202Eil.txt"_s } }
            << true << QStringList { u"  ev\\u202Eil.txt -> ev\\u202Eil.txt (new branch)"_s };
        QTest::newRow("no upstream, remote.pushDefault")
            << QList<QStringList> { { u"branch"_s, u"-q"_s, u"--unset-upstream"_s }, pushDefaultFork } << true
            << toMain;
    }

    void pushGoesWherePlainGitPushes()
    {
        QFETCH(QList<QStringList>, setup);
        QFETCH(bool, plainPushes);
        QFETCH(QStringList, says);
        // Built by the first row that runs and not in initTestCase, so running any single row by
        // name works as well.
        if (m_forkCase.isEmpty()) {
            // Made once and copied for each side of each row: the remotes are named by relative paths.
            const QString work = m_fixture.createRepository(u"fork-case/work"_s);
            for (const QString& remote : { u"origin"_s, u"fork"_s }) {
                m_fixture.git(
                    work, { u"init"_s, u"-q"_s, u"--bare"_s, u"-b"_s, u"main"_s, u"../"_s + remote + u".git"_s });
                m_fixture.git(work, { u"remote"_s, u"add"_s, remote, u"../"_s + remote + u".git"_s });
                m_fixture.git(work, { u"push"_s, u"-q"_s, remote, u"main"_s });
            }
            // Gives origin a second branch at the same commit, the upstream for the rows where the
            // names differ. The fetch after it creates the tracking refs that `branch -u` needs.
            m_fixture.git(work, { u"push"_s, u"-q"_s, u"origin"_s, u"main:trunk"_s });
            m_fixture.git(work, { u"fetch"_s, u"-q"_s, u"--all"_s });
            m_fixture.git(work, { u"branch"_s, u"-q"_s, u"-u"_s, u"origin/main"_s });
            QVERIFY2(m_fixture.lastSucceeded(), qPrintable(m_fixture.lastError()));
            // The folder above the work tree holds the repository and both remotes, so copying it
            // takes all three along.
            m_forkCase = QFileInfo(work).absolutePath();
        }
        QStringList repos;
        QStringList origins;
        QStringList forks;
        for (int i = 0; i < 2; ++i) {
            const QString copy = m_fixture.path(u"fork-case-%1"_s.arg(++m_forkCopies));
            // The remotes are configured as ../origin.git and ../fork.git and therefore resolve
            // within each copy. With absolute paths both copies would push to the same remote and
            // the comparison would mean nothing.
            QVERIFY(QProcess::execute(u"/bin/cp"_s, { u"-a"_s, m_forkCase, copy }) == 0);
            const QString repo = copy + u"/work"_s;
            origins.append(copy + u"/origin.git"_s);
            forks.append(copy + u"/fork.git"_s);
            for (const QStringList& command : setup) {
                // Run in each copy, so a set-up that creates ../empty-fork.git gets one per side.
                // A failing command stops the row, as it would then test another configuration
                // than its name says.
                m_fixture.git(repo, command);
                QVERIFY2(m_fixture.lastSucceeded(), qPrintable(m_fixture.lastError()));
            }
            GitFixture::write(repo + u"/README.md"_s, "for review\n");
            // Committed after the set-up, on whatever the branch is called by then, so each row
            // has exactly one new commit to push.
            m_fixture.git(repo, { u"commit"_s, u"-qam"_s, u"For review"_s });
            repos.append(repo);
        }
        // Both remotes are included, so a push that reached the wrong one is noticed at either
        // end.
        const auto state = [&](int i) -> QString {
            return stateOf(m_fixture, repos[i], origins[i]) + u"\n-- fork\n"_s
                + m_fixture.git(forks[i], { u"for-each-ref"_s, u"--format=%(refname) %(tree) %(subject)"_s });
        };
        m_fixture.git(repos[0], { u"push"_s, u"-q"_s });
        // Checks the table itself against the installed git before the client is measured by it.
        QCOMPARE(m_fixture.lastSucceeded(), plainPushes);
        const QString plainError = m_fixture.lastError();
        const auto pushed = GitRepositoryClient::push(snapshotOf(repos[1]));
        QVERIFY2(
            pushed.ok() == plainPushes, qPrintable(u"plain git: "_s + plainError + u"; pane: "_s + errorOf(pushed)));
        // The client reports in two places: a success carries the refs that were updated in its
        // report, a failure explains itself in the error. The row's phrases have to be in the one
        // that applies.
        const QString said = pushed.ok() ? pushed->report : errorOf(pushed);
        for (const QString& part : says)
            QVERIFY2(said.contains(part), qPrintable(said));
        QCOMPARE(state(1), state(0));
    }

    // A pre-push hook that refuses says why on either of its outputs, as plain
    // git shows both in the terminal; nothing reaches the remote.
    void pushRefusedByAHookSaysWhatItSaid_data()
    {
        QTest::addColumn<QByteArray>("hook");
        QTest::addColumn<QStringList>("says");
        // The two lines must arrive together and in order. Output of a hook on its standard output
        // is easily lost, as an error message is usually built from standard error alone.
        QTest::newRow("on its standard output")
            << QByteArray("echo 'Tests failed: 3 of 120'; echo 'To push anyway, fix them first'; exit 1\n")
            << QStringList { u"Tests failed: 3 of 120\nTo push anyway, fix them first"_s };
        QTest::newRow("on its errors") << QByteArray("echo 'lint: 2 problems' >&2; exit 1\n")
                                       << QStringList { u"lint: 2 problems"_s };
        QTest::newRow("on both") << QByteArray("echo 'checking 1 commit'; echo 'secret found in a.env' >&2; exit 1\n")
                                 << QStringList { u"checking 1 commit"_s, u"secret found in a.env"_s };
    }

    void pushRefusedByAHookSaysWhatItSaid()
    {
        QFETCH(QByteArray, hook);
        QFETCH(QStringList, says);
        const QString repo = m_fixture.freshRepository();
        const QString origin = m_fixture.addOrigin(repo);
        m_fixture.git(repo, { u"push"_s, u"-q"_s, u"-u"_s, u"origin"_s, u"main"_s });
        GitFixture::write(repo + u"/README.md"_s, "for review\n");
        m_fixture.git(repo, { u"commit"_s, u"-qam"_s, u"For review"_s });
        writeHook(repo, u"pre-push"_s, hook);
        const QString before = stateOf(m_fixture, repo, origin);
        // Plain git goes first to show that the hook does refuse. It changes nothing by that, so
        // the client meets the same situation.
        m_fixture.git(repo, { u"push"_s, u"-q"_s });
        QVERIFY(!m_fixture.lastSucceeded());
        const auto pushed = GitRepositoryClient::push(snapshotOf(repo));
        QVERIFY(!pushed.ok());
        for (const QString& part : says + QStringList { u"Nothing was pushed."_s })
            QVERIFY2(errorOf(pushed).contains(part), qPrintable(errorOf(pushed)));
        QCOMPARE(stateOf(m_fixture, repo, origin), before);
    }

    // Pull merges into whatever HEAD names: after an agent's switch it
    // refuses and says why, and no branch moves.
    void pullAfterAnAgentsSwitchRefuses()
    {
        const QString repo = m_fixture.freshRepository();
        const QString bare = m_fixture.addOrigin(repo);
        m_fixture.git(repo, { u"branch"_s, u"dev"_s });
        m_fixture.git(repo, { u"push"_s, u"-q"_s, u"-u"_s, u"origin"_s, u"dev"_s });
        const QString other = m_fixture.path(u"pull-switch-clone"_s);
        m_fixture.git(m_fixture.root(), { u"clone"_s, u"-q"_s, bare, other });
        // Both branches move on at the remote and can be fast-forwarded here. A pull that ignored
        // the switch would thus succeed quietly on dev, which is the outcome the test guards
        // against.
        for (const QString& branch : { u"main"_s, u"dev"_s }) {
            m_fixture.git(other, { u"switch"_s, u"-q"_s, branch });
            m_fixture.git(other, { u"commit"_s, u"-q"_s, u"--allow-empty"_s, u"-m"_s, u"New on "_s + branch });
            m_fixture.git(other, { u"push"_s, u"-q"_s, u"origin"_s, branch });
        }
        m_fixture.git(repo, { u"fetch"_s, u"-q"_s });
        const GitRepositorySnapshot shown = snapshotOf(repo);
        QCOMPARE(shown.behindCount, 1);
        const QString main = m_fixture.git(repo, { u"rev-parse"_s, u"main"_s });
        const QString dev = m_fixture.git(repo, { u"rev-parse"_s, u"dev"_s });

        m_fixture.git(repo, { u"switch"_s, u"-q"_s, u"dev"_s });
        const auto pulled = GitRepositoryClient::pull(shown);
        QVERIFY(!pulled.ok());
        // The branch HEAD is on now has to be named, otherwise the user cannot tell why the pull
        // was refused.
        QVERIFY2(errorOf(pulled).contains(u"dev"_s) && errorOf(pulled).contains(u"nothing was pulled"_s),
            qPrintable(errorOf(pulled)));
        QCOMPARE(m_fixture.git(repo, { u"rev-parse"_s, u"main"_s }), main);
        QCOMPARE(m_fixture.git(repo, { u"rev-parse"_s, u"dev"_s }), dev);

        // Back on main the very same snapshot is accepted, so the refusal depends on where HEAD is
        // and not on the age of the listing.
        m_fixture.git(repo, { u"switch"_s, u"-q"_s, u"main"_s });
        QVERIFY2(GitRepositoryClient::pull(shown).ok(), "pulls the branch shown");
        QCOMPARE(m_fixture.git(repo, { u"log"_s, u"-1"_s, u"--format=%s"_s }), u"New on main"_s);
    }

    // The commit the pane showed was replaced (an agent amended it): Push
    // says so rather than speaking of new commits.
    void pushAfterAnAgentsAmend()
    {
        const QString repo = m_fixture.freshRepository();
        m_fixture.addOrigin(repo);
        GitFixture::write(repo + u"/README.md"_s, "shown\n");
        m_fixture.git(repo, { u"commit"_s, u"-qam"_s, u"Shown"_s });
        const GitRepositorySnapshot shown = snapshotOf(repo);
        // The branch is still main and still one commit ahead, so neither name nor count has
        // changed; only the commit id tells. The amended commit does not contain the shown one,
        // hence "replaced".
        m_fixture.git(repo, { u"commit"_s, u"-q"_s, u"--amend"_s, u"-m"_s, u"Shown, amended"_s });
        const auto pushed = GitRepositoryClient::push(shown);
        QVERIFY(!pushed.ok());
        const QString message = errorOf(pushed);
        QVERIFY2(!message.contains(u"new commits"_s), qPrintable(message));
        QVERIFY2(message.contains(u"replaced"_s) && message.contains(u"Shown, amended"_s), qPrintable(message));
        QVERIFY2(message.contains(u"Nothing was pushed"_s), qPrintable(message));
    }

    // HEAD moved while a hook ran (an agent committed): git's "cannot lock
    // ref" becomes the pane's words, and the staged work stays staged.
    void headMovedWhileTheHookRan()
    {
        const QString repo = m_fixture.freshRepository();
        // During the commit the hook makes a commit of its own with the tree of HEAD and moves the
        // branch to it. Git had noted the old HEAD before and finds another when it wants to
        // update the ref.
        writeHook(repo, u"pre-commit"_s,
            "git update-ref HEAD \"$(git commit-tree -p HEAD -m 'Agent commit' 'HEAD^{tree}')\"\n");
        GitFixture::write(repo + u"/README.md"_s, "edited\n");
        m_fixture.git(repo, { u"add"_s, u"README.md"_s });
        const auto committed = GitRepositoryClient::commit(u"Mine"_s, repo, {}, snapshotOf(repo).stagedState);
        QVERIFY(!committed.ok());
        const QString message = errorOf(committed);
        QVERIFY2(!message.startsWith(u"fatal:"_s) && message.contains(u"Nothing was committed"_s), qPrintable(message));
        QCOMPARE(m_fixture.git(repo, { u"log"_s, u"-1"_s, u"--format=%s"_s }), u"Agent commit"_s);
        // The agent's commit carries the old tree, so README.md still differs from it in the
        // index: the user's work is neither lost nor part of that commit.
        QCOMPARE(m_fixture.git(repo, { u"diff"_s, u"--cached"_s, u"--name-only"_s }), u"README.md"_s);
    }

    void branches_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error"); // empty: succeeds
        QTest::addColumn<QString>("current");
        // Creating a branch also switches to it, so the name is the current branch afterwards.
        // White space typed around a new name is dropped.
        QTest::newRow("create trims the name") << u"create"_s << u"  feature/x  "_s << QString() << u"feature/x"_s;
        QTest::newRow("create rejects two dots")
            << u"create"_s << u" a..b "_s << u"a..b is not a valid branch name."_s << u"main"_s;
        // Passed on as it is, -f would be git's option to force the switch and would throw away
        // uncommitted edits. It is turned down as a name before that.
        QTest::newRow("create refuses an option")
            << u"create"_s << u"-f"_s << u"-f is not a valid branch name."_s << u"main"_s;
        QTest::newRow("switch to an existing branch") << u"switch"_s << u"dev"_s << QString() << u"dev"_s;
        QTest::newRow("switch refuses an option")
            << u"switch"_s << u"-f"_s << u"-f is not a valid branch name."_s << u"main"_s;
        // The name of an existing branch is taken exactly. Git answers itself here, and the two
        // blanks in its message are its own and the one in front of dev.
        QTest::newRow("switch does not trim")
            << u"switch"_s << u" dev"_s << u"fatal: invalid reference:  dev"_s << u"main"_s;
    }

    void branches()
    {
        QFETCH(QString, operation);
        QFETCH(QString, name);
        QFETCH(QString, error);
        QFETCH(QString, current);
        const QString repo = m_fixture.freshRepository();
        m_fixture.git(repo, { u"branch"_s, u"dev"_s });
        GitFixture::write(repo + u"/README.md"_s, "uncommitted\n");
        const auto result = operation == u"create" ? GitRepositoryClient::createBranch(name, repo)
                                                   : GitRepositoryClient::switchBranch(name, repo);
        QCOMPARE(result.ok(), error.isEmpty());
        if (!result.ok())
            QCOMPARE(result.error().errorDescription(), error);
        QCOMPARE(snapshotOf(repo).currentBranch, current);
        // README.md has an uncommitted edit in every row. Whether the operation succeeds or not,
        // it has to be there afterwards.
        QCOMPARE(GitFixture::read(repo + u"/README.md"_s), QByteArray("uncommitted\n"));
        QVERIFY(!snapshotOf(repo).branches.contains(u"-f"_s));
    }

    void remotes()
    {
        const QString repo = m_fixture.freshRepository();
        // The list of remotes is empty, so the client answers by itself and starts no fetch.
        const auto noRemote = GitRepositoryClient::fetch(repo, {}, nullptr);
        QVERIFY(!noRemote.ok());
        QCOMPARE(noRemote.error().errorDescription(), u"No Git remote is configured for this repository."_s);
        auto snapshot = snapshotOf(repo);
        QCOMPARE(GitRepositoryClient::push(snapshot).error().kind(), GitRepositoryError::Kind::NoRemote);
        // Pull cannot guess where to pull from and sends the user to push first; push, a few lines
        // on, is the one that publishes a branch.
        QCOMPARE(GitRepositoryClient::pull(snapshot).error().errorDescription(),
            u"This branch has no upstream branch yet. Push it first to publish it."_s);

        const QString bare = m_fixture.addOrigin(repo);
        m_fixture.git(repo, { u"switch"_s, u"-q"_s, u"-c"_s, u"topic"_s });
        m_fixture.git(repo, { u"commit"_s, u"-q"_s, u"--allow-empty"_s, u"-m"_s, u"topic work"_s });
        snapshot = snapshotOf(repo);
        QVERIFY(!snapshot.upstreamBranch);
        // topic has no upstream, so this push creates the branch at the only remote and records it
        // as upstream. The pull further down depends on that.
        const auto pushed = GitRepositoryClient::push(snapshot);
        QVERIFY2(pushed.ok(), qPrintable(pushed.error().errorDescription()));
        QCOMPARE(m_fixture.git(bare, { u"log"_s, u"-1"_s, u"--format=%s"_s, u"topic"_s }), u"topic work"_s);
        QCOMPARE(snapshotOf(repo).upstreamBranch, u"origin/topic"_s);

        // Another clone moves the branch on; fetch sees it, pull brings it in.
        const QString other = m_fixture.path(u"other-clone"_s);
        m_fixture.git(m_fixture.root(), { u"clone"_s, u"-q"_s, u"-b"_s, u"topic"_s, bare, other });
        m_fixture.git(other, { u"commit"_s, u"-q"_s, u"--allow-empty"_s, u"-m"_s, u"from elsewhere"_s });
        m_fixture.git(other, { u"push"_s, u"-q"_s });
        snapshot = snapshotOf(repo);
        QVERIFY(GitRepositoryClient::fetch(repo, snapshot.remotes).ok());
        // Fetching moves only the tracking ref: the branch stays and is now one behind. The pull
        // takes a new snapshot, as it acts on the upstream and HEAD recorded there.
        QCOMPARE(snapshotOf(repo).behindCount, 1);
        QVERIFY(GitRepositoryClient::pull(snapshotOf(repo)).ok());
        QCOMPARE(snapshotOf(repo).recentCommits.first().subject, u"from elsewhere"_s);

        // Without a branch there is no name to push under, and the client says what to do about
        // it.
        m_fixture.git(repo, { u"switch"_s, u"-q"_s, u"--detach"_s });
        QCOMPARE(GitRepositoryClient::push(snapshotOf(repo)).error().errorDescription(),
            u"Create or switch to a branch before pushing."_s);
    }

    void hungRemoteEndsAfterTheTimeLimit_data()
    {
        QTest::addColumn<bool>("throughEnvironment");
        // Git can be told its ssh program by configuration or by environment. The client adds
        // options of its own to the command and has to find the user's choice in both places.
        QTest::newRow("core.sshCommand") << false;
        QTest::newRow("GIT_SSH_COMMAND") << true;
    }

    void hungRemoteEndsAfterTheTimeLimit()
    {
        QFETCH(bool, throughEnvironment);
        const QString repo = m_fixture.freshRepository();
        const QString script = m_fixture.path(u"slow-ssh-"_s + QString::fromLatin1(QTest::currentDataTag()));
        const QString log = script + u".log"_s;
        // The script itself stays (no exec), so its command line names it:
        // the process is known by that, not by a number that a busy machine
        // soon hands to another process.
        GitFixture::write(
            script, "#!/bin/sh\necho \"$$ $*\" > '" + QFile::encodeName(log) + "'\nwhile :; do sleep 1; done\n");
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Names under .invalid never resolve, so nothing could be reached even if the script were
        // bypassed.
        m_fixture.git(repo, { u"remote"_s, u"add"_s, u"origin"_s, u"ssh://git.example.invalid/repo.git"_s });
        if (throughEnvironment)
            qputenv("GIT_SSH_COMMAND", QFile::encodeName(script));
        else
            m_fixture.git(repo, { u"config"_s, u"core.sshCommand"_s, script });

        // Shared between the test and the client for the length of the call. One second keeps the
        // test short, and the message has to quote this very limit.
        auto control = std::make_shared<GitRunControl>();
        control->setNetworkTimeout(std::chrono::seconds(1));
        const auto result = GitRepositoryClient::fetch(repo, { u"origin"_s }, control);
        QVERIFY(!result.ok());
        QCOMPARE(result.error().errorDescription(), u"Git did not answer within 1 s."_s);
        const QList<QByteArray> words = GitFixture::read(log).trimmed().split(' ');
        QVERIFY2(words.size() > 2, GitFixture::read(log).constData());
        // Batch mode keeps ssh from asking for a password nobody could type. It must be there
        // although the user's own command replaces plain ssh.
        QVERIFY(words.contains("BatchMode=yes"));
        // The script logs its process id first and then its arguments, so the first word leads to
        // its folder under /proc.
        const QString process = u"/proc/"_s + QString::fromLatin1(words.first());
        const auto hungRemoteRuns = [&process, &script] {
            // An empty stat means the process is gone. ") Z" is the state right after the command
            // name and marks one that has ended but was not yet collected by its parent, which
            // counts as ended too. The command line is compared as well, in case the number
            // already belongs to another process.
            const QByteArray stat = GitFixture::read(process + u"/stat"_s);
            return !stat.isEmpty() && !stat.contains(") Z")
                && GitFixture::read(process + u"/cmdline"_s).contains(QFile::encodeName(script));
        };
        // Ended with its group at once; killed 2 s later at the latest.
        QTRY_VERIFY_WITH_TIMEOUT(!hungRemoteRuns(), 15000);
    }
};

QTEST_GUILESS_MAIN(TestGitRepositoryClient)
#include "tst_gitrepositoryclient.moc"
