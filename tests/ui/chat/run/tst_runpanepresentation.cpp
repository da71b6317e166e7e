/*
 * Checks the run pane at two levels: first the pure functions that turn a phase into a tone,
 * prompt or message, then a real ChatRunView over a ChatRunModel. The view tests steer the model
 * through environment variables naming the tools to run, set before the model is built. One points
 * them at paths that do not exist, the other at fake tools that print a flood of output, and both
 * then compare what the widgets show with the model's state. The scroll bar style is installed
 * once before all tests, as the views pick it up when they are made.
 */
#include "chat/run/chatrunmodel.h"
#include "ui/chat/run/chatrunview.h"
#include "ui/chat/run/runpanepresentation.h"
#include "ui/theme/qvscrollbars.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using Kind = ChatRunPhase::Kind;
using Tone = RunPanePresentation::Tone;

class TestRunPanePresentation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The app's style, whose scroll bars the views take.
    void initTestCase() { QVScrollBars::install(); }

    void phaseTable_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("tone");
        QTest::addColumn<QString>("prompt");
        // Phases with no progress text of their own share this general prompt, among them Failed
        // and Running.
        const QString choose = u"Choose a scheme and simulator, then build and run without leaving Vantrel."_s;
        const struct {
            const char* row;
            Kind kind;
            Tone tone;
            QString prompt;
        } rows[] = {
            { "unavailable", Kind::Unavailable, Tone::Orange, choose },
            { "failed", Kind::Failed, Tone::Orange, choose },
            { "discovering", Kind::Discovering, Tone::Accent, u"Discovering…"_s },
            { "ready", Kind::Ready, Tone::Accent, choose },
            { "building", Kind::Building, Tone::Accent, u"Building Shop…"_s },
            { "built", Kind::Built, Tone::Working, u"Build succeeded. Run it to start the live preview."_s },
            { "booting", Kind::Booting, Tone::Accent, u"Booting…"_s },
            { "installing", Kind::Installing, Tone::Accent, u"Installing…"_s },
            { "launching", Kind::Launching, Tone::Accent, u"Launching…"_s },
            { "running", Kind::Running, Tone::Working, choose },
            { "stopping", Kind::Stopping, Tone::Accent, u"Stopping…"_s },
            { "stopped", Kind::Stopped, Tone::Secondary, choose },
        };
        // The row name is only a label in the test log; the kind and tone are cast to int to fit
        // the columns.
        for (const auto& r : rows)
            QTest::newRow(r.row) << int(r.kind) << int(r.tone) << r.prompt;
    }

    void phaseTable()
    {
        QFETCH(int, kind);
        QFETCH(int, tone);
        QFETCH(QString, prompt);
        // The phase is made from its kind alone, so the "Shop" in the building prompt can only
        // come from the scheme argument.
        const auto phase = ChatRunPhase::of(Kind(kind));
        QCOMPARE(int(RunPanePresentation::phaseTone(phase.kind)), tone);
        QCOMPARE(RunPanePresentation::previewPrompt(phase, u"Shop"_s), prompt);
    }

    void promptWithoutScheme()
    {
        // With no scheme chosen yet, the prompt speaks of the selected scheme instead of leaving a
        // gap where the name would be.
        QCOMPARE(RunPanePresentation::previewPrompt(ChatRunPhase::of(Kind::Building), std::nullopt),
            u"Building the selected scheme…"_s);
    }

    void blockingMessage_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("hasContainers");
        QTest::addColumn<bool>("blocks");
        // An unavailable phase blocks with or without containers; a failure blocks only when none
        // were found, as there is then nothing else to show.
        QTest::newRow("unavailable, no containers") << int(Kind::Unavailable) << false << true;
        QTest::newRow("unavailable with containers") << int(Kind::Unavailable) << true << true;
        QTest::newRow("failed before any container") << int(Kind::Failed) << false << true;
        // A failed build keeps the preview and the console on screen.
        QTest::newRow("failed build") << int(Kind::Failed) << true << false;
        QTest::newRow("discovering") << int(Kind::Discovering) << false << false;
        QTest::newRow("running") << int(Kind::Running) << true << false;
    }

    void blockingMessage()
    {
        QFETCH(int, kind);
        QFETCH(bool, hasContainers);
        QFETCH(bool, blocks);
        // The detail text must come back unchanged as the blocking message, so a made-up word is
        // enough to follow it through.
        const ChatRunPhase phase { Kind(kind), u"why"_s };
        const auto message = RunPanePresentation::blockingMessage(phase, hasContainers);
        QCOMPARE(message.has_value(), blocks);
        if (blocks)
            QCOMPARE(*message, u"why"_s);
    }

    void deviceItemText()
    {
        // Of the four fields only the name and the system version reach the menu text; the
        // identifier and the state are left out.
        QCOMPARE(RunPanePresentation::deviceItemText({ u"ID"_s, u"iPhone 16"_s, u"iOS 18.0"_s, u"Shutdown"_s }),
            u"iPhone 16 · iOS 18.0"_s);
    }

    // The build output's bar is the dark theme's thin one, not the stock light one.
    void consoleScrollBarIsTheThemesOwn()
    {
        ChatRunModel model;
        ChatRunView view(model, QUrl::fromLocalFile(QDir::tempPath()));
        auto* console = view.findChild<QPlainTextEdit*>();
        QVERIFY(console);
        // The scroll bar itself is passed to the style, because a style may answer differently for
        // each widget. A width under 10 pixels tells the thin bar from a stock one.
        QVERIFY(console->verticalScrollBar()->style()->pixelMetric(
                    QStyle::PM_ScrollBarExtent, nullptr, console->verticalScrollBar())
            < 10);
    }

    void withoutToolsNothingRuns()
    {
        // These variables last for the whole process, so a later test that needs tools has to set
        // its own, as consoleFollowsTheModel does.
        qputenv("VANTREL_TOOL_XCODEBUILD", "/nonexistent/xcodebuild");
        qputenv("VANTREL_TOOL_XCRUN", "/nonexistent/xcrun");
        ChatRunModel model;
        ChatRunView view(model, QUrl::fromLocalFile(QDir::tempPath()));
        view.resize(600, 500);
        view.show();
        // isVisible() is true only once the window is shown, so the label and button checks below
        // would mean nothing before this point.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        bool found = false;
        for (QLabel* label : view.findChildren<QLabel*>())
            if (label->isVisible() && label->text() == QString::fromLatin1(ChatRunView::unavailableText))
                found = true;
        QVERIFY(found);
        // No visible control could start a tool, and the model never left its first phase.
        for (QAbstractButton* button : view.findChildren<QAbstractButton*>())
            QVERIFY2(!button->isVisible(), qPrintable(button->accessibleName()));
        QCOMPARE(model.phase().kind, Kind::Unavailable);
        QVERIFY(model.projectURL().isEmpty());

        // Without a simulator, a preview or a container only rediscovery is offered.
        std::unique_ptr<QMenu> menu(view.buildOverflowMenu(nullptr));
        // The menu is flattened to strings, "-" for a separator and "(off)" after a disabled
        // action, so that one comparison covers order, text and enabled state.
        QStringList entries;
        for (QAction* action : menu->actions())
            entries << (action->isSeparator() ? u"-"_s : action->text() + (action->isEnabled() ? u""_s : u" (off)"_s));
        QCOMPARE(entries,
            QStringList({ u"Refresh preview (off)"_s, u"Attach preview to chat (off)"_s, u"-"_s,
                u"Open Simulator (off)"_s, u"Open in Xcode (off)"_s, u"-"_s, u"Rediscover project"_s }));
    }

    void consoleFollowsTheModel()
    {
        // A build that prints faster than the pane draws: the console shows
        // the model's tail, plain, and stays bounded.
        QTemporaryDir dir;
        // An Xcode project is a directory, so an empty one with the right suffix is enough to be
        // discovered. The view is given its parent folder, Shop.
        QDir().mkpath(dir.path() + u"/Shop/Demo.xcodeproj"_s);
        const QString fakes = QStringLiteral(VANTREL_FAKES_DIR);
        qputenv("VANTREL_TOOL_XCODEBUILD", (fakes + u"/xcodebuild"_s).toUtf8());
        qputenv("VANTREL_TOOL_XCRUN", (fakes + u"/xcrun"_s).toUtf8());
        qputenv("FAKE_XCODE_SCENARIO", "flood,coloured");
        ChatRunModel model;
        ChatRunView view(model, QUrl::fromLocalFile(dir.path() + u"/Shop"_s));
        view.resize(600, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Discovery runs in the background, and the build may start only once it has reached
        // Ready.
        QTRY_COMPARE_WITH_TIMEOUT(model.phase().kind, Kind::Ready, 20000);
        auto* console = view.findChild<QPlainTextEdit*>();
        QVERIFY(console);
        // With undo on, the document would also keep a history of its edits, and memory would grow
        // with the output despite the trimming.
        QVERIFY(!console->isUndoRedoEnabled());
        // Passing false asks for a build only, so the operation ends at Built and not at Running.
        model.startOperation(false);
        QTRY_COMPARE_WITH_TIMEOUT(model.phase().kind, Kind::Built, 60000);
        QVERIFY(model.output().startsWith(u"… earlier build output trimmed …\n"_s));
        // The model can finish before the pane has drawn the last of the output, so the console's
        // final line is waited for separately.
        QTRY_VERIFY_WITH_TIMEOUT(console->toPlainText().endsWith(u"Build succeeded.\n"_s), 20000);
        const QString shown = console->toPlainText();
        // 0x1B is the escape character that opens a terminal colour sequence; the coloured output
        // must reach the console without it.
        QVERIFY(!shown.contains(QChar(0x1B)));
        // The console may run over the model's limit by up to 64 * 1024 = 65536 characters. The
        // lower bound makes sure that the 200000 characters compared next really exist.
        QVERIFY2(shown.size() > 200000 && shown.size() <= ChatRunModel::outputLimit + 64 * 1024,
            qPrintable(QString::number(shown.size())));
        // Console and model may be trimmed at different places, so only their common end is
        // compared and not the whole text.
        QVERIFY(model.output().endsWith(shown.right(200000)));

        model.clearOutput();
        // There is no wait here: clearing the model must empty the console before clearOutput
        // returns.
        QCOMPARE(console->toPlainText(), QString());
        qunsetenv("FAKE_XCODE_SCENARIO");
    }
};

QTEST_MAIN(TestRunPanePresentation)
#include "tst_runpanepresentation.moc"
