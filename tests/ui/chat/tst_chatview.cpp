/*
 * Drives a whole chat page through simulated keys, clicks and app-wide events, then checks what
 * the page shows and what the store, the fake dialogs and the recording backends were given. A
 * test usually writes a history and settings first, then has makePage build the program discovery,
 * the store and the view in that order, because all three read their input while they are made. A
 * few tests build the page on real backends instead, which start a fake agent program found on the
 * search path. Checks on things that happen later, such as a backend getting its prompt, poll with
 * the QTRY macros, and plain comparisons mark what must hold at once. The tests share the member
 * objects, and cleanup takes them down from the view to the folder so that the next test or data
 * row starts afresh.
 */
#include "chat/appevents.h"
#include "chat/chatblock.h"
#include "chat/chathistoryfile.h"
#include "chat/chatsessionpersistence.h"
#include "chat/chatstore.h"
#include "chat/clidiscovery.h"
#include "chat/files/chatfilesmodel.h"
#include "chat/git/chatgitmodel.h"
#include "chat/run/chatrunmodel.h"
#include "chat/workspace/chatbrowsermodel.h"
#include "chat/workspace/chatterminalmodel.h"
#include "chat/workspace/chatworkspacecontroller.h"
#include "platform/logoutinhibitor.h"
#include "platform/paths.h"
#include "support/chattestsupport.h"
#include "support/fakechatdialogs.h"
#include "support/fakedesktopservices.h"
#include "support/motiontesting.h"
#include "support/paintcounter.h"
#include "support/privatefile.h"
#include "support/recordingchatbackend.h"
#include "support/settings.h"
#include "support/waitingrequests.h"
#include "ui/chat/chatapprovalbanner.h"
#include "ui/chat/chatcomposer.h"
#include "ui/chat/chatheader.h"
#include "ui/chat/chatmenubutton.h"
#include "ui/chat/chatmessagearea.h"
#include "ui/chat/chatmessagelist.h"
#include "ui/chat/chatmessagerow.h"
#include "ui/chat/chatplaintextview.h"
#include "ui/chat/chatprojectpicker.h"
#include "ui/chat/chatpromptedit.h"
#include "ui/chat/chattextview.h"
#include "ui/chat/chatview.h"
#include "ui/chat/chatworkspaceresizehandle.h"
#include "ui/chat/files/workspacecodeeditor.h"
#include "ui/chat/workspace/chatworkspaceview.h"
#include "ui/components/errorbanner.h"
#include "ui/components/qvpagetransition.h"
#include "ui/components/qvplaintextedit.h"
#include "ui/components/qvrevealbox.h"
#include "ui/components/qvsymbolbutton.h"
#include "ui/dashboard/chatwaitinglist.h"
#include "ui/dashboard/sidebarchatmodel.h"
#include "ui/dashboard/sidebargroups.h"
#include "ui/dashboard/sidebaritem.h"
#include "ui/theme/qvmotion.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsEffect>
#include <QImage>
#include <QInputMethodEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <fcntl.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Takes over the menu and deletes it, so a caller can pass one straight from a build function and
// compare the result in one expression. A separator without text becomes "-", while a separator
// that carries text, as QMenu::addSection makes, is listed by that text. The expected lists in the
// tests therefore show where groups begin as well as what is in them.
QStringList actionTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        texts.append(action->isSeparator() && action->text().isEmpty() ? QStringLiteral("-") : action->text());
    // The texts are copies, so they outlive the actions that go with the menu.
    delete menu;
    return texts;
}

void trigger(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            // The action's slots run inside this call, so the menu can go right after it. The
            // return has to follow the deletion, because the list being walked still holds
            // pointers to actions that died with the menu.
            action->trigger();
            delete menu;
            return;
        }
    }
    // QFAIL returns from the function, so the menu has to be released before it.
    delete menu;
    QFAIL(qPrintable(QStringLiteral("no menu item ") + text));
}

// Two pictures that differ in no more than a few pixels (by more than a shade).
bool similar(const QImage& a, const QImage& b)
{
    // Both pictures are read below with the same row and column, so unequal sizes have to end
    // here: pixels outside the smaller picture would be asked for otherwise.
    if (a.size() != b.size())
        return false;
    // One common format makes the two pixel values comparable and leaves transparency out of it;
    // only red, green and blue are looked at.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qint64 differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row);
            const QRgb q = y.pixel(column, row);
            // A pixel counts once if one of its channels is off by more than 8 of 255. Red 100
            // against 108 is still the same shade, 100 against 109 is not.
            if (std::abs(qRed(p) - qRed(q)) > 8 || std::abs(qGreen(p) - qGreen(q)) > 8
                || std::abs(qBlue(p) - qBlue(q)) > 8)
                ++differing;
        }
    }
    // Twenty differing pixels pass and twenty-one fail, whatever the size of the picture. A
    // blinking cursor's worth of difference gets through, a line of other text does not.
    return differing <= 20;
}

// The check for an empty list is needed because last() must not be called on one; a conversation
// without messages reads as an empty text.
QString lastText(const ChatSession& session)
{
    return session.messages.isEmpty() ? QString() : session.messages.last().textContent();
}

} // namespace

// Qt Test runs the private slots as tests, with init before and cleanup after each of them, and
// again for each data row. A slot ending in _data fills the table for the slot of the same name.
// The helpers further down are plain private methods, so they are not taken for tests.
class TestChatView final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Sets up the surroundings but neither store nor page, since many tests first have to write a
    // history, a setting or a file that those read on creation. The two project folders sit under
    // Paths::home() and not in the temporary folder, so removing m_root leaves them in place;
    // mkpath also succeeds when they exist already.
    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        m_settings = std::make_unique<Settings>(m_root->path() + QStringLiteral("/settings.ini"), nullptr);
        m_project = Paths::home() + QStringLiteral("/projects/shop");
        m_other = Paths::home() + QStringLiteral("/projects/api");
        QDir().mkpath(m_project);
        QDir().mkpath(m_other);
        m_bin = m_root->path() + QStringLiteral("/bin");
        QDir().mkpath(m_bin);
        // Claude and Cursor are installed; Zevev's program is not.
        QVERIFY(ChatTestSupport::writeExecutable(m_bin + QStringLiteral("/claude")));
        // A program named agent is what makes Cursor count as installed: draftDefaults removes
        // claude from this folder and then expects Cursor to be chosen.
        QVERIFY(ChatTestSupport::writeExecutable(m_bin + QStringLiteral("/agent")));
    }
    // The order matters. The view holds references to the store and the settings, and the store to
    // the discovery and the settings, so each goes before what it uses. The history files are
    // removed once no store is left that could write them again, and the temporary folder goes
    // last because the settings file lies in it. The bare pointers m_dialogs, m_claude and
    // m_cursor point at nothing valid from here until the next makePage.
    void cleanup()
    {
        m_view.reset();
        m_store.reset();
        m_discovery.reset();
        m_settings.reset();
        QFile::remove(ChatSessionPersistence::sessionsFilePath());
        QDir(ChatSessionPersistence::chatsFolderPath()).removeRecursively();
        m_root.reset();
    }

    // Return sends, Shift+Return breaks the line, Ctrl+Return sends through
    // the shortcut, and nothing goes while an input method composes.
    void keys_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("composing");
        // What the backend receives. The length of this list is also the number of conversations
        // expected afterwards, since the first prompt sent from an empty page starts one and a
        // refused prompt must not.
        QTest::addColumn<QStringList>("prompts");
        QTest::addColumn<QString>("draftAfter");
        QTest::newRow("return") << "fix it" << int(Qt::NoModifier) << false << QStringList { QStringLiteral("fix it") }
                                << "";
        QTest::newRow("shift+return") << "fix it" << int(Qt::ShiftModifier) << false << QStringList {} << "fix it\n";
        QTest::newRow("ctrl+return") << "fix it" << int(Qt::ControlModifier) << false
                                     << QStringList { QStringLiteral("fix it") } << "";
        QTest::newRow("return while composing")
            << "fix it" << int(Qt::NoModifier) << true << QStringList {} << "fix it";
        QTest::newRow("return on blank draft") << "   " << int(Qt::NoModifier) << false << QStringList {} << "   ";
    }
    // Types into the real editor and presses Return with the row's modifiers. The backend gets a
    // prompt a little later, hence the polling comparison. For the rows that send nothing it holds
    // at once, and there the kept draft and the empty list of conversations tell that Return was
    // not taken as a send.
    void keys()
    {
        QFETCH(QString, typed);
        QFETCH(int, modifiers);
        QFETCH(bool, composing);
        QFETCH(QStringList, prompts);
        QFETCH(QString, draftAfter);
        makePage();
        ChatComposer* composer = m_view->composer();
        // Without a folder the composer cannot send at all, and the rows that expect a prompt
        // would fail for that reason instead of the key's.
        composer->setProjectURL(QUrl::fromLocalFile(m_project));
        composer->editor()->setFocus();
        QTest::keyClicks(composer->editor(), typed);
        if (composing) {
            // Preedit text is what an input method shows before the user commits it. The event
            // carries no commit string, so the editor is still composing when Return arrives, and
            // Return then belongs to the input method.
            QInputMethodEvent preedit(QStringLiteral("ka"), {});
            QApplication::sendEvent(composer->editor(), &preedit);
        }
        QTest::keyClick(composer->editor(), Qt::Key_Return, Qt::KeyboardModifiers(modifiers));
        QTRY_COMPARE(m_claude->prompts, prompts);
        if (!composing)
            QCOMPARE(composer->draft(), draftAfter);
        QCOMPARE(m_store->sessions().size(), prompts.size());
    }

    // A pasted blob without spaces wraps anywhere, so that laying it out
    // stays linear; an ordinary draft keeps wrapping at words.
    void pastedBlobWrapsAnywhere_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<int>("wrap");
        // 24 characters repeated 400 times make 9,600, a long draft but one with a space every few
        // letters. Length alone must not switch the wrapping.
        QTest::newRow("words") << QStringLiteral("a few words of a prompt ").repeated(400)
                               << int(QTextOption::WrapAtWordBoundaryOrAnywhere);
        QTest::newRow("key without spaces")
            << QStringLiteral("sk-") + QString(150'000, QLatin1Char('x')) << int(QTextOption::WrapAnywhere);
    }
    // Pastes through the clipboard, as a user would, because the choice of wrapping depends on
    // what the text is like. The text read back has to equal what was pasted, so the wrapping may
    // change the layout and nothing else.
    void pastedBlobWrapsAnywhere()
    {
        QFETCH(QString, draft);
        QFETCH(int, wrap);
        ChatPromptEdit editor;
        QApplication::clipboard()->setText(draft);
        editor.paste();
        QCOMPARE(editor.toPlainText(), draft);
        QCOMPARE(int(editor.wordWrapMode()), wrap);
        // Typing on keeps it; an emptied draft wraps at words again.
        QTest::keyClicks(&editor, QStringLiteral(" more"));
        // The typed text brings a space into the blob, and the mode must still stay as it was: the
        // long run is in the draft yet, and laying it out by words would be as slow as before.
        QCOMPARE(int(editor.wordWrapMode()), wrap);
        editor.clear();
        QCOMPARE(int(editor.wordWrapMode()), int(QTextOption::WrapAtWordBoundaryOrAnywhere));
    }

    // Qt's own paste crashes on data without text: the composer takes only
    // text, and files copied in a file manager become file references.
    void pasteTakesTextOrFiles_data()
    {
        // An empty format stands for a clipboard with no data at all. For text/uri-list the data
        // column is not the clipboard's content but a name within the project folder, with "." for
        // the folder itself; the test builds the URI from it.
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("draftAfter");
        QTest::addColumn<int>("attached");
        QTest::newRow("empty clipboard") << QString() << QByteArray() << QString() << 0;
        QTest::newRow("image only") << QStringLiteral("image/png") << QByteArray("\x89PNG") << QString() << 0;
        QTest::newRow("html only") << QStringLiteral("text/html") << QByteArray("<b>bold</b> move")
                                   << QStringLiteral("bold move") << 0;
        QTest::newRow("a file") << QStringLiteral("text/uri-list") << QByteArray("notes.md") << QString() << 1;
        QTest::newRow("a folder") << QStringLiteral("text/uri-list") << QByteArray(".") << QString() << 0;
        // The bytes E9 and FF do not form valid UTF-8 here, but a Linux file name may hold them.
        // The reference has to survive the way from URI to attachment.
        QTest::newRow("a file named in bytes that are not UTF-8")
            << QStringLiteral("text/uri-list") << QByteArray("caf\xE9 \xFF.md") << QString() << 1;
        QTest::newRow("text") << QStringLiteral("text/plain") << QByteArray("ls -la") << QStringLiteral("ls -la") << 0;
    }
    // Puts the row's data on the clipboard, presses Ctrl+V in the composer and looks at both
    // places a paste can end up in: the draft for text and the attachments for files. Each row
    // names both results, so a file that also left its path in the draft would be noticed.
    void pasteTakesTextOrFiles()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, data);
        QFETCH(QString, draftAfter);
        QFETCH(int, attached);
        makePage();
        ChatComposer* composer = m_view->composer();
        // Made without an owner and never deleted here: the clipboard takes it over in
        // setMimeData.
        auto* mime = new QMimeData;
        if (format == QLatin1String("text/uri-list")) {
            // As a file manager copies it: the name's own bytes, percent-encoded.
            const QByteArray path = QFile::encodeName(QDir(m_project).absolutePath()) + '/' + data;
            // The project folder exists already, so there is nothing to create for the folder row.
            if (data != ".") {
                // The plain system call takes the name as bytes, whereas QFile would need it as a
                // QString first. O_EXCL makes the call fail if the name is already there, so the
                // rows need names that are not yet used in the project folder.
                const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                QVERIFY(fd >= 0);
                ::close(fd);
            }
            // Everything but unreserved characters and the slash is encoded byte by byte, so
            // "caf\xE9 \xFF.md" becomes caf%E9%20%FF.md. Leaving the slashes alone keeps it a
            // path, and a URI list ends its lines with CR LF.
            mime->setData(QStringLiteral("text/uri-list"), "file://" + path.toPercentEncoding("/") + "\r\n");
        } else if (!format.isEmpty()) {
            mime->setData(format, data);
        }
        QApplication::clipboard()->setMimeData(mime);
        composer->editor()->setFocus();
        QTest::keyClick(composer->editor(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(composer->draft(), draftAfter);
        QCOMPARE(composer->attachments().size(), attached);
    }

    // The composer's hint follows the conversation (an approval waiting, a
    // turn running): each new hint is drawn, not only the first.
    void placeholderChangesAreDrawn()
    {
        ChatPromptEdit editor;
        editor.setPlaceholderText(QStringLiteral("Do anything"));
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        PaintCounter counter;
        // A scroll area such as a text edit paints its content in the viewport, so paint events
        // arrive there and not at the editor itself.
        editor.viewport()->installEventFilter(&counter);
        // Paints still due from showing the window are worked off first. Otherwise one of them
        // could raise the count after the baseline is taken and pass for the redraw of the new
        // hint.
        QApplication::processEvents();
        const int before = counter.count;
        editor.setPlaceholderText(QStringLiteral("Answer the request above"));
        QTRY_VERIFY(counter.count > before);
    }

    // An unreadable history is not lost without a word: the page says where
    // it went, above the composer, until the user dismisses it.
    void unreadableHistoryIsTold()
    {
        // The broken file has to be in place before makePage, which waits until the store has read
        // its history. The content is JSON cut off after two characters, so parsing it must fail.
        QDir().mkpath(QFileInfo(ChatSessionPersistence::sessionsFilePath()).absolutePath());
        QFile file(ChatSessionPersistence::sessionsFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[{");
        file.close();
        makePage();
        ErrorBanner* banner = m_view->historyBanner();
        QVERIFY(banner);
        QVERIFY(banner->isVisible());
        // The message has to name the place where the old file can be found: the usual path with a
        // .corrupt- ending, of which the changing rest is not compared.
        QVERIFY2(banner->message().contains(ChatSessionPersistence::sessionsFilePath() + QStringLiteral(".corrupt-")),
            qPrintable(banner->message()));
        // A rounded strip inset from the column's edges, not a bar across it.
        const QWidget* column = m_view->composer()->parentWidget();
        QTRY_VERIFY(banner->width() > 0);
        const QRect strip(banner->mapTo(column, QPoint()), banner->size());
        // QRect::right() is the last pixel inside, one less than left plus width. In a column 700
        // wide the pixels run from 0 to 699, and a right edge of at most 683 leaves the 16 pixels
        // from 684 on free, the same as on the left.
        QVERIFY2(strip.left() >= 16 && strip.right() <= column->width() - 17,
            qPrintable(QStringLiteral("banner from %1 to %2 in a column %3 wide")
                           .arg(strip.left())
                           .arg(strip.right())
                           .arg(column->width())));
        // Dismissing does two things: the banner leaves the page, perhaps only after a moment, and
        // the store forgets the problem, so a page built later on this store has nothing to tell.
        banner->dismissButton()->click();
        QTRY_VERIFY(!m_view->historyBanner());
        QVERIFY(!m_store->historyProblem());
    }

    // Every editor of the app survives a paste of nothing; views that only
    // show text ignore it.
    void editorsIgnoreAnEmptyPaste_data()
    {
        // The key for the kind of widget the test builds. Two of the kinds can be typed into and
        // two just show text, and they are different classes with paste handling of their own.
        QTest::addColumn<QString>("kind");
        QTest::newRow("commit message") << QStringLiteral("plain");
        QTest::newRow("code editor") << QStringLiteral("code");
        QTest::newRow("prose view") << QStringLiteral("prose");
        QTest::newRow("code view") << QStringLiteral("output");
    }
    // Builds one widget on its own, without a page, puts an empty QMimeData on the clipboard and
    // presses both common paste shortcuts.
    void editorsIgnoreAnEmptyPaste()
    {
        QFETCH(QString, kind);
        std::unique_ptr<QAbstractScrollArea> view;
        if (kind == QLatin1String("plain"))
            view = std::make_unique<QVPlainTextEdit>();
        else if (kind == QLatin1String("code"))
            view = std::make_unique<WorkspaceCodeEditor>();
        else if (kind == QLatin1String("prose"))
            view = std::make_unique<ChatTextView>(ChatMarkdown::Presentation::Chat);
        else
            view = std::make_unique<ChatPlainTextView>(QFont(), QColor(Qt::white), 12, 320);
        view->show();
        QApplication::clipboard()->setMimeData(new QMimeData);
        view->setFocus();
        QTest::keyClick(view.get(), Qt::Key_V, Qt::ControlModifier);
        // Shift+Insert is the second standard paste key on this platform, and a widget that
        // catches only Ctrl+V would still hand this one to Qt's own paste.
        QTest::keyClick(view.get(), Qt::Key_Insert, Qt::ShiftModifier);
        // Getting here is the real check, since a crash in the paste would have ended the whole
        // program.
        QVERIFY(view->isVisible());
    }

    // A keystroke lays out the whole text block it changes, so a giant draft
    // is kept in short blocks; the draft, a copy, Backspace and Delete still
    // act on the text as written.
    void giantDraftIsKeptInShortBlocks_data()
    {
        // The three drafts hold 300,000, 300,003 and 200,000 UTF-16 units. The first can be cut at
        // spaces, the second has none, and in the third each of the 100,000 emoji is a surrogate
        // pair, so a cut at an odd index would split a character.
        QTest::addColumn<QString>("draft");
        QTest::newRow("words") << QStringLiteral("lorem ipsum ").repeated(25'000);
        QTest::newRow("key without spaces") << QStringLiteral("sk-") + QString(300'000, QLatin1Char('x'));
        QTest::newRow("emoji without spaces") << QStringLiteral("\U0001F600").repeated(100'000);
    }
    // Every edit is made twice: in the editor by key, and on the plain string expected by index.
    // After each step toPlainText must equal expected. The blocks the editor cuts the draft into
    // exist just in its document, so a cut that leaked out as a line break, or an edit that took
    // away a cut instead of a character, shows up as a difference.
    void giantDraftIsKeptInShortBlocks()
    {
        QFETCH(QString, draft);
        ChatPromptEdit editor;
        editor.resize(500, 150);
        // QTextBlock::length() counts the separator that ends the block, so one is taken off to
        // get the characters of text.
        const auto longestBlock = [&editor] {
            int longest = 0;
            for (QTextBlock block = editor.document()->begin(); block.isValid(); block = block.next())
                longest = std::max(longest, block.length() - 1);
            return longest;
        };
        QApplication::clipboard()->setText(draft);
        editor.paste();
        QCOMPARE(editor.toPlainText(), draft);
        QVERIFY(longestBlock() <= ChatPromptEdit::blockCharacters);

        // Typing into a full block grows it only until it is cut again.
        QTextCursor typing(editor.document()->firstBlock());
        typing.movePosition(QTextCursor::EndOfBlock);
        // In the first block nothing precedes the text, so the document position is also the index
        // in the draft. From the second block on, the two drift apart by one for each cut passed.
        const int typedAt = typing.position();
        editor.setTextCursor(typing);
        // 64 more characters at the end of the first block, enough to go on past a block that was
        // full and see it cut once more.
        const QString typed(64, QLatin1Char('z'));
        QTest::keyClicks(&editor, typed);
        QString expected = draft;
        expected.insert(typedAt, typed);
        QCOMPARE(editor.toPlainText(), expected);
        QVERIFY(longestBlock() <= ChatPromptEdit::blockCharacters);

        // Where a block ends inside the line, Backspace and Delete take the characters around.
        const auto lengthAt = [](const QString& text, int at) { return text.at(at).isHighSurrogate() ? 2 : 1; };
        // The document has one separator before the second block that the draft does not have,
        // hence the minus one. If the first block holds 1,000 characters, the second starts at
        // document position 1,001, which is index 1,000 in the draft. It is taken after the typing
        // above, which may have moved the cut.
        const int cut = editor.document()->findBlockByNumber(1).position() - 1; // the index in the draft
        editor.setTextCursor(QTextCursor(editor.document()->findBlockByNumber(1)));
        // At the start of a block Backspace would by itself only join the two blocks, which here
        // changes nothing in the draft. The key has to take the character before the cut instead.
        QTest::keyClick(&editor, Qt::Key_Backspace);
        // An emoji before the cut ends in a low surrogate and is two units long. Both go with one
        // key, so the expected text loses two as well.
        const int before = expected.at(cut - 1).isLowSurrogate() ? 2 : 1;
        expected.remove(cut - before, before);
        QCOMPARE(editor.toPlainText(), expected);
        QTextCursor end(editor.document()->firstBlock());
        end.movePosition(QTextCursor::EndOfBlock);
        // The cursor now stands on the other side of the cut, at the end of the first block, where
        // Delete has to reach over into the next one.
        editor.setTextCursor(end);
        QTest::keyClick(&editor, Qt::Key_Delete);
        // After the Backspace the first character of the second block sits at cut - before. With a
        // cut at 1,000 and emoji on both sides, Backspace removes 998 and 999, the next emoji
        // moves up to 998, and Delete removes those two again. This counts on the Backspace
        // leaving the blocks cut at the same place.
        expected.remove(cut - before, lengthAt(expected, cut - before));
        QCOMPARE(editor.toPlainText(), expected);

        // A line break typed inside a continued block is a real one; a copy has just it.
        QTextCursor inside(editor.document()->findBlockByNumber(1));
        inside.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, 3);
        // Read back from the cursor, not computed, because three cursor steps are three units in
        // plain letters but six in emoji. The one cut before this block is taken off again to get
        // the index in the draft.
        const int at = inside.position() - 1;
        editor.setTextCursor(inside);
        QTest::keyClick(&editor, Qt::Key_Return, Qt::ShiftModifier);
        expected.insert(at, QLatin1Char('\n'));
        QCOMPARE(editor.toPlainText(), expected);
        // Selecting everything spans many cuts, and the clipboard must hold the one line break
        // that was typed and none of the cuts.
        editor.selectAll();
        editor.copy();
        QCOMPARE(QApplication::clipboard()->text(), expected);

        // A draft set as a whole is kept the same way.
        editor.setPlainText(draft);
        QCOMPARE(editor.toPlainText(), draft);
        QVERIFY(longestBlock() <= ChatPromptEdit::blockCharacters);

        // Screen readers read and write the draft as written.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&editor);
        QVERIFY(accessible && accessible->textInterface() && accessible->editableTextInterface());
        // The accessible interface has to count in characters of the draft. Counted in document
        // positions it would come out larger by the number of cuts, and a screen reader would read
        // breaks that are not there.
        QCOMPARE(accessible->textInterface()->characterCount(), draft.size());
        QCOMPARE(accessible->textInterface()->text(0, int(draft.size())), draft);
        // Writing through the interface replaces the whole draft with the edited text, which has a
        // real line break in it, and the result must be cut into short blocks just like a paste.
        accessible->editableTextInterface()->replaceText(0, int(draft.size()), expected);
        QCOMPARE(editor.toPlainText(), expected);
        QCOMPARE(accessible->textInterface()->characterCount(), expected.size());
        QVERIFY(longestBlock() <= ChatPromptEdit::blockCharacters);
        // An offset in the draft, just behind the line break typed at index at. The cuts before it
        // must be added on the way in and taken off on the way out, or the position read back
        // would not be the one that was set.
        accessible->textInterface()->setCursorPosition(at + 1);
        QCOMPARE(accessible->textInterface()->cursorPosition(), at + 1);
        QCOMPARE(accessible->textInterface()->text(at, at + 1), QStringLiteral("\n"));
    }

    // Follows one task from an empty page to a stopped turn: text without a folder, the folder, a
    // file reference, sending, typing on while the agent works, and stopping. The steps build on
    // each other, so their order cannot be changed; the last part, for instance, needs the turn to
    // be still open, which it is because the recording backend never ends it here.
    void sendStartsATaskAndStopEndsIt()
    {
        makePage();
        ChatComposer* composer = m_view->composer();
        ChatHeader* header = m_view->header();
        QCOMPARE(header->title(), QStringLiteral("New chat"));
        // No folder yet: the send button is dim and disabled.
        QTest::keyClicks(composer->editor(), QStringLiteral("build"));
        // There is text in the field, so the missing folder is the one thing that keeps the button
        // off.
        QVERIFY(!composer->canSend());
        QVERIFY(!composer->sendButton()->isEnabled());

        m_dialogs->folder = QUrl::fromLocalFile(m_project);
        // The fake dialog answers with the folder set on the line before and records the request,
        // so the wording the user would see can be compared.
        composer->projectPicker()->pickFolder();
        QCOMPARE(m_dialogs->folderRequests.size(), 1);
        QCOMPARE(m_dialogs->folderRequests.first().acceptText, QStringLiteral("Choose Project Folder"));
        QCOMPARE(composer->projectPicker()->button()->labelText(), QStringLiteral("shop"));
        QVERIFY(m_store->recentProjects().isEmpty()); // only a started task remembers it
        const QUrl file = QUrl::fromLocalFile(m_project + QStringLiteral("/notes.md"));
        // The same application-wide signal that other parts of the window send. The composer must
        // take up the file without being called directly.
        Q_EMIT AppEvents::instance().chatAttachFile(file);
        QTest::mouseClick(composer->sendButton(), Qt::LeftButton);

        QCOMPARE(m_store->sessions().size(), 1);
        // A copy, kept for its id and its first values. The state after the stop is read from the
        // store again, since this copy does not follow it.
        const ChatSession session = *m_store->activeSession();
        QCOMPARE(session.platform, AgentPlatform::Claude);
        QCOMPARE(session.mode, ChatMode::Ask);
        QCOMPARE(m_store->recentProjects().first(), QUrl::fromLocalFile(m_project));
        QTRY_COMPARE(m_claude->prompts,
            QStringList {
                QStringLiteral("build\n\nAttached file references:\n- `") + file.toLocalFile() + QLatin1Char('`') });
        QCOMPARE(composer->draft(), QString());
        QVERIFY(composer->attachments().isEmpty());
        // The title is the prompt put on one line: the blank line after "build" and the break
        // before the dash each turn into a single space.
        QCOMPARE(header->title(), QStringLiteral("build Attached file references: - `") + file.toLocalFile() + u'`');
        QCOMPARE(header->statusText(), QStringLiteral("Working"));
        QCOMPARE(composer->summaryText(), QStringLiteral("Working in shop"));
        QVERIFY(composer->isShowingStop());
        QCOMPARE(composer->sendButton()->accessibleName(), QStringLiteral("Stop generating"));
        // The fixed controls show the task's own choices.
        QVERIFY(composer->projectLabel()->isVisible());
        QVERIFY(!composer->projectPicker()->isVisible());
        QCOMPARE(composer->providerButton()->toolTip(), QStringLiteral("Provider is fixed for this task"));
        QVERIFY(!composer->providerButton()->hasMenu());

        // Return does nothing while the agent works.
        QTest::keyClicks(composer->editor(), QStringLiteral("more"));
        QTest::keyClick(composer->editor(), Qt::Key_Return);
        QCOMPARE(m_claude->prompts.size(), 1);
        QCOMPARE(composer->draft(), QStringLiteral("more"));

        // The same button as before. While a turn runs it stops instead of sending, although there
        // is a draft in the field that could be taken for the next prompt.
        QTest::mouseClick(composer->sendButton(), Qt::LeftButton);
        QCOMPARE(m_claude->interrupts, QStringList { session.id });
        // Read without polling: stopping has to set the conversation idle at once and must not
        // wait for the backend to confirm.
        QCOMPARE(m_store->activeSession()->status, ChatSessionStatus::Idle);
        QVERIFY(!composer->isShowingStop());
        QCOMPARE(header->statusText(), QString());
        QCOMPARE(composer->sendButton()->objectName(), QStringLiteral("chat.send"));
    }

    // A prompt sent while the agent works (on the user's prompt or on a
    // turn of its own) is refused and stays in the field; the refusal goes
    // once the agent is done, since its reason no longer holds.
    void refusalWhileBusyEndsWithTheTurn_data()
    {
        QTest::addColumn<bool>("ownTurn");
        QTest::newRow("the prompt's turn") << false;
        QTest::newRow("the agent's own turn") << true;
    }
    // Gets the conversation busy in one of two ways, tries to send, and then ends the turn. The
    // notice must come with the attempt and go when the turn ends, while the draft has to last
    // through both. The composer clears the field only for a prompt that was taken.
    void refusalWhileBusyEndsWithTheTurn()
    {
        QFETCH(bool, ownTurn);
        makePage();
        const QString id
            = m_store->startSession(AgentPlatform::Claude, QUrl::fromLocalFile(m_project), ChatMode::Agent);
        // A turn belongs to the backend and may be deleted once it is over; the QPointer then
        // turns null instead of dangling.
        QPointer<ChatTurn> turn;
        // A turn of its own has no prompt behind it, so the store learns that the agent is working
        // from the backend alone. The refusal must not depend on the user having sent something.
        if (ownTurn) {
            turn = m_claude->startOwnTurn(id);
        } else {
            QVERIFY(m_store->send(QStringLiteral("first"), id).ok());
            QTRY_VERIFY(!m_claude->turns.isEmpty() && m_claude->turns.last());
            turn = m_claude->turns.last();
        }
        QVERIFY(turn);
        turn->post(ChatEvent::textDelta(QStringLiteral("Reporting")));
        // Return must not come before the store has seen the first text, so that both rows try to
        // send in the same state.
        QTRY_COMPARE(m_store->session(id)->status, ChatSessionStatus::Streaming);
        ChatComposer* composer = m_view->composer();
        QTest::keyClicks(composer->editor(), QStringLiteral("next"));
        QTest::keyClick(composer->editor(), Qt::Key_Return);
        QCOMPARE(composer->noticeText(),
            QStringLiteral("Claude is still working on this chat. Wait for it or stop it first."));
        QCOMPARE(composer->draft(), QStringLiteral("next"));

        turn->post(ChatEvent::turnComplete());
        turn->finish();
        QTRY_COMPARE(m_store->session(id)->status, ChatSessionStatus::Idle);
        QTRY_COMPARE(composer->noticeText(), QString());
        // The end of the turn takes away the notice and nothing else: the waiting draft is not
        // sent by itself.
        QCOMPARE(composer->draft(), QStringLiteral("next"));
    }

    // What the agent left running after its turn shows above the message
    // box, with a Stop for it, while the chat is free for the next prompt.
    void backgroundWorkIsShownAndStopped()
    {
        makePage();
        ChatComposer* composer = m_view->composer();
        // The new conversation becomes the active one, which is why the composer shows what is
        // reported for this id.
        const QString id
            = m_store->startSession(AgentPlatform::Cursor, QUrl::fromLocalFile(m_project), ChatMode::Agent);
        QCOMPARE(composer->backgroundText(), QString());
        // The second command ends in U+202E, a control character that turns the direction of the
        // text after it. It has to appear as the visible <U+202E>, since drawn as it is it could
        // make the line read as something else.
        m_cursor->leaveRunning(id, { QStringLiteral("npm run dev"), QStringLiteral("python3 -m http.server\u202E") });
        QCOMPARE(composer->backgroundText(),
            QStringLiteral("Running in the background: npm run dev, python3 -m http.server<U+202E>"));
        QVERIFY(composer->backgroundStopButton()->isVisible());
        QCOMPARE(
            composer->backgroundStopButton()->accessibleName(), QStringLiteral("Stop what runs in the background"));
        QVERIFY(!composer->isShowingStop());
        QTest::keyClicks(composer->editor(), QStringLiteral("is it up?"));
        QVERIFY(composer->canSend());

        QTest::mouseClick(composer->backgroundStopButton(), Qt::LeftButton);
        // The click only passes the wish on to the backend. The line stays until the backend
        // reports an empty list for this conversation, as the next statement does, because until
        // then the commands may still be running.
        QCOMPARE(m_cursor->backgroundStops, QStringList { id });
        m_cursor->leaveRunning(id, {});
        QCOMPARE(composer->backgroundText(), QString());

        // Another conversation shows only its own.
        m_cursor->leaveRunning(QStringLiteral("other"), { QStringLiteral("npm run dev") });
        QCOMPARE(composer->backgroundText(), QString());
    }

    // Takes the composer through the ways files and text reach it: the dialog, the application's
    // events and the menu. It starts without a conversation and makes one near the end, because
    // the menu gets longer then and the references collected for the old draft must be dropped.
    void fileReferences()
    {
        makePage();
        ChatComposer* composer = m_view->composer();
        composer->setProjectURL(QUrl::fromLocalFile(m_project));
        auto file = [this](const char* name) { return QUrl::fromLocalFile(m_project + u'/' + QLatin1String(name)); };

        QCOMPARE(
            actionTexts(composer->buildAttachmentMenu(nullptr)), QStringList { QStringLiteral("Add files\u2026") });
        m_dialogs->files = { file("a.txt"), file("b.txt") };
        composer->pickFiles();
        m_dialogs->files = { file("b.txt"), file("c.txt") };
        composer->pickFiles();
        QCOMPARE(m_dialogs->filesRequests.last().start, QUrl::fromLocalFile(m_project));
        QCOMPARE(m_dialogs->filesRequests.last().acceptText, QStringLiteral("Add Files"));
        // Files a and b, then b and c, then a again and an empty URL have been offered by the end
        // of these steps. Three references remain, in the order in which they first came: a
        // repeated file neither doubles nor moves, and an empty URL is ignored.
        Q_EMIT AppEvents::instance().chatAttachFile(file("a.txt"));
        Q_EMIT AppEvents::instance().chatAttachFile(QUrl());
        QCOMPARE(composer->attachments(), (QList { file("a.txt"), file("b.txt"), file("c.txt") }));
        QCOMPARE(composer->chipRemoveButtons().size(), 3);
        QCOMPARE(composer->chipRemoveButtons().at(1)->toolTip(), QStringLiteral("Remove b.txt"));

        // An empty list is what a cancelled dialog gives, and it must add nothing and take nothing
        // away.
        m_dialogs->files = {};
        composer->pickFiles(); // cancelled
        QCOMPARE(composer->attachments().size(), 3);
        QTest::mouseClick(composer->chipRemoveButtons().at(1), Qt::LeftButton);
        QCOMPARE(composer->attachments(), (QList { file("a.txt"), file("c.txt") }));

        QCOMPARE(actionTexts(composer->buildAttachmentMenu(nullptr)),
            (QStringList {
                QStringLiteral("Add files\u2026"), QStringLiteral("-"), QStringLiteral("Remove all files") }));
        trigger(composer->buildAttachmentMenu(nullptr), QStringLiteral("Remove all files"));
        QVERIFY(composer->attachments().isEmpty());
        QVERIFY(composer->chipRemoveButtons().isEmpty());

        // Text from the panes joins the draft on its own line.
        Q_EMIT AppEvents::instance().chatInsertPrompt(QStringLiteral("first"));
        // An empty insertion must not leave a blank line: the draft is compared with
        // "first\nsecond", which has one break.
        Q_EMIT AppEvents::instance().chatInsertPrompt(QString());
        Q_EMIT AppEvents::instance().chatInsertPrompt(QStringLiteral("second"));
        QCOMPARE(composer->draft(), QStringLiteral("first\nsecond"));

        // A conversation adds the workspace items, and switching conversations drops the references.
        Q_EMIT AppEvents::instance().chatAttachFile(file("a.txt"));
        const QString id = m_store->startSession(AgentPlatform::Claude, QUrl::fromLocalFile(m_project), ChatMode::Ask);
        QVERIFY(composer->attachments().isEmpty());
        QCOMPARE(m_store->activeSessionID(), id);
        // No "Remove all files" here, since the switch has emptied the list. The three workspace
        // items form a group of their own behind the separator.
        QCOMPARE(actionTexts(composer->buildAttachmentMenu(nullptr)),
            (QStringList { QStringLiteral("Add files\u2026"), QStringLiteral("-"), QStringLiteral("Open files"),
                QStringLiteral("Open browser"), QStringLiteral("Open computer use") }));
        trigger(composer->buildAttachmentMenu(nullptr), QStringLiteral("Open browser"));
        QCOMPARE(m_view->workspaceSelection(), ChatToolKind::Browser);
    }

    // Goes through the provider, mode and folder controls of a draft. None of them may start a
    // conversation by itself, and each one's label, tooltip and colour are looked at after a
    // change because they depend on one another, as when the tooltip of the mode differs by
    // provider.
    void draftControls()
    {
        makePage();
        ChatComposer* composer = m_view->composer();
        QCOMPARE(composer->providerButton()->labelText(), QStringLiteral("Claude"));
        // The one provider of the three whose program is missing. It can still be chosen; the
        // composer just says why sending would not work, and the notice goes when an installed one
        // is picked again.
        trigger(composer->buildProviderMenu(nullptr), QStringLiteral("Zevev"));
        QCOMPARE(composer->provider(), AgentPlatform::Zevev);
        QCOMPARE(composer->providerButton()->labelText(), QStringLiteral("Zevev"));
        QCOMPARE(composer->providerButton()->leadingPlatform(), AgentPlatform::Zevev);
        QMenu* menu = composer->buildProviderMenu(nullptr);
        QVERIFY(!menu->actions().at(2)->icon().isNull());
        QVERIFY(menu->actions().at(0)->icon().isNull());
        delete menu;
        QCOMPARE(composer->noticeText(),
            QStringLiteral("Zevev CLI isn\u2019t available. Install it or choose another provider."));
        QVERIFY(m_store->sessions().isEmpty());

        // Taken in the mode the page starts with, as the colour to compare with. Full access must
        // differ from it, and Plan must go back to it.
        const QColor secondary = composer->modeButton()->tint();
        trigger(composer->buildModeMenu(nullptr), QStringLiteral("Full access"));
        QCOMPARE(composer->mode(), ChatMode::Agent);
        QVERIFY(composer->modeButton()->tint() != secondary);
        // Zevev runs one process per turn and cannot wait for an approval.
        QCOMPARE(composer->modeButton()->toolTip(), QStringLiteral("Full agent: can edit files and run commands."));
        trigger(composer->buildProviderMenu(nullptr), QStringLiteral("Claude"));
        QCOMPARE(composer->modeButton()->toolTip(),
            QStringLiteral("Full agent: can edit files and run commands, with your approval."));
        QCOMPARE(composer->noticeText(), QString());
        trigger(composer->buildModeMenu(nullptr), QStringLiteral("Plan"));
        QCOMPARE(composer->modeButton()->tint(), secondary);

        // The picker lists the recent folders that still exist, newest first.
        ChatProjectPicker* picker = composer->projectPicker();
        QCOMPARE(picker->button()->labelText(), QStringLiteral("Choose folder"));
        QCOMPARE(picker->button()->toolTip(), QStringLiteral("Choose the folder this task can access"));
        QCOMPARE(picker->button()->accessibleName(), QStringLiteral("Project folder"));
        QCOMPARE(actionTexts(picker->buildMenu(nullptr)), QStringList { QStringLiteral("Choose folder\u2026") });
        // Remembered in the order shop, api, gone, and listed as api, shop: newest first, with
        // gone left out because no such folder was ever made.
        m_store->rememberProject(QUrl::fromLocalFile(m_project));
        m_store->rememberProject(QUrl::fromLocalFile(m_other));
        m_store->rememberProject(QUrl::fromLocalFile(m_root->path() + QStringLiteral("/gone")));
        QCOMPARE(actionTexts(picker->buildMenu(nullptr)),
            (QStringList { QStringLiteral("Choose folder\u2026"), QStringLiteral("-"), QStringLiteral("api"),
                QStringLiteral("shop") }));
        trigger(picker->buildMenu(nullptr), QStringLiteral("shop"));
        QCOMPARE(composer->projectURL(), QUrl::fromLocalFile(m_project));
        QCOMPARE(picker->button()->toolTip(), m_project);
        // A screen reader hears the chosen folder, not only what the button is for.
        QCOMPARE(picker->button()->accessibleName(), QStringLiteral("Project folder: shop"));
        // An answer without a folder means the dialog was cancelled. The folder chosen before
        // stays, and the dialog is asked to open there.
        m_dialogs->folder.reset();
        picker->pickFolder(); // cancelled
        QCOMPARE(composer->projectURL(), QUrl::fromLocalFile(m_project));
        QCOMPARE(m_dialogs->folderRequests.last().start, QUrl::fromLocalFile(m_project));
    }

    // Clicks the switch three times. The first click is declined, so the switch must jump back
    // although a check box flips by itself; the second is confirmed; the third turns it off again.
    // The number of confirmations goes 1, 2, 2, because only giving the agent more freedom is
    // asked about.
    void autoApplyAsksFirst()
    {
        ChatSession cursor = conversation(QStringLiteral("c"), AgentPlatform::Cursor, ChatMode::Agent);
        ChatSession claude = conversation(QStringLiteral("k"), AgentPlatform::Claude, ChatMode::Agent);
        seed({ cursor, claude });
        // The stored choice decides which conversation the page opens with, so it has to be
        // written before makePage.
        m_settings->setValue(ChatStore::activeSessionKey, QStringLiteral("k"));
        makePage();
        QCheckBox* toggle = m_view->composer()->autoApplySwitch();
        // Both conversations are in the same mode, so it is the provider that makes the difference
        // in whether the switch is shown.
        QVERIFY(!toggle->isVisible());
        m_store->selectSession(QStringLiteral("c"));
        QVERIFY(toggle->isVisible());

        m_dialogs->confirmAnswer = false;
        toggle->click();
        QCOMPARE(m_dialogs->confirmations.size(), 1);
        QCOMPARE(m_dialogs->confirmations.first().title, QStringLiteral("Auto-apply file edits?"));
        QCOMPARE(m_dialogs->confirmations.first().message,
            QStringLiteral("Cursor can write and run changes in shop without asking each time. Only use this for work "
                           "you trust."));
        QVERIFY(!m_store->session(QStringLiteral("c"))->autoApply);
        QVERIFY(!toggle->isChecked());

        m_dialogs->confirmAnswer = true;
        toggle->click();
        QVERIFY(m_store->session(QStringLiteral("c"))->autoApply);
        QVERIFY(toggle->isChecked());
        toggle->click(); // off needs no confirmation
        QCOMPARE(m_dialogs->confirmations.size(), 2);
        QVERIFY(!m_store->session(QStringLiteral("c"))->autoApply);
    }

    // A pane switched to by shortcut from inside another pane takes the
    // keyboard; it does not fall to the first control of the window.
    void aPaneSwitchedToFromAPaneTakesTheKeyboard()
    {
        seed({ conversation(QStringLiteral("a")) });
        m_settings->setValue(ChatStore::activeSessionKey, QStringLiteral("a"));
        makePage();
        m_view->activateWindow();
        // A widget gets the keyboard focus only in an active window, so without this wait the
        // focus checks below could fail for no reason of the page's.
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        Q_EMIT AppEvents::instance().chatOpenWorkspace(ChatToolKind::Terminal);
        QWidget* terminal = m_view->workspaceView()->currentPane();
        QVERIFY(terminal);
        QLineEdit* field = terminal->findChild<QLineEdit*>();
        QVERIFY(field);
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);

        Q_EMIT AppEvents::instance().chatOpenWorkspace(ChatToolKind::Files);
        QWidget* files = m_view->workspaceView()->currentPane();
        QVERIFY(files && files != terminal);
        // Waiting for some focus widget first keeps the next line from calling a method on null
        // while the focus is between the two panes.
        QTRY_VERIFY(QApplication::focusWidget());
        QVERIFY2(files->isAncestorOf(QApplication::focusWidget()),
            qPrintable(QString::fromLatin1(QApplication::focusWidget()->metaObject()->className())));
    }

    // Goes through the ways to open, change and close the workspace: header buttons, application
    // events, the tab bar and the close request. Two conversations with different folders let the
    // project URL of the models tell which conversation the workspace is following.
    void workspaceFollowsToolsAndEvents()
    {
        seed({ conversation(QStringLiteral("a")),
            conversation(QStringLiteral("b"), AgentPlatform::Claude, ChatMode::Ask, m_other) });
        m_settings->setValue(ChatStore::activeSessionKey, QStringLiteral("a"));
        makePage();
        ChatHeader* header = m_view->header();
        QAbstractButton* git = header->toolButton(ChatToolKind::Git);
        QVERIFY(git->isEnabled());
        QCOMPARE(git->toolTip(), QStringLiteral("Open Git"));
        QVERIFY(!m_view->isWorkspaceShown());

        QTest::mouseClick(git, Qt::LeftButton);
        QVERIFY(m_view->workspaceView()->isVisible());
        QVERIFY(m_view->resizeHandle()->isVisible());
        QCOMPARE(m_view->workspaceView()->selection(), ChatToolKind::Git);
        QCOMPARE(m_view->workspace().git().projectURL(), QUrl::fromLocalFile(m_project));
        QCOMPARE(m_view->workspace().terminal().projectURL(), QUrl::fromLocalFile(m_project));
        QCOMPARE(m_view->workspace().run().projectURL(), QUrl::fromLocalFile(m_project));
        // The workspace sits beside the conversation, at the stored width.
        QCOMPARE(m_view->workspaceView()->width(), 420);
        QVERIFY(m_view->workspaceView()->geometry().left() > m_view->composer()->geometry().right());

        // Another conversation keeps the pane and moves the models.
        m_store->selectSession(QStringLiteral("b"));
        QCOMPARE(m_view->workspaceSelection(), ChatToolKind::Git);
        QCOMPARE(m_view->workspace().git().projectURL(), QUrl::fromLocalFile(m_other));

        // The event says which pane to show and is no switch: sent for the open pane it changes
        // nothing, and without a pane it closes the workspace. The header buttons do toggle, so
        // two clicks on the same one end with the workspace closed.
        Q_EMIT AppEvents::instance().chatOpenWorkspace(ChatToolKind::Git); // no toggle
        QCOMPARE(m_view->workspaceSelection(), ChatToolKind::Git);
        Q_EMIT AppEvents::instance().chatOpenWorkspace(ChatToolKind::Terminal);
        QCOMPARE(m_view->workspaceSelection(), ChatToolKind::Terminal);
        Q_EMIT AppEvents::instance().chatOpenWorkspace(std::nullopt);
        QCOMPARE(m_view->workspaceSelection(), std::nullopt);
        QTest::mouseClick(header->toolButton(ChatToolKind::Files), Qt::LeftButton);
        QTest::mouseClick(header->toolButton(ChatToolKind::Files), Qt::LeftButton);
        QCOMPARE(m_view->workspaceSelection(), std::nullopt);

        // The close button and the tab bar of the workspace.
        QTest::mouseClick(git, Qt::LeftButton);
        m_view->workspaceView()->setSelection(ChatToolKind::Run);
        QCOMPARE(m_view->workspaceSelection(), ChatToolKind::Run);
        // Sent on the view's behalf, as its close button would; the page has to do the closing.
        Q_EMIT m_view->workspaceView()->closeRequested();
        QVERIFY(!m_view->isWorkspaceShown());

        // Without a conversation the tools are off and the events are ignored;
        // the chosen pane comes back with the next conversation.
        QTest::mouseClick(git, Qt::LeftButton);
        m_store->setActiveSessionID(std::nullopt);
        QVERIFY(!m_view->workspaceView()->isVisible());
        QVERIFY(!git->isEnabled());
        QCOMPARE(git->toolTip(), QStringLiteral("Start a task to use git"));
        // With a conversation this event closes the workspace. Here it must not even forget the
        // chosen pane, and the models still hold the folder of the last conversation, b, until a
        // is selected.
        Q_EMIT AppEvents::instance().chatOpenWorkspace(std::nullopt);
        QCOMPARE(m_view->workspaceSelection(), ChatToolKind::Git);
        QCOMPARE(m_view->workspace().git().projectURL(), QUrl::fromLocalFile(m_other));
        m_store->selectSession(QStringLiteral("a"));
        QVERIFY(m_view->workspaceView()->isVisible());
        QCOMPARE(m_view->workspace().git().projectURL(), QUrl::fromLocalFile(m_project));
    }

    // The page's models outlive conversation switches, so unsaved file edits
    // survive them without a question; only the page's end asks, and only
    // while something is unsaved.
    void unsavedEditsAskOnlyWhenThePageGoes()
    {
        {
            // The inner block ends with the file closed, so its content is on disk before the page
            // reads it.
            QFile file(m_project + QStringLiteral("/notes.txt"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("old");
        }
        seed({ conversation(QStringLiteral("a")),
            conversation(QStringLiteral("b"), AgentPlatform::Claude, ChatMode::Ask, m_other) });
        m_settings->setValue(ChatStore::activeSessionKey, QStringLiteral("a"));
        makePage();
        // Held across all the switches below. It stays valid because the model belongs to the
        // page's workspace and not to a conversation.
        ChatFilesModel& files = m_view->workspace().files();
        QCOMPARE(leaves(), std::optional<bool>(true));
        QVERIFY(m_dialogs->confirmations.isEmpty());

        const QUrl notes = QUrl::fromLocalFile(m_project + QStringLiteral("/notes.txt"));
        files.select(notes);
        QCOMPARE(m_view->logoutInhibitor()->reason(), QString());
        // Changes the text in the model's buffer, as typing in the editor would. Nothing is saved,
        // which is what makes the buffer count as unsaved.
        files.setPreviewText(QStringLiteral("edited"));
        QVERIFY(files.hasUnsavedBuffers());
        // SIGTERM asks nothing: the desktop holds its logout instead.
        QCOMPARE(m_view->logoutInhibitor()->reason(), QStringLiteral("Vantrel has unsaved changes."));
        m_store->selectSession(QStringLiteral("b"));
        m_store->setActiveSessionID(std::nullopt); // "New chat"
        QVERIFY(files.hasUnsavedBuffers());
        QVERIFY(m_dialogs->confirmations.isEmpty());

        // Cancel first, then discard. The page's answer has to be the user's in both cases, and
        // the question must come up again the second time, which gives two confirmations.
        for (const bool discard : { false, true }) {
            m_dialogs->confirmAnswer = discard;
            QCOMPARE(leaves(), std::optional<bool>(discard));
        }
        QCOMPARE(m_dialogs->confirmations.size(), 2);
        const ChatDialogs::Confirmation question = m_dialogs->confirmations.first();
        QCOMPARE(question.title, QStringLiteral("Discard unsaved changes?"));
        QCOMPARE(question.message, QStringLiteral("Your edits to notes.txt have not been saved."));
        QCOMPARE(question.acceptText, QStringLiteral("Discard Changes"));
        QVERIFY(question.destructive);
        // Asking changes nothing: back in the first conversation the edit is there.
        m_store->selectSession(QStringLiteral("a"));
        // Even after "discard" the edit is still there: asking to leave only returns an answer,
        // and the buffer goes with the page, not with the question.
        QCOMPARE(files.unsavedURLs().size(), 1);
        files.select(notes);
        QCOMPARE(files.previewText(), QStringLiteral("edited"));
    }

    // Downloads still going end with the page: leaving asks first, as for
    // unsaved edits, with Cancel keeping the page.
    void unfinishedDownloadsAskWhenThePageGoes()
    {
        // The list of unfinished downloads is set by hand on the browser model, so nothing is
        // really loaded. An empty list, before and at the end, means no question and no reason to
        // hold the logout.
        seed({ conversation(QStringLiteral("a")) });
        makePage();
        QCOMPARE(leaves(), std::optional<bool>(true));
        QVERIFY(m_dialogs->confirmations.isEmpty());
        m_view->workspace().browser().setUnfinishedDownloads({ QStringLiteral("big.iso") });
        QCOMPARE(m_view->logoutInhibitor()->reason(), QStringLiteral("Vantrel has downloads that have not finished."));
        // Cancel keeps the page and stopping lets it go. The list stays as it is in between, so
        // the second round asks once more.
        for (const bool stop : { false, true }) {
            m_dialogs->confirmAnswer = stop;
            QCOMPARE(leaves(), std::optional<bool>(stop));
        }
        QCOMPARE(m_dialogs->confirmations.size(), 2);
        const ChatDialogs::Confirmation question = m_dialogs->confirmations.first();
        QCOMPARE(question.title, QStringLiteral("Stop downloads?"));
        QCOMPARE(question.message, QStringLiteral("big.iso has not finished downloading."));
        QCOMPARE(question.acceptText, QStringLiteral("Stop Downloads"));
        QVERIFY(question.destructive);
        m_view->workspace().browser().setUnfinishedDownloads({});
        QCOMPARE(m_view->logoutInhibitor()->reason(), QString());
    }

    // The question follows the downloads while it is open: one that finishes
    // meanwhile is no longer named, and once none is left the page goes
    // without an answer.
    void aDownloadThatFinishesLeavesTheQuestion_data()
    {
        QTest::addColumn<QStringList>("left"); // unfinished once the question is open
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("leaves"); // with Cancel as the answer, had it been asked to the end
        QTest::newRow("one of two finishes") << QStringList { QStringLiteral("b.bin") }
                                             << QStringLiteral("b.bin has not finished downloading.") << false;
        QTest::newRow("the last one finishes") << QStringList() << QString() << true;
    }
    // The hook whileAsking runs while the fake dialog is open and replaces the list of downloads
    // by what the row says is left. What the question shows when it is answered is then compared:
    // the remaining name, or nothing once the list is empty.
    void aDownloadThatFinishesLeavesTheQuestion()
    {
        QFETCH(QStringList, left);
        QFETCH(QString, shown);
        QFETCH(bool, leaves);
        seed({ conversation(QStringLiteral("a")) });
        makePage();
        ChatBrowserModel& browser = m_view->workspace().browser();
        browser.setUnfinishedDownloads({ QStringLiteral("a.iso"), QStringLiteral("b.bin") });
        // The user's answer is Cancel in both rows. If the page may leave all the same, this can
        // only come from the question having lost its reason.
        m_dialogs->confirmAnswer = false;
        m_dialogs->whileAsking = [&browser, left] { browser.setUnfinishedDownloads(left); };
        // The name leaves is also a local value fetched from the row, so the method has to be
        // reached through this.
        QCOMPARE(this->leaves(), std::optional<bool>(leaves));
        QCOMPARE(m_dialogs->shownWhenAnswered, QStringList { shown });
        // The hook refers to the page's browser model, so it is taken away while that model is
        // still alive.
        m_dialogs->whileAsking = nullptr;
    }

    void workspaceSlidesInAndOut()
    {
        seed({ conversation(QStringLiteral("a")) });
        makePage();
        // Motion is switched on once the page is built, so that its first appearance stays still.
        // The guard puts the reduced setting back even if a check in between leaves the test
        // early; without it the tests after this one would have to wait for animations.
        qputenv("VANTREL_REDUCE_MOTION", "0");
        const auto restore = qScopeGuard([] { qputenv("VANTREL_REDUCE_MOTION", "1"); });
        // The spring passes its end a little; the width never goes below nothing.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Negative sizes")));
        m_view->toggleWorkspace(ChatToolKind::Files);
        QVERIFY(m_view->workspaceView()->isVisible());
        // Right after the toggle the pane is visible but not yet at its width, which tells that it
        // is on its way and did not jump there.
        QVERIFY(m_view->workspaceView()->width() < 420);
        // It fades in under the canvas laid over it, not through an effect.
        auto* veil = m_view->workspaceView()->findChild<QWidget*>(QStringLiteral("workspaceVeil"));
        QVERIFY(veil);
        QTRY_VERIFY(veil->isVisible() && veil->geometry() == m_view->workspaceView()->rect());
        QVERIFY(m_view->findChildren<QGraphicsEffect*>().isEmpty());
        QTRY_COMPARE(m_view->workspaceView()->width(), 420);
        QTRY_VERIFY(!veil->isVisible());
        m_view->closeWorkspace();
        QVERIFY(m_view->workspaceView()->isVisible()); // leaving
        QTRY_VERIFY(veil->isVisible());
        // Closing keeps the pane visible until it has slid out. The resize handle has to be gone
        // by then as well, since it would otherwise stay at the edge with nothing to resize.
        QTRY_VERIFY(!m_view->workspaceView()->isVisible());
        QVERIFY(!m_view->resizeHandle()->isVisible());
    }

    // Another conversation replaces the message area: the new one rises 4
    // points into place as the old one sinks 4 and fades, drawn from
    // pictures over the live area; at the end nothing of it is left. Under
    // Reduce Motion the new area is simply there.
    void conversationSwitchMovesUnlessMotionIsReduced_data()
    {
        QTest::addColumn<bool>("reduce");
        QTest::newRow("moving") << false;
        QTest::newRow("reduce motion") << true;
    }
    // The moving row goes through three situations: a switch held at its first frame, one that
    // runs to its end, and one that interrupts others still running. The reduced row skips to the
    // last switch and just checks that no transition was made.
    void conversationSwitchMovesUnlessMotionIsReduced()
    {
        QFETCH(bool, reduce);
        seed({ conversation(QStringLiteral("a")),
            conversation(QStringLiteral("b"), AgentPlatform::Claude, ChatMode::Ask, m_other) });
        m_settings->setValue(ChatStore::activeSessionKey, QStringLiteral("a"));
        makePage();
        QVERIFY(m_view->findChildren<QVPageTransition*>().isEmpty());
        qputenv("VANTREL_REDUCE_MOTION", reduce ? "1" : "0");
        const auto restore = qScopeGuard([] { qputenv("VANTREL_REDUCE_MOTION", "1"); });
        // Worked out once, in page coordinates, since the message area itself is replaced by the
        // switch. Pictures taken later are then of the same spot.
        const QRect place(m_view->messageArea()->mapTo(m_view.get(), QPoint()), m_view->messageArea()->size());
        const QImage showingA = m_view->grab(place).toImage();
        if (!reduce) {
            // The first frame is the conversation that goes, as it was on screen.
            QVMotion::stopClockAt(0);
            m_store->selectSession(QStringLiteral("b"));
            QVERIFY(similar(m_view->grab(place).toImage(), showingA));
            // With the clock held the transition would never end, so it is deleted by hand. What
            // is left is the live area below, which must show b and therefore differ from the
            // picture of a.
            qDeleteAll(m_view->findChildren<QVPageTransition*>());
            QVMotion::stopClockAt(std::nullopt);
            QVERIFY(!similar(m_view->grab(place).toImage(), showingA));
            m_store->selectSession(QStringLiteral("a"));
            QTRY_VERIFY_WITH_TIMEOUT(m_view->findChildren<QVPageTransition*>().isEmpty(), 10000);
            // Two switches with no pause, and a third follows below. There must be a single
            // transition after that one, so a new switch replaces the running one and does not
            // pile up on it.
            m_store->selectSession(QStringLiteral("b"));
            m_store->selectSession(QStringLiteral("a"));
        }
        QPointer<ChatMessageArea> before = m_view->messageArea();

        m_store->selectSession(QStringLiteral("b"));
        QVERIFY(m_view->messageArea() != before);
        QVERIFY(m_view->messageArea()->isVisible());
        const QList<QVPageTransition*> transitions = m_view->findChildren<QVPageTransition*>();
        QCOMPARE(transitions.size(), reduce ? 0 : 1);
        QVERIFY(m_view->findChildren<QGraphicsEffect*>().isEmpty());
        if (reduce)
            return;
        QPointer<QVPageTransition> switching = transitions.first();
        QCOMPARE(switching->incoming(), m_view->messageArea());
        QVERIFY(switching->progress() < 0.5);
        // Early in the motion the new area is still between 2 and 4 points from its place. The old
        // one has sunk by exactly four times the progress: at a progress of 0.25 that is one
        // point.
        QVERIFY(switching->incomingOffset() > 2 && switching->incomingOffset() <= 4);
        QCOMPARE(switching->outgoingOffset(), 4 * switching->progress());
        // The pointer turns null when the transition has deleted itself. By then the old message
        // area must be gone too, as the next check says.
        QTRY_VERIFY_WITH_TIMEOUT(!switching, 10000);
        QVERIFY(!before);
        QVERIFY(m_view->messageArea()->isVisible());
    }

    // The composer's activity line comes rising 4 points as it fades in, and
    // a file reference's chip grows from 96 % as the strip rises in; both go
    // the same way. Their widgets are live and carry no effect once settled.
    void composerLinesAndChipsMoveUnlessMotionIsReduced_data()
    {
        QTest::addColumn<bool>("reduce");
        QTest::newRow("moving") << false;
        QTest::newRow("reduce motion") << true;
    }
    void composerLinesAndChipsMoveUnlessMotionIsReduced()
    {
        QFETCH(bool, reduce);
        seed({ conversation(QStringLiteral("a")) });
        m_settings->setValue(ChatStore::activeSessionKey, QStringLiteral("a"));
        makePage();
        qputenv("VANTREL_REDUCE_MOTION", reduce ? "1" : "0");
        const auto restore = qScopeGuard([] { qputenv("VANTREL_REDUCE_MOTION", "1"); });
        ChatComposer* composer = m_view->composer();
        // Counts the reveal boxes in motion at this moment, so each step below can tell not only
        // that something moves but how many parts do.
        const auto moving = [composer] {
            const QList<QVRevealBox*> boxes = composer->findChildren<QVRevealBox*>();
            return std::count_if(boxes.cbegin(), boxes.cend(), [](QVRevealBox* box) { return box->isMoving(); });
        };
        QCOMPARE(moving(), 0);

        // A reference: the strip comes in (its chip within it at once).
        Q_EMIT AppEvents::instance().chatAttachFile(QUrl::fromLocalFile(m_project + QStringLiteral("/a.txt")));
        QCOMPARE(composer->chipRemoveButtons().size(), 1);
        // One box and not two: the strip is what rises, and the chip inside it is simply there.
        // The second file finds the strip open already, so then it is the chip's own box that
        // moves.
        QCOMPARE(moving(), reduce ? 0 : 1);
        QTRY_COMPARE_WITH_TIMEOUT(moving(), 0, 10000);
        QVERIFY(composer->chipRemoveButtons().first()->isVisible());
        // A second one: only its chip moves.
        Q_EMIT AppEvents::instance().chatAttachFile(QUrl::fromLocalFile(m_project + QStringLiteral("/b.txt")));
        QCOMPARE(moving(), reduce ? 0 : 1);
        QTRY_COMPARE_WITH_TIMEOUT(moving(), 0, 10000);
        // Removing one: its chip goes, then is gone.
        QTest::mouseClick(composer->chipRemoveButtons().first(), Qt::LeftButton);
        // The list of buttons names the chips that are still attached, so it shrinks at the click,
        // while the box of the removed chip is on the page a while longer.
        QCOMPARE(composer->chipRemoveButtons().size(), 1);
        QCOMPARE(moving(), reduce ? 0 : 1);
        // The removed chip's box is deleted when its motion ends, and three boxes are then left in
        // the composer.
        QTRY_COMPARE_WITH_TIMEOUT(composer->findChildren<QVRevealBox*>().size(), 3, 10000);

        // The task starts working: the activity line comes.
        QCOMPARE(composer->summaryText(), QString());
        // The activity line comes with the prompt, before the agent has said anything.
        m_store->send(QStringLiteral("go"), QStringLiteral("a"));
        QCOMPARE(composer->summaryText(), QStringLiteral("Working in shop"));
        QCOMPARE(moving() > 0, !reduce);
        QTRY_COMPARE_WITH_TIMEOUT(moving(), 0, 10000);
        QVERIFY(composer->findChildren<QGraphicsEffect*>().isEmpty());
    }

    // Removing a chip, the chips after it slide into its place while it
    // shrinks and fades, rather than jumping there once it is gone; it keeps
    // its own width inside the narrowing box, so it is never squeezed. Under
    // Reduce Motion they are there at once.
    void chipsAfterARemovedOneSlideIntoItsPlace_data()
    {
        QTest::addColumn<bool>("reduce");
        QTest::newRow("moving") << false;
        QTest::newRow("reduce motion") << true;
    }
    // Measures where the three chips stand, removes the first and measures again with the motion
    // held part way. The chips behind it must then be between their old and new places. Under
    // Reduce Motion the middle part is skipped and the last two comparisons apply at once.
    void chipsAfterARemovedOneSlideIntoItsPlace()
    {
        QFETCH(bool, reduce);
        seed({ conversation(QStringLiteral("a")) });
        m_settings->setValue(ChatStore::activeSessionKey, QStringLiteral("a"));
        makePage();
        ChatComposer* composer = m_view->composer();
        for (const char* name : { "/first.txt", "/b.txt", "/c.txt" })
            Q_EMIT AppEvents::instance().chatAttachFile(QUrl::fromLocalFile(m_project + QLatin1String(name)));
        QCOMPARE(composer->chipRemoveButtons().size(), 3);
        // The button sits in the chip and the chip in its reveal box, so the box is two parents
        // up. A change in that nesting makes the cast give null.
        const auto boxOf = [](QAbstractButton* remove) {
            return qobject_cast<QVRevealBox*>(remove->parentWidget()->parentWidget());
        };
        const auto x = [composer](QWidget* widget) { return widget->mapTo(composer, QPoint()).x(); };
        // Delivers just the pending layout requests, so positions are up to date without running
        // the event loop, where timers could move the animation on.
        const auto settleLayout = [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); };
        settleLayout();
        QVRevealBox* first = boxOf(composer->chipRemoveButtons().at(0));
        QVRevealBox* second = boxOf(composer->chipRemoveButtons().at(1));
        QVRevealBox* third = boxOf(composer->chipRemoveButtons().at(2));
        const int firstX = x(first);
        const int secondX = x(second);
        const int thirdX = x(third);
        const int contentWidth = first->content()->width();
        QVERIFY(firstX < secondX && secondX < thirdX);
        // With the chips at 10, 90 and 150, the second takes the place at 10 and the third keeps
        // its distance of 60 from it, so it ends at 70.
        const int thirdPlace = firstX + (thirdX - secondX); // after the second, in its new place

        QVERIFY(reduce ? qputenv("VANTREL_REDUCE_MOTION", "1") : startMotion());
        const auto restore = qScopeGuard([] { endMotion(); });
        // Held at 90, the animation stands still between start and end for as long as the checks
        // take, however slow the machine is.
        QVMotion::stopClockAt(90);
        QTest::mouseClick(composer->chipRemoveButtons().at(0), Qt::LeftButton);
        settleLayout();
        if (!reduce) {
            QVERIFY(first->isMoving());
            QVERIFY2(x(second) > firstX && x(second) < secondX,
                qPrintable(QStringLiteral("%1 not between %2 and %3").arg(x(second)).arg(firstX).arg(secondX)));
            QVERIFY(x(third) > thirdPlace && x(third) < thirdX);
            // The box is narrower than its content while the content keeps its full width, so the
            // chip is cut off at the edge and not squeezed.
            QVERIFY(first->width() < contentWidth);
            QCOMPARE(first->content()->width(), contentWidth);
            // The clock is held, so the motion cannot finish by itself; closing the box without
            // animation puts everything at its end.
            first->setOpen(false, false); // the held frame ends
            settleLayout();
        }
        QCOMPARE(x(second), firstX);
        QCOMPARE(x(third), thirdPlace);
    }

    // The workspace is on the right, so dragging left by 50 makes it wider: 420 becomes 470. The
    // bounds in these rows are 300 and the page's width less 508, which is 692 for 1200, 592 for
    // 1100 and 352 for 860. A double click goes back to 420, and on the narrow page to 352, as 420
    // does not fit.
    void resizeHandle_data()
    {
        QTest::addColumn<int>("pageWidth");
        QTest::addColumn<double>("stored");
        QTest::addColumn<int>("dragBy");
        QTest::addColumn<int>("shownBefore");
        QTest::addColumn<double>("storedAfterDrag");
        QTest::addColumn<double>("storedAfterDoubleClick");
        QTest::newRow("drag towards the conversation") << 1200 << 420.0 << -50 << 420 << 470.0 << 420.0;
        QTest::newRow("drag away") << 1200 << 420.0 << 60 << 420 << 360.0 << 420.0;
        QTest::newRow("past the upper bound") << 1200 << 420.0 << -400 << 420 << 692.0 << 420.0;
        QTest::newRow("past the lower bound") << 1200 << 420.0 << 400 << 420 << 300.0 << 420.0;
        QTest::newRow("stored too wide is clamped for display") << 1100 << 1000.0 << 10 << 592 << 582.0 << 420.0;
        QTest::newRow("narrow page") << 860 << 420.0 << -30 << 352 << 352.0 << 352.0;
    }
    void resizeHandle()
    {
        QFETCH(int, pageWidth);
        QFETCH(double, stored);
        QFETCH(int, dragBy);
        QFETCH(int, shownBefore);
        QFETCH(double, storedAfterDrag);
        QFETCH(double, storedAfterDoubleClick);
        seed({ conversation(QStringLiteral("a")) });
        m_settings->setValue(ChatView::workspaceWidthKey, stored);
        makePage(pageWidth);
        m_view->toggleWorkspace(ChatToolKind::Activity);
        ChatWorkspaceResizeHandle* handle = m_view->resizeHandle();
        QCOMPARE(m_view->workspaceView()->width(), shownBefore);
        // A stored width that does not fit is cut down for display but left as it is in the
        // settings. With 1000 stored on a page of 1100 the pane shows 592 and the setting still
        // says 1000, so a wider window could use it.
        QCOMPARE(m_settings->value(ChatView::workspaceWidthKey).toDouble(), stored);
        // Assistive tools read the width as the handle's value.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(handle);
        QVERIFY(accessible && accessible->valueInterface());
        QCOMPARE(accessible->valueInterface()->currentValue().toInt(), shownBefore);
        // The bounds told to assistive tools have to be the ones the drag obeys, so the value is
        // compared with the handle's own range and not with a number.
        QCOMPARE(accessible->valueInterface()->minimumValue().toLongLong(), qRound64(handle->allowedRange().lower));
        QCOMPARE(accessible->text(QAccessible::Value), QString::number(shownBefore) + QStringLiteral(" pixels"));
        QVERIFY(handle->accessibleDescription().isEmpty());

        const QPoint start(4, handle->height() / 2);
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        QTest::mouseMove(handle, start + QPoint(dragBy / 2, 0));
        // The second move goes to the full distance, counted from the press. Moves to -25 and then
        // -50 have to end at a width of 470, not at the 495 that adding them up would give.
        QTest::mouseMove(handle, start + QPoint(dragBy, 0));
        QVERIFY(handle->isHighlighted());
        QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(dragBy, 0));
        // The drag starts from the width on screen, not from the stored one: with 1000 stored and
        // 592 shown, 10 to the right gives 582. The clamped result is what gets stored.
        QCOMPARE(m_settings->value(ChatView::workspaceWidthKey).toDouble(), storedAfterDrag);
        QCOMPARE(m_view->workspaceView()->width(), static_cast<int>(storedAfterDrag));

        QTest::mouseDClick(handle, Qt::LeftButton, {}, start);
        QCOMPARE(m_settings->value(ChatView::workspaceWidthKey).toDouble(), storedAfterDoubleClick);
    }

    // The status pill is a small capsule centred in the header's row, no
    // taller than the session button beside it.
    void statusPillFitsTheHeader()
    {
        ChatSession failed = conversation(QStringLiteral("a"));
        failed.status = ChatSessionStatus::Error;
        failed.lastError = QStringLiteral("boom");
        seed({ failed });
        m_settings->setValue(ChatStore::activeSessionKey, QStringLiteral("a"));
        makePage();
        ChatHeader* header = m_view->header();
        QCOMPARE(header->statusText(), QStringLiteral("Needs attention"));
        const QWidget* pill = header->statusPill();
        // Both rectangles are put into the header's coordinates, since the pill and the button may
        // have different parents.
        const QRect box(pill->mapTo(header, QPoint(0, 0)), pill->size());
        const QRect button(header->sessionButton()->mapTo(header, QPoint(0, 0)), header->sessionButton()->size());
        QVERIFY2(box.height() <= button.height(), qPrintable(QString::number(box.height())));
        QVERIFY(box.height() >= pill->fontMetrics().height());
        // Leaves at least one free row of pixels above and below, so the pill cannot fill the
        // header from edge to edge. The centres may differ by one pixel, as heights of odd and
        // even size cannot share a middle.
        QVERIFY(box.top() > 0 && box.bottom() < header->height() - 1);
        QVERIFY(qAbs(box.center().y() - button.center().y()) <= 1);
    }

    // Uses the header's two menus on a pair of conversations: opening the provider's application,
    // showing the folder, copying its path and deleting. The first conversation has a message with
    // markup in it, because the header takes the title from there and has to show the tags as
    // plain characters.
    void headerMenus()
    {
        ChatSession running = conversation(QStringLiteral("a"));
        running.messages.append({ QStringLiteral("m"), ChatRole::User,
            { ChatBlock::makeText(QStringLiteral("<b>Rename</b> the shop")) }, {}, AgentPlatform::Claude });
        seed({ running, conversation(QStringLiteral("b"), AgentPlatform::Cursor) });
        m_settings->setValue(ChatStore::activeSessionKey, QStringLiteral("a"));
        // A desktop entry for the first provider is what puts "Open Claude" into the session menu.
        // The second provider has no entry, and its item must be missing.
        m_desktop.installed.append({ QStringLiteral("/apps/claude.desktop"), QStringLiteral("com.anthropic.claude"),
            QStringLiteral("Claude"), {}, {}, false });
        makePage();
        ChatHeader* header = m_view->header();
        QCOMPARE(header->title(), QStringLiteral("<b>Rename</b> the shop"));
        // Outside text in a tooltip stays text.
        for (const QString& text : { QStringLiteral("<b>Rename</b> the shop"), QStringLiteral("/p/<i>x</i> & y") }) {
            // Reading the tooltip as HTML, as Qt may do with one that looks like rich text, has to
            // give back the text as it was, tags and ampersand included.
            QTextDocument shown;
            shown.setHtml(chatPlainToolTip(text));
            QCOMPARE(shown.toPlainText(), text);
        }
        QCOMPARE(chatPlainToolTip(QStringLiteral("Remove a.txt")), QStringLiteral("Remove a.txt"));
        QCOMPARE(header->statusText(), QString());

        QCOMPARE(actionTexts(header->buildSessionMenu(nullptr)),
            (QStringList { QStringLiteral("Session"), QStringLiteral("Claude"), QStringLiteral("Ask"),
                QStringLiteral("-"), QStringLiteral("Open Claude"), QStringLiteral("Show project in File Manager") }));
        trigger(header->buildSessionMenu(nullptr), QStringLiteral("Open Claude"));
        QCOMPARE(m_desktop.launched, QStringList { QStringLiteral("/apps/claude.desktop") });
        trigger(header->buildOptionsMenu(nullptr), QStringLiteral("Show project in File Manager"));
        QCOMPARE(m_desktop.revealed, QStringList { m_project });
        // Without a file manager the window says so, as the Ports page does.
        m_desktop.handOffFailure = QStringLiteral("No file manager could show /p.");
        trigger(header->buildOptionsMenu(nullptr), QStringLiteral("Show project in File Manager"));
        ErrorBanner* banner = nullptr;
        // The assignment inside the check runs anew with each poll, so banner holds the one that
        // was found once this passes. The extra parentheses mark the single = as meant.
        QTRY_VERIFY((banner = header->window()->findChild<ErrorBanner*>(QStringLiteral("handOffBanner"))));
        QVERIFY(banner->isVisible());
        QCOMPARE(banner->message(), QStringLiteral("No file manager could show /p."));
        m_desktop.handOffFailure.reset();
        // A hand-off that works removes the message of the one that failed, so it does not stay on
        // the window after its reason has gone.
        trigger(header->buildOptionsMenu(nullptr), QStringLiteral("Show project in File Manager"));
        QTRY_VERIFY(!header->window()->findChild<ErrorBanner*>(QStringLiteral("handOffBanner")));
        trigger(header->buildOptionsMenu(nullptr), QStringLiteral("Copy project path"));
        QCOMPARE(QGuiApplication::clipboard()->text(), m_project);

        // Deleting asks first; it also ends a running agent.
        m_dialogs->confirmAnswer = false;
        // The answer is set to no, so the question is asked and both conversations remain. The
        // same item with yes then removes a, and b becomes the active one.
        trigger(header->buildOptionsMenu(nullptr), QStringLiteral("Delete chat"));
        QCOMPARE(m_dialogs->confirmations.size(), 1);
        QCOMPARE(m_dialogs->confirmations.first().title, QStringLiteral("Delete this chat?"));
        QCOMPARE(m_dialogs->confirmations.first().message, QStringLiteral("Its history will be removed."));
        QCOMPARE(m_store->sessions().size(), 2);
        m_dialogs->confirmAnswer = true;
        trigger(header->buildOptionsMenu(nullptr), QStringLiteral("Delete chat"));
        QCOMPARE(m_store->activeSessionID(), QStringLiteral("b"));
        // Cursor has no desktop application here: no "Open Cursor".
        QVERIFY(!actionTexts(header->buildSessionMenu(nullptr)).contains(QStringLiteral("Open Cursor")));
        // The dialog still answers yes, so this deletes b, the last conversation, and the header
        // falls back to the title of an empty page.
        trigger(header->buildOptionsMenu(nullptr), QStringLiteral("Delete chat"));
        QCOMPARE(header->title(), QStringLiteral("New chat"));
        QCOMPARE(header->readinessText(AgentPlatform::Claude), QStringLiteral("Claude CLI is ready"));
        QCOMPARE(header->readinessText(AgentPlatform::Zevev), QStringLiteral("Zevev CLI not found"));

        // A click on a destination does not change the page here; it writes the choice into the
        // settings, which is where this test reads it.
        QTest::mouseClick(header->destinationButton(SidebarItem::Agents), Qt::LeftButton);
        QCOMPARE(m_settings->stringValue(SidebarItems::selectionKey()), QStringLiteral("agents"));
    }

    void draftDefaults()
    {
        // Claude's program is missing: the first installed agent is chosen.
        QFile::remove(m_bin + QStringLiteral("/claude"));
        m_store.reset();
        makePage();
        QCOMPARE(m_view->composer()->provider(), AgentPlatform::Cursor);
        QCOMPARE(m_view->composer()->projectURL(), std::nullopt);
        // Just the view goes. The store stays and with it the list of recent projects, and
        // makePage builds the new page on the store it finds. That is how a folder remembered
        // between two pages becomes the default of the second.
        m_view.reset();
        m_store->rememberProject(QUrl::fromLocalFile(m_other));
        makePage();
        QCOMPARE(m_view->composer()->projectURL(), QUrl::fromLocalFile(m_other));
    }

    // The whole journey with the fake `claude` first on the search path.
    void conversationWithTheFakeAgent()
    {
        const QString fakes = QStringLiteral(VANTREL_FAKES_DIR);
        // Has to come before the page is made, which splits PATH into the folders to search. In
        // front of the old value, the fakes win over a program of the same name that is installed.
        qputenv("PATH", QFile::encodeName(fakes) + ':' + qgetenv("PATH"));
        // The text of the prompt the fake agent is not to answer, used below to have a turn that
        // is certain to be still running when it is stopped.
        qputenv("VANTREL_FAKE_HANG_ON", "wait forever");
        makeFakeAgentPage();
        ChatComposer* composer = m_view->composer();
        ChatHeader* header = m_view->header();

        // Typed and sent before the programs were found: it waits and goes.
        QVERIFY(m_store->isDiscoveringPrograms());
        m_dialogs->folder = QUrl::fromLocalFile(m_project);
        composer->projectPicker()->pickFolder();
        QTest::keyClicks(composer->editor(), QStringLiteral("hello"));
        QTest::keyClick(composer->editor(), Qt::Key_Return);
        QCOMPARE(composer->draft(), QString());
        const QString id = m_store->activeSessionID().value_or(QString());
        QVERIFY(!id.isEmpty());
        QCOMPARE(header->statusText(), QStringLiteral("Working"));
        QCOMPARE(composer->summaryText(), QStringLiteral("Looking for the Claude CLI\u2026"));

        // A real process has to be found, started and answered by here, hence the 20 seconds
        // instead of the usual wait.
        QTRY_COMPARE_WITH_TIMEOUT(m_store->session(id)->status, ChatSessionStatus::Idle, 20000);
        QCOMPARE(lastText(*m_store->session(id)), QStringLiteral("You said: hello"));
        QCOMPARE(header->statusText(), QString());
        QVERIFY(!composer->isShowingStop());

        // A second turn that does not end is stopped with the button.
        QTest::keyClicks(composer->editor(), QStringLiteral("wait forever"));
        QTest::keyClick(composer->editor(), Qt::Key_Return);
        QTRY_VERIFY(composer->isShowingStop());
        QCOMPARE(header->statusText(), QStringLiteral("Working"));
        QTest::mouseClick(composer->sendButton(), Qt::LeftButton);
        // The stop takes effect in the store at once, even though the process behind it has not
        // answered the prompt.
        QCOMPARE(m_store->session(id)->status, ChatSessionStatus::Idle);
        QVERIFY(!composer->isShowingStop());

        // The workspace opens beside the conversation.
        QTest::mouseClick(header->toolButton(ChatToolKind::Activity), Qt::LeftButton);
        QVERIFY(m_view->workspaceView()->isVisible());
        QCOMPARE(m_view->workspaceView()->selection(), ChatToolKind::Activity);
        QCOMPARE(m_view->workspace().git().projectURL(), QUrl::fromLocalFile(m_project));
        // The page goes first, so nothing on screen reacts while the store winds up its backends.
        m_view.reset();
        m_store->shutdown();
    }

    // A background sub-agent of today's Claude asks to run a command three
    // prompts after it was started, between turns (the whole recorded
    // sequence): the chat says it waits, the line above the composer names
    // the request and leads to its card far above, the prompt stays free, and
    // the answer given there is the one the program receives.
    // Whatever waits is named for what it is, the same in the header, the
    // sidebar row and the Agents page's list, whether the turn asks or work
    // in the background does; the line above the composer, while the turn
    // waits, does not call a question or a plan an action.
    void waitingIsNamedForWhatWaits_data()
    {
        // The background column changes who asks, not the word shown for it. The line above the
        // composer does differ: it is empty for a background request, because the chat can then
        // still take prompts.
        QTest::addColumn<QString>("kind"); // see WaitingRequests::of
        QTest::addColumn<bool>("background");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("line"); // above the composer; none while the chat takes prompts
        QTest::newRow("the turn asks to run a command")
            << u"approval"_s << false << u"Needs approval"_s << u"Action needs your approval"_s;
        QTest::newRow("a background agent asks to run a command")
            << u"approval"_s << true << u"Needs approval"_s << QString();
        QTest::newRow("the turn asks a question")
            << u"question"_s << false << u"Needs your answer"_s << u"Needs your answer"_s;
        QTest::newRow("a background agent asks a question")
            << u"question"_s << true << u"Needs your answer"_s << QString();
        QTest::newRow("the turn proposes a plan") << u"plan"_s << false << u"Plan to review"_s << u"Plan to review"_s;
        QTest::newRow("a background agent proposes a plan") << u"plan"_s << true << u"Plan to review"_s << QString();
    }
    void waitingIsNamedForWhatWaits()
    {
        QFETCH(QString, kind);
        QFETCH(bool, background);
        QFETCH(QString, word);
        QFETCH(QString, line);
        makePage();
        const QString id
            = m_store->startSession(AgentPlatform::Claude, QUrl::fromLocalFile(m_project), ChatMode::Agent);
        QVERIFY(WaitingRequests::ask(*m_store, *m_claude, id, WaitingRequests::of(kind), background));
        QTRY_COMPARE(m_view->header()->statusText(), word);
        QTRY_COMPARE(m_view->composer()->summaryText(), line);

        // Built here from the store's conversations, without the sidebar itself, since the wording
        // comes from the model.
        SidebarChatModel sidebar;
        sidebar.setSessions(m_store->sessions());
        QStringList descriptions;
        for (int row = 0; row < sidebar.rowCount(); ++row) {
            const QModelIndex index = sidebar.index(row);
            if (index.data(SidebarChatModel::SessionIdRole).toString() == id)
                descriptions.append(index.data(Qt::AccessibleDescriptionRole).toString());
        }
        // Collecting into a list compares two things at once: the word, and that the conversation
        // has one row and not none or several.
        QCOMPARE(descriptions, QStringList { word });

        ChatWaitingList waiting(*m_store, {});
        QCOMPARE(waiting.rowTexts(), QStringList { m_store->session(id)->title() + u": "_s + word });
    }

    // Replays a recorded session through the real backend. The fake program gives out the recorded
    // lines and logs what it reads, so at the end the answer the page sent can be compared with
    // the one in the recording. All the variables are set before the page is made, and the guard
    // removes two of them however the test ends.
    void backgroundRequestThreePromptsLater()
    {
        const QString fakes = QStringLiteral(VANTREL_FAKES_DIR);
        qputenv("PATH", QFile::encodeName(fakes) + ':' + qgetenv("PATH"));
        const QString log = m_root->path() + QStringLiteral("/agent.log");
        qputenv("VANTREL_FAKE_LOG", QFile::encodeName(log));
        const QString recording = QStringLiteral(
            VANTREL_SOURCE_DIR "/tests/chat/data/claude-2.1.349/bg-subagent-asks-three-prompts-later.jsonl");
        qputenv("VANTREL_FAKE_REPLAY", QFile::encodeName(recording));
        const auto replayOff = qScopeGuard([] {
            qunsetenv("VANTREL_FAKE_REPLAY");
            qunsetenv("VANTREL_FAKE_LOG");
        });
        makeFakeAgentPage();
        QTRY_VERIFY_WITH_TIMEOUT(m_store->availabilityOf(AgentPlatform::Claude).path.has_value(), 20000);
        ChatComposer* composer = m_view->composer();
        ChatHeader* header = m_view->header();
        const QString id
            = m_store->startSession(AgentPlatform::Claude, QUrl::fromLocalFile(m_project), ChatMode::Agent);
        // Each prompt waits until the conversation is idle again, because a prompt sent to a busy
        // chat is refused and the order of the recording would be lost.
        for (const QString& prompt : { QStringLiteral("child then stop"), QStringLiteral("two"),
                 QStringLiteral("three"), QStringLiteral("four") }) {
            QVERIFY(m_store->send(prompt, id).ok());
            QTRY_COMPARE_WITH_TIMEOUT(m_store->session(id)->status, ChatSessionStatus::Idle, 20000);
        }
        QCOMPARE(lastText(*m_store->session(id)), QStringLiteral("ANSWER FOUR."));

        // The sub-agent asks; its card goes to the first answer, far above.
        const QString requestId = QStringLiteral("b3c20e0c-36f5-4a38-8ac7-f3d51bf2b956");
        QTRY_COMPARE_WITH_TIMEOUT(header->statusText(), QStringLiteral("Needs approval"), 20000);
        const ChatSession waiting = *m_store->session(id);
        QCOMPARE(waiting.status, ChatSessionStatus::Idle);
        // Message 0 is the first prompt and message 1 its answer. The request belongs to the
        // answer that started the sub-agent, although three more prompts and answers follow it.
        QCOMPARE(waiting.openRequest()->messageId, waiting.messages.at(1).id);
        QCOMPARE(waiting.openRequest()->request.id, requestId);
        QCOMPARE(SidebarGroups::statusMark(waiting), SidebarGroups::StatusMark::ApprovalDot);
        QCOMPARE(composer->waitingRequestText(),
            QStringLiteral("A background agent asks to use Bash: sleep 1; echo LONGCHILD > long.txt"));
        // The prompt is not held up by it.
        QVERIFY(!composer->isShowingStop());
        QTest::keyClicks(composer->editor(), QStringLiteral("five"));
        QVERIFY(composer->sendButton()->isEnabled());
        composer->editor()->clear();

        // The line leads to the card, which takes the keyboard.
        ChatMessageList* list = m_view->messageArea()->messageList();
        // The list is at its end, so the card far above is out of sight and the click has to do
        // the scrolling.
        QVERIFY(list->isAtBottom());
        QTest::mouseClick(composer->showRequestButton(), Qt::LeftButton);
        ChatApprovalBanner* banner = list->rowFor(waiting.messages.at(1).id)->bannerFor(requestId);
        QVERIFY(banner);
        // The card's rectangle in the coordinates of the visible part. The card is in sight if the
        // two overlap, even if it is not whole.
        const QRect seen(banner->mapTo(list->viewport(), QPoint(0, 0)), banner->size());
        QVERIFY(list->viewport()->rect().intersects(seen));
        QVERIFY(banner->isAncestorOf(m_view->focusWidget()));

        QTest::mouseClick(banner->approveButton(), Qt::LeftButton);
        // The program got the answer of the recording.
        const QList<QJsonObject> recorded = ChatTestSupport::recordedReplies(recording);
        // The recording may hold more than one reply, so the right one is found by the request's
        // id, which is nested inside the response object. The whole JSON object is then compared,
        // so a field too many or too few would be noticed.
        const auto expected = std::find_if(recorded.cbegin(), recorded.cend(), [&requestId](const QJsonObject& reply) {
            return reply.value(QStringLiteral("response")).toObject().value(QStringLiteral("request_id")) == requestId;
        });
        QVERIFY(expected != recorded.cend());
        QTRY_COMPARE_WITH_TIMEOUT(ChatTestSupport::controlResponse(log, requestId), *expected, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(lastText(*m_store->session(id)), QStringLiteral("LONG REPORT."), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(header->statusText(), QString(), 20000);
        QCOMPARE(composer->waitingRequestText(), QString());
        // Once answered, every sign of the request has to be gone: the header's word, the line
        // above the composer and the store's own state.
        QVERIFY(!m_store->session(id)->waitsForUser());
        m_view.reset();
        m_store->shutdown();
    }

    // Claude reads the prompt and first runs a turn of its own about a
    // background task that ended (its text streamed, then a result with an
    // origin), and answers the prompt 0.6 s later. The task's turn shows in
    // the prompt's answer until the program says whose it was; then it moves
    // above the prompt and the answer starts afresh. The whole sequence, with
    // its pauses, on the first and the second prompt, and after a restart
    // whose resumed program begins with such a turn.
    void backgroundTurnBeforeTheAnswer_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<bool>("restart");
        QTest::addColumn<QString>("own");
        QTest::newRow("on the first and the second prompt")
            << "background-task"_ba << false << u"The background build finished: 42 tests passed."_s;
        QTest::newRow("after a restart, as the resumed program's first lines")
            << "resume-notification-text"_ba << true << u"BGRESUME: lint finished while you were away"_s;
    }
    // The fake speaks for the background task first and then waits for a gate, a file this test
    // creates. That way the test can look at the state in between for as long as it needs, and
    // only then lets the answer come. The restart row sends its first prompt without such a turn,
    // and then builds a second store and page on what the first left behind.
    void backgroundTurnBeforeTheAnswer()
    {
        QFETCH(QByteArray, mode);
        QFETCH(bool, restart);
        QFETCH(QString, own);
        const QString fakes = QStringLiteral(VANTREL_FAKES_DIR);
        qputenv("PATH", QFile::encodeName(fakes) + ':' + qgetenv("PATH"));
        const QString log = m_root->path() + QStringLiteral("/agent.log");
        const QString gate = m_root->path() + QStringLiteral("/gate");
        qputenv("VANTREL_FAKE_LOG", QFile::encodeName(log));
        qputenv("VANTREL_FAKE_MODE", mode);
        qputenv("VANTREL_FAKE_PAUSE", "0.6");
        qputenv("VANTREL_FAKE_GATE", QFile::encodeName(gate));
        // Runs on each way out of the test, failed checks included, so the next test does not get
        // an agent in this mode.
        const auto fakeOff = qScopeGuard([] {
            for (const char* name :
                { "VANTREL_FAKE_LOG", "VANTREL_FAKE_MODE", "VANTREL_FAKE_PAUSE", "VANTREL_FAKE_GATE" })
                qunsetenv(name);
        });
        makeFakeAgentPage();
        QTRY_VERIFY_WITH_TIMEOUT(m_store->availabilityOf(AgentPlatform::Claude).path.has_value(), 20000);
        const QString id
            = m_store->startSession(AgentPlatform::Claude, QUrl::fromLocalFile(m_project), ChatMode::Agent);

        // What the program read of the user: each prompt, once.
        const auto promptsRead = [&log] {
            QStringList prompts;
            QFile file(log);
            if (!file.open(QIODevice::ReadOnly))
                return prompts;
            for (const QByteArray& line : file.readAll().split('\n')) {
                const QJsonObject read = QJsonDocument::fromJson(
                    QJsonDocument::fromJson(line).object().value(u"stdin"_s).toString().toUtf8())
                                             .object();
                if (read.value(u"type"_s) == u"user"_s)
                    prompts.append(read.value(u"message"_s).toObject().value(u"content"_s).toString());
            }
            return prompts;
        };
        // Sends one prompt and follows it to the end. A failed check in here leaves just the
        // lambda; the test goes on to its next statement, already marked as failed.
        const auto send = [&](const QString& prompt, bool taskSpeaksFirst) {
            QVERIFY(m_store->send(prompt, id).ok());
            // Right after sending, the store has an empty answer at the end of the conversation.
            // Its id is kept because that very message must hold the answer in the end, whatever
            // was shown in it before.
            const QString answerId = m_store->session(id)->messages.last().id;
            QCOMPARE(m_store->session(id)->messages.last().role, ChatRole::Assistant);
            ChatMessageList* list = m_view->messageArea()->messageList();
            if (taskSpeaksFirst) {
                // Shown under the prompt first, every block with its view...
                const auto shownInTheAnswer = [&] {
                    // Looked up with each poll, as the list may replace or drop rows. It is not
                    // enough for the row to have the text: its blocks must also have views that
                    // can be seen.
                    const ChatMessageRow* row = list->rowFor(answerId);
                    return row && row->message().textContent() == own && row->isComplete()
                        && !row->blockViews().isEmpty() && row->blockViews().first()->isVisible();
                };
                QTRY_VERIFY_WITH_TIMEOUT(shownInTheAnswer(), 20000);
                // ...then the program ends that turn, and answers the prompt.
                QFile opened(gate);
                // That the file exists is the whole signal, so it stays empty.
                QVERIFY(opened.open(QIODevice::WriteOnly));
                opened.close();
            }
            QTRY_COMPARE_WITH_TIMEOUT(m_store->session(id)->status, ChatSessionStatus::Idle, 20000);
            // Waits for the fake to take the gate away again. Were the file still there, the next
            // prompt's background turn would run straight through and could not be looked at.
            QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(gate), 20000);
            const QList<ChatMessage> messages = m_store->session(id)->messages;
            QStringList texts;
            // For prompt "two" the last three messages have to be the task's text, "two" and "You
            // said: two". Without a background turn it is two, and one more message in between
            // would push the first expected text out.
            for (const ChatMessage& message : messages.mid(messages.size() - (taskSpeaksFirst ? 3 : 2)))
                texts.append(message.textContent());
            QCOMPARE(texts,
                (taskSpeaksFirst ? QStringList { own, prompt, u"You said: "_s + prompt }
                                 : QStringList { prompt, u"You said: "_s + prompt }));
            QCOMPARE(messages.last().id, answerId);
            // The list shows each message as the store has it, a view per block.
            QApplication::processEvents();
            for (const ChatMessage& message : messages) {
                // The task's text has moved from one message to another, so a row could be left
                // with old text or a view too many. Comparing row by row with the store finds
                // both.
                const ChatMessageRow* row = list->rowFor(message.id);
                QVERIFY2(row, qPrintable(message.textContent()));
                QCOMPARE(row->message().textContent(), message.textContent());
                if (message.role != ChatRole::User)
                    QCOMPARE(row->blockViews().size(), message.blocks.size());
            }
        };

        send(u"one"_s, !restart);
        if (restart) {
            // View, store and discovery go in the order of their use. The second store then has
            // nothing but the files to know the conversation from, and the program it starts has
            // to resume it.
            m_view.reset();
            m_store->shutdown();
            m_store.reset();
            m_discovery.reset();
            makeFakeAgentPage();
            QTRY_VERIFY_WITH_TIMEOUT(m_store->availabilityOf(AgentPlatform::Claude).path.has_value(), 20000);
            m_store->selectSession(id);
            QTRY_VERIFY(m_view->messageArea()->messageList()->rowFor(m_store->session(id)->messages.last().id));
        }
        send(u"two"_s, true);
        // Checked over the whole test, restart included: moving the task's text above the prompt
        // must not have led to a prompt being sent twice.
        QCOMPARE(promptsRead(), (QStringList { u"one"_s, u"two"_s }));
        m_view.reset();
        m_store->shutdown();
    }

    // A request far above (a background sub-agent asks three long answers
    // later, its row let go long since) is reached from each sign that names
    // it: "Show request" clicked or pressed through its accessible action,
    // and the chat opened from the Agents page. The card is made, scrolled
    // into sight and given the keyboard.
    void farRequestIsReachedFromItsSign_data()
    {
        QTest::addColumn<QString>("kind"); // see WaitingRequests::of; "edit": an Edit's approval
        QTest::addColumn<QString>("how"); // "click", "action", "opened"
        QTest::addColumn<int>("longAbove"); // long answers before the one that starts the sub-agent
        // Four kinds times three ways give twelve rows, and the two kinds below add three each.
        // The rows differ in how the card is built and in which way leads to it, since each of the
        // ways has to make the row, scroll and hand over the keyboard.
        for (const QString& kind : { u"approval"_s, u"question"_s, u"plan"_s, u"edit"_s }) {
            QTest::addRow("%s, Show request clicked", qPrintable(kind)) << kind << u"click"_s << 0;
            QTest::addRow("%s, Show request by its accessible action", qPrintable(kind)) << kind << u"action"_s << 0;
            QTest::addRow("%s, the chat opened from the Agents page", qPrintable(kind)) << kind << u"opened"_s << 0;
        }
        // Rows above the card, never made or let go, are made as it comes into sight.
        for (const QString& kind : { u"approval"_s, u"question"_s }) {
            QTest::addRow("%s, long answers above, Show request clicked", qPrintable(kind)) << kind << u"click"_s << 3;
            QTest::addRow("%s, long answers above, the chat opened", qPrintable(kind)) << kind << u"opened"_s << 3;
            // The sub-agent asks while the prompt's own answer streams in, and goes on streaming after the click.
            QTest::addRow("%s, Show request clicked as an answer streams", qPrintable(kind))
                << kind << u"streaming"_s << 0;
        }
    }
    // Builds a conversation in which an early answer started a sub-agent and three long answers
    // follow, so the list no longer has a row for the early one. Then the sub-agent asks. The row,
    // the card in it and the keyboard focus all have to come from the one action of the user.
    void farRequestIsReachedFromItsSign()
    {
        QFETCH(QString, kind);
        QFETCH(QString, how);
        QFETCH(int, longAbove);
        makePage();
        const QString id
            = m_store->startSession(AgentPlatform::Claude, QUrl::fromLocalFile(m_project), ChatMode::Agent);
        // Plays one whole turn: send, wait until the backend has it, give out the events, end it.
        // Waiting for one more turn than before makes sure that last() is the new one and not the
        // turn before it.
        const auto answer = [&](const QString& prompt, const QList<ChatEvent>& events) {
            const qsizetype before = m_claude->turns.size();
            QVERIFY(m_store->send(prompt, id).ok());
            QTRY_COMPARE(m_claude->turns.size(), before + 1);
            ChatTurn* turn = m_claude->turns.last();
            for (const ChatEvent& event : events)
                turn->post(event);
            turn->post(ChatEvent::turnComplete());
            turn->finish();
            QTRY_COMPARE(m_store->session(id)->status, ChatSessionStatus::Idle);
        };
        ToolCall agent;
        agent.id = u"toolu_agent"_s;
        agent.name = u"Agent"_s;
        agent.summary = u"Survey"_s;
        agent.status = ToolCallStatus::Running;
        // The call runs on after its turn is complete. That is what lets a later request be traced
        // back to the answer that holds the call.
        agent.inBackground = true;
        QString long_;
        for (int line = 1; line <= 40; ++line)
            long_ += u"Line %1 of a long answer.\n\n"_s.arg(line);
        for (int before = 0; before < longAbove; ++before)
            answer(u"before %1"_s.arg(before), { ChatEvent::textDelta(long_) });
        answer(u"survey"_s, { ChatEvent::toolCallStart(agent), ChatEvent::textDelta(u"Started a sub-agent."_s) });
        const QString firstAnswer = m_store->session(id)->messages.last().id;
        // Three answers of 40 paragraphs each put the first answer far outside the visible part.
        for (const QString& prompt : { u"two"_s, u"three"_s, u"four"_s })
            answer(prompt, { ChatEvent::textDelta(long_) });
        ChatMessageList* list = m_view->messageArea()->messageList();
        QTRY_VERIFY(list->isAtBottom());
        // The condition the test rests on: no row for the answer exists, so the card cannot simply
        // be scrolled to but has to be made first.
        QVERIFY(!list->rowFor(firstAnswer));
        ChatTurn* streaming = nullptr;
        if (how == u"streaming"_s) {
            const qsizetype before = m_claude->turns.size();
            QVERIFY(m_store->send(u"five"_s, id).ok());
            QTRY_COMPARE(m_claude->turns.size(), before + 1);
            streaming = m_claude->turns.last();
            streaming->post(ChatEvent::textDelta(u"Working on five.\n\n"_s));
            QTRY_COMPARE(m_store->session(id)->status, ChatSessionStatus::Streaming);
        }

        PermissionRequest request = WaitingRequests::of(kind == u"edit"_s ? u"approval"_s : kind);
        if (kind == u"edit"_s) {
            request.toolName = u"Edit"_s;
            request.summary = u"src/parser.c"_s;
        }
        ChatEvent asked = ChatEvent::permission(request);
        // The link to the agent's call. Through it the store puts the request into the first
        // answer and not into the latest, as the check on openRequest below confirms.
        asked.toolCall.parentId = agent.id;
        // Reported outside of a turn, as for work that goes on between prompts or beside a running
        // answer.
        m_claude->reportDetached(id, asked);
        QTRY_VERIFY(m_store->session(id)->waitsForUser());
        QCOMPARE(m_store->session(id)->openRequest()->messageId, firstAnswer);
        ChatComposer* composer = m_view->composer();
        QTRY_VERIFY(composer->showRequestButton()->isVisible());
        // The request alone must not move the view: the user is reading at the end, and the sign
        // above the composer is the way to the card.
        QVERIFY(list->isAtBottom());
        QVERIFY(!list->rowFor(firstAnswer));

        if (how == u"click"_s || how == u"streaming"_s) {
            QTest::mouseClick(composer->showRequestButton(), Qt::LeftButton);
        } else if (how == u"action"_s) {
            // A screen reader presses a button through this interface and sends no mouse event, so
            // a handler tied to the click alone would miss it.
            QAccessibleInterface* button = QAccessible::queryAccessibleInterface(composer->showRequestButton());
            QVERIFY(button && button->actionInterface());
            button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        } else {
            // Leaves for a new conversation and comes back. Each switch makes a new message area,
            // so the list has to be fetched again afterwards; the pointer from before belongs to
            // an area that has been replaced.
            m_store->startSession(AgentPlatform::Claude, QUrl::fromLocalFile(m_other), ChatMode::Agent);
            QTRY_VERIFY(!m_view->messageArea()->messageList()->rowFor(firstAnswer));
            m_store->selectSession(id);
            m_view->showWaitingRequest();
            list = m_view->messageArea()->messageList();
        }
        QTRY_VERIFY(list->rowFor(firstAnswer));
        ChatApprovalBanner* banner = list->rowFor(firstAnswer)->bannerFor(request.id);
        QVERIFY(banner);
        QTRY_VERIFY(banner->isAncestorOf(m_view->focusWidget()));
        // Asks for the card's top edge to be inside the visible part. A card taller than the view
        // may run out at the bottom, but its beginning has to be seen.
        const auto inSight = [&] {
            const QRect seen(banner->mapTo(list->viewport(), QPoint(0, 0)), banner->size());
            return seen.top() >= 0 && seen.top() < list->viewport()->height();
        };
        QVERIFY2(inSight(),
            qPrintable(u"the card's top at %1 of %2"_s.arg(banner->mapTo(list->viewport(), QPoint(0, 0)).y())
                           .arg(list->viewport()->height())));
        if (streaming) {
            // The answer below goes on growing: the view stays where the user asked to be.
            for (int line = 1; line <= 30; ++line)
                streaming->post(ChatEvent::textDelta(u"More of five, line %1.\n\n"_s.arg(line)));
            // The last of the thirty pieces has arrived in the store, so the list has had all the
            // reasons to follow the answer down that it is going to get.
            QTRY_VERIFY(lastText(*m_store->session(id)).contains(u"line 30."_s));
            QApplication::processEvents();
            QVERIFY2(inSight(),
                qPrintable(u"the card's top at %1 of %2"_s.arg(banner->mapTo(list->viewport(), QPoint(0, 0)).y())
                               .arg(list->viewport()->height())));
            QVERIFY(banner->isAncestorOf(m_view->focusWidget()));
        }
        QVERIFY(banner->isVisibleTo(m_view.get()));
        // It stays: nothing lets the row go while the user is in it.
        QApplication::processEvents();
        // The same object as before, not an equal one: a card made anew would have lost the
        // keyboard and whatever the user had begun in it.
        QCOMPARE(list->rowFor(firstAnswer)->bannerFor(request.id), banner);
    }

    // Half an answer to the agent's questions (a choice made, words typed in
    // "Other") is still there when the user opens another chat and comes
    // back: each conversation gets a fresh message area.
    void halfAnsweredQuestionOutlivesTheChatSwitch()
    {
        makePage();
        const QString other
            = m_store->startSession(AgentPlatform::Claude, QUrl::fromLocalFile(m_other), ChatMode::Agent);
        const QString id
            = m_store->startSession(AgentPlatform::Claude, QUrl::fromLocalFile(m_project), ChatMode::Agent);
        // A second question is added to the prepared request, so the draft has to keep its parts
        // apart by question: free text for the first, a choice for the second.
        PermissionRequest request = WaitingRequests::of(u"question"_s);
        request.questions.append(
            { u"Which checks?"_s, u"Checks"_s, { { u"Unit tests"_s, {} }, { u"Lint"_s, {} } }, true });
        QVERIFY(WaitingRequests::ask(*m_store, *m_claude, id, request, false));
        const QString answerId = m_store->session(id)->openRequest()->messageId;
        // Found anew with each call, because the form is destroyed with the message area and made
        // again on return. It gives null while there is no row or no card, which is what the waits
        // below look at.
        const auto form = [&]() -> ChatQuestionForm* {
            const ChatMessageRow* shown = m_view->messageArea()->messageList()->rowFor(answerId);
            ChatApprovalBanner* banner = shown ? const_cast<ChatMessageRow*>(shown)->bannerFor(request.id) : nullptr;
            return banner ? banner->questionForm() : nullptr;
        };
        QTRY_VERIFY(form());
        form()->choices(1).at(1)->click();
        QTest::keyClicks(form()->ownAnswer(0), u"both, in turn"_s);
        // A copy of the values, which outlives the form they were typed into.
        const ChatQuestionForm::Draft half = form()->draft();
        QCOMPARE(form()->answers(), (QStringList { u"both, in turn"_s, u"Lint"_s }));

        m_store->selectSession(other);
        QTRY_VERIFY(!form());
        m_store->selectSession(id);
        QTRY_VERIFY(form());
        // The draft is compared as well as the answers, as it is the state the form was filled
        // from again.
        QCOMPARE(form()->draft(), half);
        QCOMPARE(form()->answers(), (QStringList { u"both, in turn"_s, u"Lint"_s }));

        // Answered then, the agent gets the kept answers.
        ChatApprovalBanner* banner = m_view->messageArea()->messageList()->rowFor(answerId)->bannerFor(request.id);
        QTest::mouseClick(banner->approveButton(), Qt::LeftButton);
        QTRY_VERIFY(!m_store->session(id)->waitsForUser());
        QStringList answered;
        // Looks through the whole conversation for the request by its id, since the answers are
        // kept in the block that held the question. They come in the order of the questions.
        for (const ChatMessage& message : m_store->session(id)->messages) {
            for (const ChatBlock& block : message.blocks) {
                if (block.permissionRequest() && block.permissionRequest()->id == request.id)
                    answered = block.permissionRequest()->answers;
            }
        }
        QCOMPARE(answered, (QStringList { u"both, in turn"_s, u"Lint"_s }));
    }

private:
    // The least a conversation needs to be stored and shown. An empty folder means m_project, and
    // the fixed start time keeps the result the same on each run. Status and messages keep their
    // defaults, and a test that needs others sets them before calling seed.
    ChatSession conversation(const QString& id, AgentPlatform platform = AgentPlatform::Claude,
        ChatMode mode = ChatMode::Ask, const QString& folder = {})
    {
        ChatSession session;
        session.id = id;
        session.platform = platform;
        session.mode = mode;
        session.projectURL = QUrl::fromLocalFile(folder.isEmpty() ? m_project : folder);
        session.startedAt = QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC);
        return session;
    }

    // Writes the history file as the application would find it on starting, replacing what was
    // there. It works only before the store is made, since a running store has read its history
    // already.
    void seed(const QList<ChatSession>& sessions)
    {
        QVERIFY(PrivateFile::write(ChatSessionPersistence::sessionsFilePath(), ChatHistoryFile::encode(sessions)));
    }

    // The page with the real backends, which find the fakes on the search path.
    void makeFakeAgentPage()
    {
        // Here the folders to search come from PATH, whereas makePage gives the test's own bin
        // folder. The search is not waited for, which conversationWithTheFakeAgent relies on; the
        // other tests that use this page wait for the program's path themselves.
        m_discovery = std::make_unique<CLIDiscovery>(
            CLIDiscovery::Options { {}, qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts), 10s }, nullptr);
        m_store = std::make_unique<ChatStore>(*m_settings, *m_discovery, ChatStore::standardBackends(*m_discovery),
            ChatStore::Options { 0ms, 50ms, 80 }, nullptr);
        m_store->waitForHistory();
        auto dialogs = std::make_unique<FakeChatDialogs>();
        // Taken before the dialogs are moved into the view, which owns them from then on. This
        // pointer is good for as long as the view lives. The backend pointers m_claude and
        // m_cursor are not set on this path, so tests with the fake agent must not use them.
        m_dialogs = dialogs.get();
        m_view = std::make_unique<ChatView>(
            *m_store, *m_settings, AppEvents::instance(), m_desktop, nullptr, std::move(dialogs));
        m_view->resize(1300, 800);
        m_view->show();
    }

    // Makes the store just once in a test: a second call finds it and only builds a new page on
    // it, as draftDefaults needs. The width is the page's, and resizeHandle depends on it for the
    // bounds. Failed waits in here end the helper and not the test that called it.
    void makePage(int width = 1200)
    {
        if (!m_store) {
            m_discovery = std::make_unique<CLIDiscovery>(CLIDiscovery::Options { { m_bin }, {}, 10s }, nullptr);
            m_discovery->discover();
            // The search is over before the store exists, so which programs are installed is
            // settled when the page chooses its default provider.
            QTRY_VERIFY(m_discovery->isFinished());
            auto claude = std::make_unique<RecordingChatBackend>(AgentPlatform::Claude, true);
            auto cursor = std::make_unique<RecordingChatBackend>(AgentPlatform::Cursor);
            auto zevev = std::make_unique<RecordingChatBackend>(AgentPlatform::Zevev);
            // The store takes over the backends a few lines down. The tests keep these pointers to
            // play the agent's part and to read what was sent, and they hold for as long as the
            // store does.
            m_claude = claude.get();
            m_cursor = cursor.get();
            ChatStore::Backends backends;
            backends.push_back(std::move(claude));
            backends.push_back(std::move(cursor));
            backends.push_back(std::move(zevev));
            m_store = std::make_unique<ChatStore>(
                *m_settings, *m_discovery, std::move(backends), ChatStore::Options { 0ms, 50ms, 80 }, nullptr);
            // The seeded conversations are loaded before the view is made, so the page opens on
            // the stored selection and not on an empty one.
            m_store->waitForHistory();
        }
        auto dialogs = std::make_unique<FakeChatDialogs>();
        m_dialogs = dialogs.get();
        m_view = std::make_unique<ChatView>(
            *m_store, *m_settings, AppEvents::instance(), m_desktop, nullptr, std::move(dialogs));
        m_view->resize(width, 800);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }

    // The page's answer to leaving (the fake dialogs answer at once).
    std::optional<bool> leaves()
    {
        std::optional<bool> answer;
        // The callback writes into a local variable, which is valid only because it is called
        // before this method returns. If it were not called by then, the result would be empty,
        // which equals neither true nor false in the comparisons.
        m_view->askToLeave(nullptr, m_view.get(), [&answer](bool leave) { answer = leave; });
        return answer;
    }

    // Declared in the order of their dependence. Members are destroyed from last to first, so
    // these five would go in the order cleanup uses even without it.
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<CLIDiscovery> m_discovery;
    std::unique_ptr<ChatStore> m_store;
    std::unique_ptr<ChatView> m_view;
    // Lives as long as the test object and is not replaced between tests, so what one test adds to
    // it or makes it record is still there in the next. The view just refers to it.
    FakeDesktopServices m_desktop;
    // Borrowed pointers: the view owns the dialogs, and the store owns the backends. makePage sets
    // them again, the backends only when it makes a new store.
    FakeChatDialogs* m_dialogs = nullptr;
    RecordingChatBackend* m_claude = nullptr;
    RecordingChatBackend* m_cursor = nullptr;
    QString m_project;
    QString m_other;
    QString m_bin;
};

// Makes the application object the widgets need and runs the slots of the class. The include after
// it brings in the code moc generates for a Q_OBJECT class declared in a source file and not in a
// header.
QTEST_MAIN(TestChatView)
#include "tst_chatview.moc"
