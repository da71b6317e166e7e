/*
 * Checks how terminals, URLs and folders are handed to external programs, and what is reported
 * when that fails. Small shell scripts in a temporary bin folder take the place of the real
 * programs; some log how they were called, others exit with a chosen result. init() points PATH at
 * that folder and clears the log before each test and data row. The programs run as separate
 * processes, so the tests poll the log or the reported outcome rather than expect an immediate
 * result.
 */
#include "platform/linuxdesktopservices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A stand-in program that records its name and arguments in `log`.
void writeRecorder(const QString& path, const QString& log)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The script strips the folder from its own path and joins its arguments with blanks, so a
    // call of bin/gio with "open" and a URL logs "gio open URL". Without arguments the blank after
    // the name remains, hence the expected "xterm " with a trailing space.
    file.write("#!/bin/sh\nprintf '%s %s\\n' \"${0##*/}\" \"$*\" >> '" + QFile::encodeName(log) + "'\n");
    file.close();
    // Without the owner's execute bit the script could not be started as a program.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

QString readAll(const QString& path)
{
    QFile file(path);
    // A log that does not exist yet reads as empty, which lets callers poll before the program has
    // written anything.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestLinuxDesktopServices final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_bin = m_dir.path() + QStringLiteral("/bin");
        QDir().mkpath(m_bin);
        m_log = m_dir.path() + QStringLiteral("/log");
        QFile::remove(m_log);
        // With PATH reduced to the test's folder, a terminal installed on the machine cannot be
        // picked. The recorders still run, as they name /bin/sh by its full path.
        qputenv("PATH", QFile::encodeName(m_bin));
        // Clears a tool override for each candidate: "x-terminal-emulator" gives
        // VANTREL_TOOL_X_TERMINAL_EMULATOR.
        for (const QString& name : LinuxDesktopServices::terminalCandidates())
            qunsetenv(QByteArray("VANTREL_TOOL_" + name.toUpper().toLatin1().replace('-', '_')).constData());
    }

    void openTerminalTakesTheFirstInstalledEmulator()
    {
        // This needs a bin folder without any terminal. The folder is not emptied between tests,
        // but the others put nothing except gio into it.
        LinuxDesktopServices desktop;
        const Status none = desktop.openTerminal();
        QVERIFY(!none);
        QCOMPARE(none.error(), DesktopServices::noTerminalMessage());

        writeRecorder(m_bin + QStringLiteral("/xterm"), m_log);
        QVERIFY(desktop.openTerminal());
        QTRY_COMPARE(readAll(m_log), QStringLiteral("xterm \n"));

        // The desktop's own choice comes first, and nothing is run in it.
        writeRecorder(m_bin + QStringLiteral("/x-terminal-emulator"), m_log);
        // xterm stays installed, so a fresh log holding the other name alone shows which of the
        // two was preferred.
        QFile::remove(m_log);
        QVERIFY(desktop.openTerminal());
        QTRY_COMPARE(readAll(m_log), QStringLiteral("x-terminal-emulator \n"));
    }

    void openUrlHandsOnlyWebAndMailToTheDesktop_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << QStringLiteral("https://example.com/a?b=c") << true;
        QTest::newRow("mailto") << QStringLiteral("mailto:me@example.com") << true;
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
        QTest::newRow("custom scheme") << QStringLiteral("vscode://file/etc/passwd") << false;
        QTest::newRow("option-like") << QStringLiteral("--help") << false;
    }
    void openUrlHandsOnlyWebAndMailToTheDesktop()
    {
        QFETCH(QString, url);
        QFETCH(bool, opened);
        writeRecorder(m_bin + QStringLiteral("/gio"), m_log);
        qputenv("VANTREL_TOOL_GIO", QFile::encodeName(m_bin + QStringLiteral("/gio")));
        LinuxDesktopServices desktop;
        desktop.openUrl(QUrl(url));
        // A marker call shows that the desktop was asked nothing before it.
        desktop.openUrl(QUrl(QStringLiteral("https://marker.example")));
        const QString marker = QStringLiteral("gio open https://marker.example\n");
        QTRY_VERIFY(readAll(m_log).contains(marker));
        QTest::qWait(100);
        const QString log = readAll(m_log);
        const QString expected = opened
            ? QStringLiteral("gio open ") + QUrl(url).toString(QUrl::FullyEncoded) + QLatin1Char('\n')
            : QString();
        QCOMPARE(QString(log).remove(marker), expected);
        qunsetenv("VANTREL_TOOL_GIO");
    }

    // A hand-off the desktop cannot make (no browser, no file manager) comes
    // back as a failure in words, with what the desktop said below.
    void handOffsReportWhatTheDesktopSaid_data()
    {
        QTest::addColumn<bool>("reveal");
        QTest::addColumn<QByteArray>("gio"); // the stand-in's script; empty: none installed
        QTest::addColumn<QString>("error"); // its start; empty for success
        const QByteArray refusing = "#!/bin/sh\necho 'gio: No application is registered as handling this file' >&2\n"
                                    "exit 2\n";
        const QByteArray working = "#!/bin/sh\nexit 0\n";
        QTest::newRow("browser opens") << false << working << QString();
        QTest::newRow("no browser") << false << refusing
                                    << QStringLiteral("No web browser could open http://127.0.0.1:5173/");
        QTest::newRow("no gio") << false << QByteArray()
                                << QStringLiteral("No web browser could open http://127.0.0.1:5173/");
        QTest::newRow("folder shown") << true << working << QString();
        // The message goes on with the path, which differs on each run, so the test compares the
        // start of the text.
        QTest::newRow("no file manager") << true << refusing << QStringLiteral("No file manager could show ");
    }
    void handOffsReportWhatTheDesktopSaid()
    {
        QFETCH(bool, reveal);
        QFETCH(QByteArray, gio);
        QFETCH(QString, error);
        const QString program = m_bin + QStringLiteral("/gio");
        // A gio left by an earlier row or test would otherwise still be there for the row that
        // needs none.
        QFile::remove(program);
        if (!gio.isEmpty()) {
            QFile file(program);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(gio);
            file.close();
            QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        // Set even when no script was written: the path then leads to no file, which is the "no
        // gio" case.
        qputenv("VANTREL_TOOL_GIO", QFile::encodeName(program));
        // No file manager answers on this bus: the folder goes to gio.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
        LinuxDesktopServices desktop;
        // Stays empty until the callback has run, so a missing answer is distinct from a reported
        // failure.
        std::optional<Status> outcome;
        QObject context;
        if (reveal)
            desktop.revealReporting(m_dir.path(), &context, [&](const Status& s) { outcome = s; });
        else
            desktop.openUrlReporting(
                QUrl(QStringLiteral("http://127.0.0.1:5173/")), &context, [&](const Status& s) { outcome = s; });
        QTRY_VERIFY(outcome.has_value());
        QCOMPARE(outcome->ok(), error.isEmpty());
        if (!error.isEmpty()) {
            QVERIFY2(outcome->error().startsWith(error), qPrintable(outcome->error()));
            // Only a gio that ran can have said something; for the row without one the opening
            // words are all that is checked.
            if (!gio.isEmpty())
                QVERIFY2(outcome->error().contains(QStringLiteral("No application is registered")),
                    qPrintable(outcome->error()));
        }
        qunsetenv("VANTREL_TOOL_GIO");
    }

private:
    // One folder serves the whole run and is removed with the test object, so scripts in bin
    // outlive the test that wrote them.
    QTemporaryDir m_dir;
    QString m_bin;
    QString m_log;
};

QTEST_GUILESS_MAIN(TestLinuxDesktopServices)
#include "tst_linuxdesktopservices.moc"
