/*
 * Drives the Git pane end to end: folders and repositories made by a shared fixture are opened in
 * a ChatGitView over a ChatGitModel, and the checks then read widgets, model state, files on disk
 * and git's own log. Git work finishes through the event loop, so a test first waits for the model
 * to be idle with a snapshot, acts, and waits again before it reads the result. What must hold at
 * the very moment of an action, such as a button going off, is checked before the next wait. Some
 * tests use the diff view, the overview or the row delegate on their own with made-up data, where
 * layout and painting matter more than git.
 */
#include "chat/git/chatgitmodel.h"
#include "support/gitfixture.h"
#include "ui/chat/git/chatgitview.h"
#include "ui/chat/git/gitchangedelegate.h"
#include "ui/chat/git/gitchangelistmodel.h"
#include "ui/chat/git/gitcommitbutton.h"
#include "ui/chat/git/gitdiffpane.h"
#include "ui/chat/git/gitemptystate.h"
#include "ui/chat/git/gitfailuredialog.h"
#include "ui/chat/git/gitrepositoryoverview.h"
#include "ui/chat/git/gitsourcecontrolsidebar.h"
#include "ui/chat/git/gitunifieddiffview.h"
#include "ui/components/qvelidedlabel.h"
#include "ui/components/qvsymbolbutton.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTextLayout>

using namespace Qt::StringLiterals;

namespace {

// True once the repository check has finished and neither an operation nor a diff load is running.
// It says nothing about a snapshot: a folder that is no repository also gets checked, so callers
// add model.snapshot() to the condition before they read one.
bool idle(const ChatGitModel& model)
{
    return model.didCheckRepository() && !model.busyOperation() && !model.isLoadingDiff();
}

// Flattens a menu to strings so that order, separators and enabled state are compared in one
// QCOMPARE. A disabled "main" becomes "main (off)", an untitled separator becomes "--".
QStringList texts(const QList<QAction*>& actions)
{
    QStringList result;
    for (QAction* action : actions) {
        // Separators are handled first because a menu section is itself a separator action that
        // carries a text; its enabled state is left out of the result.
        if (action->isSeparator())
            result << (action->text().isEmpty() ? u"--"_s : action->text()); // a section's title
        else
            result << action->text() + (action->isEnabled() ? u""_s : u" (off)"_s);
    }
    return result;
}

// The area is part of the key because a file that was staged and then edited again has a row in
// both sections. Returns -1 when there is no such row, which callers also use to show that a
// change has left a section.
int rowOf(const GitChangeListModel& model, const QString& path, GitChangeArea area)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        // The list also holds rows that are not files, such as headers and the clean row, so the
        // change is tested before its path is read.
        const auto change = model.change(model.index(row));
        if (change && change->path == path && model.area(model.index(row)) == area)
            return row;
    }
    return -1;
}

// Shows the pane and waits for its first snapshot.
bool showPane(ChatGitView& view, const ChatGitModel& model, QSize size = { 900, 600 })
{
    view.resize(size);
    view.show();
    // Exposure is awaited first, because geometry and focus checks need a window that is really
    // up. If that fails, the && skips the ten second wait for git. Either timeout gives false, so
    // the call belongs inside QVERIFY.
    return QTest::qWaitForWindowExposed(&view)
        && QTest::qWaitFor([&] { return idle(model) && model.snapshot(); }, 10000);
}

// Finds a button by its exact text, for those the tests know by label, such as "Discard", rather
// than by a standard button code. Returns null when no text matches. The box is dereferenced at
// once, so it must exist.
QAbstractButton* buttonNamed(QMessageBox* box, const QString& text)
{
    const auto buttons = box->buttons();
    const auto found = std::find_if(
        buttons.cbegin(), buttons.cend(), [&](QAbstractButton* button) { return button->text() == text; });
    return found == buttons.cend() ? nullptr : *found;
}

// Sends a real mouse click to a row, either on its action button or on its content. Both
// rectangles come from the delegate, so the click follows the layout the delegate defines instead
// of fixed coordinates.
void clickRow(GitSourceControlSidebar* sidebar, int row, bool onButton)
{
    QListView* list = sidebar->list();
    const QModelIndex index = list->model()->index(row, 0);
    // Scrolling comes before visualRect: for a row outside the visible part the rectangle would
    // lie outside the viewport and the click would miss it.
    list->scrollTo(index);
    const QRect rect = list->visualRect(index);
    const QPoint point = onButton ? GitChangeDelegate::actionRect(index, rect).center()
                                  : GitChangeDelegate::contentRect(index, rect).center() - QPoint(30, 0);
    // The viewport is the target because visualRect gives viewport coordinates and an item view
    // takes its mouse events there.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
}

} // namespace

// The tests share a fixture but build their own model and view. The model is declared before the
// view throughout, so it is destroyed after the view that works on it.
class TestChatGitView : public QObject {
    Q_OBJECT

private:
    // Lives for the whole run. Tests ask it for a fresh repository, so edits made by one do not
    // show up in the next; paths made directly under its root are shared and need distinct names.
    GitFixture m_fixture;

private Q_SLOTS:
    // QtTest runs this before the tests and skips them all if it fails, so none of them starts on
    // a fixture that could not be set up.
    void initTestCase() { QVERIFY(m_fixture.isValid()); }

    // Walks a plain folder through the whole initialize flow: the offer, a cancelled confirmation
    // that must start nothing, then a confirmed one that turns the empty state into the normal
    // pane.
    void notARepositoryAndInitialize()
    {
        const QString folder = m_fixture.path(u"Projects/demo"_s);
        // The folder is created without git init, so the check ends with no repository found. Its
        // last path component, demo, is the name the texts below must use.
        QDir().mkpath(folder);
        ChatGitModel model;
        ChatGitView view(model, GitFixture::url(folder));
        view.resize(900, 600);
        view.show();
        // Waits for the check alone, since a folder without a repository has no snapshot to wait
        // for.
        QTRY_VERIFY_WITH_TIMEOUT(model.didCheckRepository(), 10000);
        // findChild returns the first push button in the content, so this shows that the button
        // offered there is the initialize button itself.
        QCOMPARE(view.currentContent()->findChild<QPushButton*>(), view.initializeButton());
        const auto labels = view.currentContent()->findChildren<QLabel*>();
        QVERIFY(std::any_of(labels.cbegin(), labels.cend(), [](QLabel* label) {
            return label->text() == u"Initialize source control for demo to review and commit changes here.";
        }));
        QVERIFY(view.branchButton()->isHidden());
        QVERIFY(view.remoteButton()->isHidden());

        view.initializeButton()->click();
        QMessageBox* confirm = view.initializeConfirmation();
        QVERIFY(confirm);
        QCOMPARE(
            confirm->informativeText(), u"This creates a .git directory in demo. Existing files are not changed."_s);
        confirm->button(QMessageBox::Cancel)->click();
        // The accessor turns null once the dialog is gone, which may take a turn of the event
        // loop, hence the retrying check.
        QTRY_VERIFY(!view.initializeConfirmation());
        QVERIFY(!model.busyOperation());

        view.initializeButton()->click();
        QAbstractButton* initialize = buttonNamed(view.initializeConfirmation(), u"Initialize"_s);
        QVERIFY(initialize);
        initialize->click();
        // Checked straight after the click, with no wait between: the button has to go off at once
        // so that a second click cannot start the operation again.
        QVERIFY(!view.initializeButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(idle(model) && model.snapshot(), 10000);
        // The content has switched from the empty state to the container that holds the sidebar.
        QCOMPARE(view.currentContent(), view.sidebar()->parentWidget());
        QVERIFY(view.noticeBar()->isVisible());
        QCOMPARE(view.noticeLabel()->text(), u"Initialized a Git repository."_s);
        // There is no commit yet, so main does not exist as a branch that git could list. The
        // button still names it, while the menu below has no entry for it.
        QCOMPARE(view.branchButton()->text(), u"main"_s);
        // A fresh repository: only the empty section, the divider and "New branch…".
        QCOMPARE(texts(view.branchMenuActions()), QStringList({ u"Branches"_s, u"--"_s, u"New branch\u2026"_s }));
    }

    // Follows one repository through selecting, staging and committing. The steps build on each
    // other: the selection and the staged count left by one step are what the next step checks, so
    // their order matters.
    void listsDiffAndActions()
    {
        const QString repo = m_fixture.freshRepository();
        m_fixture.git(repo, { u"branch"_s, u"dev"_s });
        // Write, add, write again: the index then holds "staged" and the working tree "staged then
        // edited", which gives README.md a row in both sections.
        GitFixture::write(repo + u"/README.md"_s, "staged\n");
        m_fixture.git(repo, { u"add"_s, u"README.md"_s });
        GitFixture::write(repo + u"/README.md"_s, "staged then edited\n");
        GitFixture::write(repo + u"/src/new.cpp"_s, "int x;\n");
        ChatGitModel model;
        ChatGitView view(model, GitFixture::url(repo));
        view.resize(900, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY_WITH_TIMEOUT(idle(model) && model.snapshot(), 10000);

        // The branch that is checked out is listed but disabled, as switching to it would do
        // nothing; dev is the one to switch to.
        QCOMPARE(texts(view.branchMenuActions()),
            QStringList({ u"Branches"_s, u"dev"_s, u"main (off)"_s, u"--"_s, u"New branch\u2026"_s }));
        QCOMPARE(texts(view.remoteMenuActions()), QStringList({ u"Fetch"_s, u"Pull"_s, u"Push"_s }));
        // No upstream is set up here, so there is nothing to be ahead of or behind.
        QVERIFY(view.counters()->isHidden());

        GitSourceControlSidebar* sidebar = view.sidebar();
        auto* lists = sidebar->listModel();
        const int stagedRow = rowOf(*lists, u"README.md"_s, GitChangeArea::Staged);
        const int workingRow = rowOf(*lists, u"README.md"_s, GitChangeArea::WorkingTree);
        // Staged rows come before working-tree rows. The strict comparison also rules out -1 for
        // the second row.
        QVERIFY(stagedRow >= 0 && workingRow > stagedRow);
        // Nothing has been clicked yet: the pane picks the staged README.md by itself, and for a
        // staged change the discard button stays hidden.
        QCOMPARE(model.selection(), (GitChangeSelection { u"README.md"_s, GitChangeArea::Staged }));
        GitDiffPane* diff = view.diffPane();
        QCOMPARE(diff->currentContent(), diff->diffView());
        QCOMPARE(diff->badge()->text(), u"INDEX"_s);
        QVERIFY(diff->discardButton()->isHidden());

        // The click aims at the row's content, not its button, so it moves the selection and
        // leaves the index as it is.
        clickRow(sidebar, workingRow, false);
        QCOMPARE(model.selection(), (GitChangeSelection { u"README.md"_s, GitChangeArea::WorkingTree }));
        QTRY_VERIFY_WITH_TIMEOUT(!model.isLoadingDiff(), 10000);
        QCOMPARE(diff->heading()->text(), u"README.md"_s);
        QCOMPARE(diff->badge()->text(), u"WORKTREE"_s);
        QVERIFY(diff->discardButton()->isVisible());
        // The working-tree diff compares against the index, so the added line is the second edit.
        QVERIFY(diff->diffView()->diff().contains(u"+staged then edited"_s));
        // The selected role depends on path and area together: of the two README.md rows just one
        // may be marked.
        QVERIFY(lists->index(workingRow).data(GitChangeListModel::SelectedRole).toBool());
        QVERIFY(!lists->index(stagedRow).data(GitChangeListModel::SelectedRole).toBool());

        // The commit button follows the staged count, the message and the busy state.
        GitCommitButton* commit = sidebar->commitButton();
        QCOMPARE(commit->text(), u"Commit 1 file"_s);
        QCOMPARE(commit->accessibleName(), commit->text());
        QVERIFY(!commit->isEnabled());
        // Spaces and line breaks do not count as a message, so the button must stay off.
        sidebar->messageField()->setPlainText(u"  \n "_s);
        QVERIFY(!commit->isEnabled());
        sidebar->messageField()->setPlainText(u"Update readme"_s);
        // The field hands its text to the model with a delay rather than at each change, so this
        // has to wait.
        QTRY_COMPARE_WITH_TIMEOUT(model.commitMessage(), u"Update readme"_s, 5000);
        QVERIFY(commit->isEnabled());

        // Staging through the row's plus button: everything that acts is off while it runs.
        const int untrackedRow = rowOf(*lists, u"src/new.cpp"_s, GitChangeArea::WorkingTree);
        clickRow(sidebar, untrackedRow, true);
        // The click sets the operation at once. From here to the next wait the event loop does not
        // run, so the staging cannot finish between these checks.
        QCOMPARE(model.busyOperation(), u"Staging"_s);
        QVERIFY(view.busyIndicator()->isVisible());
        QCOMPARE(view.busyLabel()->text(), u"Staging"_s);
        QVERIFY(!view.branchButton()->isEnabled());
        QVERIFY(!view.remoteButton()->isEnabled());
        QVERIFY(!view.refreshButton()->isEnabled());
        QVERIFY(!commit->isEnabled());
        QVERIFY(!diff->discardButton()->isEnabled());
        QVERIFY(diff->revealButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(idle(model), 10000);
        QCOMPARE(view.noticeLabel()->text(), u"Staged src/new.cpp."_s);
        // README.md and src/new.cpp are both in the index now, so the label changes to the plural
        // with a count of 2, and the accessible name must follow it.
        QCOMPARE(commit->text(), u"Commit 2 files"_s);
        QCOMPARE(commit->accessibleName(), commit->text());

        // Ctrl+Return commits; the field empties and the overview shows the new commit.
        QTest::keyClick(sidebar->messageField(), Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(model.busyOperation(), u"Committing"_s);
        QTRY_VERIFY_WITH_TIMEOUT(idle(model), 10000);
        QCOMPARE(view.noticeLabel()->text(), u"Created the commit."_s);
        QVERIFY(sidebar->messageField()->toPlainText().isEmpty());
        QCOMPARE(commit->text(), u"Commit"_s);
        // The commit took what was in the index. The later edit of README.md was not part of it,
        // so that file is still a working-tree change and is the selected one.
        QCOMPARE(model.selection(), (GitChangeSelection { u"README.md"_s, GitChangeArea::WorkingTree }));

        // Closing the notice removes the bar.
        view.noticeBar()->findChild<QVSymbolButton*>()->click();
        QVERIFY(view.noticeBar()->isHidden());
        // Closing clears the message in the model as well; hiding the bar alone would leave the
        // model holding a notice the user has dismissed.
        QVERIFY(!model.noticeMessage());
    }

    // Stages and unstages one file with the keyboard alone. The list is rebuilt between the steps,
    // so the current row has to be found again by path and area rather than kept as a number.
    void keyboardStagesAndUnstages()
    {
        const QString repo = m_fixture.freshRepository();
        GitFixture::write(repo + u"/notes.txt"_s, "new\n");
        ChatGitModel model;
        ChatGitView view(model, GitFixture::url(repo));
        view.resize(900, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY_WITH_TIMEOUT(idle(model) && model.snapshot(), 10000);
        GitSourceControlSidebar* sidebar = view.sidebar();
        auto* lists = sidebar->listModel();
        QListView* list = sidebar->list();

        // Space on a change is its plus button.
        list->setCurrentIndex(lists->index(rowOf(*lists, u"notes.txt"_s, GitChangeArea::WorkingTree)));
        QTest::keyClick(list, Qt::Key_Space);
        // The staged count is part of the condition because being idle alone would not show that
        // the key did anything.
        QTRY_VERIFY_WITH_TIMEOUT(idle(model) && model.stagedChanges().size() == 1, 10000);
        QCOMPARE(rowOf(*lists, u"notes.txt"_s, GitChangeArea::WorkingTree), -1);

        // The keyboard stays on the change it staged, now in its other section.
        const int staged = rowOf(*lists, u"notes.txt"_s, GitChangeArea::Staged);
        QVERIFY(staged >= 0);
        // Staging takes the file's row out of one section and puts it into another. If the current
        // index did not follow, the next Space would act on a different row.
        QCOMPARE(list->currentIndex().row(), staged);

        // Return shows the diff and leaves the index alone; Space on the staged row unstages it.
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(model.selection(), (GitChangeSelection { u"notes.txt"_s, GitChangeArea::Staged }));
        QCOMPARE(model.stagedChanges().size(), 1);
        QTest::keyClick(list, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(idle(model) && model.stagedChanges().isEmpty(), 10000);
        QVERIFY(rowOf(*lists, u"notes.txt"_s, GitChangeArea::WorkingTree) >= 0);
    }

    void overviewAndCleanState()
    {
        // A developer's own identity in the environment changes nothing the fixture commits.
        qputenv("GIT_AUTHOR_NAME", "Someone Else");
        qputenv("GIT_COMMITTER_NAME", "Someone Else");
        // A failing QVERIFY returns from the function early. The guard removes the variables on
        // that path too, so they do not leak into the tests that run afterwards.
        const auto restore = qScopeGuard([] {
            qunsetenv("GIT_AUTHOR_NAME");
            qunsetenv("GIT_COMMITTER_NAME");
        });
        // Created after the variables are set, because the fixture's git processes would inherit
        // them. The author name checked further down shows that the fixture's own identity won.
        const QString repo = m_fixture.freshRepository();
        ChatGitModel model;
        ChatGitView view(model, GitFixture::url(repo));
        view.resize(900, 600);
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(idle(model) && model.snapshot(), 10000);
        GitDiffPane* diff = view.diffPane();
        // With no change to select, the diff pane shows the repository overview instead, and there
        // is no file for the badge or the reveal button to refer to.
        QCOMPARE(diff->currentContent(), diff->overview());
        QCOMPARE(diff->heading()->text(), u"Repository"_s);
        QVERIFY(diff->badge()->isHidden());
        QVERIFY(!diff->revealButton()->isEnabled());
        QStringList shown;
        for (QLabel* label : diff->overview()->findChildren<QLabel*>())
            shown << label->text();
        // Texts are gathered from both label classes, since an elided label may hold a text that
        // the search for plain labels does not reach.
        for (QVElidedLabel* label : diff->overview()->findChildren<QVElidedLabel*>())
            shown << label->text();
        QVERIFY(shown.contains(u"Everything is committed"_s));
        QVERIFY(shown.contains(u"Recent commits"_s));
        QVERIFY(shown.contains(u"Test User"_s));
        // A clean tree leaves exactly one row, of its own kind, instead of empty sections.
        QCOMPARE(view.sidebar()->listModel()->rowCount(), 1);
        QCOMPARE(view.sidebar()->listModel()->kind(view.sidebar()->listModel()->index(0)),
            GitChangeListModel::RowKind::Clean);
    }

    // Typing in a commit box that holds a 2 MB paste does not hand the whole
    // text to the model at every key; a commit right after the last key
    // still records every character typed.
    void longMessageIsNotCopiedPerKey()
    {
        const QString repo = m_fixture.freshRepository();
        GitFixture::write(repo + u"/README.md"_s, "edited\n");
        m_fixture.git(repo, { u"add"_s, u"README.md"_s });
        ChatGitModel model;
        ChatGitView view(model, GitFixture::url(repo));
        view.resize(900, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY_WITH_TIMEOUT(idle(model) && model.snapshot(), 10000);
        QPlainTextEdit* field = view.sidebar()->messageField();
        QString paste = u"Pasted subject\n\n"_s;
        // The size counts UTF-16 units, so the loop stops just past 2,097,152 of them. The blank
        // line after the subject makes the rest the body of the commit message.
        while (paste.size() < 2 * 1024 * 1024)
            paste += u"a line of a very long pasted log that goes on and on\n"_s;
        field->setPlainText(paste);
        field->setFocus();
        field->moveCursor(QTextCursor::End);
        // The spy is attached after the paste is in place, so it counts handovers caused by typing
        // and not the one for the paste.
        QSignalSpy handedOver(&model, &ChatGitModel::commitMessageChanged);
        QTest::keyClicks(field, u"typed at the end"_s);
        // The typed text has 16 characters. One handover is allowed, as a delayed one may fall due
        // while the keys are being sent; 16 would mean a copy of the whole text per key.
        QVERIFY2(handedOver.count() <= 1, qPrintable(QString::number(handedOver.count())));
        // The button has to react to the field right away, even though the model may not have
        // received the text yet.
        QVERIFY(view.sidebar()->commitButton()->isEnabled());

        QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(idle(model) && model.noticeMessage(), 20000);
        QCOMPARE(model.noticeMessage(), u"Created the commit."_s);
        // Reads the message back from git's log, not from the model. Had the commit used the text
        // from the last handover, the characters typed just before Ctrl+Return would be missing.
        QVERIFY(m_fixture.git(repo, { u"log"_s, u"-1"_s, u"--format=%B"_s }).endsWith(u"typed at the end"_s));
    }

    // A 2 MB paste lands in slices, the window answering between them; it
    // lands whole, the commit waiting for it, and goes in one undo step.
    void largePasteLandsInSlices()
    {
        const QString repo = m_fixture.freshRepository();
        GitFixture::write(repo + u"/README.md"_s, "edited\n");
        m_fixture.git(repo, { u"add"_s, u"README.md"_s });
        ChatGitModel model;
        ChatGitView view(model, GitFixture::url(repo));
        view.resize(900, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY_WITH_TIMEOUT(idle(model) && model.snapshot(), 10000);
        QPlainTextEdit* field = view.sidebar()->messageField();
        field->setPlainText(u"Subject: "_s);
        field->setFocus();
        field->moveCursor(QTextCursor::End);
        QString paste;
        // The emoji takes two UTF-16 units. A slice that ended between them would split the
        // character, which the comparison of the whole text further down would show.
        while (paste.size() < 2 * 1024 * 1024)
            paste += u"a line of a very long pasted log that goes on and on \u00E4\U0001F600\n"_s;
        QGuiApplication::clipboard()->setText(paste);
        qsizetype atFirstTurn = -1;
        // Queued before the paste key is sent, so it runs in an early turn of the event loop and
        // records how much text had landed by then. The initial -1 means that it has not run yet.
        QTimer::singleShot(0, this, [&] { atFirstTurn = field->document()->characterCount(); });
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        // A file is staged and the field already holds "Subject: ", so the unfinished paste is the
        // one thing left that keeps the button off.
        QVERIFY(!view.sidebar()->commitButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(atFirstTurn >= 0, 10000);
        QVERIFY2(atFirstTurn < paste.size(), "the whole paste was laid out in one turn of the event loop");
        QTRY_COMPARE_WITH_TIMEOUT(field->toPlainText(), u"Subject: "_s + paste, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(view.sidebar()->commitButton()->isEnabled(), 10000);
        // A single undo has to take back all slices together and stop at the text that was there
        // before. Typing afterwards shows that the field is still usable.
        field->undo();
        QCOMPARE(field->toPlainText(), u"Subject: "_s);
        QTest::keyClicks(field, u"typed"_s);
        QCOMPARE(field->toPlainText(), u"Subject: typed"_s);
    }

    // A merge that stopped at a conflict says so in the toolbar until it ends.
    void mergeInProgressShows()
    {
        const QString repo = m_fixture.freshRepository();
        m_fixture.divergeOnReadme(repo);
        // This merge is meant to stop at the conflict on README.md, so its result is not checked;
        // the repository is left in the middle of the merge.
        m_fixture.git(repo, { u"merge"_s, u"dev"_s });
        ChatGitModel model;
        ChatGitView view(model, GitFixture::url(repo));
        view.resize(900, 600);
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(idle(model) && model.snapshot(), 10000);
        QLabel* pending = view.pendingOperationLabel();
        QVERIFY(pending->isVisible());
        QCOMPARE(pending->text(), u"Merge in progress"_s);
        QCOMPARE(pending->accessibleName(), pending->text());

        // The merge is ended behind the view's back. Hiding and showing the view makes it look at
        // the repository again, and the label must then go.
        m_fixture.git(repo, { u"merge"_s, u"--abort"_s });
        view.hide();
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(!pending->isVisible(), 10000);
    }

    // During a merge a conflicted file is no file to commit yet: the button counts the others.
    void unmergedEntriesAreNotCounted()
    {
        const QString repo = m_fixture.freshRepository();
        m_fixture.divergeOnReadme(repo);
        m_fixture.git(repo, { u"merge"_s, u"dev"_s });
        GitFixture::write(repo + u"/other.txt"_s, "other\n");
        m_fixture.git(repo, { u"add"_s, u"other.txt"_s });
        // Covers the last git command, the add. The merge before it stops at a conflict, so its
        // failure is expected.
        QVERIFY(m_fixture.lastSucceeded());
        ChatGitModel model;
        ChatGitView view(model, GitFixture::url(repo));
        view.resize(900, 600);
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(idle(model) && model.snapshot(), 10000);
        // Two paths are involved, the conflicted README.md and the cleanly added other.txt. Only
        // the second can be committed as it stands, so the label says 1.
        QCOMPARE(view.sidebar()->commitButton()->text(), u"Commit 1 file"_s);
    }

    // Commits ahead of and behind the upstream show as the arrow symbols with their counts, never as text arrows.
    void aheadAndBehindShowArrowSymbols_data()
    {
        QTest::addColumn<int>("ahead");
        QTest::addColumn<int>("behind");
        // The row's name is used in the test as part of a directory name, so it has to be unique
        // and fit for a path.
        QTest::newRow("ahead") << 2 << 0;
        QTest::newRow("behind") << 0 << 1;
        QTest::newRow("both") << 1 << 1;
    }

    // Builds the wanted distance from real commits: make the "behind" commits, push them, move the
    // local branch back past them, then add the "ahead" commits. For the row "both" one commit is
    // pushed, the branch goes back to HEAD~1 and one local commit follows, which gives ahead 1 and
    // behind 1.
    void aheadAndBehindShowArrowSymbols()
    {
        QFETCH(int, ahead);
        QFETCH(int, behind);
        GitFixture& fixture = m_fixture;
        const QString repo = fixture.freshRepository();
        for (int i = 0; i < behind; ++i) {
            GitFixture::write(repo + u"/pushed%1.txt"_s.arg(i), "pushed\n");
            fixture.git(repo, { u"add"_s, u"-A"_s });
            fixture.git(repo, { u"commit"_s, u"-q"_s, u"-m"_s, u"pushed"_s });
        }
        // The rows share one fixture root, so each needs its own bare repository, for example
        // origin-both.git. A shared one would still hold the commits pushed by the previous row.
        const QString origin = fixture.path(u"origin-%1.git"_s.arg(QLatin1String(QTest::currentDataTag())));
        fixture.git(fixture.root(), { u"init"_s, u"-q"_s, u"--bare"_s, u"-b"_s, u"main"_s, origin });
        fixture.git(repo, { u"remote"_s, u"add"_s, u"origin"_s, origin });
        // The -u option records origin/main as the upstream; without an upstream git has nothing
        // to count against.
        fixture.git(repo, { u"push"_s, u"-q"_s, u"-u"_s, u"origin"_s, u"main"_s });
        if (behind > 0)
            fixture.git(repo, { u"reset"_s, u"-q"_s, u"--hard"_s, u"HEAD~%1"_s.arg(behind) });
        for (int i = 0; i < ahead; ++i) {
            GitFixture::write(repo + u"/local%1.txt"_s.arg(i), "local\n");
            fixture.git(repo, { u"add"_s, u"-A"_s });
            fixture.git(repo, { u"commit"_s, u"-q"_s, u"-m"_s, u"local"_s });
        }
        ChatGitModel model;
        ChatGitView view(model, GitFixture::url(repo));
        view.resize(900, 600);
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(idle(model) && model.snapshot(), 10000);
        QCOMPARE(model.snapshot()->aheadCount, ahead);
        QCOMPARE(model.snapshot()->behindCount, behind);
        QVERIFY(view.counters()->isVisible());
        QCOMPARE(view.aheadCount()->isVisible(), ahead > 0);
        QCOMPARE(view.behindCount()->isVisible(), behind > 0);
        if (ahead > 0)
            QCOMPARE(view.aheadCount()->text(), QString::number(ahead));
        if (behind > 0)
            QCOMPARE(view.behindCount()->text(), QString::number(behind));
        // Looks at each label among the counters: none may contain an up or down arrow as a
        // character, and one without text must carry a pixmap, so the symbol is not simply
        // missing.
        for (QLabel* label : view.counters()->findChildren<QLabel*>()) {
            QVERIFY2(
                !label->text().contains(u'\u2191') && !label->text().contains(u'\u2193'), qPrintable(label->text()));
            if (label->text().isEmpty())
                QVERIFY(!label->pixmap().isNull());
        }
    }

    void discardActsOnTheConfirmedChange()
    {
        const QString repo = m_fixture.freshRepository();
        GitFixture::write(repo + u"/README.md"_s, "edited\n");
        GitFixture::write(repo + u"/zz.txt"_s, "untracked\n");
        ChatGitModel model;
        ChatGitView view(model, GitFixture::url(repo));
        view.resize(900, 600);
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(idle(model) && model.snapshot(), 10000);
        // Two files have changed, and README.md is the one selected at the start. The untracked
        // zz.txt is the second working-tree change, at index 1, which is selected below.
        QCOMPARE(model.selection()->path, u"README.md"_s);

        view.diffPane()->discardButton()->click();
        QMessageBox* confirm = view.discardConfirmation();
        QVERIFY(confirm);
        QCOMPARE(
            confirm->informativeText(), u"Uncommitted working-tree changes to README.md cannot be recovered by Git."_s);
        // The selection moves while the dialog is up: the confirmed file is still the one discarded.
        model.select(model.workingTreeChanges().at(1), GitChangeArea::WorkingTree);
        buttonNamed(confirm, u"Discard"_s)->click();
        QTRY_VERIFY_WITH_TIMEOUT(idle(model), 10000);
        QCOMPARE(model.noticeMessage(), u"Discarded changes to README.md."_s);
        // The fixture commits README.md with "hello", so discarding brings that text back, while
        // zz.txt, selected at the time of the click, keeps its content.
        QCOMPARE(GitFixture::read(repo + u"/README.md"_s), QByteArray("hello\n"));
        QCOMPARE(GitFixture::read(repo + u"/zz.txt"_s), QByteArray("untracked\n"));

        // The selection is now on an untracked file. Git holds no copy of it to restore, so the
        // dialog speaks of the Trash instead of discarded changes.
        view.showDiscardConfirmation();
        QCOMPARE(view.discardConfirmation()->informativeText(), u"The untracked item will be moved to Trash."_s);
        view.discardConfirmation()->button(QMessageBox::Cancel)->click();
        QTRY_VERIFY(!view.discardConfirmation());
        QVERIFY(QFileInfo::exists(repo + u"/zz.txt"_s));
    }

    // Cancel is the default and focused button: a reflex Return or Escape keeps the work.
    void discardConfirmationKeepsWorkByDefault_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("key");
        QTest::newRow("Return on a modified file") << u"README.md"_s << int(Qt::Key_Return);
        QTest::newRow("Escape on a modified file") << u"README.md"_s << int(Qt::Key_Escape);
        QTest::newRow("Return before moving to Trash") << u"aa.txt"_s << int(Qt::Key_Return);
    }

    void discardConfirmationKeepsWorkByDefault()
    {
        QFETCH(QString, file);
        QFETCH(int, key);
        const QString repo = m_fixture.freshRepository();
        // The file is the one change in the repository, so it is selected without a click.
        // README.md is tracked and becomes modified, aa.txt is new and stays untracked, which
        // covers both kinds of discard.
        GitFixture::write(repo + u'/' + file, "unsaved work\n");
        ChatGitModel model;
        ChatGitView view(model, GitFixture::url(repo));
        view.resize(900, 600);
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(idle(model) && model.selection(), 10000);
        QCOMPARE(model.selection()->path, file);

        view.showDiscardConfirmation();
        QMessageBox* confirm = view.discardConfirmation();
        QVERIFY(confirm);
        QAbstractButton* cancel = confirm->button(QMessageBox::Cancel);
        QCOMPARE(confirm->defaultButton(), cancel);
        QCOMPARE(confirm->escapeButton(), cancel);
        QCOMPARE(confirm->focusWidget(), cancel);
        // The key goes to the widget that has the focus, as a user's key press would, so the
        // result depends on the focus being on Cancel.
        QTest::keyClick(confirm->focusWidget(), Qt::Key(key));
        QTRY_VERIFY(!view.discardConfirmation());
        QVERIFY(!model.busyOperation());
        QCOMPARE(GitFixture::read(repo + u'/' + file), QByteArray("unsaved work\n"));
    }

    // An agent adds to the file while the confirmation is open: its status
    // letters stay the same, but the content the user saw is gone, so
    // nothing is discarded and the guard says why.
    void discardKeepsAnEditMadeWhileTheConfirmationWasOpen()
    {
        const QString repo = m_fixture.freshRepository();
        GitFixture::write(repo + u"/README.md"_s, "seen line\n");
        ChatGitModel model;
        ChatGitView view(model, GitFixture::url(repo));
        QVERIFY(showPane(view, model));
        // The diff has to be loaded before the dialog opens, because what the user confirms is the
        // content shown at that time.
        QTRY_VERIFY_WITH_TIMEOUT(model.diffText().contains(u"+seen line"_s), 10000);

        view.diffPane()->discardButton()->click();
        QMessageBox* confirm = view.discardConfirmation();
        QVERIFY(confirm);
        // README.md was modified before and is modified after this write, so a comparison of
        // status alone would notice nothing. The content is what differs.
        GitFixture::write(repo + u"/README.md"_s, "seen line\nunseen line from the agent\n");
        buttonNamed(confirm, u"Discard"_s)->click();
        QTRY_VERIFY_WITH_TIMEOUT(idle(model), 10000);
        QCOMPARE(GitFixture::read(repo + u"/README.md"_s), QByteArray("seen line\nunseen line from the agent\n"));
        QVERIFY2(model.errorMessage().value_or(QString()).contains(u"changed since the confirmation"_s),
            qPrintable(model.errorMessage().value_or(u"no error"_s)));

        // Looked at again and confirmed, it goes.
        QTRY_VERIFY_WITH_TIMEOUT(model.diffText().contains(u"+unseen line from the agent"_s), 10000);
        // Drops the refusal so that the second attempt starts without an error. The wait above
        // makes sure that the diff now shows the agent's line, so this confirmation covers the new
        // content.
        model.clearErrorMessage();
        view.showDiscardConfirmation();
        buttonNamed(view.discardConfirmation(), u"Discard"_s)->click();
        QTRY_VERIFY_WITH_TIMEOUT(idle(model) && model.noticeMessage(), 10000);
        QCOMPARE(GitFixture::read(repo + u"/README.md"_s), QByteArray("hello\n"));
    }

    // Forward Tab from the commit message reaches the commit button and then
    // the remote actions, the next steps after writing a message.
    void tabFromTheMessageReachesRemoteActions_data()
    {
        QTest::addColumn<bool>("staged");
        QTest::addColumn<QStringList>("order");
        // With nothing staged the commit button is disabled, and Tab passes over disabled widgets,
        // so the remote actions come directly after the message.
        QTest::newRow("something to commit") << true << QStringList { u"Commit 1 file"_s, u"Remote actions"_s };
        QTest::newRow("nothing staged") << false << QStringList { u"Remote actions"_s };
    }

    void tabFromTheMessageReachesRemoteActions()
    {
        QFETCH(bool, staged);
        QFETCH(QStringList, order);
        const QString repo = m_fixture.freshRepository();
        GitFixture::write(repo + u"/README.md"_s, "edited\n");
        if (staged)
            m_fixture.git(repo, { u"add"_s, u"README.md"_s });
        ChatGitModel model;
        ChatGitView view(model, GitFixture::url(repo));
        QVERIFY(showPane(view, model));
        QPlainTextEdit* message = view.sidebar()->messageField();
        // A widget gets the keyboard focus only in an active window, so the window is activated
        // first and the focus is then awaited.
        view.activateWindow();
        message->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(message->hasFocus());
        // A message is typed in both rows, which leaves staging as the one difference that decides
        // whether the button is enabled.
        QTest::keyClicks(message, u"Message"_s);
        QTRY_COMPARE(view.sidebar()->commitButton()->isEnabled(), staged);
        QStringList reached;
        for (qsizetype i = 0; i < order.size(); ++i) {
            // Each Tab is sent to the widget that holds the focus at that time, so the presses
            // walk on from where the last one ended. An empty name stands for focus that was lost.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached.append(QApplication::focusWidget() ? QApplication::focusWidget()->accessibleName() : QString());
        }
        QCOMPARE(reached, order);
    }

    // The toolbar's menus open inside the window: Remote actions, at its right
    // edge, ends where its button ends; Branch starts where its button starts.
    void toolbarMenusOpenInsideTheWindow_data()
    {
        QTest::addColumn<bool>("remote");
        QTest::newRow("Remote actions") << true;
        QTest::newRow("Branch") << false;
    }

    void toolbarMenusOpenInsideTheWindow()
    {
        QFETCH(bool, remote);
        const QString repo = m_fixture.freshRepository();
        ChatGitModel model;
        ChatGitView view(model, GitFixture::url(repo));
        // A narrow window leaves little room beside the toolbar buttons, so a menu placed without
        // regard to the window's edge would stick out of it.
        QVERIFY(showPane(view, model, { 480, 400 }));
        // The cast gives both branches of the conditional a common pointer type.
        QAbstractButton* button = remote ? static_cast<QAbstractButton*>(view.remoteButton()) : view.branchButton();
        QTest::mouseClick(button, Qt::LeftButton);
        QMenu* menu = nullptr;
        // The lambda is run again at each retry. It searches the top-level widgets because an open
        // popup menu is a window of its own and not part of the view's layout.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (auto* shown = qobject_cast<QMenu*>(top); shown && shown->isVisible())
                        menu = shown;
                return menu != nullptr;
            }(),
            5000);
        const QRect shown = menu->geometry();
        // Closes the menu on the failure paths as well. A popup left open would keep taking mouse
        // and keyboard input in the tests that follow.
        const auto closeMenu = qScopeGuard([menu] { menu->close(); });
        QVERIFY(!menu->actions().isEmpty());
        const QRect window(view.mapToGlobal(QPoint()), view.size());
        const QRect at(button->mapToGlobal(QPoint()), button->size());
        // Checks the left, top and right edges. The bottom is left out, so a long menu may reach
        // below the window.
        QVERIFY2(window.contains(shown.topLeft()) && shown.right() <= window.right(),
            qPrintable(u"menu %1,%2 %3x%4 in window %5,%6 %7x%8"_s.arg(shown.x())
                           .arg(shown.y())
                           .arg(shown.width())
                           .arg(shown.height())
                           .arg(window.x())
                           .arg(window.y())
                           .arg(window.width())
                           .arg(window.height())));
        if (remote)
            QCOMPARE(shown.right(), at.right());
        else
            QCOMPARE(shown.left(), at.left());
        // QRect::bottom() is the last row inside the rectangle: a button at 10 with height 30 has
        // its bottom at 39, so a menu directly below it starts at 40.
        QCOMPARE(shown.top(), at.bottom() + 1);
    }

    // Names from the repository are shown as they are, "&" included, and act on that name.
    void menusShowNamesAsTheyAre()
    {
        const QString repo = m_fixture.freshRepository();
        m_fixture.git(repo, { u"branch"_s, u"feat&ure"_s });
        ChatGitModel model;
        ChatGitView view(model, GitFixture::url(repo));
        view.resize(900, 600);
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(idle(model) && model.snapshot(), 10000);
        const auto actions = view.branchMenuActions();
        const auto feature = std::find_if(
            actions.cbegin(), actions.cend(), [](QAction* action) { return action->text() == u"feat&&ure"; });
        // Qt menus take a single "&" as the mark of a shortcut letter and draw "&&" as one
        // ampersand. The action's text therefore has the doubled form, while the switch below must
        // use the name with one.
        QVERIFY2(feature != actions.cend(), qPrintable(texts(actions).join(u'|')));
        (*feature)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(idle(model) && model.snapshot()->currentBranch == u"feat&ure", 10000);
    }

    void refusedRepositoryShowsGitsReason()
    {
        const QString repo = m_fixture.freshRepository();
        // The section header is never closed, so git cannot parse the repository's configuration
        // and refuses to work there.
        GitFixture::write(repo + u"/.git/config"_s, "[core\n");
        ChatGitModel model;
        ChatGitView view(model, GitFixture::url(repo));
        view.resize(900, 600);
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(model.didCheckRepository(), 10000);
        // The folder is a repository that cannot be read, which is not the same as having none.
        // The state has no push button, so initializing is not offered.
        QCOMPARE(view.currentContent(), view.unreadableState());
        QVERIFY(!view.currentContent()->findChild<QPushButton*>());
        const auto labels = view.currentContent()->findChildren<QLabel*>();
        // git's reason (and any command it names) can be selected and copied.
        QVERIFY(std::any_of(labels.cbegin(), labels.cend(), [](QLabel* label) {
            return label->text().contains(u"bad config"_s)
                && label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
        }));
        // The reason is already part of the content, so it must not come up a second time as a
        // dialog.
        QVERIFY(!view.errorAlert());
    }

    void cancelWhileAnOperationRuns()
    {
        const QString repo = m_fixture.freshRepository();
        // The pid file lies beside the repository, not in it, so it does not turn up as an
        // untracked change.
        const QString pidFile = repo + u"-hook.pid"_s;
        const QString hook = repo + u"/.git/hooks/pre-commit"_s;
        // The hook writes its process id and then sleeps for 30 seconds. The waits below give up
        // after 10, so a test that passes shows that the cancel ended the commit, not the end of
        // the sleep.
        GitFixture::write(hook, "#!/bin/sh\necho $$ > '" + QFile::encodeName(pidFile) + "'\nsleep 30\n");
        // Git skips a hook that is not executable, and the commit would then finish at once.
        QFile::setPermissions(hook, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        GitFixture::write(repo + u"/README.md"_s, "edited\n");
        m_fixture.git(repo, { u"add"_s, u"README.md"_s });
        ChatGitModel model;
        ChatGitView view(model, GitFixture::url(repo));
        view.resize(900, 600);
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(idle(model) && model.snapshot(), 10000);
        QVERIFY(view.cancelButton()->isHidden());

        model.setCommitMessage(u"Slow hook"_s);
        model.commit();
        // A non-empty pid file means that the hook itself is running, so the cancel arrives in the
        // middle of the commit and not before git has started.
        QTRY_VERIFY_WITH_TIMEOUT(!GitFixture::read(pidFile).isEmpty(), 10000);
        QVERIFY(view.cancelButton()->isVisible());
        QCOMPARE(view.busyLabel()->text(), u"Committing"_s);
        view.cancelButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(view.errorAlert(), 10000);
        QCOMPARE(view.errorAlert()->message(), u"The Git command was cancelled."_s);
        QTRY_VERIFY_WITH_TIMEOUT(!model.busyOperation(), 10000);
        QVERIFY(view.cancelButton()->isHidden());
    }

    // Takes the branch prompt through a refused and an accepted name, then looks at a failing
    // fetch and at a detached HEAD. The branch created in the middle is expected again in the menu
    // at the end.
    void errorsAndBranchPrompt()
    {
        const QString repo = m_fixture.freshRepository();
        ChatGitModel model;
        ChatGitView view(model, GitFixture::url(repo));
        view.resize(900, 600);
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(idle(model) && model.snapshot(), 10000);

        view.showNewBranchPrompt();
        QInputDialog* prompt = view.newBranchPrompt();
        QVERIFY(prompt);
        QCOMPARE(prompt->textValue(), u"zevev/new-branch"_s);
        // Git does not allow two dots in a row in a branch name, since ".." is its range syntax.
        prompt->setTextValue(u"bad..name"_s);
        prompt->accept();
        QTRY_VERIFY_WITH_TIMEOUT(view.errorAlert(), 10000);
        QCOMPARE(view.errorAlert()->message(), u"bad..name is not a valid branch name."_s);
        view.errorAlert()->okButton()->click();
        QTRY_VERIFY(!view.errorAlert());
        // Closing the alert clears the error in the model too. An error that stayed there could
        // not be told from a new one.
        QVERIFY(!model.errorMessage());

        view.showNewBranchPrompt();
        view.newBranchPrompt()->accept();
        QTRY_VERIFY_WITH_TIMEOUT(idle(model) && model.snapshot()->currentBranch == u"zevev/new-branch", 10000);
        QCOMPARE(view.noticeLabel()->text(), u"Created and switched to zevev/new-branch."_s);
        QCOMPARE(view.branchButton()->text(), u"zevev/new-branch"_s);

        // A failing remote operation raises the alert again.
        model.fetch();
        // The fixture's repository has no remote, so the fetch fails without a network being
        // involved.
        QTRY_VERIFY_WITH_TIMEOUT(view.errorAlert(), 10000);
        QCOMPARE(view.errorAlert()->message(), u"No Git remote is configured for this repository."_s);

        // The switch happens outside the view, so the model is told to refresh before the new
        // state is awaited.
        m_fixture.git(repo, { u"switch"_s, u"-q"_s, u"--detach"_s });
        model.refresh();
        QTRY_VERIFY_WITH_TIMEOUT(model.snapshot()->isDetached, 10000);
        QVERIFY(view.branchButton()->text().startsWith(u"Detached at "_s));
        const auto entries = texts(view.branchMenuActions());
        QVERIFY(entries.contains(u"main"_s) && entries.contains(u"zevev/new-branch"_s));
        // With a detached HEAD no branch is the current one, so none of the entries is disabled,
        // unlike the menu of a repository that is on main.
        QVERIFY(entries.filter(u"(off)"_s).isEmpty());
    }

    // A failing hook's output, whatever its size, shows in a view that fits
    // the window, lays out no more than a screenful, and closes from the keyboard.
    void hookFailureFitsTheWindow_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("whole");
        // The second value says whether the whole output is expected in the view: 400 lines are
        // kept, while of 50000 lines a part is replaced by a note that something was left out.
        QTest::newRow("24 KB lint failure") << 400 << true;
        QTest::newRow("3 MB") << 50000 << false;
    }

    void hookFailureFitsTheWindow()
    {
        QFETCH(int, lines);
        QFETCH(bool, whole);
        const QString repo = m_fixture.freshRepository();
        GitFixture::refuseCommitsLoudly(repo, lines);
        ChatGitModel model;
        ChatGitView view(model, GitFixture::url(repo));
        QVERIFY(showPane(view, model));

        model.setCommitMessage(u"Blocked by the hook"_s);
        model.commit();
        // The longer limit leaves time for the hook to write several megabytes and for the model
        // to read them.
        QTRY_VERIFY_WITH_TIMEOUT(view.errorAlert(), 20000);
        QDialog* alert = view.errorAlert();
        QVERIFY(QTest::qWaitForWindowExposed(alert));
        QVERIFY2(alert->frameGeometry().height() <= view.height(), qPrintable(QString::number(alert->height())));
        QVERIFY(alert->width() <= view.width());
        auto* output = alert->findChild<GitUnifiedDiffView*>();
        QVERIFY(output);
        QVERIFY(output->isVisible());
        // The output's rectangle is mapped into the alert's coordinates before the comparison; its
        // own geometry is relative to its parent, which need not be the alert.
        QVERIFY(alert->rect().contains(QRect(output->mapTo(alert, QPoint(0, 0)), output->size())));
        QVERIFY(output->diff().startsWith(u"lint: src/file.cpp:000001:"_s));
        // Comparing for equality tests both directions: the note has to be there when the output
        // was cut and must be missing when it was not.
        QCOMPARE(output->diff().contains(u" left out \u2026"_s), !whole);
        // Even the smaller row produces about 24 KB, more than this bound, so a view that laid out
        // its complete text would fail in both rows.
        QVERIFY(output->laidOutCharacters() < 20000);
        // Its text can be selected and copied.
        output->selectAll();
        QVERIFY(output->selectedText().endsWith(u"see rules"_s));
        QPushButton* ok = alert->findChild<QPushButton*>();
        QVERIFY(ok && ok->isVisible());
        QVERIFY(alert->rect().contains(QRect(ok->mapTo(alert, QPoint(0, 0)), ok->size())));

        QTest::keyClick(alert, Qt::Key_Escape);
        QTRY_VERIFY(!view.errorAlert());
        QVERIFY(!model.errorMessage());
    }

    // git's warnings with a success stay a short notice whose text can be selected.
    void noticeWithManyWarningsStaysShort()
    {
        const QString repo = m_fixture.freshRepository();
        GitFixture::addFilesGitWarnsAbout(repo, 400);
        ChatGitModel model;
        ChatGitView view(model, GitFixture::url(repo));
        QVERIFY(showPane(view, model));
        model.stageAll();
        QTRY_VERIFY_WITH_TIMEOUT(idle(model) && model.noticeMessage(), 20000);
        QVERIFY(view.noticeBar()->isVisible());
        // The limit is on the bar's height in pixels: warnings about 400 files must not push the
        // rest of the pane out of the window.
        QVERIFY2(view.noticeBar()->height() <= 120, qPrintable(QString::number(view.noticeBar()->height())));
        QVERIFY(view.noticeLabel()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        QVERIFY(view.noticeLabel()->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
    }

    // The keyboard's place in the list is drawn, and the diff follows it.
    void keyboardPlaceIsShownAndFollowed()
    {
        GitChangeListModel rows;
        rows.setChanges({}, { GitFileChange { u"a.txt"_s, {}, u' ', u'M' } }, false);
        GitChangeDelegate delegate([] { return false; });
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 200, 35);
        option.state = QStyle::State_Enabled | QStyle::State_Active;
        // Paints the same row into a black image of fixed size with extra state flags added. Two
        // results can then differ only through those flags, so unequal images mean that focus is
        // visible.
        const auto paint = [&](QStyle::State extra) {
            QImage image(200, 35, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::black);
            QPainter painter(&image);
            QStyleOptionViewItem styled = option;
            styled.state |= extra;
            delegate.paint(&painter, styled, rows.index(1));
            return image;
        };
        QVERIFY(paint(QStyle::State_HasFocus) != paint({}));

        const QString repo = m_fixture.freshRepository();
        GitFixture::write(repo + u"/a.txt"_s, "first\n");
        GitFixture::write(repo + u"/b.txt"_s, "second\n");
        ChatGitModel model;
        ChatGitView view(model, GitFixture::url(repo));
        QVERIFY(showPane(view, model));
        QListView* list = view.sidebar()->list();
        auto* lists = view.sidebar()->listModel();
        list->setFocus();
        list->setCurrentIndex(lists->index(rowOf(*lists, u"a.txt"_s, GitChangeArea::WorkingTree)));
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentIndex().row(), rowOf(*lists, u"b.txt"_s, GitChangeArea::WorkingTree));
        QCOMPARE(model.selection(), (GitChangeSelection { u"b.txt"_s, GitChangeArea::WorkingTree }));
        QTRY_VERIFY_WITH_TIMEOUT(view.diffPane()->diffView()->diff().contains(u"+second"_s), 10000);
        // The section's header stays in reach: Space there stages everything.
        QTest::keyClick(list, Qt::Key_Up);
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(lists->kind(list->currentIndex()), GitChangeListModel::RowKind::Header);
        // Moving onto the header changes the current row but not the selection: a header has no
        // diff to show, so the pane stays on a.txt, the last change passed.
        QCOMPARE(model.selection(), (GitChangeSelection { u"a.txt"_s, GitChangeArea::WorkingTree }));
    }

    // A screen reader reaches every row's actions and the bulk buttons, and hears what Space does on a header.
    void rowsOfferTheirActions_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("area");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QString>("invoke");
        QTest::addColumn<QString>("description");
        // A change offers the press action besides its named ones, while a header offers its bulk
        // action alone. An empty path in a row below stands for the section's header.
        const QString press = QAccessibleActionInterface::pressAction();
        QTest::newRow("staged change") << u"README.md"_s << int(GitChangeArea::Staged)
                                       << QStringList { press, u"Unstage"_s, u"Show in File Manager"_s } << u"Unstage"_s
                                       << QString();
        QTest::newRow("working-tree change")
            << u"notes.txt"_s << int(GitChangeArea::WorkingTree)
            << QStringList { press, u"Stage"_s, u"Discard changes\u2026"_s, u"Show in File Manager"_s } << u"Stage"_s
            << QString();
        QTest::newRow("staged header") << QString() << int(GitChangeArea::Staged) << QStringList { u"Unstage All"_s }
                                       << u"Unstage All"_s << u"Space unstages all staged changes."_s;
        QTest::newRow("changes header") << QString() << int(GitChangeArea::WorkingTree)
                                        << QStringList { u"Stage All"_s } << u"Stage All"_s
                                        << u"Space stages all changes."_s;
    }

    void rowsOfferTheirActions()
    {
        QFETCH(QString, path);
        QFETCH(int, area);
        QFETCH(QStringList, actions);
        QFETCH(QString, invoke);
        QFETCH(QString, description);
        const QString repo = m_fixture.freshRepository();
        GitFixture::write(repo + u"/README.md"_s, "staged\n");
        m_fixture.git(repo, { u"add"_s, u"README.md"_s });
        GitFixture::write(repo + u"/notes.txt"_s, "new\n");
        ChatGitModel model;
        ChatGitView view(model, GitFixture::url(repo));
        QVERIFY(showPane(view, model));
        auto* lists = view.sidebar()->listModel();
        int row = -1;
        // Stops at the first row that fits the wanted area and is either the header, for an empty
        // path, or the file with that path.
        for (int i = 0; i < lists->rowCount() && row < 0; ++i) {
            const QModelIndex index = lists->index(i);
            const bool header = lists->kind(index) == GitChangeListModel::RowKind::Header;
            if (int(lists->area(index)) == area && (path.isEmpty() ? header : lists->change(index)->path == path))
                row = i;
        }
        QVERIFY(row >= 0);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view.sidebar()->list());
        QVERIFY(list);
        // The list has one column, so the accessible child with a given number is the row with
        // that number.
        QAccessibleInterface* item = list->child(row);
        QVERIFY(item && item->actionInterface());
        QCOMPARE(item->actionInterface()->actionNames(), actions);
        if (!description.isEmpty())
            QCOMPARE(item->text(QAccessible::Description), description);
        item->actionInterface()->doAction(invoke);
        QTRY_VERIFY_WITH_TIMEOUT(idle(model) && model.noticeMessage(), 10000);
        const bool staged = area == int(GitChangeArea::Staged);
        // README.md is staged at the start. Unstaging it, by its row or by the header, leaves the
        // staged list empty; staging notes.txt, either way, leaves README.md there. So the list is
        // empty exactly in the staged rows.
        QCOMPARE(model.stagedChanges().isEmpty(), staged);
    }

    // The overview fits its column, whatever the column's width.
    void overviewFitsItsColumn_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("narrowest column") << 180;
        QTest::newRow("default column") << 229;
        QTest::newRow("wide column") << 700;
    }

    void overviewFitsItsColumn()
    {
        QFETCH(int, width);
        GitRepositorySnapshot snapshot;
        // Subject and author are much longer than the narrow columns, so labels that insisted on
        // their full width would push the content past the edge. The first argument pads the
        // number with zeros to 40 digits, the length of a full SHA-1 hash.
        for (int i = 0; i < 3; ++i)
            snapshot.recentCommits.append({ u"%1"_s.arg(i, 40, 10, QChar(u'0')), u"1a2b3c%1"_s.arg(i),
                u"Move the settings loader behind the store so that every reader sees the same values"_s,
                u"Alexandra Konstantinopoulou-Whitfield"_s, QDateTime::currentDateTime().addDays(-3) });
        GitRepositoryOverview overview;
        overview.setSnapshot(snapshot);
        overview.resize(width, 500);
        overview.show();
        QVERIFY(QTest::qWaitForWindowExposed(&overview));
        // The viewport's width is the room that remains beside a vertical scroll bar, so it is the
        // limit for the content, not the width of the overview.
        const int column = overview.viewport()->width();
        QTRY_VERIFY2(overview.widget()->width() <= column,
            qPrintable(u"%1 in %2"_s.arg(overview.widget()->width()).arg(column)));
        for (QWidget* child : overview.widget()->findChildren<QWidget*>()) {
            if (!child->isVisible())
                continue;
            const QRect placed(child->mapTo(overview.widget(), QPoint(0, 0)), child->size());
            // right() is the last column inside the rectangle. In a viewport 180 wide the columns
            // run from 0 to 179, so a child that fits has a right edge below 180.
            QVERIFY2(placed.right() < column, child->metaObject()->className());
        }
    }

    // Shift with the arrows, Page Up/Down and Home/End selects; copy gives the selected lines.
    void diffKeyboardSelection_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("selected");
        QTest::newRow("Shift+Down twice") << QList<int> { Qt::Key_Down, Qt::Key_Down } << u"line 0\nline 1\n"_s;
        QTest::newRow("down, then back up") << QList<int> { Qt::Key_Down, Qt::Key_Down, Qt::Key_Up } << u"line 0\n"_s;
        QTest::newRow("Shift+Right") << QList<int> { Qt::Key_Right, Qt::Key_Right } << u"li"_s;
        // The empty string here and "page" in the next row are not the expected selections. The
        // test works those out itself, from the whole diff and from the height of the view.
        QTest::newRow("Shift+End") << QList<int> { Qt::Key_End } << QString();
        QTest::newRow("Shift+Page Down") << QList<int> { Qt::Key_PageDown } << u"page"_s;
    }

    void diffKeyboardSelection()
    {
        QFETCH(QList<int>, keys);
        QFETCH(QString, selected);
        GitUnifiedDiffView view;
        QString diff;
        for (int i = 0; i < 300; ++i)
            diff += u"line "_s + QString::number(i) + u'\n';
        view.resize(400, 200);
        view.setDiff(diff);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        for (int key : keys)
            QTest::keyClick(&view, Qt::Key(key), Qt::ShiftModifier);
        QString expected = selected;
        if (QTest::currentDataTag() == QByteArrayLiteral("Shift+End"))
            expected = diff;
        if (selected == u"page"_s) {
            // A page of whole lines from the top.
            const int rows = view.viewport()->height() / view.lineRect(0).height();
            QVERIFY(view.selectedText().count(u'\n') >= rows - 1);
            QVERIFY(view.selectedText().startsWith(u"line 0\nline 1\n"_s));
            // The selection was checked above, so it is taken as the expected value; the
            // comparison that still counts for this row is the one with the clipboard.
            expected = view.selectedText();
        }
        QCOMPARE(view.selectedText(), expected);
        QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);
        // Shift+Home goes back to the start.
        QTest::keyClick(&view, Qt::Key_Home, Qt::ShiftModifier);
        // The selection started at the very beginning, so going back there leaves nothing between
        // its two ends.
        QVERIFY(view.selectedText().isEmpty());
    }

    // A path longer than the diff heading is cut with an ellipsis, never clipped.
    void longHeadingIsElided()
    {
        const QString repo = m_fixture.freshRepository();
        const QString path = u"src/application/components/settings/loaders/configurationreader.cpp"_s;
        GitFixture::write(repo + u"/"_s + path, "int x;\n");
        ChatGitModel model;
        ChatGitView view(model, GitFixture::url(repo));
        QVERIFY(showPane(view, model, { 520, 600 }));
        QTRY_VERIFY_WITH_TIMEOUT(idle(model) && model.selection(), 10000);
        QVElidedLabel* heading = view.diffPane()->heading();
        // text() keeps the full path, while shownText() is what is drawn. Shortening must not
        // change the former, as other code and checks read it.
        QCOMPARE(heading->text(), path);
        const QString shown = heading->shownText();
        QVERIFY2(shown.contains(u'\u2026'), qPrintable(shown));
        QVERIFY(QFontMetrics(heading->font()).horizontalAdvance(shown) <= heading->width());
        // The end of the path has to survive the cut, since the file's name tells more than its
        // leading directories.
        QVERIFY(shown.endsWith(u"reader.cpp"_s));
    }

    // A giant line costs no more than the part of it on screen, wherever the
    // view is scrolled, and what is on screen is drawn.
    void longLinesAreLaidOutInSlices_data()
    {
        QTest::addColumn<QString>("diff");
        QTest::addColumn<int>("longLine");
        const QString head
            = u"diff --git a/app.min.js b/app.min.js\n--- a/app.min.js\n+++ b/app.min.js\n@@ -1 +1 @@\n"_s;
        QString minified;
        while (minified.size() < 1100 * 1024)
            minified += u"var a=function(b){return b*2};"_s;
        QTest::newRow("one 1.1 MB line") << head + u'+' + minified + u'\n' << 4;
        QString among = head;
        for (int i = 0; i < 40; ++i)
            among
                += (i == 20 ? QString(u'-' + minified + u"\u4e2d\u6587"_s) : u" short "_s + QString::number(i)) + u'\n';
        QTest::newRow("a long line among short ones") << among << 24;
    }

    void longLinesAreLaidOutInSlices()
    {
        QFETCH(QString, diff);
        QFETCH(int, longLine);
        GitUnifiedDiffView view;
        view.resize(600, 400);
        view.setDiff(diff);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        constexpr qsizetype bound = 20000;
        // Counts the pixels along the middle of the long line's row that differ from the pixel
        // near the lower right corner, which is taken as background. Zero means that nothing was
        // drawn there.
        const auto drawnOnRow = [&] {
            // Some pixel of the line's row differs from the view's empty background.
            const QImage image = view.viewport()->grab().toImage();
            const QRect row = view.lineRect(longLine);
            const QColor empty = image.pixelColor(image.width() - 2, image.height() - 2);
            int inked = 0;
            for (int x = 0; x < image.width(); ++x)
                inked += image.pixelColor(x, row.center().y()) != empty;
            return inked;
        };
        // lineRect is relative to the viewport, so adding the current scroll value gives the
        // position in the document. The 20 pixels less leave the line a little below the top edge.
        view.verticalScrollBar()->setValue(view.lineRect(longLine).top() - 20 + view.verticalScrollBar()->value());
        QTRY_VERIFY(view.laidOutCharacters() > 0);
        QVERIFY2(view.laidOutCharacters() < bound, qPrintable(QString::number(view.laidOutCharacters())));
        QVERIFY(drawnOnRow() > 0);
        QScrollBar* across = view.horizontalScrollBar();
        QVERIFY(across->maximum() > 1000 * 1024); // the whole line can be reached
        // Probes a third of the way, a place just off the middle and the very end. A slice
        // computed wrongly would leave the row blank at one of them or lay out too much.
        for (const int at : { across->maximum() / 3, across->maximum() / 2 + 7, across->maximum() }) {
            across->setValue(at);
            QCoreApplication::processEvents();
            QVERIFY(drawnOnRow() > 0);
            QVERIFY2(view.laidOutCharacters() < bound, qPrintable(QString::number(view.laidOutCharacters())));
        }
        // Copying still gives the whole text.
        view.selectAll();
        QCOMPARE(view.selectedText(), diff);
    }

    void longDiffColoursItsVisibleLines()
    {
        GitUnifiedDiffView view;
        QString diff = u"diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1,3 +1,3 @@\n"_s;
        for (int i = 0; i < 20000; ++i)
            diff += (i % 2 ? u"+added "_s : u"-removed "_s) + QString::number(i) + u'\n';
        view.resize(500, 300);
        view.setDiff(diff);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // 4 header lines, 20000 changed lines and the empty line after the final line break make
        // 20005.
        QCOMPARE(view.lineCount(), 20005);
        QTRY_VERIFY(view.laidOut(5) && view.laidOut(7));
        const auto colourOf = [&](qsizetype line) {
            const QTextLayout* layout = view.laidOut(line);
            return layout && !layout->formats().isEmpty() ? layout->formats().constFirst().format.foreground().color()
                                                          : QColor();
        };
        // Needed before the next comparison: two lines without formats would both give an invalid
        // colour and compare equal.
        QVERIFY(colourOf(5).isValid());
        QCOMPARE(colourOf(5), colourOf(7));
        QVERIFY(colourOf(6) != colourOf(5));
        // A line far below the visible part must have no layout, or the cost of showing a diff
        // would grow with its length.
        QVERIFY(!view.laidOut(15000));
    }

    // What a reader of the diff does with it: select with the mouse, copy,
    // move through it with the keyboard, and hear its text.
    void diffViewSelectsCopiesAndScrolls()
    {
        GitUnifiedDiffView view;
        QString diff = u"diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n-old line\n+new line\n"_s;
        for (int i = 0; i < 200; ++i)
            diff += u" context "_s + QString::number(i) + u'\n';
        view.resize(400, 200);
        view.setDiff(diff);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        // From the start of "-old line" to just after "+new".
        const QPoint from(view.lineRect(4).left() + 2, view.lineRect(4).center().y());
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, from);
        QTRY_COMPARE(view.selectionStart(), diff.indexOf(u"-old"_s));
        qsizetype end = -1;
        // Drags one pixel further at a time until the selection ends in "+new", so the test does
        // not depend on the widths of the font's characters.
        for (int x = 0; x < view.viewport()->width() && end < 0; ++x) {
            // Built by hand because a drag is a move with no button of its own but with the left
            // one still held; the separate arguments for button and buttons express that.
            QMouseEvent move(QEvent::MouseMove, QPointF(x, view.lineRect(5).center().y()),
                view.viewport()->mapToGlobal(QPointF(x, view.lineRect(5).center().y())), Qt::NoButton, Qt::LeftButton,
                Qt::NoModifier);
            QCoreApplication::sendEvent(view.viewport(), &move);
            if (view.selectedText().endsWith(u"+new"_s))
                end = x;
        }
        QVERIFY(end >= 0);
        QCOMPARE(view.selectedText(), u"-old line\n+new"_s);
        QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"-old line\n+new"_s);

        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
        QVERIFY(accessible && accessible->textInterface());
        QCOMPARE(accessible->text(QAccessible::Name), u"Diff"_s);
        QCOMPARE(accessible->textInterface()->text(0, -1), diff);
        int selectedFrom = 0;
        int selectedTo = 0;
        accessible->textInterface()->selection(0, &selectedFrom, &selectedTo);
        // The accessible offsets have to count in the same units as the diff string, so cutting
        // the diff at them must give the text selected with the mouse.
        QCOMPARE(diff.sliced(selectedFrom, selectedTo - selectedFrom), u"-old line\n+new"_s);

        QScrollBar* down = view.verticalScrollBar();
        QCOMPARE(down->value(), 0);
        QTest::keyClick(&view, Qt::Key_Down);
        // Without Shift the arrow key scrolls by the height of one line.
        QCOMPARE(down->value(), view.lineRect(1).height());
        QTest::keyClick(&view, Qt::Key_PageDown);
        QVERIFY(down->value() > view.viewport()->height() / 2);
        QTest::keyClick(&view, Qt::Key_End);
        QCOMPARE(down->value(), down->maximum());
        QVERIFY(view.lineRect(view.lineCount() - 1).bottom() <= view.viewport()->height());
        QTest::keyClick(&view, Qt::Key_Home);
        QCOMPARE(down->value(), 0);

        // A new diff starts at the top, with nothing selected.
        QTest::keyClick(&view, Qt::Key_End);
        // The view was scrolled to its end just before, so a value of 0 afterwards can come only
        // from the reset.
        view.setDiff(diff + u"+one more\n"_s);
        QCOMPARE(down->value(), 0);
        QVERIFY(view.selectedText().isEmpty());
    }
};

// Provides a main() that creates the application object and runs the test slots. The moc output is
// included below because a class with Q_OBJECT that is defined in a .cpp file needs its generated
// code in the same translation unit.
QTEST_MAIN(TestChatGitView)
#include "tst_chatgitview.moc"
