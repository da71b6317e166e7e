/*
 * Drives the files pane of a chat workspace through its widgets and checks its menus, explorer,
 * prompts and saves against real files in a temporary folder. The usual path is this: a Fixture
 * makes a small project, a ChatFilesView is built over its model, an edit goes into the model, and
 * the view is asked to save, close or trash. The resulting message box is found through
 * activePrompt and answered by clicking a button, after which disk and model are compared. Answers
 * take effect through the event loop, hence the QTRY waits. Failures of disk or ownership come
 * from swapping CheckedFile's system calls or changing the thread's file user, and guards undo
 * both.
 */
#include "chat/files/chatfilesmodel.h"
#include "platform/paths.h"
#include "support/checkedfile.h"
#include "support/fullfolder.h"
#include "support/menuprobe.h"
#include "ui/chat/files/chatfilesview.h"
#include "ui/chat/files/workspaceimagedecoder.h"
#include "ui/chat/workspace/workspacepanes.h"
#include "ui/components/qvpagetransition.h"
#include "ui/theme/qvpalette.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGraphicsEffect>
#include <QImage>
#include <QImageWriter>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cerrno>
#include <climits>
#include <memory>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The order of members matters: root is computed from dir, so dir has to be declared before it.
// Tests declare the Fixture ahead of their view, so the view goes first and the model it refers to
// is still alive then.
struct Fixture {
    QTemporaryDir dir;
    // The canonical path is taken of the temporary folder and not of proj, which does not exist
    // yet and would give an empty string. With symbolic links resolved, paths and URLs built from
    // root can be compared letter by letter with what the view and model report.
    QString root = QFileInfo(dir.path()).canonicalFilePath() + u"/proj"_s;
    ChatFilesModel model;
    ChatSession session;

    // Only the files and the session are made here. The model gets its root later, from the test
    // through setRoot or from the view through the session.
    Fixture()
    {
        write(u"src/main.cpp"_s, "int main();\n");
        write(u"docs/guide/intro.md"_s, "# Intro\n");
        session.id = u"s"_s;
        session.projectURL = QUrl::fromLocalFile(root);
    }
    // Missing parent folders are made first, so a test can name a path in a folder that does not
    // exist yet. Opening with WriteOnly empties an existing file and writes into the same inode,
    // so its mode, owner and hard links survive a rewrite.
    void write(const QString& relative, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(root + u'/' + relative).absolutePath());
        QFile file(root + u'/' + relative);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
    // A file that cannot be opened reads as empty, just like an empty one. The tests compare with
    // non-empty text, so a match also shows that the file exists.
    QByteArray read(const QString& relative) const
    {
        QFile file(root + u'/' + relative);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QUrl url(const QString& relative) const { return QUrl::fromLocalFile(root + u'/' + relative); }
};

// The folder where saves keep what they need while they run, open to the
// other user a test running as root writes as behind a RefusedFolder.
void openSavesFolder()
{
    const QString saves = Paths::appCache() + QStringLiteral("/saves");
    // The mode is set by chmod after the folder is made, because a mode given at creation would be
    // cut down by the umask.
    QDir().mkpath(saves);
    ::chmod(QFile::encodeName(saves).constData(), 0777);
    openFoldersAbove(saves);
}

// Takes the first button whose accessible name matches, hidden ones included, so that callers can
// check visibility themselves. Null means that no such button exists, which some tests assert and
// others must rule out before using the result.
QAbstractButton* buttonNamed(const QWidget& view, const QString& name)
{
    for (QAbstractButton* button : view.findChildren<QAbstractButton*>())
        if (button->accessibleName() == name)
            return button;
    return nullptr;
}

// Matches the exact label. The result is a QPushButton because it is compared with
// QMessageBox::defaultButton(), which has that type; a button of another class with the same text
// gives null.
QPushButton* buttonTitled(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* button : box->buttons())
        if (button->text() == text)
            return qobject_cast<QPushButton*>(button);
    return nullptr;
}

// Emits aboutToShow by hand, so the menu brings its items up to date as it would on opening, but
// nothing pops up. After "Show hidden files" is triggered, for example, the next call finds "Hide
// hidden files" in the same menu. Use the returned action at once, since a later call may fill the
// menu anew.
QAction* menuAction(const QWidget& view, const QString& text)
{
    QAbstractButton* options = buttonNamed(view, u"Explorer options"_s);
    auto* menu = options ? options->findChild<QMenu*>() : nullptr;
    if (!menu)
        return nullptr;
    Q_EMIT menu->aboutToShow();
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Files whose temporary copy's name begins with one of these find no room on
// the disk while the list is not empty.
QByteArrayList g_fullFor;
// The system calls as they were before a test replaced them. writeUnlessFull is a plain function
// that can capture nothing, so it reaches the real write through this copy, which has to be filled
// before that function is installed.
CheckedFile::SystemCalls g_realCalls;

// Stands in for write and fails for chosen files only. A write knows just a descriptor, so the
// path is read from the link Linux keeps for it under /proc/self/fd. A file that matches no entry
// goes on to the real call.
ssize_t writeUnlessFull(int fd, const void* data, size_t size)
{
    char target[PATH_MAX];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    // readlink does not end the text with a zero byte, so the returned length n is what bounds the
    // array below. If it fails, n is -1, the path stays empty, no entry matches and the data is
    // written normally.
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    const QByteArray path = n > 0 ? QByteArray(target, n) : QByteArray();
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    // The dots on both sides pick out the temporary copy. For the entry "b.txt" the prefix is
    // ".b.txt.", so a copy called ".b.txt.x1" is refused, while "b.txt" itself and ".b.txtold" are
    // not.
    for (const QByteArray& full : std::as_const(g_fullFor))
        if (name.startsWith(QByteArray('.' + full + '.'))) {
            // Reports the failure as the real call would, with errno set and -1 returned, so the
            // caller's own error handling is what gets tested.
            errno = ENOSPC;
            return -1;
        }
    return g_realCalls.write(fd, data, size);
}

// Answers like fchown for a process that may not give files away. These tests run as root, for
// whom the real call could succeed, so the refusal has to be made up.
int refuseOwner(int, uid_t, gid_t)
{
    errno = EPERM;
    return -1;
}

// This thread acts on files as `user` and `group`, without root's rights over
// them, while it lives; the folders above `folder` let it through.
struct ActingAs {
    ActingAs(const QString& folder, uid_t user, gid_t group)
    {
        // Done before the switch of user, while the thread still has root's rights to change the
        // modes of folders it may not own afterwards. On Linux, moving the file-system user away
        // from 0 takes away root's power to pass over file permissions, though geteuid() still
        // says 0.
        openFoldersAbove(folder);
        ::setfsgid(group);
        ::setfsuid(user);
    }
    // Returns to user and group 0, not to remembered values, so this type suits only a test that
    // began as root. Its user checks geteuid() and skips otherwise.
    ~ActingAs()
    {
        ::setfsuid(0);
        ::setfsgid(0);
    }
    // A copy would hand root's rights back when it was destroyed, while the original was still
    // meant to be acting as the other user.
    ActingAs(const ActingAs&) = delete;
    ActingAs& operator=(const ActingAs&) = delete;
};

} // namespace

// Qt Test runs the private slots as tests; one with a _data twin runs once for each row the twin
// adds. Fixtures are built inside the test functions, so rows share no files or model. What does
// outlast a test is process-wide: environment variables, the clipboard and CheckedFile's system
// calls.
class TestChatFilesView final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test, so the palette is in place before a colour is read for the
    // rows below or a widget is made.
    void initTestCase() { QVPalette::install(); }

    // Deleted beside removed, and ADDED beside created, show that neither letter case nor the
    // choice of synonym matters. Modified, renamed and an empty status all share orange.
    void taskChangeColors_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QColor>("color");
        QTest::newRow("Deleted") << u"Deleted"_s << QVPalette::red();
        QTest::newRow("removed") << u"removed"_s << QVPalette::red();
        QTest::newRow("created") << u"created"_s << QColor::fromRgbF(0.20f, 0.78f, 0.35f);
        QTest::newRow("ADDED") << u"ADDED"_s << QColor::fromRgbF(0.20f, 0.78f, 0.35f);
        QTest::newRow("modified") << u"modified"_s << QVPalette::orange();
        QTest::newRow("renamed") << u"renamed"_s << QVPalette::orange();
        QTest::newRow("empty") << QString() << QVPalette::orange();
    }

    void taskChangeColors()
    {
        QFETCH(QString, status);
        QFETCH(QColor, color);
        QCOMPARE(ChatFilesView::taskChangeColor(status), color);
    }

    // The explorer's and the open file's menus are shown, not run in a loop
    // of their own under the click, in which the pane or the app could go.
    void thePanesMenusAreShownNotRun_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("explorer"); // the explorer shown, else the open file
        QTest::newRow("explorer options") << u"Explorer options"_s << true;
        QTest::newRow("file actions") << u"File actions"_s << false;
    }
    void thePanesMenusAreShownNotRun()
    {
        QFETCH(QString, button);
        QFETCH(bool, explorer);
        Fixture f;
        f.model.setRoot(f.session.projectURL);
        // The pane is made by the same factory the workspace offers, and the cast proves that it
        // hands out a ChatFilesView and not a wrapper around one. The unique_ptr owns it, as it is
        // given no parent.
        const std::unique_ptr<QWidget> pane(WorkspacePanes::createFilesPane(f.model, f.session, {}, nullptr));
        auto* view = qobject_cast<ChatFilesView*>(pane.get());
        QVERIFY(view);
        view->resize(900, 500);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        f.model.select(f.url(u"src/main.cpp"_s));
        // Set after the selection, so that the row decides which form of the pane is on screen,
        // whatever form selecting a file left it in.
        view->setExplorerVisible(explorer);
        // The open file's bar comes once the file is read.
        QAbstractButton* menuButton = nullptr;
        // The button is looked up anew on each try, since it may not exist or be visible when the
        // wait begins. The assignment leaves the last one found for the rest of the test.
        QTRY_VERIFY((menuButton = buttonNamed(*view, button)) && menuButton->isVisible());
        // Compared with a filled optional, so a missing answer fails just as false does.
        QCOMPARE(menuShownAfterTheClick(menuButton), std::optional<bool>(true));
        // Opened again and again, the menu holds one filling of its items, not one per opening.
        auto* menu = menuButton->findChild<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(menu);
        // Counts the actions the menu owns, not those it lists. An old item that was taken off the
        // list but never deleted is still a child, and so it is counted.
        const auto itemsHeld = [menu] { return menu->findChildren<QAction*>().size(); };
        menu->hide();
        QTRY_VERIFY(!menu->isVisible());
        // The first count is taken after an opening, because the items are filled in then. If
        // openings left 4 items behind each time, the click above and the first round would make
        // 8, and the third round 16, which fails the comparison.
        qsizetype first = -1;
        for (int i = 0; i < 3; ++i) {
            menuButton->click();
            QTRY_VERIFY(menu->isVisible());
            menu->hide();
            QTRY_VERIFY(!menu->isVisible());
            // Minus one marks that no count was taken yet; zero could be a real count.
            if (first < 0)
                first = itemsHeld();
        }
        QCOMPARE(itemsHeld(), first);
    }

    // Checks the strip of task changes with and without changes, then what clicking its buttons
    // does to the selection and the explorer.
    void stripAndChips()
    {
        Fixture f;
        ChatFilesView quiet(f.model, f.session, {});
        quiet.resize(800, 500);
        quiet.show();
        QVERIFY(!buttonNamed(quiet, u"intro.md"_s));
        const auto strip = [](const QWidget& view) {
            for (QWidget* child : view.findChildren<QWidget*>())
                if (child->accessibleName() == u"Task changes"_s)
                    return child;
            // Both returns of the lambda must have one type for it to be deduced, so the null is
            // cast to QWidget*.
            return static_cast<QWidget*>(nullptr);
        };
        // Without changes the strip exists but is hidden, so this asks for its visibility, not its
        // absence.
        QVERIFY(!strip(quiet)->isVisible());

        // One path relative to the project, one absolute and one of a file that does not exist.
        // The buttons take the last part as their name, so the absolute path shows up as
        // "main.cpp" and docs/guide/intro.md as "intro.md", with the longer path in its tooltip.
        const QList<FileChange> changes { { u"docs/guide/intro.md"_s, u"created"_s, {} },
            { f.root + u"/src/main.cpp"_s, u"modified"_s, {} }, { u"gone.txt"_s, u"Deleted"_s, {} } };
        ChatFilesView view(f.model, f.session, changes);
        view.resize(800, 500);
        view.show();
        QVERIFY(strip(view)->isVisible());
        QAbstractButton* intro = buttonNamed(view, u"intro.md"_s);
        QVERIFY(intro);
        QCOMPARE(intro->toolTip(), u"docs/guide/intro.md"_s);
        QVERIFY(buttonNamed(view, u"main.cpp"_s));
        // The button that hides the explorer is not shown while no file is open; further down,
        // with intro.md open, it is.
        QVERIFY(!buttonNamed(view, u"Hide file explorer"_s)->isVisible());

        // A change that names nothing openable leaves the explorer shown.
        buttonNamed(view, u"gone.txt"_s)->click();
        QVERIFY(view.explorerVisible());
        intro->click();
        QCOMPARE(f.model.selectedURL(), f.url(u"docs/guide/intro.md"_s));
        QVERIFY(!view.explorerVisible());
        QVERIFY(!intro->isVisible()); // the header goes with the explorer
        view.setExplorerVisible(true);
        QVERIFY(buttonNamed(view, u"Hide file explorer"_s)->isVisible());
        // With a file open, even a change that cannot be opened gives the editor the room.
        buttonNamed(view, u"gone.txt"_s)->click();
        QVERIFY(!view.explorerVisible());
    }

    // Hiding or showing the explorer cross-fades the pane's two forms from
    // pictures; at the end only the live pane is left. Under Reduce Motion the
    // change is at once.
    void explorerComesAndGoesWithACrossFade_data()
    {
        QTest::addColumn<bool>("reduce");
        QTest::newRow("moving") << false;
        QTest::newRow("reduce motion") << true;
    }
    void explorerComesAndGoesWithACrossFade()
    {
        QFETCH(bool, reduce);
        QVERIFY(qputenv("VANTREL_REDUCE_MOTION", reduce ? "1" : "0"));
        // The guard sets the variable to 1 whichever row ran, so tests after this one see no
        // motion. It also covers a failed check, which leaves the function early.
        const auto restore = qScopeGuard([] { qputenv("VANTREL_REDUCE_MOTION", "1"); });
        Fixture f;
        f.model.setRoot(f.session.projectURL);
        ChatFilesView view(f.model, f.session, {});
        view.resize(900, 500);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(view.explorerVisible());
        // The explorer starts out shown, so hiding comes first; in the other order the first step
        // would change nothing and start no fade.
        for (const bool visible : { false, true }) {
            view.setExplorerVisible(visible);
            QCOMPARE(view.explorer()->isVisible(), visible);
            const QList<QVPageTransition*> fades = view.findChildren<QVPageTransition*>();
            // With reduced motion no transition object is made at all. Otherwise there is exactly
            // one, which holds on the second round only because the wait below saw the first one
            // out.
            QCOMPARE(fades.size(), reduce ? 0 : 1);
            if (reduce)
                continue;
            // The QPointer turns null when the transition is deleted. The wait at the end of the
            // loop relies on that, so it checks that the overlay is gone and not merely finished.
            QPointer<QVPageTransition> fade = fades.first();
            QCOMPARE(fade->geometry(), view.rect());
            QCOMPARE(fade->incomingOffset(), 0.0);
            // Looked at straight after the call, with no event loop run in between, so the fade
            // must still be under way. An offset of zero above shows that it does not slide as
            // well.
            QVERIFY(fade->progress() < 1);
            QTRY_VERIFY_WITH_TIMEOUT(!fade, 10000);
        }
        QVERIFY(view.findChildren<QGraphicsEffect*>().isEmpty());
    }

    // The view takes its form from the model: a file selected before the view exists leaves the
    // explorer hidden from the start.
    void comingOnScreenFollowsTheSelection()
    {
        Fixture f;
        f.model.setRoot(f.session.projectURL);
        f.model.select(f.url(u"src/main.cpp"_s));
        ChatFilesView view(f.model, f.session, {});
        QVERIFY(!view.explorerVisible());

        // Used for its project folder and session alone. The view keeps the first fixture's model
        // and points it at the other project, where nothing is selected, and so the explorer is
        // back.
        Fixture other;
        view.setSession(other.session, {});
        QCOMPARE(f.model.rootURL(), other.session.projectURL);
        QVERIFY(view.explorerVisible());

        view.focusFileSearch();
        // The focus request is carried out later and not during the call; the first check holds
        // the view to that, the second waits for it.
        QVERIFY(!view.searchIsFocused());
        QTRY_VERIFY(view.searchIsFocused());
    }

    void newItemPromptAndFailureAlert()
    {
        Fixture f;
        ChatFilesView view(f.model, f.session, {});
        view.resize(800, 500);
        view.show();
        buttonNamed(view, u"New file"_s)->click();
        QMessageBox* box = view.activePrompt();
        QVERIFY(box);
        QCOMPARE(box->text(), u"New file"_s);
        QCOMPARE(box->informativeText(), u"Create inside proj."_s);
        auto* field = box->findChild<QLineEdit*>();
        QCOMPARE(field->text(), u"untitled.txt"_s);
        // An empty name is passed on to the model, which refuses it. The refusal comes back as the
        // model's errorMessage, and the view turns that into the alert.
        field->clear();
        buttonTitled(box, u"Create"_s)->click();
        QTRY_VERIFY(f.model.errorMessage().has_value());
        QMessageBox* alert = nullptr;
        // The text is part of the wait because the prompt just answered may still be a child of
        // the view, and findChild could return that one first.
        QTRY_VERIFY((alert = view.findChild<QMessageBox*>()) && alert->text() == u"File operation failed"_s);
        QCOMPARE(alert->informativeText(), u"Use a name without slashes."_s);
        buttonTitled(alert, u"OK"_s)->click();
        // Dismissing the alert also clears the error in the model, so the same failure is not left
        // standing for the next action.
        QTRY_COMPARE(f.model.errorMessage(), std::nullopt);

        // Focusing a folder makes it the place for new items. The prompt names it from the
        // project's own folder down, so docs/guide reads "proj/docs/guide".
        f.model.focus(f.url(u"docs/guide"_s));
        view.beginCreate(ChatFilesView::NewItemKind::Folder, f.model.creationDirectory());
        box = view.activePrompt();
        QCOMPARE(box->text(), u"New folder"_s);
        QCOMPARE(box->informativeText(), u"Create inside proj/docs/guide."_s);
        box->findChild<QLineEdit*>()->setText(u"assets"_s);
        buttonTitled(box, u"Create"_s)->click();
        QTRY_VERIFY(QFileInfo(f.root + u"/docs/guide/assets"_s).isDir());

        // Escape cancels like "Cancel".
        view.beginRename(f.url(u"src/main.cpp"_s));
        box = view.activePrompt();
        QCOMPARE(box->findChild<QLineEdit*>()->text(), u"main.cpp"_s);
        QTest::keyClick(box, Qt::Key_Escape);
        QTRY_VERIFY(!view.activePrompt());
        QVERIFY(QFileInfo::exists(f.root + u"/src/main.cpp"_s));
    }

    void trashPromptWarnsAboutUnsavedEdits()
    {
        Fixture f;
        // The home trash of a Linux desktop lies under XDG_DATA_HOME. Pointing it into the
        // temporary folder keeps the test out of the user's own trash, and what is trashed goes
        // away with the fixture.
        qputenv("XDG_DATA_HOME", QFile::encodeName(f.dir.path() + u"/data"_s));
        QDir().mkpath(f.dir.path() + u"/data"_s);
        ChatFilesView view(f.model, f.session, {});
        view.show();
        view.beginTrash(f.url(u"docs"_s));
        QCOMPARE(view.activePrompt()->informativeText(), u"docs can be recovered from Trash."_s);
        buttonTitled(view.activePrompt(), u"Cancel"_s)->click();
        QTRY_VERIFY(!view.activePrompt());

        // The edit is in a file two levels below docs, yet trashing docs must warn of it: unsaved
        // work is looked for in the whole tree under the item.
        f.model.select(f.url(u"docs/guide/intro.md"_s));
        f.model.setPreviewText(u"edited"_s);
        view.beginTrash(f.url(u"docs"_s));
        QCOMPARE(view.activePrompt()->informativeText(),
            u"docs has unsaved edits. They will be discarded, but the item can be recovered from Trash."_s);
        buttonTitled(view.activePrompt(), u"Move to Trash"_s)->click();
        QTRY_VERIFY(!QFileInfo::exists(f.root + u"/docs"_s));
        // The buffer has to go together with its file, or an edit to a file that no longer exists
        // would stay unsaved.
        QVERIFY(!f.model.hasUnsavedBuffers());
    }

    void discardAndOverwritePrompts()
    {
        Fixture f;
        ChatFilesView view(f.model, f.session, {});
        view.show();
        f.model.select(f.url(u"src/main.cpp"_s));
        f.model.setPreviewText(u"mine\n"_s);
        // With false as second argument, closeTab refuses a tab that has edits and leaves it open,
        // which is why the view has to ask.
        QVERIFY(!f.model.closeTab(f.url(u"src/main.cpp"_s), false));
        view.beginClose(f.url(u"src/main.cpp"_s));
        QCOMPARE(view.activePrompt()->informativeText(), u"Your edits to main.cpp have not been saved."_s);
        buttonTitled(view.activePrompt(), u"Cancel"_s)->click();
        QTRY_VERIFY(!view.activePrompt());
        QCOMPARE(f.model.openTabURLs().size(), 1);

        // "int main();" and "the agent's" are both 12 bytes with their line ends, so the size
        // cannot give the rewrite away. The pause lets the file's modification time differ.
        QTest::qWait(20);
        f.write(u"src/main.cpp"_s, "the agent's\n");
        view.saveSelected();
        QTRY_VERIFY(view.activePrompt());
        QCOMPARE(view.activePrompt()->text(), u"Overwrite changes on disk?"_s);
        buttonTitled(view.activePrompt(), u"Overwrite"_s)->click();
        QTRY_VERIFY(!f.model.isDirty());
        QFile file(f.root + u"/src/main.cpp"_s);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("mine\n"));
    }

    // The question names files by their place in the project (two README.md
    // told apart), speaks of one file or of several, and calls a file that
    // is gone deleted, not changed.
    void overwriteQuestionNamesWhatHappened_data()
    {
        QTest::addColumn<QStringList>("changed");
        QTest::addColumn<QStringList>("deleted");
        QTest::addColumn<QString>("text");
        QTest::newRow("one changed") << QStringList { u"docs/README.md"_s } << QStringList {}
                                     << u"docs/README.md changed on disk since it was opened. Saving replaces "
                                        "those changes with your edits."_s;
        QTest::newRow("two changed") << QStringList { u"README.md"_s, u"docs/README.md"_s } << QStringList {}
                                     << u"README.md and docs/README.md changed on disk since they were opened. "
                                        "Saving replaces those changes with your edits."_s;
        QTest::newRow("one deleted") << QStringList {} << QStringList { u"docs/README.md"_s }
                                     << u"docs/README.md was deleted since it was opened. Saving writes it again "
                                        "with your edits."_s;
        // The mixed row joins both sentences: the changed files come first with a plural verb,
        // then the deleted one with a singular, and the ending speaks of both replacing and
        // writing again.
        QTest::newRow("changed and deleted")
            << QStringList { u"README.md"_s, u"src/main.cpp"_s } << QStringList { u"docs/README.md"_s }
            << u"README.md and src/main.cpp changed on disk since they were opened. docs/README.md was deleted "
               "since it was opened. Saving replaces those changes with your edits and writes the deleted file "
               "again."_s;
    }

    void overwriteQuestionNamesWhatHappened()
    {
        QFETCH(QStringList, changed);
        QFETCH(QStringList, deleted);
        QFETCH(QString, text);
        Fixture f;
        f.write(u"README.md"_s, "top\n");
        f.write(u"docs/README.md"_s, "docs\n");
        ChatFilesView view(f.model, f.session, {});
        view.show();
        // Selecting the next file leaves the edit to the previous one in its buffer, so at the end
        // all the files have unsaved edits at once.
        for (const QString& file : changed + deleted) {
            f.model.select(f.url(file));
            f.model.setPreviewText(u"mine\n"_s);
        }
        QTest::qWait(20);
        for (const QString& file : changed)
            f.write(file, "the agent's\n");
        for (const QString& file : deleted)
            QVERIFY(QFile::remove(f.root + u'/' + file));
        view.saveAllFiles();
        QTRY_VERIFY(view.activePrompt());
        QCOMPARE(view.activePrompt()->text(), u"Overwrite changes on disk?"_s);
        QCOMPARE(view.activePrompt()->informativeText(), text);
        buttonTitled(view.activePrompt(), u"Overwrite"_s)->click();
        QTRY_VERIFY(!f.model.hasUnsavedBuffers());
        // The deleted files are read back too, so Overwrite must have created them again.
        for (const QString& file : changed + deleted)
            QCOMPARE(f.read(file), QByteArray("mine\n"));
    }

    // A Save All question answered after the project was switched goes to
    // nothing: neither project's edits are saved unasked.
    void anAnswerAfterTheProjectChangedSavesNothing()
    {
        Fixture f;
        f.write(u"locked/config.txt"_s, "before\n");
        // The file itself may be written by anyone, while its folder will refuse new files. A
        // replacement cannot be put beside it then, and writing in place is the one way left.
        QVERIFY(::chmod(QFile::encodeName(f.root + u"/locked/config.txt"_s).constData(), 0666) == 0);
        const QString other = QFileInfo(f.dir.path()).canonicalFilePath() + u"/other"_s;
        QVERIFY(QDir().mkpath(other));
        QFile notes(other + u"/notes.txt"_s);
        QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("before\n") == 7);
        notes.close();
        QFile b(other + u"/b.txt"_s);
        QVERIFY(b.open(QIODevice::WriteOnly));
        b.close();
        ChatFilesView view(f.model, f.session, {});
        view.show();
        f.model.select(f.url(u"locked/config.txt"_s));
        f.model.setPreviewText(u"after\n"_s);
        // Opened while the test still has its own rights. Behind the RefusedFolder a test run as
        // root writes as another user, who needs this folder to get as far as the question.
        openSavesFolder();
        {
            // The refusal ends with this block, before the question is answered. From there on the
            // disk would accept a save, so files that stay unchanged show that the answer was
            // dropped, not that writing failed.
            RefusedFolder refused(f.root + u"/locked"_s);
            view.saveAllFiles();
            QTRY_VERIFY(view.activePrompt());
        }
        QCOMPARE(view.activePrompt()->text(), u"Write in place?"_s);
        // Kept apart from activePrompt because the project is switched while the box is open; the
        // pointer tells whether this very box is still there and when it is gone.
        const QPointer<QMessageBox> asked = view.activePrompt();

        f.model.setRoot(QUrl::fromLocalFile(other));
        f.model.select(QUrl::fromLocalFile(other + u"/notes.txt"_s));
        f.model.setPreviewText(u"mine\n"_s);
        QVERIFY(f.model.isDirty());
        f.model.select(QUrl::fromLocalFile(other + u"/b.txt"_s)); // the edit goes to its tab's buffer
        QVERIFY(asked);
        if (asked)
            buttonTitled(asked, u"Write in Place"_s)->click();
        QTRY_VERIFY(!asked);
        QVERIFY(!view.activePrompt());
        QVERIFY(notes.open(QIODevice::ReadOnly));
        QCOMPARE(notes.readAll(), QByteArray("before\n"));
        notes.close();
        QCOMPARE(f.read(u"locked/config.txt"_s), QByteArray("before\n"));
        // Asked now, it saves.
        view.saveAllFiles();
        QTRY_VERIFY(!f.model.isSaving());
        QVERIFY(notes.open(QIODevice::ReadOnly));
        QCOMPARE(notes.readAll(), QByteArray("mine\n"));
    }

    // A folder that refuses new files is not written in place unasked.
    void writingInPlaceIsAskedFirst()
    {
        Fixture f;
        f.write(u"locked/config.txt"_s, "before\n");
        QVERIFY(::chmod(QFile::encodeName(f.root + u"/locked/config.txt"_s).constData(), 0666) == 0);
        ChatFilesView view(f.model, f.session, {});
        view.show();
        f.model.select(f.url(u"locked/config.txt"_s));
        f.model.setPreviewText(u"after\n"_s);
        openSavesFolder();
        // Stays in force to the end of the test. Being declared last, it is undone first, so the
        // folder is open again before the fixture removes the temporary directory.
        RefusedFolder refused(f.root + u"/locked"_s);
        view.saveSelected();
        QTRY_VERIFY(view.activePrompt());
        QCOMPARE(view.activePrompt()->text(), u"Write in place?"_s);
        QVERIFY2(view.activePrompt()->informativeText().startsWith(
                     u"The folder of locked/config.txt does not let Vantrel create files"_s),
            qPrintable(view.activePrompt()->informativeText()));
        QCOMPARE(f.read(u"locked/config.txt"_s), QByteArray("before\n"));
        buttonTitled(view.activePrompt(), u"Cancel"_s)->click();
        QTRY_VERIFY(!view.activePrompt());
        QVERIFY(f.model.isDirty());
        QCOMPARE(f.read(u"locked/config.txt"_s), QByteArray("before\n"));

        // Changed on disk while asked: the answer does not overwrite that change unasked.
        view.saveSelected();
        QTRY_VERIFY(view.activePrompt());
        QTest::qWait(20);
        f.write(u"locked/config.txt"_s, "the agent's\n");
        buttonTitled(view.activePrompt(), u"Write in Place"_s)->click();
        // Between one box closing and the next one opening there is no active prompt, so each try
        // tests for null before reading the text.
        QTRY_COMPARE(view.activePrompt() ? view.activePrompt()->text() : QString(), u"Overwrite changes on disk?"_s);
        QCOMPARE(f.read(u"locked/config.txt"_s), QByteArray("the agent's\n"));
        buttonTitled(view.activePrompt(), u"Cancel"_s)->click();
        QTRY_VERIFY(!view.activePrompt());

        // The same two questions in the other order: the conflict is known before the save this
        // time, so it is asked first. Consent to overwriting does not count as consent to writing
        // in place, and the second box still appears.
        view.saveSelected();
        QTRY_VERIFY(view.activePrompt());
        QCOMPARE(view.activePrompt()->text(), u"Overwrite changes on disk?"_s);
        buttonTitled(view.activePrompt(), u"Overwrite"_s)->click();
        QTRY_COMPARE(view.activePrompt() ? view.activePrompt()->text() : QString(), u"Write in place?"_s);
        buttonTitled(view.activePrompt(), u"Write in Place"_s)->click();
        QTRY_VERIFY(!f.model.isDirty());
        QCOMPARE(f.read(u"locked/config.txt"_s), QByteArray("after\n"));
        QCOMPARE(f.model.errorMessage(), std::nullopt);
    }

    // A file with another name (a hard link) is saved under both, as cp or
    // an editor leaves it, and so only in place, which is asked first.
    void aFileWithOtherNamesIsWrittenInPlaceWhenAsked_data()
    {
        QTest::addColumn<bool>("all");
        QTest::newRow("Save") << false;
        QTest::newRow("Save All") << true;
    }

    void aFileWithOtherNamesIsWrittenInPlaceWhenAsked()
    {
        QFETCH(bool, all);
        Fixture f;
        f.write(u"config.txt"_s, "before\n");
        // Both names now lead to one inode. Replacing config.txt by a new file would leave
        // docs/config-link.txt with the old text, so reading both names afterwards tells the two
        // ways of saving apart.
        QVERIFY(::link(QFile::encodeName(f.root + u"/config.txt"_s).constData(),
                    QFile::encodeName(f.root + u"/docs/config-link.txt"_s).constData())
            == 0);
        ChatFilesView view(f.model, f.session, {});
        view.show();
        f.model.select(f.url(u"config.txt"_s));
        f.model.setPreviewText(u"after\n"_s);
        const auto save = [&] { all ? view.saveAllFiles() : view.saveSelected(); };
        save();
        QTRY_VERIFY(view.activePrompt());
        QCOMPARE(view.activePrompt()->text(), u"Write in place?"_s);
        QVERIFY2(view.activePrompt()->informativeText().startsWith(u"config.txt has other names (hard links)"_s),
            qPrintable(view.activePrompt()->informativeText()));
        QCOMPARE(f.read(u"config.txt"_s), QByteArray("before\n"));
        buttonTitled(view.activePrompt(), u"Cancel"_s)->click();
        QTRY_VERIFY(!view.activePrompt());
        QCOMPARE(f.read(u"config.txt"_s), QByteArray("before\n"));
        QCOMPARE(f.read(u"docs/config-link.txt"_s), QByteArray("before\n"));
        QVERIFY(f.model.isDirty());

        save();
        QTRY_VERIFY(view.activePrompt());
        buttonTitled(view.activePrompt(), u"Write in Place"_s)->click();
        QTRY_VERIFY(!f.model.isDirty());
        QCOMPARE(f.read(u"config.txt"_s), QByteArray("after\n"));
        QCOMPARE(f.read(u"docs/config-link.txt"_s), QByteArray("after\n"));
        QCOMPARE(f.model.errorMessage(), std::nullopt);
        // Hidden files are listed so that a temporary copy left behind would show up. The folders
        // src and docs are filtered out, which leaves one name.
        QCOMPARE(QDir(f.root).entryList(QDir::Files | QDir::Hidden), QStringList { u"config.txt"_s });
    }

    // Save All's Overwrite writes over the changes the question named and
    // no others: every other file is compared with the disk again when it is
    // written, and a change found then is asked about in its turn.
    void saveAllOverwritesOnlyWhatItAsked_data()
    {
        QTest::addColumn<QString>("chain");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("plain") << u"plain"_s << QStringList { u"a.txt"_s, u"b.txt"_s };
        QTest::newRow("the agent writes while an owner question waits")
            << u"owner"_s << QStringList { u"a.txt"_s, u"c.txt"_s };
        QTest::newRow("a full disk in the first pass")
            << u"full disk"_s << QStringList { u"a.txt"_s, u"b.txt"_s, u"c.txt"_s };
    }

    void saveAllOverwritesOnlyWhatItAsked()
    {
        QFETCH(QString, chain);
        QFETCH(QStringList, files);
        if (chain == u"owner"_s && ::geteuid() != 0)
            QSKIP("Only root can give a file to another user.");
        Fixture f;
        // The text carries the file's name, so contents that ended up in the wrong file would be
        // noticed.
        const auto agents
            = [](const QString& name) -> QByteArray { return "the agent's text of " + name.toUtf8() + '\n'; };
        for (const QString& name : files)
            f.write(name, "old\n");
        ChatFilesView view(f.model, f.session, {});
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        for (const QString& name : files) {
            f.model.select(f.url(name));
            f.model.setPreviewText(u"mine "_s + name);
        }
        // Saved before the guard and the replacement are set up, since both use it. The guard is
        // declared after the view and so puts the real calls back before the view is destroyed.
        g_realCalls = CheckedFile::systemCalls();
        const auto restore = qScopeGuard([] {
            CheckedFile::setSystemCallsForTesting(g_realCalls);
            g_fullFor.clear();
        });
        CheckedFile::SystemCalls calls = g_realCalls;
        if (chain == u"owner"_s) {
            // The file is given away for real and fchown is then made to refuse, so a saved copy
            // of c.txt cannot keep its owner and the save has to ask.
            QVERIFY(::chown(QFile::encodeName(f.root + u"/c.txt"_s).constData(), 1234, 1234) == 0);
            calls.fchown = refuseOwner;
        } else if (chain == u"full disk"_s) {
            g_fullFor = { "b.txt" };
            calls.write = writeUnlessFull;
        }
        CheckedFile::setSystemCallsForTesting(calls);
        // Written after the edits were made, so a.txt is the one file that conflicts when the
        // first pass begins.
        f.write(u"a.txt"_s, agents(u"a.txt"_s));

        // The user agrees to overwrite a.txt, the change they were told of, and no other.
        QSignalSpy saves(&f.model, &ChatFilesModel::saveFinished);
        view.saveAllFiles();
        QTRY_COMPARE(saves.size(), 1);
        QStringList asked;
        // Answers questions until none is left. The limit of 8 stops a question that keeps coming
        // back; the check after the loop then finds it still open and fails.
        for (int answered = 0; view.activePrompt() && answered < 8; ++answered) {
            QMessageBox* box = view.activePrompt();
            QString answer = u"Save as Mine"_s;
            if (box->text() == u"Overwrite changes on disk?"_s) {
                // Recovers the file names from the sentence. "a.txt and c.txt changed on disk
                // since…" is cut to "a.txt and c.txt", becomes "a.txt, c.txt" and splits into two
                // names.
                const QStringList named = box->informativeText()
                                              .section(u" changed on disk"_s, 0, 0)
                                              .replace(u" and "_s, u", "_s)
                                              .split(u", "_s);
                // The list is still empty at the first overwrite question, so c.txt is rewritten
                // exactly once, after the first pass looked at it. This has to come before the
                // names are added below.
                if (chain == u"owner"_s && asked.isEmpty())
                    f.write(u"c.txt"_s, agents(u"c.txt"_s));
                g_fullFor.clear(); // room again
                asked += named;
                // Consent is given to a question about a.txt alone. One that names another file is
                // cancelled, so if c.txt loses the agent's text, it was overwritten without
                // consent.
                answer = named == QStringList { u"a.txt"_s } ? u"Overwrite"_s : u"Cancel"_s;
            } else {
                QCOMPARE(box->text(), u"Save as your own file?"_s);
            }
            QPushButton* button = buttonTitled(box, answer);
            QVERIFY2(button, qPrintable(answer));
            // Counted before the click, so a pass that ends quickly is not missed. Cancel starts
            // no new pass and is not waited for.
            const qsizetype savesBefore = saves.size();
            // The next question may be made where this one was: the box is known gone, not by its address.
            const QPointer<QMessageBox> answeredBox = box;
            button->click();
            QTRY_VERIFY(!answeredBox);
            if (answer != u"Cancel"_s)
                QTRY_COMPARE(saves.size(), savesBefore + 1);
        }
        QVERIFY(!view.activePrompt());
        QCOMPARE(f.read(u"a.txt"_s), QByteArray("mine a.txt"));
        if (files.contains(u"b.txt"_s))
            QCOMPARE(f.read(u"b.txt"_s), QByteArray("mine b.txt"));
        // The disk full for b.txt kept no other file from being saved, and was said.
        if (chain == u"full disk"_s) {
            QCOMPARE(f.read(u"c.txt"_s), QByteArray("mine c.txt"));
            QVERIFY(f.model.errorMessage().has_value());
            QVERIFY2(f.model.errorMessage()->startsWith(u"“b.txt” could not be saved"_s),
                qPrintable(*f.model.errorMessage()));
            QVERIFY(!f.model.hasUnsavedBuffers());
        } else if (files.contains(u"c.txt"_s)) {
            // The agent's text stands, the question about it was put, and the user's edit is still
            // held as unsaved rather than dropped.
            QCOMPARE(f.read(u"c.txt"_s), agents(u"c.txt"_s));
            QVERIFY2(asked.contains(u"c.txt"_s), qPrintable(asked.join(u", "_s)));
            QVERIFY(f.model.unsavedURLs().contains(f.url(u"c.txt"_s)));
        }
    }

    // Another user's writable file in a folder that keeps it from being
    // replaced by this user (sticky), or whose group only the folder gives
    // (setgid), is written in place when the user says so: it keeps its
    // owner, group, mode and inode.
    void writingInPlaceKeepsTheFile_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("asMine"); // whether "Save as Mine" can work there
        QTest::newRow("sticky") << u"sticky"_s << false;
        QTest::newRow("setgid") << u"setgid"_s << true;
    }

    void writingInPlaceKeepsTheFile()
    {
        QFETCH(QString, folder);
        QFETCH(bool, asMine);
        if (::geteuid() != 0)
            QSKIP("Only root can make files of other users.");
        Fixture f;
        f.write(u"shared/notes.txt"_s, "theirs\n");
        const QByteArray shared = QFile::encodeName(f.root + u"/shared"_s);
        const QByteArray path = shared + "/notes.txt";
        const gid_t team = 4321;
        if (folder == u"sticky"_s) {
            // In a sticky folder anyone may add files, but a file can be renamed over or removed
            // only by its owner, the folder's owner or root. Mode 0666 still lets the other user
            // write into it.
            QVERIFY(::chmod(shared.constData(), 01777) == 0);
            QVERIFY(::chown(path.constData(), 1234, 1234) == 0);
            QVERIFY(::chmod(path.constData(), 0666) == 0);
        } else {
            // With setgid on the folder, new files take the folder's group. The file belongs to
            // another user, but mode 0664 lets members of the group write to it and the folder
            // lets them replace it.
            QVERIFY(::chown(shared.constData(), 0, team) == 0);
            QVERIFY(::chmod(shared.constData(), 02775) == 0);
            QVERIFY(::chown(path.constData(), 1234, team) == 0);
            QVERIFY(::chmod(path.constData(), 0664) == 0);
        }
        struct stat before { };
        QVERIFY(::stat(path.constData(), &before) == 0);
        ChatFilesView view(f.model, f.session, {});
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        f.model.select(f.url(u"shared/notes.txt"_s));
        f.model.setPreviewText(u"mine\n"_s);
        openSavesFolder();
        {
            // Not the owner of the file, and a member of the team by group only. The block covers
            // question, click and answer; the comparisons after it run with root's rights again.
            ActingAs colleague(f.root, 65534, team);
            view.saveSelected();
            QTRY_VERIFY(view.activePrompt());
            QMessageBox* box = view.activePrompt();
            QVERIFY(box);
            // Where only writing in place can save the file, the question asks that.
            QCOMPARE(box->text(), asMine ? u"Save as your own file?"_s : u"Write in place?"_s);
            // In the sticky folder a copy of one's own could not take the file's place, so that
            // button must be missing there and not merely fail.
            QCOMPARE(bool(buttonTitled(box, u"Save as Mine"_s)), asMine);
            QCOMPARE(box->defaultButton(), buttonTitled(box, u"Cancel"_s));
            QPushButton* inPlace = buttonTitled(box, u"Write in Place"_s);
            QVERIFY(inPlace);
            QCOMPARE(f.read(u"shared/notes.txt"_s), QByteArray("theirs\n"));
            inPlace->click();
            QTRY_VERIFY(!view.activePrompt());
        }
        QTRY_VERIFY(!f.model.isDirty());
        QCOMPARE(f.model.errorMessage(), std::nullopt);
        QCOMPARE(f.read(u"shared/notes.txt"_s), QByteArray("mine\n"));
        struct stat after { };
        QVERIFY(::stat(path.constData(), &after) == 0);
        // An unchanged inode is the proof that the bytes went into the existing file. A copy
        // renamed over it would have a new one, even with the same owner and mode.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_gid, before.st_gid);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(QDir(QFile::decodeName(shared)).entryList(QDir::Files | QDir::Hidden), QStringList { u"notes.txt"_s });
    }

    // A save that cannot keep the file's owner says so before it writes,
    // Cancel first; the file is written only when the user lets it be theirs.
    void savingAnotherUsersFileAsksFirst()
    {
        if (::geteuid() != 0)
            QSKIP("Only root can give a file to another user.");
        Fixture f;
        const QByteArray path = QFile::encodeName(f.root + u"/src/main.cpp"_s);
        QVERIFY(::chown(path.constData(), 1234, 1234) == 0);
        ChatFilesView view(f.model, f.session, {});
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        f.model.select(f.url(u"src/main.cpp"_s));
        f.model.setPreviewText(u"mine\n"_s);
        const CheckedFile::SystemCalls real = CheckedFile::systemCalls();
        CheckedFile::SystemCalls refusing = real;
        refusing.fchown = [](int, uid_t, gid_t) {
            errno = EPERM;
            return -1;
        };
        CheckedFile::setSystemCallsForTesting(refusing);
        const auto restore = qScopeGuard([real] { CheckedFile::setSystemCallsForTesting(real); });
        // The same save is asked about twice. The content check before each answer does double
        // duty: in the second round it shows that Cancel wrote nothing.
        for (const QString& answer : { u"Cancel"_s, u"Save as Mine"_s }) {
            view.saveSelected();
            QTRY_VERIFY(view.activePrompt());
            QMessageBox* box = view.activePrompt();
            QVERIFY(box);
            QCOMPARE(box->text(), u"Save as your own file?"_s);
            QVERIFY2(box->informativeText().startsWith(u"src/main.cpp belongs to user 1234 and group 1234"_s),
                qPrintable(box->informativeText()));
            QCOMPARE(box->defaultButton(), buttonTitled(box, u"Cancel"_s));
            QCOMPARE(f.read(u"src/main.cpp"_s), QByteArray("int main();\n"));
            buttonTitled(box, answer)->click();
            QTRY_VERIFY(!view.activePrompt());
        }
        QTRY_VERIFY(!f.model.isDirty());
        QCOMPARE(f.read(u"src/main.cpp"_s), QByteArray("mine\n"));
        QCOMPARE(f.model.errorMessage(), std::nullopt);
    }

    // An agent that rewrites the file while the user is asked: once the
    // question came back, it says the file keeps changing, and Overwrite
    // then writes over whatever the file holds.
    void overwriteLandsOnAFileThatKeepsChanging()
    {
        Fixture f;
        ChatFilesView view(f.model, f.session, {});
        view.show();
        f.model.select(f.url(u"src/main.cpp"_s));
        f.model.setPreviewText(u"mine\n"_s);
        int rewrites = 0;
        // Each rewrite is one exclamation mark longer than the last, 14 bytes, then 15, then 16.
        // The file's size therefore changes every time, and no pause is needed between writes.
        const auto agentWrites
            = [&] { f.write(u"src/main.cpp"_s, "the agent's " + QByteArray(++rewrites, '!') + '\n'); };
        agentWrites();
        view.saveSelected();
        QTRY_VERIFY(view.activePrompt());
        QCOMPARE(view.activePrompt()->informativeText(),
            u"src/main.cpp changed on disk since it was opened. Saving replaces those changes with your edits."_s);
        // In the first round the file changes under the open question, so the answer no longer
        // fits and a second question with other words follows. In the second round it changes
        // again, but now Overwrite goes through.
        for (int asked = 0; asked < 2; ++asked) {
            QMessageBox* box = view.activePrompt();
            QVERIFY(box);
            QCOMPARE(box->text(), u"Overwrite changes on disk?"_s);
            agentWrites();
            // A new box may take the place of this one at once, so the wait is on this box being
            // deleted and not on activePrompt being null.
            const QPointer<QMessageBox> answered = box;
            buttonTitled(box, u"Overwrite"_s)->click();
            QTRY_VERIFY(!answered);
            if (asked == 0) {
                QTRY_VERIFY(view.activePrompt());
                QCOMPARE(view.activePrompt()->informativeText(),
                    u"src/main.cpp keeps changing on disk: another program writes it again and again. Overwrite "
                    "writes your edits over whatever it holds then."_s);
            }
        }
        QTRY_COMPARE(f.read(u"src/main.cpp"_s), QByteArray("mine\n"));
        QTRY_VERIFY(!f.model.isDirty());
        QVERIFY(!view.activePrompt());
    }

    // The question about files of another user speaks of one file or of several.
    void theOwnerQuestionSpeaksOfEveryFileItNames_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("one file") << QStringList { u"c.txt"_s } << u"Save as your own file?"_s
                                  << u"c.txt belongs to user 1234 and group 1234, which its saved copy cannot be "
                                     "given to: saving makes it yours."_s;
        // With several files the owners are no longer listed by number. The file in a folder is
        // named with its path, t/s.txt.
        QTest::newRow("two files") << QStringList { u"c.txt"_s, u"t/s.txt"_s } << u"Save as your own files?"_s
                                   << u"c.txt and t/s.txt belong to another user, which their saved copies cannot "
                                      "be given to: saving makes them yours."_s;
    }

    void theOwnerQuestionSpeaksOfEveryFileItNames()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, title);
        QFETCH(QString, text);
        if (::geteuid() != 0)
            QSKIP("Only root can give a file to another user.");
        Fixture f;
        ChatFilesView view(f.model, f.session, {});
        view.show();
        for (const QString& file : files) {
            // Written and given away before it is opened in the view, so what the model reads
            // already belongs to the other user.
            f.write(file, "theirs\n");
            QVERIFY(::chown(QFile::encodeName(f.root + u'/' + file).constData(), 1234, 1234) == 0);
            f.model.select(f.url(file));
            f.model.setPreviewText(u"mine\n"_s);
        }
        const CheckedFile::SystemCalls real = CheckedFile::systemCalls();
        CheckedFile::SystemCalls refusing = real;
        refusing.fchown = refuseOwner;
        CheckedFile::setSystemCallsForTesting(refusing);
        const auto restore = qScopeGuard([real] { CheckedFile::setSystemCallsForTesting(real); });
        view.saveAllFiles();
        QTRY_VERIFY(view.activePrompt());
        QCOMPARE(view.activePrompt()->text(), title);
        QVERIFY2(view.activePrompt()->informativeText().startsWith(text),
            qPrintable(view.activePrompt()->informativeText()));
        buttonTitled(view.activePrompt(), u"Cancel"_s)->click();
        QTRY_VERIFY(!view.activePrompt());
        for (const QString& file : files)
            QCOMPARE(f.read(file), QByteArray("theirs\n"));
    }

    // A reflex Return keeps the work: Cancel is the default and holds the
    // keyboard; the destructive button is still there with its role.
    void destructivePromptsDefaultToCancel_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("destructive");
        QTest::newRow("trash a clean item") << u"trash"_s << u"Move to Trash"_s;
        QTest::newRow("trash an item with unsaved edits") << u"trash edited"_s << u"Move to Trash"_s;
        QTest::newRow("discard unsaved changes") << u"discard"_s << u"Discard and Close"_s;
        QTest::newRow("overwrite changes on disk") << u"overwrite"_s << u"Overwrite"_s;
    }

    void destructivePromptsDefaultToCancel()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, destructive);
        Fixture f;
        qputenv("XDG_DATA_HOME", QFile::encodeName(f.dir.path() + u"/data"_s));
        QDir().mkpath(f.dir.path() + u"/data"_s);
        ChatFilesView view(f.model, f.session, {});
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        const QUrl file = f.url(u"src/main.cpp"_s);
        f.model.select(file);
        // Covers three of the four rows: "trash edited", "discard" and "overwrite" need an edit,
        // and "trash" is the clean item.
        if (prompt != u"trash"_s)
            f.model.setPreviewText(u"mine\n"_s);
        if (prompt.startsWith(u"trash"_s)) {
            view.beginTrash(file);
        } else if (prompt == u"discard"_s) {
            view.beginClose(file);
        } else {
            QTest::qWait(20);
            f.write(u"src/main.cpp"_s, "the agent's\n");
            view.saveSelected();
        }
        QTRY_VERIFY(view.activePrompt());
        QMessageBox* box = view.activePrompt();
        QVERIFY(box);
        QPushButton* cancel = buttonTitled(box, u"Cancel"_s);
        QVERIFY(cancel && buttonTitled(box, destructive));
        QCOMPARE(box->buttonRole(buttonTitled(box, destructive)), QMessageBox::DestructiveRole);
        QCOMPARE(box->defaultButton(), cancel);
        QTRY_COMPARE(QApplication::focusWidget(), cancel);
        // The key goes to whatever widget really holds the focus, as it would from a keyboard, not
        // to Cancel by name.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!view.activePrompt());
        QVERIFY(QFileInfo::exists(f.root + u"/src/main.cpp"_s));
        QCOMPARE(f.model.openTabURLs(), QList<QUrl> { file });
        // The edits exist in the buffer alone, so the disk shows what was last written there: the
        // agent's text in the overwrite row, the fixture's in the others.
        QCOMPARE(f.read(u"src/main.cpp"_s),
            prompt == u"overwrite"_s ? QByteArray("the agent's\n") : QByteArray("int main();\n"));
    }

    // The name is asked for above the buttons that act on it.
    void namePromptsAskAboveTheirButtons_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("action");
        QTest::newRow("rename") << u"rename"_s << u"Rename"_s;
        QTest::newRow("new file") << u"new"_s << u"Create"_s;
    }

    void namePromptsAskAboveTheirButtons()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, action);
        Fixture f;
        ChatFilesView view(f.model, f.session, {});
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        if (prompt == u"rename"_s)
            view.beginRename(f.url(u"src/main.cpp"_s));
        else
            view.beginCreate(ChatFilesView::NewItemKind::File, {});
        QMessageBox* box = view.activePrompt();
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        auto* field = box->findChild<QLineEdit*>();
        QPushButton* button = buttonTitled(box, action);
        QVERIFY(field && button);
        QVERIFY(field->isVisible());
        // Both edges are mapped into the box's coordinates, since the two widgets may have
        // different parents. A field at y 60 that is 24 high ends at 84 and passes if the button
        // starts at 84 or lower down.
        QVERIFY2(field->mapTo(box, QPoint(0, field->height())).y() <= button->mapTo(box, QPoint(0, 0)).y(),
            "the field lies below the buttons");
        QTRY_VERIFY(field->hasFocus());
    }

    void optionsMenu()
    {
        Fixture f;
        ChatFilesView view(f.model, f.session, {});
        QStringList revealed;
        // Takes the place of opening a file manager and records the path it was asked to show.
        view.setRevealHandler([&](const QString& path) { revealed.append(path); });
        QAction* copy = menuAction(view, u"Copy project path"_s);
        QVERIFY(copy);
        copy->trigger();
        QCOMPARE(QApplication::clipboard()->text(), f.root);
        menuAction(view, u"Show project in File Manager"_s)->trigger();
        QCOMPARE(revealed, QStringList { f.root });
        menuAction(view, u"Show hidden files"_s)->trigger();
        QVERIFY(f.model.showHiddenFiles());
        QVERIFY(menuAction(view, u"Hide hidden files"_s));
        // Opens src first, so that collapsing has a folder to close.
        f.model.toggleDirectory(f.url(u"src"_s));
        menuAction(view, u"Collapse folders"_s)->trigger();
        QVERIFY(f.model.expandedDirectories().isEmpty());
    }

    void imageDecoding()
    {
        QTemporaryDir dir;
        QImage image(4, 3, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(dir.path() + u"/real.png"_s));
        // Named like a PNG but holding plain text: the decoder has to judge by the contents and
        // answer with an invalid QVariant.
        QFile fake(dir.path() + u"/fake.png"_s);
        QVERIFY(fake.open(QIODevice::WriteOnly));
        fake.write("not an image");
        fake.close();
        const QVariant decoded = WorkspaceImageDecoder::decode(dir.path() + u"/real.png"_s);
        QCOMPARE(decoded.value<QImage>().size(), QSize(4, 3));
        QVERIFY(!WorkspaceImageDecoder::decode(dir.path() + u"/fake.png"_s).isValid());
        // The test writes its own WebP sample, so it asks whether Qt can write the format. The PNG
        // checks above have run by then, even where this skips.
        if (!QImageWriter::supportedImageFormats().contains("webp"))
            QSKIP("no WebP plugin");
        QVERIFY(image.save(dir.path() + u"/real.webp"_s));
        QVERIFY(WorkspaceImageDecoder::decode(dir.path() + u"/real.webp"_s).isValid());
    }
};

// Supplies a main with a QApplication, which the widgets, clipboard and focus checks need. The moc
// file is included below because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestChatFilesView)
#include "tst_chatfilesview.moc"
