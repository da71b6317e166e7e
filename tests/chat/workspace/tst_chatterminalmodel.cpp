/*
 * Runs real shells through the terminal model and checks what the user would see: output, exit
 * status, history, process lifetime and text handed to the chat. Most tests build a model for one
 * shell in a shared temporary folder, run a command and spin the event loop until it finishes,
 * then compare the output text. Lifetime tests look in /proc for processes left in the shell's
 * process group. Rules that need no process, such as choosing a shell, fencing text and proposing
 * commands, are tested without starting one. The project folder must be set before a shell can
 * start.
 */
#include "chat/appevents.h"
#include "chat/workspace/chatterminalmodel.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// An upper bound for a stuck command; waiting stops as soon as the command ends.
constexpr int commandTimeoutMs = 15000;

// The shells the model may pick; those missing here are skipped.
const QStringList shells { u"/bin/bash"_s, u"/bin/sh"_s, u"/usr/bin/zsh"_s };

QUrl folderURL(const QString& path) { return QUrl::fromLocalFile(path); }

// Processes whose process group is `group`, zombies not counted.
QList<qint64> liveMembers(qint64 group)
{
    // This is a snapshot: processes may start or end while /proc is read, so callers that wait for
    // an empty group poll it.
    QList<qint64> members;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        // A process can end between the listing and this open; it is then skipped as gone.
        QFile stat(u"/proc/%1/stat"_s.arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The name in parentheses may hold spaces or a ')', so the text is cut after the last one.
        // From "42 (a b) S 1 40 ..." this leaves S, 1, 40, and index 2 is the process group.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // state, ppid, pgrp
        if (fields.size() > 2 && fields.at(2).toLongLong() == group && fields.at(0) != "Z" && fields.at(0) != "X")
            members.append(pid);
    }
    return members;
}

} // namespace

class TestChatTerminalModel final : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Returns null when the shell is not installed, which callers going through several shells
    // turn into a skip. The variable that names the shell is set only while the constructor runs,
    // so it cannot leak into later models; the folder has to be set before ensureStarted().
    std::unique_ptr<ChatTerminalModel> makeModel(const QString& shell)
    {
        if (!QFileInfo(shell).isExecutable())
            return nullptr;
        qputenv("VANTREL_TOOL_SHELL", shell.toLocal8Bit());
        auto model = std::make_unique<ChatTerminalModel>();
        qunsetenv("VANTREL_TOOL_SHELL");
        model->setProjectURL(folderURL(m_dir.path()));
        model->ensureStarted();
        return model;
    }

    // Returns true only if the command was accepted and ended in time. run() must mark the model
    // as running before it returns, so a false there means the command was refused or is already
    // over. qWait keeps the event loop turning, without which the output and the end of the
    // command would not arrive.
    static bool runAndWait(ChatTerminalModel& model, const QString& command)
    {
        model.setCommand(command);
        model.run();
        if (!model.isRunning())
            return false;
        QElapsedTimer timer;
        timer.start();
        while (model.isRunning() && timer.elapsed() < commandTimeoutMs)
            QTest::qWait(5);
        return !model.isRunning();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The space in the name makes the cd test depend on quoting, and gives the folder switch
        // test a second valid folder.
        QVERIFY(QDir(m_dir.path()).mkpath(u"sub dir"_s));
    }

    void choosesTheShell_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QStringList>("executables");
        QTest::addColumn<QString>("shell");

        const QStringList all { u"/usr/bin/zsh"_s, u"/bin/bash"_s, u"/usr/bin/fish"_s, u"/bin/sh"_s };
        QTest::newRow("zsh") << u"/usr/bin/zsh"_s << all << u"/usr/bin/zsh"_s;
        // The account's own path counts, not a fixed list of paths: a bash in another place is
        // taken as it is when it is executable.
        QTest::newRow("bash elsewhere") << u"/usr/local/bin/bash"_s << (QStringList(all) << u"/usr/local/bin/bash"_s)
                                        << u"/usr/local/bin/bash"_s;
        // fish is executable in this list but still passed over, so being executable is not
        // enough; the kind of shell matters too.
        QTest::newRow("fish falls back to bash") << u"/usr/bin/fish"_s << all << u"/bin/bash"_s;
        QTest::newRow("missing zsh") << u"/usr/bin/zsh"_s << QStringList { u"/bin/bash"_s } << u"/bin/bash"_s;
        QTest::newRow("no account shell") << QString() << all << u"/bin/bash"_s;
        QTest::newRow("relative name") << u"zsh"_s << all << u"/bin/bash"_s;
        // /bin/sh is the last resort and is returned even though the predicate here rejects it.
        QTest::newRow("no bash") << u"/usr/bin/fish"_s << QStringList { u"/usr/bin/fish"_s } << u"/bin/sh"_s;
    }

    void choosesTheShell()
    {
        QFETCH(QString, account);
        QFETCH(QStringList, executables);
        QFETCH(QString, shell);
        // The lambda replaces the check of the real disk, so the rows give the same result on
        // machines with other shells installed.
        QCOMPARE(
            ChatTerminalModel::chooseShell(account, [&](const QString& p) { return executables.contains(p); }), shell);
    }

    void commandsRunInTheShell_data()
    {
        QTest::addColumn<QString>("shell");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QString>("expected"); // in the output after the last command's echo
        QTest::addColumn<std::optional<int>>("status"); // none: not 0

        // One newline is added after each command's own output, which explains the expected texts:
        // pwd prints one and the row wants two, and "printf abc" becomes "abc\n". Every row is
        // repeated for each shell.
        for (const QString& shell : shells) {
            const QByteArray name = QFileInfo(shell).fileName().toUtf8();
            // The two commands are separate runs, so pwd shows the new folder only if both went to
            // the same shell process.
            QTest::addRow("%s: cd persists", name.constData())
                << shell << QStringList { u"cd 'sub dir'"_s, u"pwd"_s } << (m_dir.path() + u"/sub dir\n\n"_s)
                << std::optional<int>(0);
            // cat and read would wait for ever on an open terminal. These two rows require that
            // commands find their input already at its end.
            QTest::addRow("%s: cat with no input returns", name.constData())
                << shell << QStringList { u"cat"_s } << u"\n"_s << std::optional<int>(0);
            QTest::addRow("%s: read returns", name.constData())
                << shell << QStringList { u"read x; echo got:$x"_s } << u"got:\n\n"_s << std::optional<int>(0);
            // The shells word this message differently, so the expected text is left empty and
            // only the status is compared.
            QTest::addRow("%s: missing command is 127", name.constData())
                << shell << QStringList { u"no-such-command-here"_s } << QString() << std::optional<int>(127);
            QTest::addRow("%s: output without newline", name.constData())
                << shell << QStringList { u"printf abc"_s } << u"abc\n"_s << std::optional<int>(0);
            // The shell receives echo 'it'"'"'s' "$((6*7))", joins the three quoted pieces to it's
            // and computes 42. A layer that quoted the command wrongly would change either part.
            QTest::addRow("%s: quotes reach the command", name.constData())
                << shell << QStringList { u"echo 'it'\"'\"'s' \"$((6*7))\""_s } << u"it's 42\n\n"_s
                << std::optional<int>(0);
            // The bytes hold two colour changes and an erase-line sequence; just the word between
            // them may remain.
            QTest::addRow("%s: colours are removed", name.constData())
                << shell << QStringList { u"printf '\\033[31mred\\033[0m\\033[2K\\n'"_s } << u"red\n\n"_s
                << std::optional<int>(0);
            // The colour query ends with BEL and the title with ESC backslash, so both terminators
            // are covered. ESC c is the reset, and the second c is plain text, which leaves abc.
            QTest::addRow("%s: colour query, title and reset are removed", name.constData())
                << shell << QStringList { u"printf 'a\\033]10;?\\007b\\033]0;title\\033\\\\\\033cc\\n'"_s }
                << u"abc\n\n"_s << std::optional<int>(0);
            // The doubled percent signs are printf's escape for one. Each carriage return goes
            // back to the line start, so 10% and 50% are overwritten and only 100% is kept.
            QTest::addRow("%s: progress line is drawn again", name.constData())
                << shell << QStringList { u"printf '10%%\\r50%%\\r100%%\\ndone\\n'"_s } << u"100%\ndone\n\n"_s
                << std::optional<int>(0);
            // A carriage return directly before a line feed must not wipe the line, unlike the one
            // in the progress row.
            QTest::addRow("%s: carriage return and line feed end a line", name.constData())
                << shell << QStringList { u"printf 'a\\r\\nb\\r\\n'"_s } << u"a\nb\n\n"_s << std::optional<int>(0);
            // The padding depends on the column: after 1 character 7 spaces reach column 8, after
            // 8 characters 8 spaces reach column 16, and after 7 characters a single space is
            // enough.
            QTest::addRow("%s: tabs stop every 8 columns", name.constData())
                << shell << QStringList { u"printf 'a\\tb\\n12345678\\tc\\n1234567\\td\\n'"_s }
                << u"a       b\n12345678        c\n1234567 d\n\n"_s << std::optional<int>(0);
            // The assignment sets a shell variable called exit_code and succeeds, so the status
            // must be 0: a user's variable of that name may not be mistaken for the result.
            QTest::addRow("%s: stderr is shown", name.constData())
                << shell << QStringList { u"echo oops >&2; exit_code=3"_s } << u"oops\n\n"_s << std::optional<int>(0);
        }
    }

    void commandsRunInTheShell()
    {
        QFETCH(QString, shell);
        QFETCH(QStringList, commands);
        QFETCH(QString, expected);
        QFETCH(std::optional<int>, status);
        auto model = makeModel(shell);
        if (!model)
            QSKIP("shell not installed");
        QVERIFY(model->output().startsWith(ChatTerminalModel::readyPrefix + m_dir.path() + u'\n'));
        for (const QString& command : commands)
            QVERIFY2(runAndWait(*model, command), qPrintable(model->output()));
        const QString echo = u"\u276F "_s + commands.last() + u'\n';
        // The echo of the command line is searched from the end, so output from earlier commands
        // in the row, such as the cd, is not compared.
        const QString after = model->output().mid(model->output().lastIndexOf(echo) + echo.size());
        if (!expected.isEmpty())
            QCOMPARE(after, expected);
        // The marker that goes with the end of a command must be filtered out and not reach the
        // user.
        QVERIFY2(!model->output().contains(u"__VANTREL_DONE_"_s), qPrintable(model->output()));
        if (status)
            QCOMPARE(model->lastExitCode(), status);
        else
            QVERIFY(model->lastExitCode().value_or(0) != 0);
        QVERIFY(model->hasShell());
    }

    // An open quote or heredoc makes a shell wait for its end and could swallow whatever is sent
    // next. Each row must therefore finish by itself and leave the shell usable.
    void unbalancedInputReportsAnError_data()
    {
        QTest::addColumn<QString>("shell");
        QTest::addColumn<QString>("command");
        for (const QString& shell : shells) {
            const QByteArray name = QFileInfo(shell).fileName().toUtf8();
            QTest::addRow("%s: double quote", name.constData()) << shell << u"echo \"oops"_s;
            QTest::addRow("%s: single quote", name.constData()) << shell << u"echo 'oops"_s;
            QTest::addRow("%s: heredoc", name.constData()) << shell << u"cat <<EOF"_s;
        }
    }

    void unbalancedInputReportsAnError()
    {
        QFETCH(QString, shell);
        QFETCH(QString, command);
        auto model = makeModel(shell);
        if (!model)
            QSKIP("shell not installed");
        QVERIFY2(runAndWait(*model, command), qPrintable(model->output()));
        // The shell survives and the next command works.
        QVERIFY(runAndWait(*model, u"echo still here"_s));
        QVERIFY(model->output().endsWith(u"still here\n\n"_s));
        QCOMPARE(model->lastExitCode(), std::optional<int>(0));
    }

    // Each row is another way for a shell to end. In all of them a background job that the shell
    // started has to go too.
    void endingTheShellEndsItsGroup_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("interrupt") << u"interrupt"_s;
        QTest::newRow("restart") << u"restart"_s;
        QTest::newRow("folder switch") << u"folder"_s;
        QTest::newRow("destruction") << u"destroy"_s;
        QTest::newRow("shell exits") << u"exit"_s;
    }

    void endingTheShellEndsItsGroup()
    {
        QFETCH(QString, how);
        auto model = makeModel(u"/bin/bash"_s);
        QVERIFY(runAndWait(*model, u"sleep 300 & echo started"_s));
        const qint64 group = model->shellProcessId();
        QVERIFY(group > 0);
        // The two members are the shell and its sleep. The group is looked up by the shell's
        // process id, so this also shows that the shell leads a group of its own.
        QCOMPARE(liveMembers(group).size(), 2);
        if (how == u"interrupt") {
            model->setCommand(u"sleep 200"_s);
            model->run();
            QVERIFY(model->isRunning());
            // Gives the shell time to start the sleep, so that the interrupt meets a running
            // command.
            QTest::qWait(100);
            // interrupt() replaces the shell before it returns: ^C and a new ready line are in the
            // output, the process id differs, and no exit status is kept for the stopped command.
            model->interrupt();
            QVERIFY(!model->isRunning());
            QVERIFY(model->output().contains(u"\n^C\n"_s + ChatTerminalModel::readyPrefix));
            QCOMPARE(model->lastExitCode(), std::nullopt);
            QVERIFY(model->hasShell());
            QVERIFY(model->shellProcessId() != group);
        } else if (how == u"restart") {
            model->restart(false);
            QVERIFY(model->hasShell());
        } else if (how == u"folder") {
            // A new folder empties the output and drops the old shell, but does not start the next
            // one; that waits for ensureStarted() or a command.
            model->setProjectURL(folderURL(m_dir.path() + u"/sub dir"_s));
            QVERIFY(model->output().isEmpty());
            QVERIFY(!model->hasShell());
        } else if (how == u"destroy") {
            model.reset();
        } else {
            // Here the shell ends on its own and the model only learns of it, while the sleep is
            // still in the group and has to be ended separately. The shell's status becomes the
            // last exit code.
            model->setCommand(u"exit 3"_s);
            model->run();
            QTRY_VERIFY_WITH_TIMEOUT(!model->isRunning(), commandTimeoutMs);
            QVERIFY(model->output().endsWith(u"[shell exited with status 3]\n"_s));
            QCOMPARE(model->lastExitCode(), std::optional<int>(3));
            QVERIFY(!model->hasShell());
        }
        // Ending processes takes a moment after the signal, so the group is polled. The saved
        // number is used because the model may be gone or have another shell by now.
        QTRY_VERIFY_WITH_TIMEOUT(liveMembers(group).isEmpty(), 5000);
    }

    // A job left in the background (a flood of output above all) can be
    // interrupted once its command has returned; commands still run meanwhile.
    void backgroundJobsCanBeInterrupted_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("jobs"); // left in the background
        QTest::addColumn<bool>("endsByItself");
        QTest::newRow("flood") << u"yes flood &"_s << true << false;
        QTest::newRow("flood on stderr") << u"yes flood >&2 &"_s << true << false;
        QTest::newRow("silent job") << u"sleep 300 &"_s << true << false;
        QTest::newRow("job that ends") << u"sleep 1 &"_s << true << true;
        // The control row: without a job there is nothing to interrupt.
        QTest::newRow("no job") << u"true"_s << false << false;
    }

    void backgroundJobsCanBeInterrupted()
    {
        QFETCH(QString, command);
        QFETCH(bool, jobs);
        QFETCH(bool, endsByItself);
        auto model = makeModel(u"/bin/bash"_s);
        QVERIFY(model);
        QVERIFY(runAndWait(*model, command));
        // Kept for later comparison, since after an interrupt the model reports the new shell.
        const qint64 group = model->shellProcessId();
        QCOMPARE(model->hasBackgroundJobs(), jobs);
        QCOMPARE(model->canInterrupt(), jobs);
        // A command must still run and report its own status while the job is alive, even if that
        // job floods the output.
        QVERIFY(runAndWait(*model, u"echo between"_s));
        QCOMPARE(model->lastExitCode(), std::optional<int>(0));
        if (endsByItself) {
            // No command is run here, so the model has to notice the end of the job by itself.
            QTRY_VERIFY_WITH_TIMEOUT(!model->hasBackgroundJobs(), 10000);
            QVERIFY(!model->canInterrupt());
            return;
        }
        const QString before = model->output();
        model->interrupt();
        // With no command and no job, interrupt() must be harmless: same output and same shell
        // process.
        if (!jobs) {
            QCOMPARE(model->output(), before);
            QCOMPARE(model->shellProcessId(), group);
            return;
        }
        // After the interrupt the model has a fresh shell at once; the old group may need longer
        // to vanish, and a new command must work.
        QVERIFY(!model->hasBackgroundJobs());
        QVERIFY(model->output().contains(u"\n^C\n"_s + ChatTerminalModel::readyPrefix));
        QVERIFY(model->shellProcessId() != group);
        QTRY_VERIFY_WITH_TIMEOUT(liveMembers(group).isEmpty(), 5000);
        QVERIFY(runAndWait(*model, u"echo after"_s));
        QVERIFY(model->output().endsWith(u"after\n\n"_s));
    }

    void aShellThatExitedIsReplacedOnTheNextCommand()
    {
        auto model = makeModel(u"/bin/bash"_s);
        // runAndWait() also returns false if the shell was already gone at its first look, so a
        // model that is no longer running is accepted as well.
        QVERIFY(runAndWait(*model, u"exit"_s) || !model->isRunning());
        QTRY_VERIFY(model->output().contains(u"[shell exited with status 0]"_s));
        QVERIFY(runAndWait(*model, u"echo again"_s));
        QVERIFY(model->output().endsWith(u"again\n\n"_s));
        // One ready line comes from the first shell and one from its replacement, so the output of
        // the first is kept.
        QCOMPARE(model->output().count(ChatTerminalModel::readyPrefix), 2);
    }

    void trimsToTheNewestOutput()
    {
        auto model = makeModel(u"/bin/bash"_s);
        QSignalSpy trimmed(model.get(), &ChatTerminalModel::outputTrimmed);
        QSignalSpy reset(model.get(), &ChatTerminalModel::outputReset);
        // Each line of yes is 11 bytes, so 700000 bytes end 4 characters into a line. The extra
        // echo closes that line, so that tail-end stands on its own.
        QVERIFY(runAndWait(*model, u"yes 0123456789 | head -c 700000; echo; echo tail-end"_s));
        const QString& output = model->output();
        QVERIFY(output.startsWith(ChatTerminalModel::trimNotice + u'\n'));
        // The notice and its newline come on top of the limit, so the kept text is exactly
        // outputLimit characters long.
        QCOMPARE(output.size(), ChatTerminalModel::trimNotice.size() + 1 + ChatTerminalModel::outputLimit);
        QVERIFY(output.endsWith(u"tail-end\n\n"_s));
        QVERIFY(!output.contains(u"__VANTREL_DONE_"_s));
        QCOMPARE(model->lastExitCode(), std::optional<int>(0));
        // Dropping old text may be announced as a trim or as a full reset; a view has to handle
        // both, and at least one must have been sent.
        QVERIFY(trimmed.size() + reset.size() > 0);
    }

    void clearKeepsTheCommandRunning()
    {
        auto model = makeModel(u"/bin/bash"_s);
        model->setCommand(u"sleep 0.3; echo done"_s);
        model->run();
        // Clearing happens while the command runs and takes its echo line with it, so only done
        // and the added newline remain at the end.
        model->clearOutput();
        QVERIFY(model->output().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!model->isRunning(), commandTimeoutMs);
        QCOMPARE(model->output(), u"done\n\n"_s);
        QCOMPARE(model->lastExitCode(), std::optional<int>(0));
    }

    void historyRules()
    {
        auto model = makeModel(u"/bin/bash"_s);
        // A blank command is refused without a trace: no history entry, no run, and the field
        // keeps its text.
        model->setCommand(u"  \n "_s);
        model->run();
        QVERIFY(model->history().isEmpty());
        QCOMPARE(model->command(), u"  \n "_s);
        QVERIFY(!model->isRunning());

        for (const QString& command : { u"ls"_s, u"ls"_s, u" pwd "_s, u"ls"_s })
            QVERIFY(runAndWait(*model, command));
        // Of the four commands the second ls repeats its neighbour and is dropped, while the last
        // one follows pwd and is kept. Spaces around pwd are trimmed.
        QCOMPARE(model->history(), (QStringList { u"ls"_s, u"pwd"_s, u"ls"_s }));

        // The numbers run from 0 to 80. With ": 1" first and ": 80" last the history holds 80
        // entries, so the three earlier commands and ": 0" have been pushed out.
        for (int i = 0; i < 81; ++i)
            QVERIFY(runAndWait(*model, u": %1"_s.arg(i)));
        QCOMPARE(model->history().size(), ChatTerminalModel::historyLimit);
        QCOMPARE(model->history().first(), u": 1"_s);
        QCOMPARE(model->history().last(), u": 80"_s);

        // One command at a time: a second run while one is in flight is refused.
        model->setCommand(u"sleep 0.2"_s);
        model->run();
        model->setCommand(u"echo second"_s);
        model->run();
        // The refused command stays in the field, so the user does not lose it, and its echo must
        // not appear in the output.
        QCOMPARE(model->command(), u"echo second"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!model->isRunning(), commandTimeoutMs);
        QVERIFY(!model->output().contains(u"\u276F echo second"_s));
    }

    void browsesTheHistory_data()
    {
        QTest::addColumn<QStringList>("history");
        QTest::addColumn<QString>("keys"); // u = Up, d = Down
        QTest::addColumn<QStringList>("shown"); // the command after each key

        const QStringList abc { u"a"_s, u"b"_s, u"c"_s };
        // Up stops at the oldest entry, so a is shown twice. Down past the newest entry c gives an
        // empty field, and the draft typed before browsing does not come back.
        QTest::newRow("up to the oldest and back down")
            << abc << u"uuuudddd"_s
            << QStringList { u"c"_s, u"b"_s, u"a"_s, u"a"_s, u"b"_s, u"c"_s, QString(), QString() };
        // Down without a previous Up, or either key with an empty history, must leave the draft
        // alone.
        QTest::newRow("down first does nothing") << abc << u"d"_s << QStringList { u"draft"_s };
        QTest::newRow("empty history") << QStringList() << u"ud"_s << QStringList { u"draft"_s, u"draft"_s };
    }

    void browsesTheHistory()
    {
        QFETCH(QStringList, history);
        QFETCH(QString, keys);
        QFETCH(QStringList, shown);
        auto model = makeModel(u"/bin/bash"_s);
        for (const QString& command : history)
            QVERIFY(runAndWait(*model, command));
        // Set after the commands have run, so that the draft is what the field holds when the
        // first key arrives.
        model->setCommand(u"draft"_s);
        QStringList seen;
        for (QChar key : keys) {
            if (key == u'u')
                model->showPreviousCommand();
            else
                model->showNextCommand();
            seen.append(model->command());
        }
        QCOMPARE(seen, shown);
    }

    void folderRules()
    {
        ChatTerminalModel model;
        model.setCommand(u"ls"_s);
        // No folder has been set yet, so the shell cannot start. The message names the program and
        // the command is left in the field.
        model.run();
        QCOMPARE(model.output(), u"Unable to start "_s + model.shellProgram() + u".\n"_s);
        QCOMPARE(model.command(), u"ls"_s);

        model.setProjectURL(folderURL(m_dir.path()));
        QVERIFY(model.output().isEmpty());
        QVERIFY(runAndWait(model, u"true"_s));
        const qint64 shell = model.shellProcessId();
        const QString output = model.output();
        // A trailing slash names the same folder. Treating it as a change would end the shell and
        // lose the output and status.
        model.setProjectURL(folderURL(m_dir.path() + u"/"_s));
        QCOMPARE(model.shellProcessId(), shell);
        QCOMPARE(model.output(), output);
        QCOMPARE(model.lastExitCode(), std::optional<int>(0));

        model.setProjectURL(folderURL(m_dir.path() + u"/missing"_s));
        // Setting the folder does not start a shell by itself, so the missing folder shows up as
        // an error only here.
        model.ensureStarted();
        QVERIFY(model.output().startsWith(u"Could not start Terminal: "_s + model.shellProgram() + u": "_s));
        QVERIFY(!model.hasShell());
    }

    void restartKeepsOrClearsTheOutput()
    {
        auto model = makeModel(u"/bin/bash"_s);
        QVERIFY(runAndWait(*model, u"echo before"_s));
        // restart(false) adds a new ready line below the old output, and restart(true) leaves
        // nothing but that line. The exit status belongs to the old shell and is dropped.
        model->restart(false);
        QVERIFY(model->output().contains(u"before"_s));
        QVERIFY(model->output().endsWith(ChatTerminalModel::readyPrefix + m_dir.path() + u'\n'));
        QCOMPARE(model->lastExitCode(), std::nullopt);
        model->restart(true);
        QCOMPARE(model->output(), ChatTerminalModel::readyPrefix + m_dir.path() + u'\n');
    }

    void sendsTheOutputFenced()
    {
        // AppEvents is one shared instance, so the spy sees posts from any sender; the counts
        // below rely on nothing else posting meanwhile.
        QSignalSpy posted(&AppEvents::instance(), &AppEvents::chatInsertPrompt);
        auto model = makeModel(u"/bin/bash"_s);
        model->clearOutput();
        // With empty output there is nothing to send, and no event may be posted.
        model->sendLastOutputToChat();
        model->setCommand(u"sleep 0.2; printf '\\n\\n'"_s);
        model->run();
        // Removes the echo line, so the output ends up as three newlines: two from printf and the
        // added one. Output of blanks alone is not sent either.
        model->clearOutput();
        QTRY_VERIFY_WITH_TIMEOUT(!model->isRunning(), commandTimeoutMs);
        QCOMPARE(model->output(), u"\n\n\n"_s);
        model->sendLastOutputToChat();
        QCOMPARE(posted.size(), 0);

        QVERIFY(runAndWait(*model, u"printf 'a ```` b\\n'"_s));
        model->sendLastOutputToChat();
        QCOMPARE(posted.size(), 1);
        const QString text = posted.takeFirst().first().toString();
        // The text holds a run of four backticks, so the fence needs five; a shorter one would be
        // closed by the text itself.
        QVERIFY(text.startsWith(u"Terminal output:\n`````text\n"_s));
        QVERIFY(text.endsWith(u"a ```` b\n\n\n`````"_s));

        model->clearOutput();
        QVERIFY(runAndWait(*model, u"head -c 20000 /dev/zero | tr '\\0' x"_s));
        model->sendLastOutputToChat();
        const QString big = posted.takeFirst().first().toString();
        // The first two lines are the heading and the opening fence and the last is the closing
        // fence, so fields 2 to -2 are the sent output. Its final newline counts towards the
        // limit.
        const QString body = big.section(u'\n', 2, -2);
        QCOMPARE(body.size(), ChatTerminalModel::chatTailLimit);
        QVERIFY(big.startsWith(u"Terminal output:\n```text\n"_s));
    }

    void fencesAndCharacters_data()
    {
        // The count is in characters as a reader sees them, not in UTF-16 units, so a cut cannot
        // split one.
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<QString>("last");

        QTest::newRow("ascii") << u"abcdef"_s << qsizetype(3) << u"def"_s;
        QTest::newRow("shorter than count") << u"ab"_s << qsizetype(5) << u"ab"_s;
        // The e and its accent are two code units but count as one, so the last two characters
        // start at index 1.
        QTest::newRow("combining mark is one character") << u"xe\u0301y"_s << qsizetype(2) << u"e\u0301y"_s;
        QTest::newRow("emoji pair") << u"a\U0001F600b"_s << qsizetype(2) << u"\U0001F600b"_s;
        // CR LF counts as one character too; starting between them would leave a lone line feed.
        QTest::newRow("cr lf") << u"a\r\nb"_s << qsizetype(2) << u"\r\nb"_s;
    }

    void fencesAndCharacters()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, count);
        QFETCH(QString, last);
        QCOMPARE(text.mid(ChatTerminalModel::startOfLastCharacters(text, count)), last);
        // Three backticks are the minimum. In the next case the longest run in the text is three,
        // so the fence grows to four; the shorter run does not matter.
        QCOMPARE(ChatTerminalModel::fenced(u"x"_s, u"text"_s), u"```text\nx\n```"_s);
        QCOMPARE(ChatTerminalModel::fenced(u"``` and ``"_s, QString()), u"````\n``` and ``\n````"_s);
    }

    // A proposal may fill an empty field directly, but over a draft it waits beside it until
    // accepted or dismissed. Neither way runs the command.
    void proposedCommandsNeedConsentOverADraft()
    {
        ChatTerminalModel model;
        QSignalSpy proposals(&model, &ChatTerminalModel::proposedCommandChanged);
        model.proposeCommand(u"npm test"_s);
        QCOMPARE(model.command(), u"npm test"_s);
        QVERIFY(!model.isRunning());
        QVERIFY(!model.proposedCommand());

        model.setCommand(u"my draft"_s);
        model.proposeCommand(u"npm run build"_s);
        QCOMPARE(model.command(), u"my draft"_s);
        QCOMPARE(model.proposedCommand(), std::optional<QString>(u"npm run build"_s));
        model.dismissProposedCommand();
        QCOMPARE(model.command(), u"my draft"_s);
        QVERIFY(!model.proposedCommand());

        model.proposeCommand(u"make"_s);
        model.acceptProposedCommand();
        QCOMPARE(model.command(), u"make"_s);
        QVERIFY(!model.proposedCommand());
        // Two proposals were held back and then cleared, once by dismissing and once by accepting,
        // which makes four signals. The first one went straight into the empty field and sends
        // none.
        QCOMPARE(proposals.size(), 4);
        QVERIFY(model.output().isEmpty());
    }

    // An agent's command reaches the field with what would hide or reorder
    // it shown as escapes, whether it fills the field or waits for consent.
    void proposedCommandsShowHiddenCharacters_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("shown");
        // U+202E makes the text after it display from right to left, so the file name could look
        // different from what would run.
        QTest::newRow("bidi override") << QString() << u"cat \u202Etxt.sh"_s << u"cat <U+202E>txt.sh"_s;
        QTest::newRow("escape sequence") << QString() << u"echo \x1b[2Jok"_s << u"echo <U+001B>[2Jok"_s;
        // The draft makes this row take the waiting path, and the zero width space would otherwise
        // be invisible in the consent text.
        QTest::newRow("zero width over a draft") << u"ls"_s << u"rm\u200B -rf x"_s << u"rm<U+200B> -rf x"_s;
        QTest::newRow("isolate") << QString() << u"git add \u2066a\u2069"_s << u"git add <U+2066>a<U+2069>"_s;
    }
    void proposedCommandsShowHiddenCharacters()
    {
        QFETCH(QString, draft);
        QFETCH(QString, command);
        QFETCH(QString, shown);
        ChatTerminalModel model;
        model.setCommand(draft);
        model.proposeCommand(command);
        if (draft.isEmpty()) {
            QCOMPARE(model.command(), shown);
        } else {
            QCOMPARE(model.proposedCommand().value_or(QString()), shown);
            // Accepting must put the escaped text in the field, the same as was shown, and not
            // bring the hidden characters back.
            model.acceptProposedCommand();
            QCOMPARE(model.command(), shown);
        }
    }
};

// No display is needed, but the models depend on an event loop for process output, which this main
// provides through QCoreApplication.
QTEST_GUILESS_MAIN(TestChatTerminalModel)
#include "tst_chatterminalmodel.moc"
