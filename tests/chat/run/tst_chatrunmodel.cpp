/*
 * Drives ChatRunModel through discovery, build, launch, preview and stop against fake xcodebuild
 * and xcrun tools, then checks phases, output and exact command lines. Environment variables point
 * the model at the fakes, and tell the fakes which scenario to play and where to log. initTestCase
 * sets the fixed ones before the first model exists. discover() takes a model to the end of
 * discovery, and calls() reads back what the tools were asked to do. The scenario variable and the
 * log file outlive a single test, so discover() resets both.
 */
#include "chat/appevents.h"
#include "chat/run/chatrunmodel.h"
#include "platform/paths.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The build must define VANTREL_FAKES_DIR as a quoted string, because QStringLiteral accepts only
// a literal.
const QString fakes = QStringLiteral(VANTREL_FAKES_DIR);
using Kind = ChatRunPhase::Kind;

// Ended and reaped, or at least no longer running.
bool gone(int pid)
{
    // No stat file means the process has been reaped. This relies on /proc, so the check is
    // meaningful only on Linux.
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The process name stands in parentheses and may itself contain a ')', so the search runs from
    // the end. In "12 (a) b) Z 1" the last ')' is followed by a space and then the state letter,
    // which is why the state is read at close + 2. Z marks a zombie: it has ended but its parent
    // has not collected it yet.
    const qsizetype close = text.lastIndexOf(')');
    // Text without a ')' also counts as gone, which covers a process that vanishes between the
    // open and the read.
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

// One tool invocation, as read from one line of the fakes' log.
struct Call {
    QString tool;
    QStringList argv;
    QString cwd;
    QJsonObject env;
};

} // namespace

// The class is declared in a .cpp file, so the moc include at the end is needed for Q_OBJECT to
// link. The private slots run in the order they are declared, and a slot named with _data feeds
// rows to the slot of the same name.
class TestChatRunModel : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The fixture project lies inside m_dir, so it disappears with the temporary directory.
    QString m_project;
    // JSON lines, one object for each call, in the order the fakes wrote them. Tests delete this
    // file to start counting from zero.
    QString m_log;

    // Parses the log afresh each time, so a result is a snapshot: a tool still running may add
    // lines afterwards. A missing file gives an empty list, which is how a test sees that no tool
    // was started.
    QList<Call> calls() const
    {
        QList<Call> out;
        QFile f(m_log);
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray& line : f.readAll().split('\n')) {
            // The text ends with a newline, so the split leaves an empty last piece that is not a
            // call.
            if (line.isEmpty())
                continue;
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            QStringList argv;
            for (const auto& a : o.value(u"argv").toArray())
                argv << a.toString();
            out.append({ o.value(u"tool").toString(), argv, o.value(u"cwd").toString(), o.value(u"env").toObject() });
        }
        return out;
    }

    // A model that has discovered the fixture project with the pane on screen.
    void discover(ChatRunModel& model, const QByteArray& scenario = {})
    {
        // The scenario has to be in the environment before the model starts a tool, since a child
        // process takes its environment at launch. Setting it on each call also replaces whatever
        // an earlier row left behind.
        qputenv("FAKE_XCODE_SCENARIO", scenario);
        // Calls logged from here on belong to this model's discovery and what follows it.
        QFile::remove(m_log);
        // Discovery waits for the pane to be shown, so both this and the project URL are needed
        // before anything runs.
        model.setPreviewVisible(true);
        model.setProjectURL(QUrl::fromLocalFile(m_project));
        // On a timeout this macro returns from the helper only, not from the test. Callers
        // therefore check the phase again before they rely on it.
        QTRY_VERIFY_WITH_TIMEOUT(model.phase().kind != Kind::Discovering, 20000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_project = m_dir.path() + u"/Shop"_s;
        // An empty directory with the right suffix is enough for the container search to find a
        // project. The fake tools supply schemes, settings and build results.
        QDir().mkpath(m_project + u"/Demo.xcodeproj"_s);
        m_log = m_dir.path() + u"/calls.jsonl"_s;
        // The model takes its tool paths from these two variables, so no real Xcode is needed.
        qputenv("VANTREL_TOOL_XCODEBUILD", (fakes + u"/xcodebuild"_s).toUtf8());
        qputenv("VANTREL_TOOL_XCRUN", (fakes + u"/xcrun"_s).toUtf8());
        qputenv("FAKE_XCODE_LOG", m_log.toUtf8());
    }

    void phaseTable_data()
    {
        // Kind travels as an int and is cast back in phaseTable().
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("locked");
        const struct {
            Kind kind;
            const char* name;
            bool busy, locked;
        } rows[] = { { Kind::Unavailable, "Unavailable", false, false }, { Kind::Failed, "Failed", false, false },
            { Kind::Discovering, "Discovering", true, true }, { Kind::Ready, "Ready", false, false },
            { Kind::Building, "Building", true, true }, { Kind::Built, "Built", false, false },
            { Kind::Booting, "Booting", true, true }, { Kind::Installing, "Installing", true, true },
            { Kind::Launching, "Launching", true, true }, { Kind::Running, "Running", false, true },
            { Kind::Stopping, "Stopping", true, true }, { Kind::Stopped, "Stopped", false, false } };
        for (const auto& r : rows)
            QTest::newRow(r.name) << int(r.kind) << QString::fromLatin1(r.name) << r.busy << r.locked;
    }

    void phaseTable()
    {
        QFETCH(int, kind);
        QFETCH(QString, name);
        QFETCH(bool, busy);
        QFETCH(bool, locked);
        const auto phase = ChatRunPhase::of(Kind(kind));
        QCOMPARE(phase.displayName(), name);
        QCOMPARE(phase.isBusy(), busy);
        QCOMPARE(phase.locksConfiguration(), locked);
    }

    void errorTailKeepsCharactersWhole_data()
    {
        QTest::addColumn<QString>("cut");
        // Each cut is one character to a reader, though all but the last take several UTF-16
        // units: the surrogate pair takes 2 and the flag 4.
        QTest::newRow("surrogate pair") << u"😀"_s;
        QTest::newRow("combining mark") << u"e\u0301"_s;
        QTest::newRow("flag") << u"🇩🇪"_s;
        QTest::newRow("emoji sequence") << u"👩‍💻"_s;
        QTest::newRow("plain letter") << u"b"_s;
    }

    void errorTailKeepsCharactersWhole()
    {
        // The character at the cut is the 1200th from the end: it is kept
        // whole, and the one before it is left out.
        QFETCH(QString, cut);
        // Cut plus 1199 letters makes 1200 characters, and the x in front is number 1201. With the
        // flag the tail is 1203 units long, so a limit counted in units would split the flag and
        // fail the comparison.
        const QString tail = cut + QString(1199, u'a');
        const QString m = ChatRunError::commandFailed(u"xcodebuild"_s, 65, u"x"_s + tail);
        QCOMPARE(m, u"xcodebuild exited with status 65: "_s + tail);
    }

    void messages()
    {
        // Output that is blank after trimming gives a message ending in a full stop, with no colon
        // and nothing after it.
        QCOMPARE(
            ChatRunError::commandFailed(u"simctl boot"_s, 149, u"  \n"_s), u"simctl boot exited with status 149."_s);
        // The final newline is trimmed before the tail is cut, so the 1200 characters kept are
        // 1197 letters a followed by END. The start of the output is what gets dropped, because
        // errors tend to come last.
        const QString longOutput = QString(2000, u'a') + u"END\n"_s;
        const QString m = ChatRunError::commandFailed(u"xcodebuild"_s, 65, longOutput);
        QVERIFY(m.startsWith(u"xcodebuild exited with status 65: aaa"_s));
        QVERIFY(m.endsWith(u"aEND"_s));
        QCOMPARE(m.size(), u"xcodebuild exited with status 65: "_s.size() + 1200);
        // The fence is always longer than any backquote run inside.
        QCOMPARE(ChatRunModel::promptForOutput(u"ok"_s), u"iOS build and run output:\n```text\nok\n```"_s);
        // A run of four backquotes inside needs a fence of five. Text without backquotes, as in
        // the case above, gets the usual three.
        QCOMPARE(
            ChatRunModel::promptForOutput(u"a ```` b"_s), u"iOS build and run output:\n`````text\na ```` b\n`````"_s);
    }

    void startsUnavailableAndWaitsForThePane()
    {
        ChatRunModel model;
        QCOMPARE(model.phase(), ChatRunPhase::unavailable(u"Choose a project to begin."_s));
        QFile::remove(m_log);
        // The trailing slash is deliberate: projectURL() is expected to come back without it.
        model.setProjectURL(QUrl::fromLocalFile(m_project + u"/"_s));
        QCOMPARE(model.phase(), ChatRunPhase::unavailable(u"Open Run to discover this project's iOS targets."_s));
        QCOMPARE(model.projectURL(), QUrl::fromLocalFile(m_project));
        // Gives a tool started by mistake time to write its log line before the log is checked.
        QTest::qWait(100);
        QVERIFY(calls().isEmpty());
        model.setPreviewVisible(true);
        // No waiting here: showing the pane must switch the phase within the call itself.
        QCOMPARE(model.phase().kind, Kind::Discovering);
        QTRY_COMPARE_WITH_TIMEOUT(model.phase().kind, Kind::Ready, 20000);
    }

    void buildAndRunTranscript()
    {
        ChatRunModel model;
        discover(model);
        QCOMPARE(model.phase().kind, Kind::Ready);
        QCOMPARE(model.containers().size(), 1);
        QStringList deviceIds;
        for (const auto& d : model.devices())
            deviceIds << d.id;
        QCOMPARE(deviceIds, QStringList({ u"IPHONE-180"_s, u"IPHONE-175"_s, u"IPAD-175"_s }));
        // DemoTests comes first in the list, yet Demo is the scheme selected below. The default
        // choice is thus more than taking the first entry.
        QCOMPARE(model.schemes(), QStringList({ u"DemoTests"_s, u"Demo"_s, u"Widget"_s }));
        QCOMPARE(model.selectedScheme(), std::optional(u"Demo"_s));
        QCOMPARE(model.selectedDeviceID(), std::optional(u"IPHONE-180"_s));
        QVERIFY(model.canBuild());

        // True asks for build and run. False stops after the build, ending in Built.
        model.startOperation(true);
        // The phase changes inside startOperation(). Tests that wait for !isBusy() right after
        // starting rely on this, as Ready would otherwise satisfy them at once.
        QCOMPARE(model.phase().kind, Kind::Building);
        QVERIFY(!model.canBuild());
        QTRY_COMPARE_WITH_TIMEOUT(model.phase().kind, Kind::Running, 30000);
        // A running app does not block a new build, even though Running locks the configuration.
        QVERIFY(model.canBuild() && model.canStop());

        const QString container = m_project + u"/Demo.xcodeproj"_s;
        const QString derived = XcodeProjectSupport::derivedDataDirectory(QUrl::fromLocalFile(m_project)).toLocalFile();
        const QString app = derived + u"/Build/Products/Debug-iphonesimulator/Demo.app"_s;
        // The build and the settings query must share these arguments, so that the settings
        // describe the product that was just built.
        const QStringList common { u"-project"_s, container, u"-scheme"_s, u"Demo"_s, u"-configuration"_s, u"Debug"_s,
            u"-sdk"_s, u"iphonesimulator"_s, u"-destination"_s, u"id=IPHONE-180"_s, u"-derivedDataPath"_s, derived,
            u"CODE_SIGNING_ALLOWED=NO"_s };
        // The order matters as much as the content. Discovery makes the first two calls. The
        // settings are read after the build and before the boot, because the app path and bundle
        // identifier come from there and a run without them must fail before the simulator is
        // touched.
        const QList<QStringList> expected {
            { u"simctl"_s, u"list"_s, u"devices"_s, u"available"_s, u"--json"_s },
            { u"-project"_s, container, u"-list"_s, u"-json"_s },
            common + QStringList { u"build"_s },
            common + QStringList { u"-showBuildSettings"_s, u"-json"_s },
            { u"simctl"_s, u"boot"_s, u"IPHONE-180"_s },
            { u"simctl"_s, u"bootstatus"_s, u"IPHONE-180"_s, u"-b"_s },
            { u"simctl"_s, u"install"_s, u"IPHONE-180"_s, app },
            { u"simctl"_s, u"launch"_s, u"--terminate-running-process"_s, u"IPHONE-180"_s, u"com.example.Demo"_s },
        };
        const QList<Call> log = calls();
        QList<QStringList> argvs;
        for (const Call& c : log)
            if (!c.argv.contains(u"screenshot"_s))
                argvs << c.argv;
        QCOMPARE(argvs, expected);
        for (const Call& c : log) {
            if (c.argv.contains(u"screenshot"_s))
                continue;
            QCOMPARE(c.cwd, m_project);
            QCOMPARE(c.env.value(u"TERM").toString(), u"dumb"_s);
            QCOMPARE(c.env.value(u"PAGER").toString(), u"cat"_s);
            QCOMPARE(c.env.value(u"GIT_PAGER").toString(), u"cat"_s);
            QCOMPARE(c.env.value(u"NSUnbufferedIO").toString(), u"YES"_s);
        }
        // Each shown command is echoed after "$ " with its output below it. The discovery calls
        // and the -showBuildSettings query do not appear in the console at all. The é checks that
        // tool output is decoded as UTF-8.
        QCOMPARE(model.output(),
            u"\n── Build Demo ──\n$ xcodebuild "_s + common.join(u' ') + u" build\n"_s
                + u"CompileSwift normal arm64 Demo.swift\nSigning café\n** BUILD SUCCEEDED **\n"_s
                + u"$ xcrun simctl boot IPHONE-180\nBooting IPHONE-180\n"_s
                + u"$ xcrun simctl bootstatus IPHONE-180 -b\nDevice already booted, nothing to do.\n"_s
                + u"$ xcrun simctl install IPHONE-180 "_s + app + u"\n"_s
                + u"$ xcrun simctl launch --terminate-running-process IPHONE-180 com.example.Demo\n"_s
                + u"com.example.Demo: 4242\n\nApp launched: com.example.Demo\n"_s);
        // The log above holds a single device listing, made before the boot, so the model must
        // have updated the device's state itself.
        QVERIFY(model.selectedDevice()->isBooted());
        QCOMPARE(model.bundleIdentifier(), std::optional(u"com.example.Demo"_s));

        // The preview loop runs while the app runs and the pane is shown.
        QTRY_VERIFY_WITH_TIMEOUT(!model.previewPng().isEmpty(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(model.isLive(), 5000);
        // Hiding the pane ends the live state at once, while the last screenshot stays available
        // for the hand-off below.
        model.setPreviewVisible(false);
        QVERIFY(!model.isLive());

        // Hand-off: a capture file that is never replaced, and fenced output.
        QSignalSpy attached(&AppEvents::instance(), &AppEvents::chatAttachFile);
        QSignalSpy prompted(&AppEvents::instance(), &AppEvents::chatInsertPrompt);
        // Two calls in quick succession must still give two file names, since the chat may yet
        // read the first file when the second is written.
        model.attachPreviewToChat();
        model.attachPreviewToChat();
        QCOMPARE(attached.size(), 2);
        const QString first = attached.at(0).at(0).toUrl().toLocalFile();
        const QString second = attached.at(1).at(0).toUrl().toLocalFile();
        QVERIFY(first != second);
        QVERIFY(QFile::exists(first) && QFile::exists(second));
        QVERIFY(first.startsWith(Paths::appData() + u"/iOS Captures/iOS-Preview-"_s));
        model.sendOutputToChat();
        QCOMPARE(prompted.size(), 1);
        // Two newlines precede the fence: the output ends with one of its own, and the prompt adds
        // another.
        QVERIFY(prompted.at(0).at(0).toString().endsWith(u"App launched: com.example.Demo\n\n```"_s));

        // With an app running, stopping needs a simctl terminate call, so the phase passes through
        // Stopping. A stop during a build or discovery goes straight to Stopped instead.
        model.stop();
        QCOMPARE(model.phase().kind, Kind::Stopping);
        QTRY_COMPARE_WITH_TIMEOUT(model.phase().kind, Kind::Stopped, 20000);
        QVERIFY(model.output().endsWith(u"\nApp stopped.\n"_s));
        // Terminate can be expected as the last entry because the pane was hidden earlier, which
        // ended the preview loop.
        QCOMPARE(
            calls().last().argv, QStringList({ u"simctl"_s, u"terminate"_s, u"IPHONE-180"_s, u"com.example.Demo"_s }));
        // Terminate runs in the test's own working directory, unlike the earlier calls, which run
        // in the project folder.
        QCOMPARE(calls().last().cwd, QDir::currentPath());
    }

    void outcomes_data()
    {
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<bool>("run");
        QTest::addColumn<int>("phase");
        // Only a part of the output has to match, so a row can name just the text that sets its
        // outcome apart.
        QTest::addColumn<QString>("outputHas");
        QTest::newRow("build failure") << QByteArray("build-fail") << true << int(Kind::Failed)
                                       << u"\nError: xcodebuild exited with status 65: "_s;
        // Here simctl boot complains that the device is already booted. That counts as success,
        // and the run goes on to bootstatus.
        QTest::newRow("already booted")
            << QByteArray("already-booted") << true << int(Kind::Running)
            << u"current state: Booted\nSimulator is already booted.\n$ xcrun simctl bootstatus"_s;
        QTest::newRow("booted skips boot")
            << QByteArray("booted") << true << int(Kind::Running) << u"──\n$ xcodebuild"_s;
        QTest::newRow("no product, run")
            << QByteArray("no-product") << true << int(Kind::Failed)
            << u"\nError: The build succeeded, but Vantrel could not locate an iOS .app product for this scheme.\n"_s;
        // The same scenario as the row above, but a build without a run never needs the .app, so
        // it succeeds.
        QTest::newRow("no product, build only") << QByteArray("no-product") << false << int(Kind::Built)
                                                << u"** BUILD SUCCEEDED **\n\nBuild succeeded.\n"_s;
        // An identifier starting with a hyphen would be read as an option by simctl, so the run
        // has to end before the launch command is formed.
        QTest::newRow("unsafe bundle identifier") << QByteArray("settings-bad-id") << true << int(Kind::Failed)
                                                  << u"\nError: The bundle identifier \"-rm;x\" is not allowed.\n"_s;
        QTest::newRow("build folder of the project's own")
            << QByteArray("local-build-dir") << true << int(Kind::Running) << u"App launched: com.example.Demo"_s;
        QTest::newRow("app linked from outside the build folder") << QByteArray(
            "app-symlink-outside") << true << int(Kind::Failed) << u"\nError: The app is outside the build folder: "_s;
        QTest::newRow("unchanged bundle, settings unreadable")
            << QByteArray("unchanged-bundle,settings-fail") << true << int(Kind::Running)
            << u"App launched: com.example.Demo"_s;
        QTest::newRow("settings as an object")
            << QByteArray("settings-object") << true << int(Kind::Running) << u"App launched: com.example.Demo"_s;
        // The tools may print a warning ahead of their JSON, both for the settings and for a
        // listing, and parsing has to get past it.
        QTest::newRow("settings behind a warning") << QByteArray("settings-warning,list-warning") << true
                                                   << int(Kind::Running) << u"App launched: com.example.Demo"_s;
        QTest::newRow("install failure") << QByteArray("install-fail") << true << int(Kind::Failed)
                                         << u"Error: simctl install exited with status 22: An application bundle"_s;
    }

    void stepTimeLimits_data()
    {
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<int>("stuckIn");
        QTest::addColumn<QString>("step");
        // Boot and bootstatus are separate commands within the same Booting phase, so the step
        // name is what tells these two rows apart.
        QTest::newRow("boot") << QByteArray("hang-boot") << int(Kind::Booting) << u"simctl boot"_s;
        QTest::newRow("boot wait") << QByteArray("hang-bootstatus") << int(Kind::Booting) << u"simctl bootstatus"_s;
        QTest::newRow("install") << QByteArray("hang-install") << int(Kind::Installing) << u"simctl install"_s;
        QTest::newRow("launch") << QByteArray("hang-launch") << int(Kind::Launching) << u"simctl launch"_s;
    }

    void stepTimeLimits()
    {
        QFETCH(QByteArray, scenario);
        QFETCH(int, stuckIn);
        QFETCH(QString, step);
        const QString pidFile = m_dir.path() + u"/hang-pids"_s;
        QFile::remove(pidFile);
        qputenv("FAKE_XCODE_HANG_PIDS", pidFile.toUtf8());
        ChatRunModel model;
        // Only the stuck step is short: the others may be slow on a busy machine.
        ChatRunModel::StepLimits limits { 60s, 60s, 60s, 60s };
        // This reference points into limits, so the new value must be written before
        // setStepLimits() is called. A step name that matches none of the first three shortens the
        // launch limit.
        std::chrono::milliseconds& shortened = step == u"simctl boot"_s ? limits.boot
            : step == u"simctl bootstatus"_s                            ? limits.bootStatus
            : step == u"simctl install"_s                               ? limits.install
                                                                        : limits.launch;
        shortened = 4s;
        model.setStepLimits(limits);
        discover(model, scenario);
        QCOMPARE(model.phase().kind, Kind::Ready);
        QList<int> phases;
        // Records each change of phase, without repeats. The stuck phase has passed by the time
        // Failed is seen, so looking at the end state alone would not show it. Connecting after
        // discover() keeps discovery out of the list.
        connect(&model, &ChatRunModel::changed, this, [&] {
            if (phases.isEmpty() || phases.last() != int(model.phase().kind))
                phases << int(model.phase().kind);
        });
        model.startOperation(true);
        QTRY_VERIFY_WITH_TIMEOUT(model.phase().kind == Kind::Failed, 30000);
        // Tools started by later tests would otherwise inherit this and write to the same file.
        qunsetenv("FAKE_XCODE_HANG_PIDS");
        const QString message = step + u" did not finish in time and was stopped."_s;
        // The same text must reach three places: the phase, the error message and the last line of
        // the output.
        QCOMPARE(model.phase().message, message);
        QCOMPARE(model.errorMessage(), std::optional(message));
        const QString output = model.output();
        QVERIFY2(output.contains(u"$ xcrun "_s + step), qPrintable(output));
        QVERIFY2(output.endsWith(u"\nError: "_s + message + u"\n"_s), qPrintable(output));
        QVERIFY(phases.contains(stuckIn));
        QCOMPARE(model.canStop(), false);
        // The stuck tool and what it started are gone. (A machine slow enough
        // to reach the limit before the tool wrote its pids leaves nothing to look at.)
        QFile f(pidFile);
        if (f.open(QIODevice::ReadOnly)) {
            // One pid to a line. Ending and reaping take a moment after the phase has changed,
            // hence the retries.
            for (const QByteArray& pid : f.readAll().trimmed().split('\n'))
                QTRY_VERIFY_WITH_TIMEOUT(gone(pid.toInt()), 10000);
        }
    }

    void outcomes()
    {
        QFETCH(QByteArray, scenario);
        QFETCH(bool, run);
        QFETCH(int, phase);
        QFETCH(QString, outputHas);
        // Leftovers of earlier rows must not stand in for this build's product.
        QDir(XcodeProjectSupport::derivedDataDirectory(QUrl::fromLocalFile(m_project)).toLocalFile())
            .removeRecursively();
        ChatRunModel model;
        discover(model, scenario);
        QCOMPARE(model.phase().kind, Kind::Ready);
        model.startOperation(run);
        // Any resting phase ends this wait: Running for a successful run, Built for a build alone,
        // or Failed. The next check tells them apart.
        QTRY_VERIFY_WITH_TIMEOUT(!model.phase().isBusy(), 30000);
        QCOMPARE(int(model.phase().kind), phase);
        QVERIFY2(model.output().contains(outputHas), qPrintable(model.output()));
        // The space after boot matters: without it the text would also match simctl bootstatus,
        // which still runs for a booted device.
        if (scenario == "booted")
            QVERIFY(!model.output().contains(u"simctl boot "_s));
        if (phase == int(Kind::Failed)) {
            QVERIFY(model.errorMessage().has_value());
            // The message about a missing product must not cover up some other cause of failure.
            QVERIFY(!model.output().contains(u"could not locate"_s) || scenario == "no-product");
        }
    }

    void escapeSequencesNeverReachTheConsole()
    {
        // Colour, a hyperlink, a title and a character-set switch, each cut
        // between two reads, ahead of a failed build.
        ChatRunModel model;
        discover(model, "coloured,build-fail");
        QSignalSpy prompted(&AppEvents::instance(), &AppEvents::chatInsertPrompt);
        model.startOperation(true);
        QTRY_COMPARE_WITH_TIMEOUT(model.phase().kind, Kind::Failed, 30000);
        const QString output = model.output();
        // The visible text survives, including the hyperlink's label Demo.swift, while the
        // sequences around it are gone.
        QVERIFY2(output.contains(u" build\nerror: x\nDemo.swift\nok\nCompileSwift"_s), qPrintable(output));
        model.sendOutputToChat();
        QCOMPARE(prompted.size(), 1);
        // All the places that tool text reaches are checked: console, phase, error message and
        // chat prompt.
        for (const QString& text : { output, model.phase().message, model.errorMessage().value_or(QString()),
                 prompted.at(0).at(0).toString() }) {
            QVERIFY2(!text.contains(QChar(0x1B)) && !text.contains(u'\a'), qPrintable(text));
            // This is the start of a hyperlink's hidden part. Dropping the escape character alone
            // would leave it behind as plain text.
            QVERIFY(!text.contains(u"8;;file"_s));
        }
        QVERIFY(model.errorMessage()->contains(u"error: x\n"_s));
    }

    void choosingASchemeMakesReady_data()
    {
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<bool>("run");
        QTest::addColumn<bool>("stopAfter");
        QTest::addColumn<int>("before");
        QTest::newRow("after a failure") << QByteArray("build-fail") << true << false << int(Kind::Failed);
        QTest::newRow("after a build") << QByteArray("booted") << false << false << int(Kind::Built);
        QTest::newRow("after a stop") << QByteArray("booted") << true << true << int(Kind::Stopped);
    }

    void choosingASchemeMakesReady()
    {
        QFETCH(QByteArray, scenario);
        QFETCH(bool, run);
        QFETCH(bool, stopAfter);
        QFETCH(int, before);
        ChatRunModel model;
        discover(model, scenario);
        model.startOperation(run);
        // For the row that is stopped later, this wait already ends at Running, because Running is
        // not busy.
        QTRY_VERIFY_WITH_TIMEOUT(!model.phase().isBusy() && model.phase().kind != Kind::Building, 30000);
        if (stopAfter) {
            QTRY_COMPARE_WITH_TIMEOUT(model.phase().kind, Kind::Running, 30000);
            model.stop();
            QTRY_COMPARE_WITH_TIMEOUT(model.phase().kind, Kind::Stopped, 20000);
        }
        QCOMPARE(int(model.phase().kind), before);
        // Failed, Built and Stopped describe the scheme chosen before, so a new choice has to take
        // the phase back to Ready.
        model.selectScheme(u"Widget"_s);
        QCOMPARE(model.selectedScheme(), std::optional(u"Widget"_s));
        QCOMPARE(model.phase(), ChatRunPhase::of(Kind::Ready));
        QVERIFY(model.canBuild());
    }

    // Another container lists its own schemes with none carried over, and
    // an error on screen stays until it is dismissed.
    void choosingAContainerStartsItsSchemesAfresh()
    {
        QTemporaryDir dir;
        QDir().mkpath(dir.path() + u"/Two/Demo.xcodeproj"_s);
        QDir().mkpath(dir.path() + u"/Two/Widget.xcodeproj"_s);
        qputenv("FAKE_XCODE_SCENARIO", "build-fail");
        ChatRunModel model;
        model.setPreviewVisible(true);
        model.setProjectURL(QUrl::fromLocalFile(dir.path() + u"/Two"_s));
        QTRY_COMPARE_WITH_TIMEOUT(model.phase().kind, Kind::Ready, 20000);
        QCOMPARE(model.containers().size(), 2);
        // DemoTests is not the default, so a selection carried over to the other container would
        // show up in the last comparison.
        model.selectScheme(u"DemoTests"_s);
        model.startOperation(false);
        QTRY_COMPARE_WITH_TIMEOUT(model.phase().kind, Kind::Failed, 30000);
        const auto error = model.errorMessage();
        QVERIFY(error);
        // Which of the two containers is selected first is not assumed. The test switches to the
        // other one and works out the expected scheme from its name.
        QString other;
        for (const auto& container : model.containers())
            if (container.id() != model.selectedContainerID())
                other = container.id();
        model.selectContainer(other);
        QCOMPARE(model.errorMessage(), error);
        QTRY_COMPARE_WITH_TIMEOUT(model.phase().kind, Kind::Ready, 20000);
        QCOMPARE(model.selectedScheme(),
            std::optional(QFileInfo(other).completeBaseName() == u"Widget"_s ? u"Widget"_s : u"Demo"_s));
        qunsetenv("FAKE_XCODE_SCENARIO");
    }

    void stopEndsDiscovery_data()
    {
        QTest::addColumn<QByteArray>("scenario");
        QTest::newRow("during the scheme listing") << QByteArray("slow-schemes");
        QTest::newRow("during the simulator listing") << QByteArray("slow-list");
    }

    void stopEndsDiscovery()
    {
        QFETCH(QByteArray, scenario);
        const QString pidFile = m_dir.path() + u"/listing-pids"_s;
        QFile::remove(pidFile);
        qputenv("FAKE_XCODE_HANG_PIDS", pidFile.toUtf8());
        qputenv("FAKE_XCODE_SCENARIO", scenario);
        // discover() is no use here, since it waits for the very phase that this test interrupts.
        ChatRunModel model;
        model.setPreviewVisible(true);
        model.setProjectURL(QUrl::fromLocalFile(m_project));
        QFile pids(pidFile);
        // A pid in the file proves that the slow tool is running, so stop() has a live process to
        // end.
        QTRY_VERIFY_WITH_TIMEOUT(pids.size() > 0, 20000);
        qunsetenv("FAKE_XCODE_HANG_PIDS");
        QCOMPARE(model.phase().kind, Kind::Discovering);
        QVERIFY(model.canStop());
        model.stop();
        QCOMPARE(model.phase().kind, Kind::Stopped);
        QVERIFY(pids.open(QIODevice::ReadOnly));
        const int pid = pids.readAll().trimmed().toInt();
        QTRY_VERIFY_WITH_TIMEOUT(gone(pid), 10000);
        // What the listing would have said comes too late to publish.
        QTest::qWait(4000);
        QCOMPARE(model.phase().kind, Kind::Stopped);
        QVERIFY(model.output().endsWith(u"\nStopped.\n"_s));

        // The pane shown again discovers what the stop cut short.
        qunsetenv("FAKE_XCODE_SCENARIO");
        // The pane must be hidden first: showing it again is what starts a new discovery. The
        // scenario is cleared beforehand so that this one is not held up.
        model.setPreviewVisible(false);
        model.setPreviewVisible(true);
        QTRY_COMPARE_WITH_TIMEOUT(model.phase().kind, Kind::Ready, 20000);
        QVERIFY(!model.schemes().isEmpty());
    }

    void discoveryOutcomes_data()
    {
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<QString>("project");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("phase");
        // A tool that fails leads to Failed. Tools that work but find nothing to use lead to
        // Unavailable.
        QTest::newRow("listing fails") << QByteArray("list-fail") << u"Shop"_s
                                       << u"simctl list exited with status 2: CoreSimulator is out of date"_s
                                       << int(Kind::Failed);
        QTest::newRow("no simulators") << QByteArray("no-devices") << u"Shop"_s
                                       << u"No available iOS Simulators were found. Install an iOS runtime in Xcode."_s
                                       << int(Kind::Unavailable);
        QTest::newRow("no container") << QByteArray() << u"Empty"_s
                                      << u"No .xcworkspace or .xcodeproj was found within this project."_s
                                      << int(Kind::Unavailable);
        // The workspace is expected to win over the project lying below it. The null message tells
        // discoveryOutcomes() to skip the message check.
        QTest::newRow("workspace holding its project") << QByteArray() << u"Store"_s << QString() << int(Kind::Ready);
        QTest::newRow("scheme list fails")
            << QByteArray("schemes-fail") << u"Shop"_s
            << u"xcodebuild -list exited with status 66: xcodebuild: error: cannot open the project"_s
            << int(Kind::Failed);
    }

    void discoveryOutcomes()
    {
        QFETCH(QByteArray, scenario);
        QFETCH(QString, project);
        QFETCH(QString, message);
        QFETCH(int, phase);
        QDir().mkpath(m_dir.path() + u"/Empty"_s);
        QDir().mkpath(m_dir.path() + u"/Store/Store.xcworkspace"_s);
        QDir().mkpath(m_dir.path() + u"/Store/Demo/Demo.xcodeproj"_s);
        qputenv("FAKE_XCODE_SCENARIO", scenario);
        ChatRunModel model;
        model.setPreviewVisible(true);
        model.setProjectURL(QUrl::fromLocalFile(m_dir.path() + u'/' + project));
        QTRY_VERIFY_WITH_TIMEOUT(model.phase().kind != Kind::Discovering, 20000);
        QCOMPARE(int(model.phase().kind), phase);
        if (!message.isNull())
            QCOMPARE(model.phase().message, message);
        // Only a project that reached Ready may offer a build.
        QVERIFY(!model.canBuild() || phase == int(Kind::Ready));
        if (project == u"Store"_s) {
            QCOMPARE(model.selectedContainer()->kind, XcodeContainerKind::Workspace);
            QCOMPARE(model.selectedScheme(), std::optional(u"Demo"_s));
        }
    }

    void supersededWorkPublishesNothing()
    {
        ChatRunModel model;
        discover(model, "slow");
        model.startOperation(false);
        // This line comes midway through the slow build, so there is more output to come when the
        // work is dropped.
        QTRY_VERIFY_WITH_TIMEOUT(model.output().contains(u"café"_s), 20000);
        // A project switch drops the running build and all it would still say.
        model.setProjectURL({});
        QCOMPARE(model.phase(), ChatRunPhase::unavailable(u"Choose a project to begin."_s));
        QTest::qWait(1500);
        QCOMPARE(model.output(), QString());
        QCOMPARE(model.phase(), ChatRunPhase::unavailable(u"Choose a project to begin."_s));

        // A second build waits for the first one's process to end.
        discover(model, "slow");
        model.startOperation(false);
        QTRY_VERIFY_WITH_TIMEOUT(model.output().contains(u"café"_s), 20000);
        // The first build's process already has its environment, so the new scenario applies only
        // to tools started from now on.
        qputenv("FAKE_XCODE_SCENARIO", "");
        // Started while the first build is still going. The call is not ignored: it replaces that
        // build, and both headers stay in the same output.
        model.startOperation(false);
        QTRY_COMPARE_WITH_TIMEOUT(model.phase().kind, Kind::Built, 30000);
        QCOMPARE(model.output().count(u"── Build Demo ──"_s), 2);
        QVERIFY(model.output().endsWith(u"** BUILD SUCCEEDED **\n\nBuild succeeded.\n"_s));

        // Stop during a build without a known app.
        ChatRunModel fresh;
        discover(fresh, "slow");
        fresh.startOperation(false);
        QTRY_VERIFY_WITH_TIMEOUT(fresh.output().contains(u"café"_s), 20000);
        fresh.stop();
        QCOMPARE(fresh.phase().kind, Kind::Stopped);
        QVERIFY(fresh.output().endsWith(u"\nStopped.\n"_s));
        // Long enough for the dropped build to have said more. The output must still end with the
        // stop line.
        QTest::qWait(1500);
        QVERIFY(fresh.output().endsWith(u"\nStopped.\n"_s));
    }

    void discoveryWalksBesideTheListing()
    {
        // The walk waits for the simulator listing to start: it can only see
        // it when both run side by side.
        ChatRunModel model;
        std::atomic_bool listingSeen = false;
        const QString log = m_log;
        model.setContainerWalk([&listingSeen, log](const QUrl& folder, int depth) {
            // Shorter than the 20 seconds discover() allows. Were the walk to run before the
            // listing, it would give up after 10 seconds and the test would fail at listingSeen,
            // not at a timeout.
            QDeadlineTimer deadline(10000);
            while (!deadline.hasExpired() && !listingSeen) {
                QFile f(log);
                // The quotes matter: they match the simctl argument "list" but not "-list" from
                // xcodebuild.
                listingSeen = f.open(QIODevice::ReadOnly) && f.readAll().contains("\"list\"");
                QThread::msleep(20);
            }
            return XcodeProjectSupport::containers(folder, depth);
        });
        discover(model);
        QVERIFY(listingSeen);
        QCOMPARE(model.phase().kind, Kind::Ready);
    }

    void stopOutcomes_data()
    {
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<QString>("ending");
        QTest::newRow("nothing to terminate is quiet") << QByteArray("terminate-not-running") << u"\nApp stopped.\n"_s;
        QTest::newRow("an app that exited is quiet") << QByteArray("terminate-app-exited") << u"\nApp stopped.\n"_s;
        // Even a failed terminate ends in Stopped, with the reason given ahead of the closing
        // line.
        QTest::newRow("a real failure is said") << QByteArray(
            "terminate-fail") << u"\nStop failed: Simulator device failed to terminate\n\nApp stopped.\n"_s;
    }

    void stopOutcomes()
    {
        QFETCH(QByteArray, scenario);
        QFETCH(QString, ending);
        ChatRunModel model;
        discover(model, scenario);
        model.startOperation(true);
        QTRY_COMPARE_WITH_TIMEOUT(model.phase().kind, Kind::Running, 30000);
        model.stop();
        QTRY_COMPARE_WITH_TIMEOUT(model.phase().kind, Kind::Stopped, 20000);
        QVERIFY2(model.output().endsWith(ending), qPrintable(model.output().right(200)));
        if (ending == u"\nApp stopped.\n"_s)
            QVERIFY2(!model.output().contains(u"Stop failed"_s), qPrintable(model.output().right(400)));
        // One stop must write its closing line once, whichever way terminate ended.
        QCOMPARE(model.output().count(u"App stopped."_s), 1);
    }

    void previewRefreshAndFailures()
    {
        ChatRunModel model;
        discover(model, "screenshot-slow");
        // Removes the discovery calls, so that the count below covers captures alone.
        QFile::remove(m_log);
        model.capturePreviewNow(true);
        model.capturePreviewNow(true); // ignored: a capture is in flight
        QVERIFY(model.isCaptureInFlight());
        QTRY_VERIFY_WITH_TIMEOUT(!model.previewPng().isEmpty(), 20000);
        // A single entry shows that the second request was dropped, not queued.
        QCOMPARE(calls().size(), 1);
        QVERIFY(!model.isLive()); // no loop runs outside the running phase

        qputenv("FAKE_XCODE_SCENARIO", "screenshot-fail");
        // A failed capture reports its error but leaves the phase alone, since the project can
        // still be built.
        model.capturePreviewNow(true);
        QTRY_VERIFY_WITH_TIMEOUT(model.errorMessage().has_value(), 20000);
        QCOMPARE(*model.errorMessage(), u"simctl io screenshot exited with status 1: No devices are booted."_s);
        QCOMPARE(model.phase().kind, Kind::Ready);
        QVERIFY(!model.previewPng().isEmpty()); // the last good screenshot stays

        model.openSimulator();
        QCOMPARE(*model.errorMessage(), u"Simulator.app could not be found."_s);
    }
};

// A core application without a GUI is enough: the tests need an event loop for timers, signals and
// processes, but no display.
QTEST_GUILESS_MAIN(TestChatRunModel)
#include "tst_chatrunmodel.moc"
