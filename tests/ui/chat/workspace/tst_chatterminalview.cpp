/*
 * Runs a ChatTerminalView on a real ChatTerminalModel and a real shell in a temporary folder, and
 * checks that the two stay in step. Keys typed into the command field go through the view to the
 * model, whose output comes back to the output view. A test shows the view first, since that
 * starts the shell, and calls flushOutput() before it compares the shown text with the model's.
 * The model is declared before the view in each test, so it is destroyed after the view that
 * refers to it.
 */
#include "chat/workspace/chatterminalmodel.h"
#include "ui/chat/workspace/chatterminalview.h"

#include "ui/chat/workspace/terminaloutputview.h"
#include <QAbstractButton>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Long enough for the loops that print tens of thousands of lines, and shorter than the "sleep 30"
// below, which therefore has to be interrupted.
constexpr int commandTimeoutMs = 15000;

// Searches the whole widget tree by accessible name and gives the first match, or null when no
// button has that name.
QAbstractButton* button(const QWidget& view, const QString& name)
{
    for (auto* candidate : view.findChildren<QAbstractButton*>()) {
        if (candidate->accessibleName() == name)
            return candidate;
    }
    return nullptr;
}

} // namespace

class TestChatTerminalView final : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Adds to whatever the field already holds, so a test that left text there clears it first.
    // Return submits the line, and the wait ends when the model is no longer running.
    void runAndWait(ChatTerminalView& view, ChatTerminalModel& model, const QString& command)
    {
        QTest::keyClicks(view.commandField(), command);
        QTest::keyClick(view.commandField(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isRunning(), commandTimeoutMs);
    }

private Q_SLOTS:
    // The commands below use for loops, $(seq) and printf, so bash is named in the environment
    // before a test can start a shell.
    void initTestCase() { qputenv("VANTREL_TOOL_SHELL", "/bin/bash"); }

    void startsTheShellWhenShown()
    {
        ChatTerminalModel model;
        ChatTerminalView view(model, QUrl::fromLocalFile(m_dir.path()));
        // Building the view leaves the shell unstarted; showing it is what starts one.
        QVERIFY(!model.hasShell());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(model.hasShell());
        QCOMPARE(model.projectURL(), QUrl::fromLocalFile(m_dir.path()));
        QVERIFY(view.commandField()->hasFocus());
        QCOMPARE(view.commandField()->placeholderText(), u"Run a command in "_s + QDir(m_dir.path()).dirName());
    }

    void mirrorsTheOutputThroughAppendsAndTrims()
    {
        ChatTerminalModel model;
        ChatTerminalView view(model, QUrl::fromLocalFile(m_dir.path()));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The escape codes for bold must be gone from the model's text, which has to read "one",
        // "bold" on lines of their own.
        runAndWait(view, model, u"echo one; printf '\\033[1mbold\\033[0m\\n'"_s);
        view.flushOutput();
        QCOMPARE(view.outputView()->text(), model.output());
        QVERIFY(model.output().contains(u"one\nbold\n"_s));

        // Many small reads past the cap: the view trims its front as the model does.
        runAndWait(view, model, u"for i in $(seq 1 30000); do echo line-$i-abcdef; done"_s);
        // The loop prints 13 characters plus the digits of the number per line, 528,894 in all,
        // which is enough to make the model cut its front and put trimNotice there.
        view.flushOutput();
        QVERIFY(model.output().startsWith(ChatTerminalModel::trimNotice));
        QCOMPARE(view.outputView()->text(), model.output());

        // One more short append after the trim shows that the view's text still lines up with the
        // model's.
        runAndWait(view, model, u"echo after"_s);
        view.flushOutput();
        QCOMPARE(view.outputView()->text(), model.output());

        button(view, u"Clear"_s)->click();
        view.flushOutput();
        QVERIFY(view.outputView()->text().isEmpty());
        QCOMPARE(view.outputView()->placeholderText(), u"Terminal output will appear here."_s);
    }

    // A reader scrolled back into the output keeps their place and their
    // selection while output arrives, past the cap too; at the end the view
    // follows the output.
    void readerScrolledBackKeepsTheirPlace()
    {
        ChatTerminalModel model;
        ChatTerminalView view(model, QUrl::fromLocalFile(m_dir.path()));
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        runAndWait(view, model, u"for i in $(seq 1 20000); do echo line-$i-abcdef; done"_s);
        view.flushOutput();
        TerminalOutputView* output = view.outputView();
        QScrollBar* bar = output->verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
        // Leaving the end is what stops the view from following new output.
        bar->setValue(bar->maximum() / 2);
        const int middle = bar->value();
        // Everything selected; what of it stays in the output stays selected.
        output->selectAll();
        const QString selectedBefore = output->selectedText();
        QVERIFY(selectedBefore.contains(u"line-12000-abcdef"_s));

        // This adds 49,893 characters to the 348,894 of the first loop, so the front is trimmed.
        // line-12000 begins about 205,000 characters into that loop's output, far enough back from
        // the front to survive.
        runAndWait(view, model, u"for i in $(seq 1 3000); do echo more-$i-abcdef; done"_s);
        view.flushOutput();
        QVERIFY(model.output().startsWith(ChatTerminalModel::trimNotice));
        QCOMPARE(output->text(), model.output());
        QVERIFY2(bar->value() < bar->maximum(), "the view stayed where the reader was");
        // The position may shift as lines leave the front, so it is held to within a quarter of
        // the range and not to an exact value.
        QVERIFY(qAbs(bar->value() - middle) < bar->maximum() / 4);
        const QString selectedAfter = output->selectedText();
        QVERIFY2(!selectedAfter.isEmpty(), "the selection stayed");
        QVERIFY(selectedAfter.contains(u"line-12000-abcdef"_s));
        // more-3000 arrived after selectAll(), so a selection that grew with the output would fail
        // here.
        QVERIFY(!selectedAfter.contains(u"more-3000-abcdef"_s));

        output->scrollToEnd();
        runAndWait(view, model, u"echo last"_s);
        view.flushOutput();
        QCOMPARE(bar->value(), bar->maximum());
    }

    void commandBarFollowsTheModel()
    {
        ChatTerminalModel model;
        ChatTerminalView view(model, QUrl::fromLocalFile(m_dir.path()));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QAbstractButton* run = button(view, u"Run command"_s);
        QAbstractButton* stop = button(view, u"Interrupt command"_s);
        QVERIFY(run && stop);
        QVERIFY(!run->isEnabled());
        // Spaces alone do not count as a command. They are cleared below so that they do not end
        // up in front of "false".
        QTest::keyClicks(view.commandField(), u"   "_s);
        QVERIFY(!run->isEnabled());
        QCOMPARE(view.exitText(), QString());

        view.commandField()->clear();
        runAndWait(view, model, u"false"_s);
        QCOMPARE(view.exitText(), u"Exited 1"_s);
        runAndWait(view, model, u"true"_s);
        QCOMPARE(view.exitText(), u"Exited 0"_s);

        QTest::keyClicks(view.commandField(), u"sleep 30"_s);
        QTest::keyClick(view.commandField(), Qt::Key_Return);
        // Checked without waiting: Return has to start the command at once, swap Run for Interrupt
        // and clear the last exit text.
        QVERIFY(model.isRunning());
        QVERIFY(!stop->isHidden() && run->isHidden());
        QCOMPARE(view.exitText(), QString());
        QTest::keyClicks(view.commandField(), u"echo typed"_s);
        // Return during a running command must neither submit nor lose what was typed.
        QTest::keyClick(view.commandField(), Qt::Key_Return);
        QCOMPARE(view.commandField()->text(), u"echo typed"_s);
        stop->click();
        QVERIFY(!model.isRunning());
        QVERIFY(stop->isHidden() && !run->isHidden());

        // Up and Down browse the history and never move the cursor.
        view.commandField()->clear();
        model.setCommand(QString());
        // The history is now false, true, sleep 30; "echo typed" was never run and is not in it.
        // Two Ups give "sleep 30" then "true", and two Downs pass "sleep 30" and end at the empty
        // field.
        QTest::keyClick(view.commandField(), Qt::Key_Up);
        QCOMPARE(view.commandField()->text(), u"sleep 30"_s);
        QTest::keyClick(view.commandField(), Qt::Key_Up);
        QCOMPARE(view.commandField()->text(), u"true"_s);
        QTest::keyClick(view.commandField(), Qt::Key_Down);
        QTest::keyClick(view.commandField(), Qt::Key_Down);
        QCOMPARE(view.commandField()->text(), QString());
    }

    void proposedCommandWaitsForConsent()
    {
        ChatTerminalModel model;
        ChatTerminalView view(model, QUrl::fromLocalFile(m_dir.path()));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTest::keyClicks(view.commandField(), u"my draft"_s);
        model.proposeCommand(u"npm test"_s);
        QCOMPARE(view.commandField()->text(), u"my draft"_s);
        QAbstractButton* replace = button(view, u"Replace the command"_s);
        QVERIFY(replace && replace->isVisibleTo(&view));
        // Replacing only fills the field; the command still waits for the user to run it.
        replace->click();
        QCOMPARE(view.commandField()->text(), u"npm test"_s);
        QVERIFY(!replace->isVisibleTo(&view));
        QVERIFY(!model.isRunning());
    }

    void followsAFolderChangeWhileShown()
    {
        // Declared first so that the folder is removed only after the model and view that use it
        // are gone.
        QTemporaryDir other;
        ChatTerminalModel model;
        ChatTerminalView view(model, QUrl::fromLocalFile(m_dir.path()));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        runAndWait(view, model, u"echo first"_s);
        view.setProjectURL(QUrl::fromLocalFile(other.path()));
        view.flushOutput();
        // An exact match, so nothing of "echo first" may remain once the folder changes.
        QCOMPARE(model.output(), ChatTerminalModel::readyPrefix + other.path() + u'\n');
        QCOMPARE(view.outputView()->text(), model.output());
        QCOMPARE(view.exitText(), QString());
    }
};

// The test class is defined in this source file, so its moc output has to be included after it.
QTEST_MAIN(TestChatTerminalView)
#include "tst_chatterminalview.moc"
