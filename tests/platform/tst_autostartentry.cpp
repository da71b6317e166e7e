/*
 * Checks the desktop entry that starts the program at login: how its Exec line is quoted, how an
 * existing entry is judged, which executable it should name, and how it is written and removed.
 * The tests work on real files in temporary folders. An AutostartEntry gets the folder and the
 * program path; setEnabled writes or removes the file, and state reads it back and judges whether
 * it starts that program. The percent test goes further and has the installed gio tool start the
 * entry.
 */
#include "platform/autostartentry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestAutostartEntry final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void execQuoting_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain path") << u"/usr/bin/vantrel"_s << u"\"/usr/bin/vantrel\""_s;
        QTest::newRow("space") << u"/opt/My Apps/vantrel"_s << u"\"/opt/My Apps/vantrel\""_s;
        // Inside the quotes a backslash becomes \\, which the string escape doubles again.
        QTest::newRow("quote, dollar, backtick, backslash")
            << u"/x/a\"b$c`d\\e"_s << u"\"/x/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e\""_s;
        QTest::newRow("percent is doubled, not a field code") << u"/x/100%u"_s << u"\"/x/100%%u\""_s;
        // A raw line break would end the Exec line in the middle of the path, so it is written as
        // a backslash and an n.
        QTest::newRow("newline") << u"/x/a\nb"_s << u"\"/x/a\\nb\""_s;
    }
    void execQuoting()
    {
        QFETCH(QString, path);
        QFETCH(QString, exec);
        // In the written text a quote, dollar or backtick thus gets two backslashes in front, and
        // a single backslash turns into four.
        QCOMPARE(AutostartEntry::execArgument(path), exec);
    }

    // The switch is on only for an entry that starts this program; an entry
    // left by a deleted build or naming a missing program is not.
    void startsThisProgram_data()
    {
        QTest::addColumn<QByteArray>("entry"); // "\"@\"" stands for this program's path; empty: no file
        QTest::addColumn<int>("state");
        const int absent = int(AutostartEntry::State::Absent);
        const int ours = int(AutostartEntry::State::ThisProgram);
        const int other = int(AutostartEntry::State::OtherProgram);
        const QByteArray head = "[Desktop Entry]\nType=Application\nName=Vantrel\n";
        QTest::newRow("no entry") << QByteArray() << absent;
        QTest::newRow("quoted, as written") << head + "Exec=\"@\"\n" << ours;
        QTest::newRow("with an argument") << head + "Exec=\"@\" --hidden\n" << ours;
        QTest::newRow("deleted build folder") << head + "Exec=\"/gone/build/src/vantrel\"\n" << other;
        QTest::newRow("another program") << head + "Exec=/bin/true\n" << other;
        QTest::newRow("bare name") << head + "Exec=vantrel\n" << other;
        QTest::newRow("no Exec") << head << other;
        // The right program is named here, but under an action's group; Exec counts only in
        // [Desktop Entry].
        QTest::newRow("Exec in another group") << QByteArray("[Desktop Action x]\nExec=\"@\"\n") << other;
        // The program matches in this row and the next, but the entry is switched off and would
        // start nothing, so it is judged like a foreign one.
        QTest::newRow("hidden") << head + "Exec=\"@\"\nHidden=true\n" << other;
        QTest::newRow("turned off in the desktop's list") << head + "Exec=\"@\"\nX-GNOME-Autostart-enabled=false\n"
                                                          << other;
        // The literal is split because \x7fE would be read as one longer hex escape.
        QTest::newRow("not text") << QByteArray("\x7f"
                                                "ELF\x02\x01\x01\0\0\0")
                                  << other;
    }
    void startsThisProgram()
    {
        QFETCH(QByteArray, entry);
        QFETCH(int, state);
        QTemporaryDir root;
        // A path that needs quoting and escaping, as a home folder may.
        const QString program = root.filePath(u"my \"apps\"/vantrel"_s);
        QVERIFY(QDir().mkpath(QFileInfo(program).absolutePath()));
        QFile binary(program);
        QVERIFY(binary.open(QIODevice::WriteOnly));
        binary.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        binary.close();
        AutostartEntry autostart(root.filePath(u"autostart"_s), program);
        if (!entry.isEmpty()) {
            QVERIFY(QDir().mkpath(root.filePath(u"autostart"_s)));
            QFile file(autostart.filePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            QByteArray text = entry;
            // The placeholder includes its quotes, as execArgument returns the path already
            // quoted. The file closes at the end of this block, which flushes the text before
            // state reads it.
            file.write(text.replace("\"@\"", AutostartEntry::execArgument(program).toUtf8()));
        }
        QCOMPARE(int(autostart.state()), state);

        // What setEnabled writes is always this program.
        QVERIFY(autostart.setEnabled(true));
        // Checked after each row: where there is no folder yet setEnabled has to create it, and
        // where a foreign entry exists it has to replace it.
        QCOMPARE(autostart.state(), AutostartEntry::State::ThisProgram);
    }

    // An entry through a link to this program starts it.
    void aLinkToThisProgramIsThisProgram()
    {
        QTemporaryDir root;
        const QString program = root.filePath(u"vantrel"_s);
        QFile binary(program);
        QVERIFY(binary.open(QIODevice::WriteOnly));
        binary.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        binary.close();
        QVERIFY(QFile::link(program, root.filePath(u"link"_s)));
        // The entry names the link but is judged below from the program's own path, so state has
        // to compare the files the paths lead to, not their text.
        QVERIFY(AutostartEntry(root.filePath(u"autostart"_s), root.filePath(u"link"_s)).setEnabled(true));
        QCOMPARE(AutostartEntry(root.filePath(u"autostart"_s), program).state(), AutostartEntry::State::ThisProgram);
        // With its target gone the link leads nowhere, and the entry no longer starts anything.
        QVERIFY(QFile::remove(program));
        QCOMPARE(AutostartEntry(root.filePath(u"autostart"_s), program).state(), AutostartEntry::State::OtherProgram);
    }

    // A build started from its tree puts the installed copy into the entry,
    // so the entry keeps working after the tree is gone.
    void preferredExecutable_data()
    {
        QTest::addColumn<QString>("running"); // relative to the fixture root
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("expected");
        const QString built = u"build/src/vantrel"_s;
        QTest::newRow("build tree, installed copy")
            << built << QStringList { u"usr/bin/vantrel"_s } << u"usr/bin/vantrel"_s;
        QTest::newRow("build tree, first missing")
            << built << QStringList { u"usr/local/bin/vantrel"_s, u"usr/bin/vantrel"_s } << u"usr/bin/vantrel"_s;
        QTest::newRow("build tree, nothing installed") << built << QStringList { u"usr/local/bin/vantrel"_s } << built;
        QTest::newRow("build tree, installed file not executable")
            << built << QStringList { u"usr/share/vantrel"_s } << built;
        // The candidate exists and is executable, but it lies under build as well and would vanish
        // with it, so the running path is kept.
        QTest::newRow("build tree, candidate inside the tree")
            << built << QStringList { u"build/other/vantrel"_s } << built;
        QTest::newRow("installed copy running")
            << u"opt/vantrel"_s << QStringList { u"usr/bin/vantrel"_s } << u"opt/vantrel"_s;
        // "build-other" only shares its first letters with "build", so the check for being inside
        // the tree has to respect folder boundaries. A plain prefix test would wrongly pick
        // usr/bin/vantrel here.
        QTest::newRow("sibling folder with the tree's name as prefix")
            << u"build-other/vantrel"_s << QStringList { u"usr/bin/vantrel"_s } << u"build-other/vantrel"_s;
    }
    void preferredExecutable()
    {
        QFETCH(QString, running);
        QFETCH(QStringList, installed);
        QFETCH(QString, expected);
        QTemporaryDir root;
        const QString base = root.path() + u'/';
        // Makes an empty file, with or without the execute bit. The same six files exist for all
        // rows, and the row's candidates decide which are considered; usr/local/bin/vantrel is not
        // among them and serves as the missing one.
        auto make = [&](const QString& relative, bool executable) {
            const QString path = base + relative;
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.setPermissions(executable ? QFileDevice::ReadOwner | QFileDevice::ExeOwner : QFileDevice::ReadOwner);
        };
        make(u"build/src/vantrel"_s, true);
        make(u"build/other/vantrel"_s, true);
        make(u"usr/bin/vantrel"_s, true);
        make(u"usr/share/vantrel"_s, false);
        make(u"opt/vantrel"_s, true);
        make(u"build-other/vantrel"_s, true);
        QStringList candidates;
        for (const QString& candidate : installed)
            candidates.append(base + candidate);
        QCOMPARE(AutostartEntry::preferredExecutable(base + running, base + u"build"_s, candidates), base + expected);
    }

    void writtenThenRemoved()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(u"config/autostart"_s);
        // This program need not exist, as writing the entry doesn't depend on it. The folder and
        // its parent are missing too, so setEnabled has to create both.
        AutostartEntry entry(folder, u"/opt/My Apps/vantrel"_s);
        QVERIFY(!entry.exists());
        QCOMPARE(entry.filePath(), folder + u"/vantrel.desktop"_s);

        QVERIFY(entry.setEnabled(true));
        QVERIFY(entry.exists());
        QFile file(entry.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QVERIFY(text.contains("\nType=Application\n"));
        // The line breaks around the pattern make sure that Exec is a line of its own with nothing
        // after the closing quote.
        QVERIFY(text.contains("\nExec=\"/opt/My Apps/vantrel\"\n"));

        // Writing again replaces the entry; removing twice is fine.
        QVERIFY(entry.setEnabled(true));
        QVERIFY(entry.setEnabled(false));
        QVERIFY(!entry.exists());
        QVERIFY(entry.setEnabled(false));
    }

    // Installed in a folder whose name holds a "%", the entry still follows
    // the desktop entry rules ("%" written "%%") and GLib's reader, which looks
    // the program up before expanding "%%", still finds and starts it.
    void aPercentSignInThePathStaysReadable()
    {
        QTemporaryDir dir;
        const QString program = dir.filePath(u"100%/vantrel"_s);
        QVERIFY(QDir().mkpath(QFileInfo(program).absolutePath()));
        const QString marker = dir.filePath(u"started"_s);
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script writes down the path it was started by, so the marker shows which file ran
        // and not just that something did.
        script.write("#!/bin/sh\necho \"$0\" > '" + QFile::encodeName(marker) + "'\n");
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Closing flushes the script and ends the write access; Linux can refuse to run a file
        // that is open for writing.
        script.close();
        AutostartEntry entry(dir.filePath(u"autostart"_s), program);
        QVERIFY(entry.setEnabled(true));
        QCOMPARE(entry.state(), AutostartEntry::State::ThisProgram);
        QCOMPARE(entry.startedProgram(), program);
        QVERIFY(entry.problem().isEmpty());
        // In the file the folder has to read "100%%", so a single percent sign before the slash
        // must not occur.
        QVERIFY(!entry.contents().contains("100%/"));

        const QString gio = QStandardPaths::findExecutable(u"gio"_s);
        // The checks above hold without gio; skipping leaves out only the real start.
        if (gio.isEmpty())
            QSKIP("GLib's gio tool is not installed");
        QProcess launch;
        launch.start(gio, { u"launch"_s, entry.filePath() });
        QVERIFY(launch.waitForFinished(30'000));
        QVERIFY2(launch.exitCode() == 0, launch.readAllStandardError().constData());
        // gio can return before the program has run, and the shell creates the marker before echo
        // fills it, so the test waits for a size above 0 and not just for the file to exist.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(marker).size() > 0, 30'000);
        QFile started(marker);
        QVERIFY(started.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(started.readAll().trimmed()), program);
    }

    // A file where the folder should be: refused even for root.
    void unwritableFolderFails()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(u"autostart"_s);
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        AutostartEntry entry(folder, u"/usr/bin/vantrel"_s);
        const Status status = entry.setEnabled(true);
        QVERIFY(!status);
        // The error text has to name the folder, so that whoever reads it knows which path was
        // refused.
        QVERIFY(status.error().contains(folder));
        QVERIFY(!entry.exists());
    }

    void runningApplicationUsesTheConfigHome()
    {
        QTemporaryDir dir;
        // Has to be set before forRunningApplication works out the folder. It stays set for the
        // whole process, so a test placed after this one would inherit it.
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
        const AutostartEntry entry = AutostartEntry::forRunningApplication();
        QCOMPARE(entry.filePath(), dir.path() + u"/autostart/vantrel.desktop"_s);
        QVERIFY(
            entry.contents().contains(AutostartEntry::execArgument(QCoreApplication::applicationFilePath()).toUtf8()));
    }
};

// This main creates a QCoreApplication, which applicationFilePath needs, and does without a
// display.
QTEST_GUILESS_MAIN(TestAutostartEntry)
#include "tst_autostartentry.moc"
