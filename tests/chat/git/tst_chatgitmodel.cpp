/*
 * Drives ChatGitModel against real Git repositories and checks both what the model shows and what
 * plain git finds afterwards. The model works asynchronously: a test opens a folder, starts an
 * operation and waits on the model's state while the event loop turns. Several tests change the
 * repository and call the model without returning to the loop, so that the model acts on an
 * outdated list. Scripts standing in as hooks, filters or git itself hold a command at a known
 * point through marker files. One test starts this same executable again as a child process, which
 * is why main is written out.
 */
#include "chat/git/chatgitmodel.h"
#include "chat/git/gitrepositoryclient.h"
#include "support/gitfixture.h"
#include "support/unfinishedwork.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <clocale>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Counts the lock files git creates in its folder while the watch lives.
class LockWatch {
public:
    // The kernel queues events from here on, so a lock that is made and removed between two reads
    // is still found later. Only names directly in the folder are seen, as inotify does not look
    // into subfolders. When inotify cannot be started the descriptor is negative and isValid tells
    // the test.
    explicit LockWatch(const QString& gitDirectory)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            ::inotify_add_watch(m_fd, QFile::encodeName(gitDirectory).constData(), IN_CREATE | IN_MOVED_TO);
    }
    ~LockWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isValid() const { return m_fd >= 0; }
    // Empties the kernel's queue and returns the names gathered since construction, so a second
    // call gives the earlier ones again as well.
    QStringList locksTaken()
    {
        // The events are read in place through a cast pointer, so the buffer needs the alignment
        // of inotify_event and not that of char.
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            // The descriptor does not block: once the queue is empty read returns -1, and the loop
            // ends here instead of hanging the test.
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // An event without a name has len 0. Otherwise the name is padded with NUL bytes
                // up to len, and the conversion stops at the first of them.
                const QString name = event->len ? QString::fromLocal8Bit(event->name) : QString();
                if (name.endsWith(u".lock"_s))
                    m_locks.append(name);
                // Events differ in length: a header followed by len bytes of name. Stepping by the
                // header alone would land inside the name.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return m_locks;
    }

private:
    int m_fd;
    QStringList m_locks;
};

// Tells whether a file was rewritten even if its contents stayed the same. Git writes a new index
// to index.lock and renames it over the old one, which changes the inode; a write in place changes
// the modification time. The result is empty when the file cannot be examined.
QByteArray identityOf(const QString& file)
{
    struct stat st { };
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return {};
    return QByteArray::number(qulonglong(st.st_ino)) + ' ' + QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.'
        + QByteArray::number(qlonglong(st.st_mtim.tv_nsec));
}

// Keeps the order of the list, so comparing the result also checks how the model sorts.
QStringList paths(const QList<GitFileChange>& changes)
{
    QStringList result;
    for (const GitFileChange& change : changes)
        result.append(change.path);
    return result;
}

// The shebang is added here, so the body must not bring its own. Without the owner's execute
// permission git would pass over the file as a hook.
void writeScript(const QString& file, const QByteArray& body)
{
    GitFixture::write(file, "#!/bin/sh\n" + body);
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The bar is there even when one side is missing, so "Staged a.txt.|" means a notice and no error.
// That allows both messages to be compared in one go.
QString shownMessages(const ChatGitModel& model)
{
    return model.noticeMessage().value_or(QString()) + u'|' + model.errorMessage().value_or(QString());
}

// Also true for a folder without a repository, where the check ends with no snapshot. Tests that
// need one must ask for it separately.
bool idle(const ChatGitModel& model)
{
    return model.didCheckRepository() && !model.busyOperation() && !model.isLoadingDiff();
}

} // namespace

class TestChatGitModel : public QObject {
    Q_OBJECT

private:
    // Shared by the tests of this class. A test takes a new repository from it, so that hooks,
    // settings and commits do not reach the next test.
    GitFixture m_fixture;

    // Follows `repo` and waits for the first snapshot and its diff.
    void open(ChatGitModel& model, const QString& folder)
    {
        // A timeout below returns from this helper alone; the test is marked as failed but goes on
        // with a model that is not ready.
        model.setProjectURL(GitFixture::url(folder));
        QTRY_VERIFY_WITH_TIMEOUT(idle(model), 10000);
    }

    void waitForOperation(ChatGitModel& model)
    {
        // The model sets its busy state before the call that starts an operation returns, so this
        // wait cannot pass too early. The diff is waited for second because the end of an
        // operation can move the selection and load another diff.
        QTRY_VERIFY_WITH_TIMEOUT(!model.busyOperation(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isLoadingDiff(), 10000);
    }

    // git itself, except that a run with `argument` writes its process id to
    // `pidFile` and hangs.
    void useGitThatHangsOn(const QByteArray& argument, const QString& pidFile)
    {
        // Lies next to the process id file, under the same name with ".git" added, so two tests
        // with different files do not share a script.
        const QString script = pidFile + u".git"_s;
        // The argument must match as a whole, so "status" does not catch "--status". The id
        // written is that of the shell itself, which stays around as the parent of sleep. Other
        // calls are handed over with exec and behave like git run directly.
        writeScript(script,
            "for a in \"$@\"; do if [ \"$a\" = '" + argument + "' ]; then echo $$ > '" + QFile::encodeName(pidFile)
                + "'; sleep 60; exit 1; fi; done\nexec /usr/bin/git \"$@\"\n");
        qputenv("VANTREL_TOOL_GIT", QFile::encodeName(script));
    }

    // What plain git shows of a repository: status, the index, the refs (by
    // tree and subject, as commit ids carry their time) and HEAD.
    QString stateOf(const QString& repo)
    {
        // The index listing is needed beside the status because it holds the blob ids: two
        // different staged versions of a file both read "M" in the status, but differ here. The
        // separator keeps an empty answer visible as an empty section.
        return QStringList {
            m_fixture.git(repo, { u"status"_s, u"--porcelain=v1"_s, u"--untracked-files=all"_s }),
            m_fixture.git(repo, { u"ls-files"_s, u"--stage"_s }),
            m_fixture.git(repo, { u"for-each-ref"_s, u"--format=%(refname) %(tree) %(subject)"_s }),
            m_fixture.git(repo, { u"symbolic-ref"_s, u"--quiet"_s, u"HEAD"_s }),
            m_fixture.git(repo, { u"rev-parse"_s, u"HEAD^{tree}"_s }),
        }
            .join(u"\n--\n"_s);
    }

    // a.txt staged; agent-secret.env and b.txt new, not staged yet.
    QString projectWithAgentFiles()
    {
        const QString repo = m_fixture.freshRepository();
        GitFixture::write(repo + u"/a.txt"_s, "a\n");
        m_fixture.git(repo, { u"add"_s, u"a.txt"_s });
        GitFixture::write(repo + u"/agent-secret.env"_s, "TOKEN=1\n");
        GitFixture::write(repo + u"/b.txt"_s, "b\n");
        return repo;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.isValid()); }
    // Runs after a failed test too, so a hanging or delaying git put in place by one test cannot
    // reach the next.
    void cleanup() { qunsetenv("VANTREL_TOOL_GIT"); }

    void folderWithoutRepositoryThenInitialize()
    {
        const QString plain = m_fixture.path(u"plain"_s);
        QDir().mkpath(plain);
        ChatGitModel model;
        model.setProjectURL(GitFixture::url(plain));
        // setProjectURL sets these two states before it returns, while the answer about the folder
        // needs the event loop. That is why they can be checked without a wait and the result
        // below cannot.
        QVERIFY(model.isChecking());
        QVERIFY(!model.didCheckRepository());
        QTRY_VERIFY_WITH_TIMEOUT(model.didCheckRepository(), 10000);
        QVERIFY(!model.isChecking());
        // A folder without a repository counts as checked and is no error: there is neither a
        // snapshot nor a message, and that is the state in which a new repository can be made.
        QVERIFY(!model.snapshot());
        QVERIFY(!model.selection());
        QVERIFY(!model.errorMessage());

        // Nothing runs without a snapshot.
        model.stageAll();
        // A started operation would be busy at once, as the next step shows, so its absence needs
        // no waiting time.
        QVERIFY(!model.busyOperation());

        model.initializeRepository();
        QCOMPARE(model.busyOperation(), u"Initializing"_s);
        model.initializeRepository(); // the busy guard holds for init too
        waitForOperation(model);
        QVERIFY(model.snapshot());
        QCOMPARE(model.noticeMessage(), u"Initialized a Git repository."_s);
        QVERIFY(QFileInfo::exists(plain + u"/.git"_s));
    }

    // The repository is the agents' too: the pane's reads (the first one, a
    // refresh, a diff) take no lock an agent's git add would trip over, write
    // no index and so start no hook, even when git could refresh file times.
    void readsLeaveTheRepositoryAlone()
    {
        // The setup runs its own git commands, which take locks and write the index. They must be
        // over before the index is identified and the watch begins.
        const QString repo = m_fixture.freshRepository();
        GitFixture::write(repo + u"/b.txt"_s, "b\n");
        m_fixture.git(repo, { u"add"_s, u"b.txt"_s });
        m_fixture.git(repo, { u"commit"_s, u"-q"_s, u"-m"_s, u"Add b"_s });
        // The marker lies outside the repository, since a file inside would show up as untracked
        // and change the lists compared below.
        const QString marker = m_fixture.path(u"post-index-change-ran-"_s + QFileInfo(repo).fileName());
        writeScript(repo + u"/.git/hooks/post-index-change"_s, "echo ran >> '" + QFile::encodeName(marker) + "'\n");
        // Same contents, other file times: git would write the index back if it could.
        QFile readme(repo + u"/README.md"_s);
        QVERIFY(readme.open(QIODevice::ReadWrite));
        QVERIFY(readme.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        readme.close();
        GitFixture::write(repo + u"/b.txt"_s, "b changed\n");
        GitFixture::write(repo + u"/c.txt"_s, "c\n");
        const QByteArray index = identityOf(repo + u"/.git/index"_s);
        // From here to the checks at the end the test itself runs no git command that could lock
        // or write, so a lock seen by the watch comes from the code under test.
        LockWatch watch(repo + u"/.git"_s);
        QVERIFY(watch.isValid());

        ChatGitModel model;
        open(model, repo);
        // README.md is missing from the list although its time was changed: git compares the
        // contents when the time differs and finds them equal.
        QCOMPARE(paths(model.workingTreeChanges()), (QStringList { u"b.txt"_s, u"c.txt"_s }));
        QVERIFY(!model.diffText().isEmpty());
        model.select(model.workingTreeChanges().at(1), GitChangeArea::WorkingTree);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isLoadingDiff() && !model.diffText().isEmpty(), 10000);
        GitFixture::write(repo + u"/d.txt"_s, "d\n");
        model.refresh();
        QTRY_COMPARE_WITH_TIMEOUT(model.workingTreeChanges().size(), 3, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isLoadingDiff(), 10000);
        // Calls the client directly as well, so the rule is checked for a snapshot taken without
        // the model.
        QVERIFY(GitRepositoryClient::snapshot(GitFixture::url(repo)).ok());

        // The three checks cover different traces: a lock file that existed for a moment, an index
        // that was replaced, and a hook that ran because of it.
        QCOMPARE(watch.locksTaken(), QStringList());
        QCOMPARE(identityOf(repo + u"/.git/index"_s), index);
        QVERIFY(!QFileInfo::exists(marker));
    }

    void sameFolderStartsNoLoad()
    {
        const QString repo = m_fixture.freshRepository();
        QDir().mkpath(repo + u"/sub"_s);
        ChatGitModel model;
        open(model, repo);
        QSignalSpy checking(&model, &ChatGitModel::checkingChanged);
        // The same folder spelt another way. The folder "sub" is made above so that the path also
        // exists on disk as it is written.
        model.setProjectURL(GitFixture::url(repo + u"/sub/../"_s));
        // A new load would have switched the checking state on within the call, so the count can
        // be read at once.
        QCOMPARE(checking.count(), 0);
        QVERIFY(model.didCheckRepository());
        QCOMPARE(model.projectURL(), GitFixture::url(repo));

        model.refresh();
        QVERIFY(!model.isChecking()); // a snapshot is shown, so no checking state
        QCOMPARE(checking.count(), 0);
    }

    void lateResultOfAnOldFolderIsDropped()
    {
        const QString first = m_fixture.freshRepository();
        const QString second = m_fixture.freshRepository();
        GitFixture::write(second + u"/only-here.txt"_s, "x\n");
        ChatGitModel model;
        QStringList shownRoots;
        // Records each snapshot as it arrives. Looking at the model at the end would miss a result
        // of the first folder that was shown briefly and then replaced.
        connect(&model, &ChatGitModel::snapshotChanged, this, [&] {
            if (model.snapshot())
                shownRoots.append(model.snapshot()->rootPath);
        });
        // Both calls run without the event loop in between, so the answer for the first folder
        // cannot have been delivered when the second one is set.
        model.setProjectURL(GitFixture::url(first));
        model.setProjectURL(GitFixture::url(second));
        QVERIFY(!model.snapshot());
        QVERIFY(!model.didCheckRepository());
        QTRY_VERIFY_WITH_TIMEOUT(idle(model), 10000);
        // Gives a late answer for the first folder time to arrive after the second is already
        // shown; without the pause the test could end before it does.
        QTest::qWait(200);
        // Exactly one entry is expected: a result of the first folder would add its root, a second
        // load of the same folder would repeat this one.
        QCOMPARE(shownRoots, QStringList { second });
        QCOMPARE(model.selection()->path, u"only-here.txt"_s);
    }

    void oneOperationAtATime()
    {
        const QString repo = m_fixture.freshRepository();
        GitFixture::write(repo + u"/a.txt"_s, "a\n");
        GitFixture::write(repo + u"/b.txt"_s, "b\n");
        ChatGitModel model;
        open(model, repo);
        const auto changes = model.workingTreeChanges();
        QCOMPARE(paths(changes), QStringList({ u"a.txt"_s, u"b.txt"_s }));

        QSignalSpy busy(&model, &ChatGitModel::busyOperationChanged);
        // The second request comes while the first is busy and is dropped, not queued: b.txt is
        // still unstaged at the end.
        model.stage(changes[0]);
        model.stage(changes[1]);
        QCOMPARE(model.busyOperation(), u"Staging"_s);
        waitForOperation(model);
        // One signal for the start and one for the end. A second operation, run afterwards, would
        // make it four.
        QCOMPARE(busy.count(), 2);
        QCOMPARE(model.noticeMessage(), u"Staged a.txt."_s);
        QCOMPARE(paths(model.stagedChanges()), QStringList { u"a.txt"_s });
        QCOMPARE(paths(model.workingTreeChanges()), QStringList { u"b.txt"_s });
    }

    void selectionFollowsTheLists()
    {
        const QString repo = m_fixture.freshRepository();
        GitFixture::write(repo + u"/README.md"_s, "edited\n");
        ChatGitModel model;
        open(model, repo);
        // Nothing was selected by the test: the model picks a change on its own when a snapshot
        // arrives, here the only one.
        QCOMPARE(model.selection(), (GitChangeSelection { u"README.md"_s, GitChangeArea::WorkingTree }));
        QVERIFY(model.diffText().contains(u"+edited"_s));

        model.stage(*model.selectedChange());
        waitForOperation(model);
        // Staging takes the file out of the working-tree list, and the selection goes with it to
        // the staged side instead of becoming empty.
        QCOMPARE(model.selection(), (GitChangeSelection { u"README.md"_s, GitChangeArea::Staged }));
        QVERIFY(model.diffText().contains(u"+edited"_s));

        // Staged and changed again: listed in both, each side with its own diff.
        GitFixture::write(repo + u"/README.md"_s, "edited twice\n");
        model.refresh();
        QTRY_VERIFY_WITH_TIMEOUT(model.workingTreeChanges().size() == 1, 10000);
        QTRY_VERIFY(!model.isLoadingDiff());
        model.select(model.workingTreeChanges().constFirst(), GitChangeArea::WorkingTree);
        // The old diff is gone as soon as select returns, so the pane does not show the staged
        // diff under the newly chosen working-tree row while the new one loads.
        QVERIFY(model.isLoadingDiff());
        QVERIFY(model.diffText().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!model.isLoadingDiff(), 10000);
        // "-edited" proves that the comparison is with the index. Against HEAD the removed line
        // would be the text that was committed first.
        QVERIFY(model.diffText().contains(u"-edited\n+edited twice"_s));

        // A working-tree selection is the only kind that can be discarded.
        model.select(model.stagedChanges().constFirst(), GitChangeArea::Staged);
        model.discardSelectedChange();
        QVERIFY(!model.busyOperation());
    }

    void onlyTheNewestDiffIsShown()
    {
        const QString repo = m_fixture.freshRepository();
        GitFixture::write(repo + u"/first.txt"_s, "first\n");
        GitFixture::write(repo + u"/second.txt"_s, "second\n");
        ChatGitModel model;
        open(model, repo);
        QStringList shown;
        // A selection clears the diff before it loads the next, so empty texts are left out and
        // just the diffs that were really shown are counted.
        connect(&model, &ChatGitModel::diffChanged, this, [&] {
            if (!model.diffText().isEmpty())
                shown.append(model.diffText());
        });
        const auto changes = model.workingTreeChanges();
        // Two selections without the event loop between them: the first load is out of date before
        // it can deliver anything.
        model.select(changes[1], GitChangeArea::WorkingTree);
        model.select(changes[0], GitChangeArea::WorkingTree);
        QVERIFY(model.isLoadingDiff());
        QTRY_VERIFY_WITH_TIMEOUT(!model.isLoadingDiff(), 10000);
        // Waits past the end of the newest load, so that a late result of the older one would
        // still be caught by the count.
        QTest::qWait(200);
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown.first().contains(u"+first"_s));
    }

    void committing()
    {
        const QString repo = m_fixture.freshRepository();
        GitFixture::write(repo + u"/README.md"_s, "edited\n");
        m_fixture.git(repo, { u"add"_s, u"README.md"_s });
        ChatGitModel model;
        open(model, repo);

        QSignalSpy snapshots(&model, &ChatGitModel::snapshotChanged);
        model.setCommitMessage(u" \n "_s);
        model.commit();
        // A message of white space alone is refused inside the operation and not before it, so the
        // model is busy for a moment and the error can only be read after the wait.
        QCOMPARE(model.busyOperation(), u"Committing"_s);
        waitForOperation(model);
        QCOMPARE(model.errorMessage(), u"Enter a commit message first."_s);
        // The refused commit changed nothing, so no new snapshot is published either.
        QCOMPARE(snapshots.count(), 0);

        // Starts as true so that the test also fails when the busy state never ends and the
        // handler below is not reached.
        bool stagedWhenIdle = true;
        // Looks at the lists in the very moment the busy state ends. They must be the new ones by
        // then, or the pane could offer a commit of files that are already committed.
        connect(&model, &ChatGitModel::busyOperationChanged, this, [&] {
            if (!model.busyOperation())
                stagedWhenIdle = !model.stagedChanges().isEmpty();
        });
        model.setCommitMessage(u"Update readme"_s);
        model.commit();
        // Starting the second commit takes away the error of the first at once, before its own
        // result is known.
        QVERIFY(!model.errorMessage());
        waitForOperation(model);
        QVERIFY(!model.errorMessage());
        QCOMPARE(model.noticeMessage(), u"Created the commit."_s);
        QVERIFY(model.commitMessage().isEmpty());
        QVERIFY(!stagedWhenIdle);
        QCOMPARE(model.snapshot()->recentCommits.first().subject, u"Update readme"_s);
        // With the only change committed there is nothing left to select, and the diff must go
        // with the selection.
        QVERIFY(!model.selection());
        QVERIFY(model.diffText().isEmpty());
    }

    // What happens in the repository behind the pane's back (an agent's turn)
    // shows without a refresh: the index, HEAD and the working tree.
    void followsTheRepository_data()
    {
        QTest::addColumn<QStringList>("command"); // git, in the repository; empty: a new file only
        QTest::addColumn<QStringList>("staged");
        QTest::addColumn<QStringList>("working");
        QTest::addColumn<QString>("subject");
        QTest::newRow("staged from outside")
            << QStringList { u"add"_s, u"-A"_s } << QStringList { u"a.txt"_s, u"agent-secret.env"_s, u"b.txt"_s }
            << QStringList() << u"Initial commit"_s;
        // The command names no files, so git commits what is staged, which is a.txt alone. The two
        // untracked files stay in the working-tree list.
        QTest::newRow("committed from outside")
            << QStringList { u"commit"_s, u"-q"_s, u"-m"_s, u"By the agent"_s } << QStringList()
            << QStringList { u"agent-secret.env"_s, u"b.txt"_s } << u"By the agent"_s;
        QTest::newRow("new file only") << QStringList() << QStringList { u"a.txt"_s }
                                       << QStringList { u"agent-secret.env"_s, u"b.txt"_s, u"c.txt"_s }
                                       << u"Initial commit"_s;
    }

    void followsTheRepository()
    {
        QFETCH(QStringList, command);
        QFETCH(QStringList, staged);
        QFETCH(QStringList, working);
        QFETCH(QString, subject);
        const QString repo = projectWithAgentFiles();
        ChatGitModel model;
        open(model, repo);
        QCOMPARE(paths(model.stagedChanges()), QStringList { u"a.txt"_s });

        if (command.isEmpty())
            GitFixture::write(repo + u"/c.txt"_s, "c\n");
        else
            m_fixture.git(repo, command);
        QVERIFY(m_fixture.lastSucceeded());
        // No refresh is called here: the lists can only follow if the model notices the change by
        // itself. Staging and committing show through git's own folder, the new file through the
        // working tree.
        QTRY_COMPARE_WITH_TIMEOUT(paths(model.stagedChanges()), staged, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(paths(model.workingTreeChanges()), working, 10000);
        QCOMPARE(model.snapshot()->recentCommits.first().subject, subject);
    }

    // A commit with nothing staged says so first, not with git's status; git's
    // own words (a hook's among them) still follow.
    void commitWithNothingStaged_data()
    {
        QTest::addColumn<QByteArray>("edit"); // README.md, unstaged; empty: left as committed
        QTest::addColumn<bool>("untracked");
        QTest::addColumn<QByteArray>("hook"); // a pre-commit hook; empty: none
        QTest::addColumn<QString>("gitSays");
        // What else stands in the way, which staging would not lift: "nameless"
        // (a repository's empty user name), "locked" (another git holds the index).
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("clean tree") << QByteArray() << false << QByteArray() << u"nothing to commit"_s << QString();
        QTest::newRow("unstaged edit") << QByteArray("edited\n") << false << QByteArray()
                                       << u"no changes added to commit"_s << QString();
        QTest::newRow("untracked file") << QByteArray() << true << QByteArray()
                                        << u"nothing added to commit but untracked files present"_s << QString();
        // Git runs pre-commit before it looks whether there is anything to commit. The hook's
        // refusal is therefore what git reports, and its words must come through although nothing
        // was staged.
        QTest::newRow("hook refuses") << QByteArray("edited\n") << false
                                      << QByteArray("echo 'lint: refused by the hook' >&2\nexit 1\n")
                                      << u"lint: refused by the hook"_s << QString();
        // An empty user.name makes git refuse the commit for a reason of its own, so advice to
        // stage something would lead nowhere.
        QTest::newRow("identity refused") << QByteArray("edited\n") << false << QByteArray()
                                          << u"empty ident name"_s << u"nameless"_s;
        QTest::newRow("index locked by another git")
            << QByteArray("edited\n") << false << QByteArray() << u"index.lock"_s << u"locked"_s;
    }

    void commitWithNothingStaged()
    {
        QFETCH(QByteArray, edit);
        QFETCH(bool, untracked);
        QFETCH(QByteArray, hook);
        QFETCH(QString, gitSays);
        QFETCH(QString, obstacle);
        const QString repo = m_fixture.freshRepository();
        if (!edit.isEmpty())
            GitFixture::write(repo + u"/README.md"_s, edit);
        if (untracked)
            GitFixture::write(repo + u"/new.txt"_s, "new\n");
        if (!hook.isEmpty())
            writeScript(repo + u"/.git/hooks/pre-commit"_s, hook);
        if (obstacle == u"nameless"_s)
            m_fixture.git(repo, { u"config"_s, u"user.name"_s, QString() });
        // Taken before the commit, so the comparison at the end shows that a refusal leaves
        // status, index, refs and HEAD as they were.
        const QString before = stateOf(repo);
        ChatGitModel model;
        open(model, repo);
        // The lock is made after the model has opened the repository, as another git would take it
        // between the user's look and the commit. Its mere existence makes git refuse to write the
        // index.
        if (obstacle == u"locked"_s)
            GitFixture::write(repo + u"/.git/index.lock"_s, QByteArray());
        model.setCommitMessage(u"Nothing here"_s);
        model.commit();
        waitForOperation(model);
        QFile::remove(repo + u"/.git/index.lock"_s);
        const QString error = model.errorMessage().value_or(QString());
        // Staging is the way on only when it is all that is missing.
        QCOMPARE(error.startsWith(u"Nothing is staged"_s), obstacle.isEmpty());
        QVERIFY2(error.contains(gitSays), qPrintable(error));
        QVERIFY(!model.noticeMessage());
        QCOMPARE(stateOf(repo), before);
        // The message stays after a refusal, so the user need not type it again.
        QCOMPARE(model.commitMessage(), u"Nothing here"_s);
    }

    // An agent writes files in place (no entry made, removed or renamed): the
    // list follows without a refresh, as plain git status does.
    void followsFilesWrittenInPlace_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QStringList>("working");
        QTest::newRow("tracked file at the top")
            << u"README.md"_s << QByteArray("edited\n") << QStringList { u"README.md"_s, u"src/deep/notes.txt"_s };
        QTest::newRow("tracked file deep in a folder") << u"src/deep/lib.c"_s << QByteArray("int x;\n")
                                                       << QStringList { u"src/deep/lib.c"_s, u"src/deep/notes.txt"_s };
        // The file is already modified when the model opens. Writing the committed contents back
        // must empty the list, although the file was written once more.
        QTest::newRow("edited back as committed") << u"src/deep/notes.txt"_s << QByteArray("notes\n") << QStringList();
    }

    void followsFilesWrittenInPlace()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, contents);
        QFETCH(QStringList, working);
        const QString repo = m_fixture.freshRepository();
        GitFixture::write(repo + u"/src/deep/lib.c"_s, "int a;\n");
        GitFixture::write(repo + u"/src/deep/notes.txt"_s, "notes\n");
        m_fixture.git(repo, { u"add"_s, u"-A"_s });
        m_fixture.git(repo, { u"commit"_s, u"-qm"_s, u"sources"_s });
        GitFixture::write(repo + u"/src/deep/notes.txt"_s, "notes, edited\n");
        ChatGitModel model;
        // notes.txt is modified from the start and therefore stays in the expected lists of the
        // rows that write another file.
        open(model, repo);
        QCOMPARE(paths(model.workingTreeChanges()), QStringList { u"src/deep/notes.txt"_s });
        // An entry made and removed, which any watch reports: the reads the
        // opening started are over once it has been followed both ways.
        GitFixture::write(repo + u"/settled.txt"_s, "x\n");
        QTRY_VERIFY_WITH_TIMEOUT(paths(model.workingTreeChanges()).contains(u"settled.txt"_s), 10000);
        QVERIFY(QFile::remove(repo + u"/settled.txt"_s));
        QTRY_COMPARE_WITH_TIMEOUT(paths(model.workingTreeChanges()), QStringList { u"src/deep/notes.txt"_s }, 10000);

        // From here on no folder gains or loses an entry, so a watch on folder entries alone would
        // not notice this write.
        GitFixture::write(repo + u'/' + file, contents);
        QTRY_COMPARE_WITH_TIMEOUT(paths(model.workingTreeChanges()), working, 10000);
        // Plain git lists the same; only now, as its refresh of the index is a change the pane follows.
        QCOMPARE(m_fixture.git(repo, { u"status"_s, u"--porcelain"_s }).split(u'\n', Qt::SkipEmptyParts).size(),
            working.size());
    }

    // A commit records the staged changes the pane showed when it was asked
    // for. When the index has changed since, nothing is committed: the new list
    // shows and the user is asked to look at it and commit again.
    void commitsWhatWasShown_data()
    {
        QTest::addColumn<QStringList>("outside"); // what git does in the repository meanwhile
        QTest::addColumn<QByteArray>("write"); // written to a.txt first, when not empty
        QTest::addColumn<QStringList>("stagedAfter");
        QTest::newRow("more files staged") << QStringList { u"add"_s, u"-A"_s } << QByteArray()
                                           << QStringList { u"a.txt"_s, u"agent-secret.env"_s, u"b.txt"_s };
        // The list of names is the same before and after, a.txt in both; only the staged contents
        // differ. A comparison of paths would let this commit through.
        QTest::newRow("staged file changed again")
            << QStringList { u"add"_s, u"a.txt"_s } << QByteArray("other\n") << QStringList { u"a.txt"_s };
        QTest::newRow("file unstaged") << QStringList { u"reset"_s, u"-q"_s } << QByteArray() << QStringList();
    }

    void commitsWhatWasShown()
    {
        QFETCH(QStringList, outside);
        QFETCH(QByteArray, write);
        QFETCH(QStringList, stagedAfter);
        const QString repo = projectWithAgentFiles();
        ChatGitModel model;
        open(model, repo);
        // Remembered as an id, so the check below fails for a commit of whatever contents.
        const QString head = m_fixture.git(repo, { u"rev-parse"_s, u"HEAD"_s });

        // In the same turn of the event loop: the pane has not seen it yet.
        if (!write.isEmpty())
            GitFixture::write(repo + u"/a.txt"_s, write);
        m_fixture.git(repo, outside);
        model.setCommitMessage(u"Only what I saw"_s);
        model.commit();
        waitForOperation(model);
        QCOMPARE(m_fixture.git(repo, { u"rev-parse"_s, u"HEAD"_s }), head);
        QVERIFY2(
            model.errorMessage().value_or(QString()).contains(u"changed since"_s), qPrintable(shownMessages(model)));
        // The refusal also brings the new list, which the user needs in order to decide before
        // committing again.
        QCOMPARE(paths(model.stagedChanges()), stagedAfter);
        QCOMPARE(model.commitMessage(), u"Only what I saw"_s);
        // In the row where the file was unstaged there is nothing left to commit, so the second
        // half does not apply.
        if (stagedAfter.isEmpty())
            return;

        // Asked again, it commits the list now shown.
        model.commit();
        waitForOperation(model);
        QCOMPARE(model.noticeMessage(), u"Created the commit."_s);
        const QString files = m_fixture.git(repo, { u"show"_s, u"--name-only"_s, u"--format="_s, u"HEAD"_s });
        QCOMPARE(files.split(u'\n'), stagedAfter);
    }

    // The pane's commit beside plain git on the same case: the user's hooks,
    // an agent beside it, the app killed or quit while a hook runs. What each
    // leaves (status, index, refs, HEAD) is the same, and so is every
    // commit's success. @MARK@ in a script is a folder beside the repository:
    // a hook that waits runs until "go" is there, and post-commit touches
    // "committed".
    void commitBesidePlainGit_data()
    {
        QTest::addColumn<QByteArray>("hook"); // pre-commit
        QTest::addColumn<QByteArray>("commitMsgHook");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("commits"); // the second commits again after the first
        QTest::addColumn<QByteArray>("agent"); // runs beside the commit from its start; ends with @MARK@/agent-done
        QTest::addColumn<QString>("app"); // "runs", or "killed" / "quits" while the hook waits

        // Tells the test or the agent that the hook is running, then waits for "go". The wait has
        // an end: 1200 turns of 0.05 seconds are about 60 seconds, so a failed test does not leave
        // a hook behind for good.
        const QByteArray waits = "touch @MARK@/started\ni=0\n"
                                 "while [ ! -e @MARK@/go ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n";
        const QByteArray stamps = "echo 2.0 > VERSION\ngit add VERSION\n";
        // The first commit finds generated.txt still at A while src.txt is staged as B: the hook
        // writes B, stages it and refuses. The second finds no difference and goes through, hence
        // two commits in this row.
        QTest::newRow("hook regenerates, stages and refuses; commit again")
            << QByteArray("git show :src.txt > generated.txt\n"
                          "if ! git diff --quiet -- generated.txt; then\n"
                          "  git add generated.txt; echo 'generated.txt was stale: commit again'; exit 1\nfi\n")
            << QByteArray() << u"Source B"_s << 2 << QByteArray() << u"runs"_s;
        // Whether VERSION remains staged after the refusal is not written down here: plain git
        // decides it in the first repository and the pane has to match.
        QTest::newRow("hook stamps and stages VERSION, then refuses")
            << QByteArray(stamps + "exit 1\n") << QByteArray() << u"Work"_s << 1 << QByteArray() << u"runs"_s;
        // The sed command turns each run of blanks into one, so "a  two   spaces" becomes "a two
        // spaces" before it is staged again.
        QTest::newRow("formatter re-stages, then fails")
            << QByteArray("sed -i 's/  */ /g' a.txt\ngit add a.txt\nexit 1\n") << QByteArray() << u"Work"_s << 1
            << QByteArray() << u"runs"_s;
        // env -i takes away the variables git sets for its hooks, among them the one naming the
        // index. The add therefore goes to the repository's usual index, and a commit made from
        // some other index would miss it.
        QTest::newRow("hook stages with git in a clean environment")
            << QByteArray("echo 2.0 > VERSION\nenv -i PATH=\"$PATH\" HOME=\"$HOME\" git add VERSION\n") << QByteArray()
            << u"Work"_s << 1 << QByteArray() << u"runs"_s;
        // Such an entry has a name but no staged contents. It is left out of the commit and
        // remains in the index, so the states compared at the end show it.
        QTest::newRow("hook adds with intent to add") << QByteArray("echo n > n.txt\ngit add -N n.txt\n")
                                                      << QByteArray() << u"Work"_s << 1 << QByteArray() << u"runs"_s;
        // The subject has 49 characters but 55 bytes in UTF-8, because six of its letters take two
        // bytes. Counted in the C locale it would exceed the limit of 50, so the hook's verdict
        // depends on the locale it is given.
        QTest::newRow("commit-msg hook counts the subject's characters in the user's locale")
            << QByteArray()
            << QByteArray("[ \"$(head -n 1 \"$1\" | tr -d '\\n' | wc -m)\" -le 50 ] && exit 0\n"
                          "echo 'subject longer than 50 characters'; exit 1\n")
            << u"\u00DCberarbeite die Gr\u00F6\u00DFen\u00E4nderung f\u00FCr alle Fenster \u00E4"_s << 1 << QByteArray()
            << u"runs"_s;
        // Notes where the branch stands, reports "watching" and polls until it moves, for at least
        // 30 seconds if it does not. Add and commit are repeated while another git holds the lock.
        // --no-verify keeps the pre-commit hook from stamping the agent's commit as well.
        QTest::newRow("agent commits its own file as soon as the branch moves")
            << stamps << QByteArray() << u"Work"_s << 1
            << QByteArray("start=$(git rev-parse -q --verify refs/heads/main); touch @MARK@/watching; i=0\n"
                          "while [ \"$(git rev-parse -q --verify refs/heads/main)\" = \"$start\" ] && [ $i -lt 6000 ];"
                          " do sleep 0.005; i=$((i+1)); done\n"
                          "echo agent > agent.txt; i=0\n"
                          "until git add agent.txt 2>/dev/null || [ $i -gt 500 ]; do sleep 0.01; i=$((i+1)); done\n"
                          "i=0\nuntil git commit -q --no-verify -m 'Agent work' 2>/dev/null || [ $i -gt 500 ];"
                          " do sleep 0.01; i=$((i+1)); done\n")
            << u"runs"_s;
        // Hook and agent wait for each other: the hook reports "started", the agent then stages
        // the file and writes "go". The add thus always falls into the time the hook runs. Plain
        // git's outcome in the first repository says where the file must end up.
        QTest::newRow("agent stages a secret while the hook runs")
            << waits << QByteArray() << u"Work"_s << 1
            << QByteArray("i=0; while [ ! -e @MARK@/started ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
                          "echo TOKEN=1 > agent-secret.env; git add -A; touch @MARK@/go\n")
            << u"runs"_s;
        // The hook stages VERSION before it reports "started", so the agent's changes to the index
        // come after the hook's and must not undo them, or be undone, in any other way than with
        // plain git.
        QTest::newRow("agent unstages and stages its own while a hook stages")
            << QByteArray(stamps + waits) << QByteArray() << u"Work"_s << 1
            << QByteArray("i=0; while [ ! -e @MARK@/started ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
                          "git restore --staged notes.txt; echo agent > agent.txt; git add agent.txt;"
                          " touch @MARK@/go\n")
            << u"runs"_s;
        // The hook has no agent to let it go on, so it waits until the test itself writes "go"
        // after the app has ended.
        QTest::newRow("app killed while the hook runs")
            << QByteArray(stamps + waits) << QByteArray() << u"Work"_s << 1 << QByteArray() << u"killed"_s;
        QTest::newRow("app quits past its bound while the hook runs")
            << QByteArray(stamps + waits) << QByteArray() << u"Work"_s << 1 << QByteArray() << u"quits"_s;
    }

    void commitBesidePlainGit()
    {
        QFETCH(QByteArray, hook);
        QFETCH(QByteArray, commitMsgHook);
        QFETCH(QString, message);
        QFETCH(int, commits);
        QFETCH(QByteArray, agent);
        QFETCH(QString, app);
        // The same case twice: plain git acts in the first, the pane in the second.
        QStringList repos;
        QStringList marks;
        // Both repositories are built by the same steps, so a difference at the end comes from the
        // way the commit was made.
        for (int i = 0; i < 2; ++i) {
            const QString repo = m_fixture.freshRepository();
            // The folder lies beside the repository and not in it, where its files would turn up
            // as untracked and be staged by an agent's git add -A.
            const QString mark = repo + u".mark"_s;
            QVERIFY(QDir().mkpath(mark));
            // Takes the script by value, since replace changes the array it is called on and the
            // row's text is needed again for the second repository.
            const auto withMark
                = [&mark](QByteArray script) { return script.replace("@MARK@", QFile::encodeName(mark)); };
            GitFixture::write(repo + u"/src.txt"_s, "A\n");
            GitFixture::write(repo + u"/generated.txt"_s, "A\n");
            GitFixture::write(repo + u"/a.txt"_s, "a\n");
            GitFixture::write(repo + u"/VERSION"_s, "1.0\n");
            m_fixture.git(repo, { u"add"_s, u"-A"_s });
            m_fixture.git(repo, { u"commit"_s, u"-qm"_s, u"Base"_s });
            GitFixture::write(repo + u"/src.txt"_s, "B\n");
            GitFixture::write(repo + u"/a.txt"_s, "a  two   spaces\n");
            GitFixture::write(repo + u"/notes.txt"_s, "notes\n");
            // VERSION and generated.txt are committed and unchanged at this point, so whatever
            // happens to them later is a hook's doing.
            m_fixture.git(repo, { u"add"_s, u"src.txt"_s, u"a.txt"_s, u"notes.txt"_s });
            if (!hook.isEmpty())
                writeScript(repo + u"/.git/hooks/pre-commit"_s, withMark(hook));
            if (!commitMsgHook.isEmpty())
                writeScript(repo + u"/.git/hooks/commit-msg"_s, withMark(commitMsgHook));
            // Git runs this hook after the commit exists, so the file "committed" is proof of the
            // commit even when nobody is left to read git's answer.
            writeScript(repo + u"/.git/hooks/post-commit"_s, withMark("touch @MARK@/committed\n"));
            repos.append(repo);
            marks.append(mark);
        }
        // Starts the agent in the background and returns at once. The process belongs to the test
        // object, so it outlives this call. The last line of the script is run whatever the
        // agent's commands returned, so agentDone does not wait for success.
        const auto startAgent = [&](int i) {
            auto* process = new QProcess(this);
            process->setWorkingDirectory(repos[i]);
            process->start(u"/bin/sh"_s,
                { u"-c"_s,
                    QString::fromUtf8(QByteArray(agent).replace("@MARK@", QFile::encodeName(marks[i]))) + u"\ntouch '"_s
                        + marks[i] + u"/agent-done'\n"_s });
            return process;
        };
        // Without an agent there is nothing to wait for, so the rows that have none pass straight
        // through.
        const auto agentDone = [&](int i) { return agent.isEmpty() || QFile::exists(marks[i] + u"/agent-done"_s); };
        // An agent that watches for the branch to move has read where it stands before anything commits.
        const auto agentWatching
            = [&](int i) { return !agent.contains("@MARK@/watching") || QFile::exists(marks[i] + u"/watching"_s); };

        // Plain git, its hook let through at once.
        if (app != u"runs"_s)
            GitFixture::write(marks[0] + u"/go"_s, "");
        if (!agent.isEmpty())
            startAgent(0);
        QTRY_VERIFY_WITH_TIMEOUT(agentWatching(0), 60000);
        QList<bool> plainSucceeded;
        // The outcome is kept for each attempt and compared with the pane's attempt of the same
        // number. In the regenerating row that is refused first, committed second.
        for (int i = 0; i < commits; ++i) {
            m_fixture.git(repos[0], { u"commit"_s, u"-m"_s, message });
            plainSucceeded.append(m_fixture.lastSucceeded());
        }
        // The agent may still be committing after plain git has returned. Its work belongs to the
        // state that is compared.
        QTRY_VERIFY_WITH_TIMEOUT(agentDone(0), 60000);

        if (app == u"runs"_s) {
            if (!agent.isEmpty())
                startAgent(1);
            QTRY_VERIFY_WITH_TIMEOUT(agentWatching(1), 60000);
            ChatGitModel model;
            open(model, repos[1]);
            for (int i = 0; i < commits; ++i) {
                if (i > 0) {
                    // The user commits again once the pane shows what the hook staged.
                    const QByteArray now = GitRepositoryClient::snapshot(GitFixture::url(repos[1]))->stagedState;
                    // What the hook staged reaches the model through its watch, some time after
                    // the refusal. A commit before that would be turned down because the index
                    // differs from the list shown, and not for the reason this row is about.
                    QTRY_COMPARE_WITH_TIMEOUT(model.snapshot()->stagedState, now, 10000);
                }
                model.setCommitMessage(message);
                model.commit();
                QTRY_VERIFY_WITH_TIMEOUT(!model.busyOperation(), 60000);
                // The comparison stops before the full stop, so a notice that goes on after these
                // words counts as a success too.
                const bool paneSucceeded
                    = model.noticeMessage().value_or(QString()).startsWith(u"Created the commit"_s);
                // An equal end state alone would not do: a commit that was made but reported as
                // failed must be found as well.
                QVERIFY2(paneSucceeded == plainSucceeded.at(i),
                    qPrintable(u"plain git: "_s + (plainSucceeded.at(i) ? u"committed"_s : u"refused"_s) + u"; pane: "_s
                        + shownMessages(model)));
            }
            QTRY_VERIFY_WITH_TIMEOUT(agentDone(1), 60000);
        } else {
            // The app in a process of its own, with a temporary folder of its own.
            const QString temporary = marks[1] + u"/tmp"_s;
            // The child gets an empty temporary folder of its own, so files it leaves behind can
            // be told from those of other programs.
            QVERIFY(QDir().mkpath(temporary));
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(u"VANTREL_COMMIT_CHILD"_s, repos[1]);
            environment.insert(u"VANTREL_COMMIT_CHILD_QUITS_AFTER"_s, marks[1] + u"/started"_s);
            // In the "killed" row the child is told not to quit, so it keeps running until the
            // signal ends it.
            environment.insert(u"VANTREL_COMMIT_CHILD_QUITS"_s, app == u"quits"_s ? u"1"_s : u"0"_s);
            environment.insert(u"TMPDIR"_s, temporary);
            child.setProcessEnvironment(environment);
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            // Starts the same executable; main sees the variable set above and runs the commit
            // instead of the tests.
            child.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(child.waitForStarted());
            // The hook wrote this file, so the commit is under way and has not reached its end
            // when the app is stopped.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marks[1] + u"/started"_s), 30000);
            if (app == u"killed"_s)
                child.kill();
            // The app must be gone before the hook may go on. Written earlier, "go" could let the
            // commit finish while the app is still alive, and the row would prove nothing.
            QVERIFY(child.waitForFinished(60000));
            // git goes on alone, as it does when the terminal it ran in goes.
            GitFixture::write(marks[1] + u"/go"_s, "");
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marks[1] + u"/committed"_s), 60000);
            // Git may hold the lock a little longer than the post-commit hook takes to write its
            // file, and the state is read only once it is gone.
            QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(repos[1] + u"/.git/index.lock"_s), 30000);
            // Hidden entries are included, as a leftover whose name begins with a dot would
            // otherwise be missed.
            QCOMPARE(QDir(temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        }
        // The comparison the rows lead to: status, index, refs and HEAD after the pane's commit
        // must equal what plain git left in the same situation.
        QCOMPARE(stateOf(repos[1]), stateOf(repos[0]));
    }

    // An agent committed its own work after the pane listed the staged
    // changes: the refusal says that HEAD moved, and the next commit goes.
    void refusalSaysThatHeadMoved()
    {
        const QString repo = projectWithAgentFiles();
        ChatGitModel model;
        open(model, repo);
        m_fixture.git(repo, { u"add"_s, u"b.txt"_s });
        // Naming b.txt makes git commit that file alone and leave a.txt staged. The list the pane
        // shows is therefore still right, and only the commit below it has changed.
        m_fixture.git(repo, { u"commit"_s, u"-q"_s, u"-m"_s, u"Agent work"_s, u"--"_s, u"b.txt"_s });
        QVERIFY2(m_fixture.lastSucceeded(), qPrintable(m_fixture.lastError()));
        model.setCommitMessage(u"Mine"_s);
        model.commit();
        waitForOperation(model);
        const QString refusal = model.errorMessage().value_or(QString());
        // The last condition matters as much as the first two: the staged list did not change, so
        // a refusal that blames it would mislead the user.
        QVERIFY2(refusal.contains(u"HEAD moved"_s) && refusal.contains(u"Agent work"_s)
                && !refusal.contains(u"staged changes changed"_s),
            qPrintable(shownMessages(model)));
        QCOMPARE(m_fixture.git(repo, { u"log"_s, u"-1"_s, u"--format=%s"_s }), u"Agent work"_s);
        QCOMPARE(paths(model.stagedChanges()), QStringList { u"a.txt"_s });

        // The message is not set again: it must have survived the refusal, as the check on the
        // commit's subject confirms.
        model.commit();
        waitForOperation(model);
        QVERIFY2(model.noticeMessage().value_or(QString()).startsWith(u"Created the commit"_s),
            qPrintable(shownMessages(model)));
        QCOMPARE(m_fixture.git(repo, { u"log"_s, u"-1"_s, u"--format=%s"_s }), u"Mine"_s);
    }
    // Stage All stages the changes the pane listed: when an agent's change
    // since makes git add --all stage something else, nothing is staged, the
    // pane says what moved and lists again; the next Stage All stages them.
    void stageAllStagesWhatWasListed()
    {
        const QString repo = projectWithAgentFiles();
        ChatGitModel model;
        open(model, repo);
        QCOMPARE(paths(model.workingTreeChanges()), QStringList({ u"agent-secret.env"_s, u"b.txt"_s }));
        GitFixture::write(repo + u"/README.md"_s, "edited, listed\n");
        model.refresh();
        QTRY_COMPARE_WITH_TIMEOUT(model.workingTreeChanges().size(), 3, 10000);
        // Two differences at once and without returning to the event loop: a listed file is gone
        // and one that was not listed is there. The refusal must name both.
        QFile::remove(repo + u"/b.txt"_s);
        GitFixture::write(repo + u"/appeared.txt"_s, "never listed\n");
        // Read before Stage All and compared afterwards, to show that not even the files that were
        // still as listed have been staged.
        const QString status = m_fixture.git(repo, { u"status"_s, u"--porcelain=v1"_s, u"--untracked-files=all"_s });
        model.stageAll();
        waitForOperation(model);
        const QString error = model.errorMessage().value_or(QString());
        QVERIFY2(
            error.contains(u"nothing was staged"_s) && error.contains(u"appeared.txt"_s) && error.contains(u"b.txt"_s),
            qPrintable(shownMessages(model)));
        QCOMPARE(m_fixture.git(repo, { u"status"_s, u"--porcelain=v1"_s, u"--untracked-files=all"_s }), status);
        // README.md comes after the lower-case names, so the order is not that of the bytes, in
        // which a capital letter would be first.
        QTRY_COMPARE_WITH_TIMEOUT(paths(model.workingTreeChanges()),
            QStringList({ u"agent-secret.env"_s, u"appeared.txt"_s, u"README.md"_s }), 10000);

        model.stageAll();
        waitForOperation(model);
        QVERIFY2(model.noticeMessage().value_or(QString()).startsWith(u"Staged all changes."_s),
            qPrintable(shownMessages(model)));
        // b.txt does not appear: it was never staged or committed, so its removal leaves nothing
        // to record.
        QCOMPARE(m_fixture.git(repo, { u"status"_s, u"--porcelain=v1"_s, u"--untracked-files=all"_s }),
            u"M  README.md\nA  a.txt\nA  agent-secret.env\nA  appeared.txt"_s);
    }

    // An agent switched the branch after the pane read it: the commit meant
    // for the branch shown lands on no other one.
    void commitStaysOnTheBranchShown()
    {
        const QString repo = projectWithAgentFiles();
        ChatGitModel model;
        open(model, repo);
        QCOMPARE(model.snapshot()->currentBranch, u"main"_s);
        const QString head = m_fixture.git(repo, { u"rev-parse"_s, u"HEAD"_s });

        // The new branch starts at the same commit, so neither the commit id nor the index differs
        // from what the pane read. The name of the branch is the only thing that can give the
        // switch away.
        m_fixture.git(repo, { u"switch"_s, u"-q"_s, u"-c"_s, u"agent-branch"_s });
        model.setCommitMessage(u"On main"_s);
        model.commit();
        waitForOperation(model);
        // Neither branch may have moved: the commit must not land on the new one, nor on main
        // behind the user's back.
        QCOMPARE(m_fixture.git(repo, { u"rev-parse"_s, u"agent-branch"_s }), head);
        QCOMPARE(m_fixture.git(repo, { u"rev-parse"_s, u"main"_s }), head);
        QVERIFY2(
            model.errorMessage().value_or(QString()).contains(u"agent-branch"_s), qPrintable(shownMessages(model)));
        QCOMPARE(model.commitMessage(), u"On main"_s);
        QTRY_COMPARE_WITH_TIMEOUT(model.snapshot()->currentBranch, u"agent-branch"_s, 10000);
    }

    // What an agent does while the pane reads the repository after its own
    // operation is followed once that operation ends.
    void changeDuringAnOperationIsFollowed()
    {
        const QString repo = projectWithAgentFiles();
        ChatGitModel model;
        open(model, repo);
        // These three files control the wrapper: "arm" switches the delay on, "go" lets held
        // answers out, and "log" lists the commands that ran. They lie beside the repository so
        // that they are not listed as changes.
        const QByteArray arm = QFile::encodeName(repo + u".arm"_s);
        const QByteArray go = QFile::encodeName(repo + u".go"_s);
        const QByteArray log = QFile::encodeName(repo + u".log"_s);
        // The reads of a look at the repository run at once, then hold their answer until "go".
        const QString script = repo + u".git-wrapper"_s;
        // The add is let through so the staging itself is not delayed, and so is the search for
        // the top folder. Other commands run first and are held afterwards, which makes their
        // answers out of date on purpose. They are held for 400 turns of 0.05 seconds, about 20
        // seconds, at the longest.
        writeScript(script,
            "if [ -e '" + arm
                + "' ] && [ \"$1\" != add ] && [ \"$2\" != --show-toplevel ]; then\n"
                  "  out=$(mktemp); err=$(mktemp); /usr/bin/git \"$@\" >\"$out\" 2>\"$err\"; rc=$?\n"
                  "  echo \"$1\" >> '"
                + log
                + "'\n"
                  "  i=0; while [ ! -e '"
                + go
                + "' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
                  "  cat \"$out\"; cat \"$err\" >&2; rm -f \"$out\" \"$err\"; exit $rc\n"
                  "fi\nexec /usr/bin/git \"$@\"\n");
        // Set after the model has opened, so the first snapshot is read with the usual git.
        qputenv("VANTREL_TOOL_GIT", QFile::encodeName(script));
        GitFixture::write(QFile::decodeName(arm), "");

        model.stage(model.workingTreeChanges().constFirst());
        // Splits the log into lines and looks for the whole line, so "log" is not found inside a
        // longer command.
        const auto ran = [&log](const QByteArray& command) {
            return GitFixture::read(QFile::decodeName(log)).split('\n').contains(command);
        };
        // All four reads must have run before the branch is switched. One that ran later would
        // already see the new branch, and the test would pass without the model reading again.
        QTRY_VERIFY_WITH_TIMEOUT(ran("status") && ran("log") && ran("remote") && ran("for-each-ref"), 10000);
        m_fixture.git(repo, { u"switch"_s, u"-q"_s, u"-c"_s, u"agent-branch"_s });
        GitFixture::write(QFile::decodeName(go), "");
        waitForOperation(model);
        QFile::remove(QFile::decodeName(arm));
        // The held answers still say "main", so the new name can only come from a read made after
        // the operation.
        QTRY_COMPARE_WITH_TIMEOUT(model.snapshot()->currentBranch, u"agent-branch"_s, 10000);
    }

    // Push sends the commits the pane listed; one an agent made since is named
    // and sent only when the user asks again.
    void pushSendsWhatWasShown()
    {
        const QString repo = m_fixture.freshRepository();
        const QString origin = m_fixture.addOrigin(repo);
        GitFixture::write(repo + u"/README.md"_s, "shown\n");
        m_fixture.git(repo, { u"commit"_s, u"-qam"_s, u"Shown"_s });
        ChatGitModel model;
        open(model, repo);
        // The starting point: one commit is listed as not yet pushed, and that is what the user
        // agrees to by pressing Push.
        QCOMPARE(model.snapshot()->aheadCount, 1);
        const QString pushedBefore = m_fixture.git(origin, { u"rev-parse"_s, u"main"_s });

        GitFixture::write(repo + u"/agent.txt"_s, "agent\n");
        m_fixture.git(repo, { u"add"_s, u"agent.txt"_s });
        m_fixture.git(repo, { u"commit"_s, u"-qm"_s, u"Agent work"_s });
        const QString agentHead = m_fixture.git(repo, { u"rev-parse"_s, u"HEAD"_s });
        model.push();
        waitForOperation(model);
        // The remote has not moved at all, so the refused push did not send the commit that had
        // been shown either.
        QCOMPARE(m_fixture.git(origin, { u"rev-parse"_s, u"main"_s }), pushedBefore);
        QVERIFY2(model.errorMessage().value_or(QString()).contains(u"Agent work"_s), qPrintable(shownMessages(model)));
        // The list was read again with the refusal, so it now holds both commits and a second push
        // covers what is shown.
        QCOMPARE(model.snapshot()->aheadCount, 2);

        model.push();
        waitForOperation(model);
        QVERIFY2(model.noticeMessage().value_or(QString()).startsWith(u"Pushed the branch.\nTo "_s),
            qPrintable(shownMessages(model)));
        QCOMPARE(m_fixture.git(origin, { u"rev-parse"_s, u"main"_s }), agentHead);
    }

    // Files written without a pause still show while the writing goes on.
    void steadyWritesStillShow()
    {
        const QString repo = m_fixture.freshRepository();
        ChatGitModel model;
        open(model, repo);
        int written = 0;
        QTimer writer;
        // A file every 100 milliseconds leaves no quiet moment. A model that waited for the
        // changes to stop before reading would show nothing until the writer is stopped.
        writer.setInterval(100);
        connect(&writer, &QTimer::timeout, this,
            [&] { GitFixture::write(repo + u"/written-"_s + QString::number(++written) + u".txt"_s, "x\n"); });
        writer.start();
        // The wait turns the event loop, which drives both the writer's timer and the model, so
        // the writing goes on until the first file is listed.
        QTRY_VERIFY_WITH_TIMEOUT(!model.workingTreeChanges().isEmpty(), 8000);
        writer.stop();
    }

    // A staged list that grew from outside just before Commit is committed
    // as shown, and the notice names what joined it.
    void listThatGrewJustBeforeTheClickIsNamed()
    {
        const QString repo = projectWithAgentFiles();
        ChatGitModel model;
        open(model, repo);
        m_fixture.git(repo, { u"add"_s, u"-A"_s });
        // Here the model has already taken up the larger list before the commit, so list and index
        // agree and the commit goes through. That is the difference from the refusals above, where
        // the model had not seen the change.
        QTRY_COMPARE_WITH_TIMEOUT(model.stagedChanges().size(), 3, 10000);
        model.setCommitMessage(u"Everything"_s);
        model.commit();
        waitForOperation(model);
        const QString notice = model.noticeMessage().value_or(QString());
        QVERIFY2(notice.startsWith(u"Created the commit."_s), qPrintable(shownMessages(model)));
        QVERIFY2(notice.contains(u"agent-secret.env"_s) && notice.contains(u"b.txt"_s), qPrintable(notice));
    }

    // Unstaging a staged rename takes back both of its sides.
    void unstagingAStagedRename()
    {
        const QString repo = m_fixture.freshRepository();
        GitFixture::write(repo + u"/old.txt"_s, "contents of the file\n");
        m_fixture.git(repo, { u"add"_s, u"old.txt"_s });
        m_fixture.git(repo, { u"commit"_s, u"-q"_s, u"-m"_s, u"Add old"_s });
        m_fixture.git(repo, { u"mv"_s, u"old.txt"_s, u"new.txt"_s });
        ChatGitModel model;
        open(model, repo);
        const auto staged = model.stagedChanges();
        QCOMPARE(staged.size(), 1);
        // Git reports the rename as one change under the new name, so a single row stands for two
        // entries in the index: new.txt added and old.txt removed.
        QCOMPARE(staged.first().indexStatus, u'R');
        model.unstage(staged.first());
        waitForOperation(model);
        QCOMPARE(model.noticeMessage(), u"Unstaged new.txt."_s);
        QCOMPARE(paths(model.stagedChanges()), QStringList());
        // Taking back the new name alone would leave old.txt staged as deleted, and this command
        // would print it.
        QCOMPARE(m_fixture.git(repo, { u"diff"_s, u"--cached"_s, u"--name-only"_s }), QString());
    }

    void remoteOperationsWithoutWhatTheyNeed()
    {
        const QString repo = m_fixture.freshRepository();
        ChatGitModel model;
        open(model, repo);
        model.pull();
        waitForOperation(model);
        // The missing upstream is reported although no remote is configured either, so for a pull
        // the branch is looked at first.
        QCOMPARE(model.errorMessage(), u"This branch has no upstream branch yet. Push it first to publish it."_s);
        model.fetch();
        waitForOperation(model);
        QCOMPARE(model.errorMessage(), u"No Git remote is configured for this repository."_s);

        m_fixture.addOrigin(repo);
        // The new branch has no upstream, although the remote is there now. Pushing it has to
        // publish it as well.
        m_fixture.git(repo, { u"switch"_s, u"-q"_s, u"-c"_s, u"topic"_s });
        model.refresh();
        QTRY_VERIFY_WITH_TIMEOUT(model.snapshot()->currentBranch == u"topic", 10000);
        model.push();
        waitForOperation(model);
        QVERIFY2(model.noticeMessage().value_or(QString()).startsWith(u"Pushed the branch.\nTo "_s),
            qPrintable(shownMessages(model)));
        // The push also recorded where the branch was published, so a later pull knows its source.
        QCOMPARE(model.snapshot()->upstreamBranch, u"origin/topic"_s);
    }

    void discardingWhatWasConfirmed()
    {
        const QString repo = m_fixture.freshRepository();
        GitFixture::write(repo + u"/README.md"_s, "edited\n");
        GitFixture::write(repo + u"/scratch.txt"_s, "x\n");
        ChatGitModel model;
        open(model, repo);
        // A copy of the change as it was listed, as the user would have it in front of them in a
        // question before discarding.
        const auto scratch = model.workingTreeChanges().at(1);
        QCOMPARE(scratch.path, u"scratch.txt"_s);
        model.discardChange(scratch);
        waitForOperation(model);
        // An untracked file cannot be brought back by git, so it is moved to the trash and not
        // deleted.
        QCOMPARE(model.noticeMessage(), u"Moved scratch.txt to Trash."_s);

        // The change is taken from the list first and staged from outside afterwards. What was
        // confirmed is then no longer true, and the discard must stop with an error and leave the
        // edited text in place.
        const auto readme = model.workingTreeChanges().constFirst();
        m_fixture.git(repo, { u"add"_s, u"README.md"_s });
        model.discardChange(readme);
        waitForOperation(model);
        QVERIFY(model.errorMessage());
        QCOMPARE(GitFixture::read(repo + u"/README.md"_s), QByteArray("edited\n"));
    }

    // After `git rm --cached` a file is staged as deleted and untracked at
    // once: each row is its own change, and acting on one acts on that one.
    void changeListedTwiceIsTheOneChosen()
    {
        const QString repo = m_fixture.freshRepository();
        GitFixture::write(repo + u"/secrets.env"_s, "TOKEN=1\n");
        m_fixture.git(repo, { u"add"_s, u"secrets.env"_s });
        m_fixture.git(repo, { u"commit"_s, u"-q"_s, u"-m"_s, u"Add secrets"_s });
        m_fixture.git(repo, { u"rm"_s, u"-q"_s, u"--cached"_s, u"secrets.env"_s });
        ChatGitModel model;
        open(model, repo);
        QCOMPARE(paths(model.stagedChanges()), QStringList { u"secrets.env"_s });
        QCOMPARE(paths(model.workingTreeChanges()), QStringList { u"secrets.env"_s });

        model.select(model.workingTreeChanges().constFirst(), GitChangeArea::WorkingTree);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isLoadingDiff(), 10000);
        // The path is the same on both sides, so the row is told apart by its status: untracked
        // here, deleted in the index below.
        QVERIFY(model.selectedChange() && model.selectedChange()->isUntracked());
        QVERIFY2(model.diffText().contains(u"+TOKEN=1"_s), qPrintable(model.diffText()));

        model.select(model.stagedChanges().constFirst(), GitChangeArea::Staged);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isLoadingDiff(), 10000);
        QCOMPARE(model.selectedChange()->indexStatus, u'D');
        // The same line appears with a minus on this side and with a plus on the other, which
        // shows that each row loads its own diff.
        QVERIFY2(model.diffText().contains(u"-TOKEN=1"_s), qPrintable(model.diffText()));

        model.select(model.workingTreeChanges().constFirst(), GitChangeArea::WorkingTree);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isLoadingDiff(), 10000);
        model.discardSelectedChange();
        waitForOperation(model);
        QCOMPARE(shownMessages(model), u"Moved secrets.env to Trash.|"_s);
        QVERIFY(!QFileInfo::exists(repo + u"/secrets.env"_s));
        // Only the untracked copy was moved. The staged deletion is a separate change and remains.
        QCOMPARE(paths(model.stagedChanges()), QStringList { u"secrets.env"_s });
    }

    // An action on a selection either acts or says why it does not.
    void discardThatCannotActSaysWhy()
    {
        const QString repo = m_fixture.freshRepository();
        GitFixture::write(repo + u"/README.md"_s, "staged\n");
        m_fixture.git(repo, { u"add"_s, u"README.md"_s });
        ChatGitModel model;
        open(model, repo);
        const GitFileChange staged = model.stagedChanges().constFirst();
        model.discardChange(staged);
        // Read without waiting: the model refuses before any git command is started.
        QCOMPARE(model.errorMessage(),
            u"README.md has no working-tree changes to discard: its changes are staged. Unstage it first to discard them."_s);
        QCOMPARE(GitFixture::read(repo + u"/README.md"_s), QByteArray("staged\n"));
    }

    // Staging many files that git warns about gives a short notice.
    void manyWarningsGiveAShortNotice()
    {
        const QString repo = m_fixture.freshRepository();
        // Enough files for hundreds of warnings, which would fill the pane if they were passed on
        // one by one.
        GitFixture::addFilesGitWarnsAbout(repo, 400);
        ChatGitModel model;
        open(model, repo);
        model.stageAll();
        waitForOperation(model);
        const QString notice = model.noticeMessage().value_or(QString());
        QVERIFY2(notice.startsWith(u"Staged all changes.\n"_s), qPrintable(notice));
        // Four line breaks at most mean five lines in all, the success line included. The
        // remaining warnings are summed up in the words checked next.
        QVERIFY2(notice.count(u'\n') <= 4, qPrintable(notice));
        QVERIFY2(notice.contains(u"more like it"_s), qPrintable(notice));
    }

    // What git warns about while it succeeds reaches the user with the success.
    void warningsComeWithTheSuccess_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("warning");
        // The user's language, which git speaks in too; empty for the test's own.
        QTest::addColumn<QByteArray>("language");
        QTest::newRow("commit left behind")
            << u"detached"_s << u"Switched to main."_s << u"you are leaving 1 commit behind"_s << QByteArray();
        QTest::newRow("embedded repository") << u"nested"_s << u"Staged inner/."_s
                                             << u"warning: adding embedded git repository: inner"_s << QByteArray();
        QTest::newRow("embedded repository, in German")
            << u"nested"_s << u"Staged inner/."_s << u"Warnung: F\u00FCge eingebettetes Repository hinzu: inner"_s
            << QByteArray("de");
        QTest::newRow("embedded repository, in French")
            << u"nested"_s << u"Staged inner/."_s << u"inner"_s << QByteArray("fr");
    }

    void warningsComeWithTheSuccess()
    {
        QFETCH(QString, setup);
        QFETCH(QString, notice);
        QFETCH(QString, warning);
        QFETCH(QByteArray, language);
        const QByteArray savedAll = qgetenv("LC_ALL");
        const QByteArray savedLanguage = qgetenv("LANGUAGE");
        // Set up before the environment is changed, so that the old values also come back when a
        // check below returns early. A variable that was empty before is removed, not set to
        // nothing.
        const auto restore = qScopeGuard([&] {
            for (const auto& [name, value] : { std::pair { "LC_ALL", savedAll }, { "LANGUAGE", savedLanguage } }) {
                if (value.isEmpty())
                    qunsetenv(name);
                else
                    qputenv(name, value);
            }
            // Must follow the variables: setlocale with an empty name reads them again and would
            // otherwise keep the test's language.
            std::setlocale(LC_ALL, "");
        });
        if (!language.isEmpty()) {
            // As if the app had started in that language: git and the app both read it from the environment.
            qputenv("LC_ALL", "C.UTF-8");
            // Set before setlocale is called, which reads the environment, and before git is
            // started, which inherits it.
            qputenv("LANGUAGE", language);
            std::setlocale(LC_ALL, "");
        }
        const QString repo = m_fixture.freshRepository();
        // The commit is made with HEAD detached, so no branch leads to it once main is switched
        // to. That is what git warns about.
        if (setup == u"detached") {
            m_fixture.git(repo, { u"switch"_s, u"-q"_s, u"--detach"_s });
            m_fixture.git(repo, { u"commit"_s, u"-q"_s, u"--allow-empty"_s, u"-m"_s, u"Only here"_s });
        } else {
            m_fixture.git(repo, { u"init"_s, u"-q"_s, u"inner"_s });
            // The inner repository needs a commit, as git cannot add an embedded repository that
            // has none.
            m_fixture.git(repo + u"/inner"_s, { u"commit"_s, u"-q"_s, u"--allow-empty"_s, u"-m"_s, u"inner"_s });
        }
        ChatGitModel model;
        open(model, repo);
        if (setup == u"detached")
            model.switchBranch(u"main"_s);
        else
            model.stage(model.workingTreeChanges().constFirst());
        waitForOperation(model);
        QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));
        const QString shown = model.noticeMessage().value_or(QString());
        QVERIFY2(shown.startsWith(notice), qPrintable(shown));
        QVERIFY2(shown.contains(warning), qPrintable(shown));
        // Git's hints are advice about its command line and are left out of the notice. The three
        // words are how they begin in English, German and French.
        QVERIFY2(!shown.contains(u"hint:"_s) && !shown.contains(u"Hinweis"_s) && !shown.contains(u"astuce"_s),
            qPrintable(shown));
        // One line break means the success line and a single line of warning, also when git says
        // it in another language.
        if (!language.isEmpty())
            QVERIFY2(shown.count(u'\n') == 1, qPrintable(shown));
    }

    // Two names that differ only in bytes that are not UTF-8 read alike; the
    // row the user picked is the file that is shown and discarded.
    void namesThatReadAlikeStayApart_data()
    {
        QTest::addColumn<bool>("tracked");
        QTest::newRow("tracked") << true;
        QTest::newRow("untracked") << false;
    }

    void namesThatReadAlikeStayApart()
    {
        QFETCH(bool, tracked);
        const QString repo = m_fixture.freshRepository();
        // The bytes FE and FF do not occur in UTF-8, so both names turn into the same text with a
        // replacement character. The bytes are the one thing that tells the two files apart.
        const QByteArray first("a\xfe.txt");
        const QByteArray second("a\xff.txt");
        if (tracked) {
            QVERIFY(GitFixture::writeRaw(repo, first, "one\n"));
            QVERIFY(GitFixture::writeRaw(repo, second, "two\n"));
            m_fixture.git(repo, { u"add"_s, u"-A"_s });
            m_fixture.git(repo, { u"commit"_s, u"-qm"_s, u"two names"_s });
        }
        QVERIFY(GitFixture::writeRaw(repo, first, "one edited\n"));
        QVERIFY(GitFixture::writeRaw(repo, second, "two edited\n"));
        ChatGitModel model;
        open(model, repo);
        const auto changes = model.workingTreeChanges();
        QCOMPARE(changes.size(), 2);
        // pathBytes gives the name as it is on disk. The path as text would be equal for both rows
        // and could not show which one was picked.
        QCOMPARE(changes.at(1).pathBytes(), second);
        QVERIFY(model.diffText().contains(u"+one edited"_s));

        model.select(changes.at(1), GitChangeArea::WorkingTree);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isLoadingDiff(), 10000);
        QCOMPARE(model.selectedChange()->pathBytes(), second);
        QVERIFY2(model.diffText().contains(u"+two edited"_s), qPrintable(model.diffText()));

        model.discardSelectedChange();
        waitForOperation(model);
        QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));
        QCOMPARE(GitFixture::readRaw(repo, first), QByteArray("one edited\n"));
        // A tracked file goes back to its committed contents, an untracked one is moved away and
        // reads as empty. In both cases the first file must keep its edit.
        QCOMPARE(GitFixture::readRaw(repo, second), tracked ? QByteArray("two\n") : QByteArray());
        QCOMPARE(model.workingTreeChanges().size(), 1);
        QCOMPARE(model.workingTreeChanges().constFirst().pathBytes(), first);
    }

    // Cancel ends the hook too when it ignores SIGTERM, and the next operation runs as usual.
    void cancellingACommit()
    {
        const QString repo = m_fixture.freshRepository();
        const QString pidFile = repo + u"-hook.pid"_s;
        const QString hook = repo + u"/.git/hooks/pre-commit"_s;
        // The trap makes the shell ignore SIGTERM, and sleep inherits that, so a polite request
        // alone ends neither of them. The process id is written after the trap, so the test does
        // not cancel before it is in force.
        GitFixture::write(
            hook, "#!/bin/sh\ntrap '' TERM\necho $$ > '" + QFile::encodeName(pidFile) + "'\nsleep 30\nexit 0\n");
        QFile::setPermissions(hook, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        GitFixture::write(repo + u"/README.md"_s, "edited\n");
        m_fixture.git(repo, { u"add"_s, u"README.md"_s });
        ChatGitModel model;
        open(model, repo);

        model.setCommitMessage(u"Held by a hook"_s);
        model.commit();
        // Cancelling before the hook runs would test something else, so the test waits for the
        // process id it writes.
        QTRY_VERIFY_WITH_TIMEOUT(!GitFixture::read(pidFile).isEmpty(), 10000);
        const QString stat = u"/proc/"_s + QString::fromLatin1(GitFixture::read(pidFile).trimmed()) + u"/stat"_s;
        QCOMPARE(model.busyOperation(), u"Committing"_s);
        model.cancelOperation();
        QTRY_VERIFY_WITH_TIMEOUT(!model.busyOperation(), 10000);
        QCOMPARE(model.errorMessage(), u"The Git command was cancelled."_s);
        // The process counts as ended when its entry is gone or its state is Z, dead but not yet
        // collected by its parent; the state follows the name in brackets. The limit of 6 seconds
        // is well below the hook's 30, so it cannot have ended by itself.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(stat) || GitFixture::read(stat).contains(") Z"), 6000);
        // Just the initial commit is there, and the file is still staged, so the cancelled commit
        // left nothing half done.
        QCOMPARE(model.snapshot()->recentCommits.size(), 1);
        QCOMPARE(model.stagedChanges().size(), 1);

        QFile::remove(hook);
        model.clearErrorMessage();
        // Uses the message that was set before the cancel, which must therefore have been kept.
        model.commit();
        waitForOperation(model);
        QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));
        QCOMPARE(model.snapshot()->recentCommits.first().subject, u"Held by a hook"_s);
    }

    // A cancel that came after git had done its work says what the repository
    // now holds, read again, instead of claiming nothing happened.
    void cancelSaysWhatHappened_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("post-commit hook") << u"post-commit"_s << QStringList { u"Created the commit"_s };
        QTest::newRow("post-checkout hook") << u"post-checkout"_s << QStringList { u"Switched to other"_s };
        QTest::newRow("switch stopped midway")
            << u"smudge"_s << QStringList { u"still on main"_s, u"a.txt"_s, u"Switch to other again"_s };
    }

    void cancelSaysWhatHappened()
    {
        QFETCH(QString, step);
        QFETCH(QStringList, expected);
        const QString repo = m_fixture.freshRepository();
        const QByteArray marker = QFile::encodeName(repo + u"-started"_s);
        m_fixture.git(repo, { u"switch"_s, u"-q"_s, u"-c"_s, u"other"_s });
        // These files exist on the branch "other" alone, so switching there has to write all
        // three.
        for (const char* name : { "a.txt", "b.txt", "c.txt" })
            GitFixture::write(repo + u'/' + QLatin1String(name), QByteArray("other ") + name + '\n');
        m_fixture.git(repo, { u"add"_s, u"-A"_s });
        m_fixture.git(repo, { u"commit"_s, u"-qm"_s, u"other files"_s });
        m_fixture.git(repo, { u"switch"_s, u"-q"_s, u"main"_s });
        // Git runs both hooks after its real work, so when the marker appears the commit or the
        // switch has already happened and a cancel comes too late to prevent it.
        const QByteArray wait = "echo started > '" + marker + "'\nsleep 30\n";
        if (step == u"smudge") {
            // Each file takes a while to check out: the first is there long before the last.
            GitFixture::write(repo + u"/.git/info/attributes"_s, "*.txt filter=slow\n");
            // The first file passes and leaves a second marker with "-one" at its end. The next
            // one finds it, writes the marker the test waits for and sleeps. The cancel therefore
            // comes with one file written and others still missing. The filter is set up only now,
            // so that it does not slow the switch above.
            m_fixture.git(repo,
                { u"config"_s, u"filter.slow.smudge"_s,
                    u"cat; if [ -e '%1-one' ]; then echo started > '%1'; sleep 30; fi; touch '%1-one'"_s.arg(
                        QFile::decodeName(marker)) });
        } else {
            writeScript(repo + u"/.git/hooks/"_s + step, wait);
        }
        GitFixture::write(repo + u"/README.md"_s, "edited\n");
        m_fixture.git(repo, { u"add"_s, u"README.md"_s });

        ChatGitModel model;
        open(model, repo);
        // Kept to prove below that the commit shown is a new one.
        const QString before = model.snapshot()->recentCommits.constFirst().id;
        if (step == u"post-commit") {
            model.setCommitMessage(u"Made before the cancel"_s);
            model.commit();
        } else {
            model.switchBranch(u"other"_s);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!GitFixture::read(QFile::decodeName(marker)).isEmpty(), 10000);
        model.cancelOperation();
        waitForOperation(model);
        const QString shown = shownMessages(model);
        for (const QString& part : expected)
            QVERIFY2(shown.contains(part), qPrintable(shown));
        // The plain words about a cancelled command would suggest that nothing happened, which is
        // wrong in all three rows.
        QVERIFY2(!shown.contains(u"The Git command was cancelled."_s), qPrintable(shown));
        if (step == u"post-commit") {
            QCOMPARE(model.snapshot()->recentCommits.constFirst().subject, u"Made before the cancel"_s);
            QVERIFY(model.snapshot()->recentCommits.constFirst().id != before);
            // The message is cleared as after any other successful commit; left in place it would
            // invite the user to commit the same again.
            QVERIFY(model.commitMessage().isEmpty());
        }
    }

    // An operation belongs to the repository it was started in: another
    // project shown meanwhile is neither busy with it, nor told about it, nor
    // able to cancel it.
    void operationsStayWithTheirRepository()
    {
        const QString first = m_fixture.freshRepository();
        const QString second = m_fixture.freshRepository();
        const QString started = first + u"-started"_s;
        const QString release = first + u"-release"_s;
        // The hook keeps the commit busy for as long as the test wants and then refuses with words
        // that can be recognised later.
        writeScript(first + u"/.git/hooks/pre-commit"_s,
            "echo started > '" + QFile::encodeName(started) + "'\nwhile [ ! -e '" + QFile::encodeName(release)
                + "' ]; do sleep 0.05; done\necho 'hook says no' >&2\nexit 1\n");
        GitFixture::write(first + u"/README.md"_s, "edited\n");
        m_fixture.git(first, { u"add"_s, u"README.md"_s });
        ChatGitModel model;
        open(model, first);
        model.setCommitMessage(u"Refused by the hook"_s);
        model.commit();
        QTRY_VERIFY_WITH_TIMEOUT(!GitFixture::read(started).isEmpty(), 10000);

        bool toldInSecond = false;
        // Listens the whole time, because an error shown in the wrong project might be gone again
        // before the end of the test.
        connect(&model, &ChatGitModel::errorMessageChanged, this, [&] {
            if (model.projectURL() == GitFixture::url(second) && model.errorMessage())
                toldInSecond = true;
        });
        // open waits until the model is idle, which already requires that the first repository's
        // commit does not count as busy here.
        open(model, second);
        QVERIFY(!model.busyOperation());
        // Asked for while the second repository is shown. If it reached the commit in the first,
        // the hook would be stopped and its refusal checked below would never be written.
        model.cancelOperation();
        model.refresh();
        QTRY_VERIFY_WITH_TIMEOUT(idle(model), 10000);

        // The hook is released only now, so the commit was still running during everything done in
        // the second repository.
        GitFixture::write(release, "go\n");
        model.setProjectURL(GitFixture::url(first));
        QTRY_VERIFY_WITH_TIMEOUT(!model.busyOperation(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(model.errorMessage().has_value(), 10000);
        // The result waited for its own repository: it shows once the user is back there, in the
        // hook's own words.
        QVERIFY2(model.errorMessage()->contains(u"hook says no"_s), qPrintable(*model.errorMessage()));
        QVERIFY(!toldInSecond);
    }

    // The idle limit is for a remote that stopped answering: a hook that runs
    // longer than it, without a word, still lets the push through.
    void quietPrePushHookIsNotASilentRemote()
    {
        const QString repo = m_fixture.freshRepository();
        m_fixture.addOrigin(repo);
        const QString started = repo + u"-started"_s;
        // Four seconds of silence, twice the limit of two seconds set below, so a limit that also
        // counted the hook's time would stop the push.
        writeScript(
            repo + u"/.git/hooks/pre-push"_s, "echo started > '" + QFile::encodeName(started) + "'\nsleep 4\nexit 0\n");
        m_fixture.git(repo, { u"commit"_s, u"-q"_s, u"--allow-empty"_s, u"-m"_s, u"To publish"_s });
        ChatGitModel model;
        // Long enough for git's own silent work before the hook on a loaded machine.
        model.runControl().setNetworkTimeout(std::chrono::seconds(2));
        open(model, repo);
        model.push();
        waitForOperation(model);
        QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));
        QVERIFY2(model.noticeMessage().value_or(QString()).startsWith(u"Pushed the branch.\nTo "_s),
            qPrintable(shownMessages(model)));
        QVERIFY(!GitFixture::read(started).isEmpty());
        // The remote's branch stands at the local commit, so the push was really carried out and
        // not just reported.
        QCOMPARE(m_fixture.git(repo, { u"rev-parse"_s, u"origin/main"_s }),
            m_fixture.git(repo, { u"rev-parse"_s, u"main"_s }));
    }

    // Reads end too: a status held up by a hook that never answers stops at the
    // idle limit or at Cancel, and so does everything it started.
    void readThatHangsEnds_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("expected");
        QTest::newRow("idle limit") << false << u"did not answer"_s;
        QTest::newRow("cancel") << true << u"Reading the repository was cancelled."_s;
    }

    void readThatHangsEnds()
    {
        QFETCH(bool, cancel);
        QFETCH(QString, expected);
        const QString repo = m_fixture.freshRepository();
        const QString pidFile = repo + u"-status.pid"_s;
        // Only the status hangs. The calls before it go through to git, so the folder is
        // recognised as a repository first.
        useGitThatHangsOn("status", pidFile);
        ChatGitModel model;
        if (!cancel)
            model.runControl().setNetworkTimeout(std::chrono::milliseconds(500));
        model.setProjectURL(GitFixture::url(repo));
        if (cancel) {
            // Waits until the hanging git is running, so that the cancel meets a read in progress
            // and not one that has yet to start.
            QTRY_VERIFY_WITH_TIMEOUT(!GitFixture::read(pidFile).isEmpty(), 10000);
            QVERIFY(model.isChecking());
            model.cancelReading();
        }
        // The script would sleep for 60 seconds. Finishing within 15 shows that the limit or the
        // cancel ended the read.
        QTRY_VERIFY_WITH_TIMEOUT(model.didCheckRepository(), 15000);
        QVERIFY(!model.isChecking());
        // A failed read is kept as the repository's error, apart from the messages about
        // operations.
        QVERIFY2(model.repositoryError() && model.repositoryError()->contains(expected),
            qPrintable(model.repositoryError().value_or(u"(none)"_s)));
        const QString stat = u"/proc/"_s + QString::fromLatin1(GitFixture::read(pidFile).trimmed()) + u"/stat"_s;
        // The model's answer alone is not enough: the process behind it must be gone too, or dead
        // and waiting to be collected.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(stat) || GitFixture::read(stat).contains(") Z"), 6000);
    }

    // A diff the user has moved away from is stopped, not left to finish.
    void diffNobodyWaitsForStops()
    {
        const QString repo = m_fixture.freshRepository();
        const QString pidFile = repo + u"-diff.pid"_s;
        GitFixture::write(repo + u"/a.slow"_s, "old\n");
        m_fixture.git(repo, { u"add"_s, u"-A"_s });
        m_fixture.git(repo, { u"commit"_s, u"-qm"_s, u"slow file"_s });
        // The diff names the file with :(literal) magic.
        useGitThatHangsOn(":(literal)a.slow", pidFile);
        GitFixture::write(repo + u"/a.slow"_s, "new\n");
        GitFixture::write(repo + u"/b.txt"_s, "quick\n");
        ChatGitModel model;
        // The helper open is not used here, as it waits for the diff to finish and this one hangs.
        model.setProjectURL(GitFixture::url(repo));
        // a.slow comes first in the list and is selected by the model itself, which starts the
        // diff that hangs.
        QTRY_VERIFY_WITH_TIMEOUT(model.selection() && model.selection()->path == u"a.slow"_s, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!GitFixture::read(pidFile).isEmpty(), 10000);
        const QString stat = u"/proc/"_s + QString::fromLatin1(GitFixture::read(pidFile).trimmed()) + u"/stat"_s;
        QVERIFY(model.isLoadingDiff());

        // Moving to another row has to do two things: show the quick diff without waiting for the
        // slow one, and end the slow one's process.
        model.select(model.workingTreeChanges().at(1), GitChangeArea::WorkingTree);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isLoadingDiff(), 10000);
        QVERIFY(model.diffText().contains(u"+quick"_s));
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(stat) || GitFixture::read(stat).contains(") Z"), 6000);
        // Stopping a diff nobody needs is ordinary work and must not be reported as a failure.
        QVERIFY(!model.errorMessage());
    }

    // An untracked entry that is not a file says what it is instead of raising
    // an error on every load: it has no diff of its own.
    void entriesWithoutADiff_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::newRow("nested repository") << u"nested"_s << u"Nested repository"_s;
        QTest::newRow("link to a folder") << u"link"_s << u"Link to a folder"_s;
        QTest::newRow("missing Git LFS") << u"lfs"_s << u"Git LFS is not installed"_s;
    }

    void entriesWithoutADiff()
    {
        QFETCH(QString, kind);
        QFETCH(QString, title);
        const QString repo = m_fixture.freshRepository();
        if (kind == u"nested") {
            m_fixture.git(repo, { u"init"_s, u"-q"_s, u"inner"_s });
        } else if (kind == u"link") {
            // The target lies outside the repository, so the link itself is the only change
            // listed.
            QDir().mkpath(repo + u"-elsewhere"_s);
            QVERIFY(QFile::link(repo + u"-elsewhere"_s, repo + u"/inner"_s));
        } else {
            GitFixture::write(repo + u"/.gitattributes"_s, "*.bin filter=lfs diff=lfs merge=lfs -text\n");
            m_fixture.git(repo, { u"add"_s, u".gitattributes"_s });
            // The attributes are committed first, which leaves inner.bin as the single change the
            // checks below count on.
            m_fixture.git(repo, { u"commit"_s, u"-qm"_s, u"attributes"_s });
            m_fixture.git(repo, { u"config"_s, u"filter.lfs.process"_s, u"git-lfs filter-process"_s });
            // A required filter that cannot run makes git fail. Without this setting git would
            // pass the contents through unfiltered and there would be nothing to explain.
            m_fixture.git(repo, { u"config"_s, u"filter.lfs.required"_s, u"true"_s });
            GitFixture::write(repo + u"/inner.bin"_s, "large\n");
        }
        ChatGitModel model;
        // Connected before the folder is opened, so an error raised and taken back during the
        // first load is counted too.
        QSignalSpy errors(&model, &ChatGitModel::errorMessageChanged);
        open(model, repo);
        QCOMPARE(model.workingTreeChanges().size(), 1);
        QVERIFY(model.selection());
        QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));
        QVERIFY(model.diffNote());
        QCOMPARE(model.diffNote()->title, title);
        QVERIFY2(model.diffNote()->detail.contains(u"inner"_s), qPrintable(model.diffNote()->detail));
        QVERIFY(model.diffText().isEmpty());

        // The note has to survive a second load, and that load must not raise an error either.
        model.refresh();
        QTRY_VERIFY_WITH_TIMEOUT(idle(model), 10000);
        QVERIFY(model.diffNote());
        QCOMPARE(errors.count(), 0);
    }

    // Opening a change reads it: one far larger than the diff shows waits for the user.
    void largeChangeIsNotOpenedUnasked()
    {
        const QString repo = m_fixture.freshRepository();
        // One character above the limit, the smallest size that has to be held back.
        GitFixture::write(repo + u"/big.log"_s, QByteArray(GitRepositoryClient::maximumDiffCharacters + 1, 'x'));
        GitFixture::write(repo + u"/small.txt"_s, "small\n");
        ChatGitModel model;
        open(model, repo);
        QCOMPARE(paths(model.workingTreeChanges()), QStringList({ u"big.log"_s, u"small.txt"_s }));
        // big.log is first in the list, but the automatic selection passes over it and takes the
        // next change.
        QCOMPARE(model.selection()->path, u"small.txt"_s);

        QFile::remove(repo + u"/small.txt"_s);
        model.refresh();
        QTRY_VERIFY_WITH_TIMEOUT(model.workingTreeChanges().size() == 1, 10000);
        QTRY_VERIFY(idle(model));
        // Even as the only change the large file is not opened by itself; having no selection is
        // the right state here.
        QVERIFY(!model.selection());
        // The same file chosen by the user is read: the size holds back the automatic selection
        // and not the explicit one.
        model.select(model.workingTreeChanges().constFirst(), GitChangeArea::WorkingTree);
        QTRY_VERIFY_WITH_TIMEOUT(idle(model), 10000);
        QVERIFY(model.diffText().startsWith(u"diff --git a/big.log"_s));
    }

    // Only git's "not a git repository" offers a new one; any other refusal is shown as git gave it.
    void refusedRepositoryGetsNoNewOne()
    {
        const QString repo = m_fixture.freshRepository();
        const QString inside = repo + u"/docs"_s;
        QDir().mkpath(inside);
        // The section header is not closed, so git finds the repository but refuses to work with
        // it.
        GitFixture::write(repo + u"/.git/config"_s, "[core\n");
        ChatGitModel model;
        // Opens a subfolder that has no .git of its own. Taking the refusal for a missing
        // repository would let a new one be made inside the existing one, which the last check
        // rules out.
        open(model, inside);
        QVERIFY(!model.snapshot());
        QVERIFY2(model.repositoryError() && model.repositoryError()->contains(u"bad config"_s),
            qPrintable(model.repositoryError().value_or(u"(none)"_s)));
        QVERIFY(!model.errorMessage());
        model.initializeRepository();
        // The request is ignored at once because the folder belongs to a repository, even though
        // git could not read it.
        QVERIFY(!model.busyOperation());
        QVERIFY(!QFileInfo::exists(inside + u"/.git"_s));
    }

    void destroyingTheModelEndsItsGit()
    {
        const QString repo = m_fixture.freshRepository();
        const QString script = m_fixture.path(u"slow-ssh"_s);
        const QString log = script + u".log"_s;
        // exec replaces the shell by sleep under the same process id, so the id in the log is that
        // of the process which must end.
        GitFixture::write(script, "#!/bin/sh\necho $$ > '" + QFile::encodeName(log) + "'\nexec sleep 60\n");
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_fixture.git(repo, { u"remote"_s, u"add"_s, u"origin"_s, u"ssh://git.example.invalid/repo.git"_s });
        // Git starts this script in place of ssh, so the fetch hangs at a known point and no
        // network is needed.
        m_fixture.git(repo, { u"config"_s, u"core.sshCommand"_s, script });

        // Made on the heap so that it can be destroyed in the middle of the fetch.
        auto* model = new ChatGitModel;
        open(*model, repo);
        model->fetch();
        QTRY_VERIFY_WITH_TIMEOUT(!GitFixture::read(log).isEmpty(), 10000);
        const QString stat = u"/proc/"_s + QString::fromLatin1(GitFixture::read(log).trimmed()) + u"/stat"_s;
        // Without this check the last one would also pass if the process had ended before the
        // model was deleted.
        QVERIFY(QFileInfo::exists(stat));
        delete model;
        // The limit of 5 seconds is far below the 60 that sleep would take, so the process was
        // ended and did not run out.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(stat) || GitFixture::read(stat).contains(") Z"), 5000);
    }
};

// The app of a commit the test kills or quits: it commits what is staged in
// the folder VANTREL_COMMIT_CHILD and, with VANTREL_COMMIT_CHILD_QUITS=1,
// quits as the app does once the file VANTREL_COMMIT_CHILD_QUITS_AFTER is there.
int runCommitChild(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString repo = qEnvironmentVariable("VANTREL_COMMIT_CHILD");
    const QString quitAfter = qEnvironmentVariable("VANTREL_COMMIT_CHILD_QUITS_AFTER");
    const bool quits = qEnvironmentVariable("VANTREL_COMMIT_CHILD_QUITS") == u"1"_s;
    // Declared before the model and therefore destroyed after it, since the model is given a
    // pointer to it.
    UnfinishedWork unfinished;
    ChatGitModel model;
    model.setUnfinishedWork(&unfinished);
    model.setProjectURL(GitFixture::url(repo));
    bool started = false;
    QStringList left;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        // Runs on the first tick at which the repository is read and nothing is in progress. The
        // flag keeps later ticks from committing a second time.
        if (!started && idle(model) && model.snapshot()) {
            model.setCommitMessage(u"Work"_s);
            model.commit();
            started = true;
        } else if (started && quits && QFile::exists(quitAfter)) {
            // As the app quits: the commit gets a bound, then the event loop ends.
            poll.stop();
            // The callback receives what is still running, at the latest after the bound of half a
            // second. The hook is still waiting for "go" then, so the app ends while git is at
            // work.
            unfinished.whenFinished(std::chrono::milliseconds(500), &app, [&left](const QStringList& running) {
                left = running;
                QCoreApplication::quit();
            });
        }
    });
    poll.start(20);
    // Without the request to quit nothing ends this loop, and the process stays until the test
    // kills it.
    app.exec();
    // Zero means that work was still running when the app quit, which is what this child is for; a
    // commit that had finished by then gives 1.
    return left.isEmpty() ? 1 : 0;
}

int main(int argc, char* argv[])
{
    // Asked before anything else is set up, so the child process neither makes a second
    // application object nor runs the tests again.
    if (qEnvironmentVariableIsSet("VANTREL_COMMIT_CHILD"))
        return runCommitChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestChatGitModel test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_chatgitmodel.moc"
