/*
 * Drives the chat's files pane through real widgets, a real model and real files, and checks what
 * the user sees, hears from a screen reader and finds on disk. A Fixture makes a small project in
 * a temporary directory and feeds a ChatFilesModel; the pane on top of it holds an explorer and an
 * editor, and the tests act on either end and look at the other. Files are written before the pane
 * is shown, and work that may finish later is polled with the QTRY macros, while a plain
 * comparison right after an action requires that the result is there in the same turn. A few tests
 * use a Markdown preview or static helper functions alone. Environment variables, the default
 * locale and the clipboard belong to the whole process and outlive a single test.
 */
#include "chat/files/chatfilesmodel.h"
#include "chat/files/workspaceeditortext.h"
#include "chat/files/workspacefilesystem.h"
#include "support/heldpool.h"
#include "ui/chat/chatmarkdownview.h"
#include "ui/chat/chattextview.h"
#include "ui/chat/files/chatfileseditor.h"
#include "ui/chat/files/chatfilesexplorer.h"
#include "ui/chat/files/chatfilesview.h"
#include "ui/chat/files/fileglyph.h"
#include "ui/chat/files/workspacecodeeditor.h"
#include "ui/chat/files/workspaceimagepreview.h"
#include "ui/chat/files/workspacemarkdownpreview.h"
#include "ui/chat/workspace/workspacepanes.h"
#include "ui/components/qvanimatedscroll.h"
#include "ui/components/qvsymbolbutton.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvpalette.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QThreadPool>
#include <QToolButton>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// One project with its model and pane. The members are built in the order they are declared, so
// root can use dir, and they are destroyed in reverse, so the directory goes last, after the model
// that reads it. The project is a subfolder of the temporary directory, which lets a test remove
// and remake it while dir stays.
struct Fixture {
    QTemporaryDir dir;
    // Symbolic links in the temporary path are resolved here, so that URLs built from root can be
    // compared with those the model reports.
    QString root = QFileInfo(dir.path()).canonicalFilePath() + u"/proj"_s;
    ChatFilesModel model;
    ChatSession session;
    ChatFilesView* view = nullptr;
    QStringList opened, revealed;

    // Each project starts with a folder and a file at its top, so the tree has two rows, src and
    // then README.md. Tests that count rows or press Down a fixed number of times build on this: a
    // file added as zz.txt becomes the third row.
    Fixture()
    {
        write(u"src/main.cpp"_s, "int main();\n");
        write(u"README.md"_s, "# Title\n\nline\n");
        session.id = u"s"_s;
        session.projectURL = QUrl::fromLocalFile(root);
    }
    // The pane works on model and session, so it must go before they do: a destructor's body runs
    // before the members are destroyed. Deleting also takes the pane out of a parent widget if it
    // has one, and does nothing when no pane was made.
    ~Fixture() { delete view; }
    // Makes the folders on the way and replaces the whole content, because WriteOnly truncates.
    // The file is closed when the function returns, so the bytes are there for whoever reads next.
    // This is also how tests play another program changing a file behind the pane's back.
    void write(const QString& relative, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(root + u'/' + relative).absolutePath());
        QFile file(root + u'/' + relative);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
    // Gives the raw bytes, without any conversion of line ends, so comparisons are exact. A file
    // that cannot be opened reads as empty.
    QByteArray read(const QString& relative) const
    {
        QFile file(root + u'/' + relative);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QUrl url(const QString& relative) const { return QUrl::fromLocalFile(root + u'/' + relative); }
    // Makes the pane with no parent, so the fixture owns it, and with no task changes. Files a
    // test wants in the first listing have to be written before this call. Tests that need the
    // pane's own handlers or a parent create the pane themselves instead.
    void show()
    {
        view = static_cast<ChatFilesView*>(WorkspacePanes::createFilesPane(model, session, {}, nullptr));
        // With these handlers a request to open or reveal a path is only noted in a list, so no
        // desktop program starts and the tests can count the requests.
        view->setOpenHandler([this](const QString& path) { opened << path; });
        view->setRevealHandler([this](const QString& path) { revealed << path; });
        view->resize(900, 600);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
    }
    // Selects a file and waits until the model has read it (a large file is read off the main thread).
    void open(const QString& relative)
    {
        // The spy listens before the selection is made, so a change that is signalled at once is
        // counted too.
        QSignalSpy changed(&model, &ChatFilesModel::previewChanged);
        model.select(url(relative));
        // A small file is no longer Loading after select, so the loop ends without waiting. For a
        // large one each wait returns at the next previewChanged and the state is looked at again.
        // A wait that times out gives false and ends the loop, so a file that never loads fails
        // the test's next check instead of hanging it.
        while (model.previewKind().kind == ChatFilesModel::PreviewKind::Kind::Loading && changed.wait()) { }
    }
    ChatFilesExplorer* explorer() const { return static_cast<ChatFilesExplorer*>(view->explorer()); }
    ChatFilesEditor* editor() const { return static_cast<ChatFilesEditor*>(view->editor()); }
};

// The documents of a preview's parts that exist now, top to bottom.
QList<ChatMarkdownView*> madeParts(QAbstractScrollArea* body)
{
    // Visibility is asked relative to the body, so parts that are hidden on purpose drop out,
    // whether or not the window itself is on the screen.
    QList<ChatMarkdownView*> parts;
    for (ChatMarkdownView* part : body->findChildren<ChatMarkdownView*>())
        if (part->isVisibleTo(body))
            parts.append(part);
    // findChildren follows the order of the object tree, which need not be the order on the
    // screen, so the parts are sorted by their top edge in the body's coordinates. Callers take
    // first() and last() as the topmost and the lowest part.
    std::sort(parts.begin(), parts.end(), [body](const QWidget* a, const QWidget* b) {
        return a->mapTo(body, QPoint()).y() < b->mapTo(body, QPoint()).y();
    });
    return parts;
}

// Counts the events of one type that Markdown documents holding text get.
class DocumentEvents final : public QObject {
public:
    // Counting begins with construction and ends with destruction, since a QObject that is
    // destroyed is dropped as an event filter. The place where a test declares the counter
    // therefore decides which events are counted.
    explicit DocumentEvents(QEvent::Type type)
        : m_type(type)
    {
        // A filter on the application object sees the events of all objects in the main thread, so
        // documents that are made later are covered without registering them.
        qApp->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The type is compared first, as that is cheap and most events stop there. A deferred
        // delete is delivered before the object is destroyed, so the cast and the call to text()
        // still work for that event.
        if (event->type() == m_type)
            if (const auto* document = qobject_cast<ChatMarkdownView*>(watched);
                document && !document->text().isEmpty())
                ++count;
        // The event is only watched: returning true would swallow it, and the documents would then
        // miss their resizes or their deletion.
        return false;
    }

private:
    QEvent::Type m_type;
};

} // namespace

// Qt Test runs each private slot as a test, once for each row of the slot of the same name ending
// in _data if there is one. Each run builds its own fixture, so files and model state do not carry
// over from one row to the next.
class TestChatFilesPanes final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A newly focused row far down the tree is brought to the middle of the
    // list, gliding there unless motion is reduced; nothing scrolls when the
    // focus goes.
    void treeGlidesToTheFocusedRow_data()
    {
        QTest::addColumn<bool>("reduce");
        QTest::newRow("moving") << false;
        QTest::newRow("reduce motion") << true;
    }
    void treeGlidesToTheFocusedRow()
    {
        QFETCH(bool, reduce);
        // The variable is set before the fixture exists, so the pane is built under the wanted
        // setting.
        QVERIFY(qputenv("VANTREL_REDUCE_MOTION", reduce ? "1" : "0"));
        // The guard runs on each way out, also when a failed check returns early, and sets the
        // variable to 1, so the tests that follow run with reduced motion.
        const auto restore = qScopeGuard([] { qputenv("VANTREL_REDUCE_MOTION", "1"); });
        Fixture f;
        // The numbers are padded to two digits, as in file07.txt. With src and README.md the 80
        // files make 82 rows, hence the wait for more than 80.
        for (int i = 0; i < 80; ++i)
            f.write(u"file%1.txt"_s.arg(i, 2, 10, QLatin1Char('0')), "x\n");
        f.show();
        f.view->resize(900, 400);
        QListView* list = f.explorer()->list();
        QTRY_VERIFY(list->model()->rowCount() > 80);
        QScrollBar* bar = list->verticalScrollBar();
        QCOMPARE(bar->value(), 0);

        const QUrl target = f.url(u"file70.txt"_s);
        f.model.focus(target);
        // The row is found by its text rather than computed, so the test does not depend on how
        // the tree sorts. It stays -1 if the name is not there, and the check below stops the
        // test.
        int row = -1;
        for (int i = 0; i < list->model()->rowCount() && row < 0; ++i)
            if (list->model()->index(i, 0).data(Qt::DisplayRole).toString() == u"file70.txt"_s)
                row = i;
        QVERIFY(row >= 0);
        // The middle of the row may lie up to two pixels from the middle of the viewport, which
        // leaves room for rounding.
        const auto centred = [&] {
            const QRect place = list->visualRect(list->model()->index(row, 0));
            return std::abs(place.center().y() - list->viewport()->height() / 2) <= 2;
        };
        // No event has run since focus was called. With reduced motion the row must already be
        // centred, and with motion the glide has not yet had a frame, so it must not be.
        QCOMPARE(centred(), reduce);
        // The last frames of a glide are within a pixel or two of its end: wait for the end itself.
        const auto* glide = bar->findChild<QVAnimatedScroll*>();
        QVERIFY(glide);
        QCOMPARE(glide->isRunning(), !reduce);
        QTRY_VERIFY_WITH_TIMEOUT(!glide->isRunning(), 10000);
        QVERIFY(centred());
        const int settled = bar->value();
        // The bar has to rest exactly on the glide's target, not just within the two pixels that
        // the centred check allows.
        QCOMPARE(settled, glide->target());
        f.model.focus(QUrl());
        // Clearing the focus must not start a glide. The short wait after it gives a scroll that
        // starts on a later turn the time to show itself.
        QVERIFY(!glide->isRunning());
        QTest::qWait(50);
        QCOMPARE(bar->value(), settled);
    }

    // The text holds a no-break space and a U+2028 line separator besides its CRLF line ends.
    // QTextDocument's plain text turns the first into a space and the second into a newline, so a
    // save built from it would change bytes nobody typed. The comparison with the original plus
    // one character catches that.
    void typingAndSavingChangesOnlyTheTypedBytes()
    {
        Fixture f;
        const QByteArray original = "first\xC2\xA0line\r\nsecond\u2028half\r\nthird\r\n"_ba;
        f.write(u"notes.txt"_s, original);
        f.show();
        f.model.select(f.url(u"notes.txt"_s));
        WorkspaceCodeEditor* code = f.editor()->codeEditor();
        QCOMPARE(f.editor()->currentBody(), code);
        code->setFocus();
        QTextCursor cursor = code->textCursor();
        // Position 5 is right after the word first. The five characters before it are ASCII, so
        // the same number serves as the byte index when the expected content is made.
        cursor.setPosition(5);
        code->setTextCursor(cursor);
        QTest::keyClicks(code->viewport(), u"!"_s);
        QVERIFY(f.model.isDirty());
        f.view->saveSelected();
        // Saving does not block: the file counts as dirty until the write is done, and only then
        // is the disk read.
        QTRY_VERIFY(!f.model.isDirty());
        QByteArray expected = original;
        expected.insert(5, '!');
        QCOMPARE(f.read(u"notes.txt"_s), expected);

        // A typed line break follows the file's own endings.
        cursor.setPosition(code->document()->characterCount() - 1);
        // QTextDocument counts a closing separator of its own, so characterCount() - 1 is the last
        // place a cursor can stand, the end of the text.
        code->setTextCursor(cursor);
        QTest::keyClick(code->viewport(), Qt::Key_Return);
        // This time the save goes through the shortcut in the editor and not through the view. All
        // line ends of the file are CRLF, so the new one must be written as two bytes.
        QTest::keyClick(code->viewport(), Qt::Key_S, Qt::ControlModifier);
        QTRY_COMPARE(f.read(u"notes.txt"_s), expected + "\r\n");
    }

    // A large file fills the editor in behind its first screen; saving,
    // typing and the unsaved mark meanwhile work on the whole file.
    void savingWhileALargeFileFillsIn()
    {
        Fixture f;
        QByteArray original;
        for (int i = 0; original.size() <= 4 * WorkspaceCodeEditor::immediateLength; ++i)
            original += "line " + QByteArray::number(i) + (i % 3 ? "\r\n" : "\n") + "caf\xC3\xA9\n";
        f.write(u"big.txt"_s, original);
        f.show();
        f.open(u"big.txt"_s);
        WorkspaceCodeEditor* code = f.editor()->codeEditor();
        QCOMPARE(f.editor()->currentBody(), code);
        // The editor holds only the beginning of the text so far. The steps that follow are about
        // this state, so the test makes sure that it has been reached.
        QVERIFY(!code->isComplete());
        code->setFocus();
        QTest::keyClicks(code->viewport(), u"!"_s);
        QVERIFY(f.model.isDirty());
        f.view->saveSelected();
        QTRY_VERIFY(!f.model.isDirty());
        // The caret stood at the start, so the typed mark comes before everything else. The rest
        // of the file must be on the disk although the editor does not hold it yet.
        QCOMPARE(f.read(u"big.txt"_s), "!" + original);
        // Still filling in after the save, which proves that the save did not wait for the fill or
        // force it.
        QVERIFY(!code->isComplete());
        // Typing and taking it back leaves the file clean, before and after the fill.
        QTest::keyClicks(code->viewport(), u"?"_s);
        QVERIFY(f.model.isDirty());
        QTest::keyClick(code->viewport(), Qt::Key_Backspace);
        // Clean now means equal to what was saved last, the text with the exclamation mark, and no
        // longer the original content.
        QVERIFY(!f.model.isDirty());
        QTRY_VERIFY(code->isComplete());
        QCOMPARE(code->text(), f.model.previewText());
        QCOMPARE(f.model.previewText().toUtf8(), "!" + original);
        // The count comes from the whole text and is grouped by the locale. It may follow the end
        // of the fill a little later, so it is polled.
        QTRY_VERIFY(f.editor()->statusLeftText().contains(
            QLocale().toString(qlonglong(WorkspaceEditorText::characterCount(code->text()))) + u" chars"_s));
    }

    // While a large file is read the editor says so, instead of the file
    // shown before or an empty editor; then the file's own text comes.
    void aLargeFileShowsThatItLoads()
    {
        Fixture f;
        QByteArray markdown;
        // The text is made just longer than immediatePreviewBytes, the size up to which a file is
        // read at once.
        while (markdown.size() <= ChatFilesModel::immediatePreviewBytes)
            markdown += "## Heading\n\nSome *text*.\n\n";
        f.write(u"big.md"_s, markdown);
        f.show();
        // A small file is shown first, so there is something old that could wrongly stay in view
        // during the loading.
        f.open(u"src/main.cpp"_s);
        QCOMPARE(f.editor()->currentBody(), f.editor()->codeEditor());

        const auto preview = [&f] { return qobject_cast<WorkspaceMarkdownPreview*>(f.editor()->currentBody()); };
        // Counting starts before the file is chosen, so documents discarded at any time during the
        // load are included.
        DocumentEvents letGo(QEvent::DeferredDelete);
        // The fixture's open() would wait until loading is over, so select is called directly. The
        // checks below run in the same turn, before a result from the reading thread can be
        // delivered.
        f.model.select(f.url(u"big.md"_s));
        QWidget* loading = f.editor()->currentBody();
        QCOMPARE(loading->accessibleName(), u"Loading file"_s);
        QVERIFY(loading->isVisible());
        // Until the text is there the status line gives only the kind of file, taken from the
        // extension, with no counts.
        QCOMPARE(f.editor()->statusLeftText(), u"MD"_s);
        QVERIFY(f.editor()->tabTitles().contains(u"big.md"_s));
        QTRY_VERIFY(preview());
        QCOMPARE(preview()->text(), QString::fromUtf8(markdown));

        // Its first screen makes only the parts near the view, none only to be let go again.
        QTRY_VERIFY(preview()->verticalScrollBar()->isVisible());
        // Once the scroll bar shows, the layout has settled beside it. One more round of events
        // lets parts that this made superfluous be let go, which the counter would then report.
        QCoreApplication::processEvents();
        QVERIFY(!preview()->builtParts().isEmpty());
        QCOMPARE(letGo.count, 0);
    }

    // A long Markdown preview comes in parts; together they show the whole
    // text, and another file chosen meanwhile leaves none of them behind.
    void aLongPreviewComesInParts()
    {
        Fixture f;
        QByteArray markdown;
        for (int i = 0; markdown.size() < 40'000; ++i)
            markdown += "## Part " + QByteArray::number(i) + "\n\nSome *text* and `code`.\n\n- one\n- two\n\n";
        f.write(u"long.md"_s, markdown);
        f.show();
        // The body is looked up again at each use, because the editor changes it with the file and
        // the mode. The result is null while something other than a Markdown preview is shown.
        const auto preview = [&f] { return qobject_cast<WorkspaceMarkdownPreview*>(f.editor()->currentBody()); };
        // Without a preview this is an empty string, so the polling comparison can begin before
        // the preview exists.
        const auto shown = [&] { return preview() ? preview()->partTexts().join(QString()) : QString(); };
        f.model.select(f.url(u"long.md"_s));
        f.model.setEditorMode(WorkspaceEditorMode::Preview);
        QTRY_COMPARE(shown(), QString::fromUtf8(markdown));
        // More than one part is required, or the test would say nothing about joining parts.
        QVERIFY(preview()->partTexts().size() > 1);
        QTRY_VERIFY(!preview()->builtParts().isEmpty());
        const int column = preview()->builtParts().first()->width();
        // All documents must have the same width, or the text would wrap differently from one part
        // to the next.
        for (const ChatMarkdownView* part : preview()->builtParts())
            QCOMPARE(part->width(), column);

        // The three selections follow each other without events in between, so work begun for the
        // long file is still open when README.md takes its place. The wait of 100 ms then gives a
        // late result the time to arrive, and neither the text nor the number of parts may show a
        // trace of it.
        f.model.select(f.url(u"README.md"_s));
        f.model.select(f.url(u"long.md"_s));
        f.model.select(f.url(u"README.md"_s));
        f.model.setEditorMode(WorkspaceEditorMode::Preview);
        QTest::qWait(100);
        QCOMPARE(shown(), u"# Title\n\nline\n"_s);
        QCOMPARE(madeParts(preview()).size(), 1);
    }

    // A long Markdown preview has documents only for the parts near what is
    // seen, however far it is scrolled; the whole text is reached by scrolling;
    // a change of width lays out only the documents there are.
    void aLongPreviewMakesOnlyThePartsNearTheView_data()
    {
        QTest::addColumn<bool>("hideExplorer");
        QTest::newRow("pane resized") << false;
        QTest::newRow("explorer hidden") << true;
    }
    void aLongPreviewMakesOnlyThePartsNearTheView()
    {
        QFETCH(bool, hideExplorer);
        // The upper limit for documents that exist at one time. The text has 300,000 characters
        // and many more parts than that, so the limit only holds if parts left behind are taken
        // away while scrolling.
        constexpr int nearParts = 12;
        Fixture f;
        QByteArray markdown;
        for (int i = 0; markdown.size() < 300'000; ++i)
            markdown += "## Section " + QByteArray::number(i) + "\n\nSome *text* in section " + QByteArray::number(i)
                + " and `code`.\n\n- one\n- two\n\n";
        f.write(u"long.md"_s, markdown);
        f.show();
        f.open(u"long.md"_s);
        f.model.setEditorMode(WorkspaceEditorMode::Preview);
        auto* body = qobject_cast<QAbstractScrollArea*>(f.editor()->currentBody());
        QVERIFY(body);
        // The body can exist before its first document, and a document before its text, so both
        // are awaited.
        QTRY_VERIFY(!madeParts(body).isEmpty() && !madeParts(body).first()->text().isEmpty());
        QVERIFY(madeParts(body).first()->text().startsWith(u"## Section 0\n"_s));

        // Page by page to the end: every part is seen once, in order.
        QScrollBar* bar = body->verticalScrollBar();
        QStringList seen;
        // The number of steps is bounded, so a preview that never reaches its end fails at the
        // comparison below instead of looping for ever.
        for (int step = 0; step < 10'000; ++step) {
            const QList<ChatMarkdownView*> parts = madeParts(body);
            QVERIFY2(parts.size() <= nearParts, qPrintable(QString::number(parts.size())));
            for (const ChatMarkdownView* part : parts) {
                // The part's place is taken in viewport coordinates, because documents just
                // outside the view exist as well and must not count as seen.
                const QRect shown(part->mapTo(body->viewport(), QPoint()), part->size());
                // A part stays in view over several steps, and comparing its text keeps it from
                // being added twice. This works because each section carries its own number, so no
                // two parts have the same text.
                if (shown.intersects(body->viewport()->rect()) && !seen.contains(part->text()))
                    seen.append(part->text());
            }
            // Standing at the maximum is not enough to stop, as the last parts may only just have
            // been reached. The text is pure ASCII, so its size in bytes equals the number of
            // characters collected.
            if (bar->value() == bar->maximum() && seen.join(QString()).size() >= markdown.size())
                break;
            // A page step is at most what the view shows, so no part can be jumped over. The
            // events after it give the preview its turn to make the parts now in view.
            bar->setValue(bar->value() + bar->pageStep());
            QCoreApplication::processEvents();
        }
        QCOMPARE(seen.join(QString()), QString::fromUtf8(markdown));

        // A new width: only the documents there are are laid out again, and the end stays in view.
        DocumentEvents resizes(QEvent::Resize);
        // The width is noted after the paging, and the resize counter also starts only here, so
        // the resizes of documents made on the way down are left out.
        const int before = madeParts(body).first()->width();
        if (hideExplorer)
            f.view->setExplorerVisible(false);
        else
            f.view->resize(700, 600);
        QTRY_VERIFY(madeParts(body).first()->width() != before);
        QCoreApplication::processEvents();
        const QList<ChatMarkdownView*> parts = madeParts(body);
        QVERIFY(parts.size() <= nearParts);
        // Each document may be resized about twice, once for the new width and once for the height
        // that follows from it. With 12 documents that is 24, while laying out all parts of the
        // text would give far more.
        QVERIFY2(resizes.count <= 2 * nearParts, qPrintable(QString::number(resizes.count)));
        for (const ChatMarkdownView* part : parts)
            QCOMPARE(part->width(), parts.first()->width());
        // A new width changes the heights and so the range of the bar. A reader at the end has to
        // be at the new end, not at the old number.
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(QString::fromUtf8(markdown).endsWith(parts.last()->text()));
        QVERIFY(QRect(parts.last()->mapTo(body->viewport(), QPoint()), parts.last()->size())
                    .intersects(body->viewport()->rect()));

        // Its prose reads and selects as before.
        const auto* prose = qobject_cast<ChatTextView*>(parts.last()->segmentViews().constLast());
        QVERIFY(prose);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(const_cast<ChatTextView*>(prose));
        QVERIFY(accessible && accessible->textInterface());
        QAccessibleTextInterface* text = accessible->textInterface();
        // The accessible text must be the text as written, so that offsets given by a screen
        // reader fit the same characters.
        QCOMPARE(text->text(0, text->characterCount()), prose->textAsWritten());
        QVERIFY(prose->textAsWritten().contains(u"one"_s));
        // The accessible selection goes from offset 0 to 3. It is read back through the text
        // cursor, which shows that both work on the same selection.
        text->setSelection(0, 0, 3);
        QCOMPARE(prose->textCursor().selectedText(), prose->textAsWritten().left(3));
    }

    // A long text is cut off the main thread: setText comes back with another
    // file's first screen shown (a changed file keeps its parts meanwhile),
    // the rest follows without making that screen again or moving the reader,
    // and a text given meanwhile wins over one still being cut.
    void aLongPreviewIsCutInTheBackground_data()
    {
        QTest::addColumn<bool>("keepPlace");
        QTest::newRow("another file") << false;
        QTest::newRow("the same file changed") << true;
    }
    void aLongPreviewIsCutInTheBackground()
    {
        QFETCH(bool, keepPlace);
        // Builds Markdown of at least the given number of characters. The word goes into each
        // section, so texts made with different words can never be taken for one another: for the
        // word first, section 0 reads Some *first* in section 0.
        const auto markdown = [](const QString& word, qsizetype size) {
            QString text;
            for (int i = 0; text.size() < size; ++i)
                text += u"## Section %1\n\nSome *%2* in section %1 and `code`.\n\n- one\n- two\n\n"_s.arg(i).arg(word);
            return text;
        };
        constexpr qsizetype longText = 1'000'000;
        // Two parts' worth of text is short enough to be complete when setText returns, which the
        // comparison a few lines below requires without waiting.
        const QString before = markdown(u"before"_s, 2 * WorkspaceMarkdownPreview::partCharacters);
        WorkspaceMarkdownPreview preview;
        preview.resize(800, 600);
        preview.show();
        QVERIFY(QTest::qWaitForWindowExposed(&preview));
        preview.setText(before, false);
        QCOMPARE(preview.partTexts().join(QString()), before);
        const auto shown = [&preview] { return preview.partTexts().join(QString()); };

        const QString first = markdown(u"first"_s, longText);
        preview.setText(first, keepPlace);
        // text() reports the new text at once, even while the parts shown are still the old ones
        // or only a beginning.
        QCOMPARE(preview.text(), first);
        // When the same file has changed, the old parts stay until the new ones are ready, so the
        // reader sees no jump. For another file the old text would be wrong, so the beginning of
        // the new one appears at once.
        if (keepPlace) {
            QCOMPARE(shown(), before);
        } else {
            QVERIFY(shown().size() < first.size());
            QVERIFY(first.startsWith(shown()));
            QVERIFY(!preview.builtParts().isEmpty());
            QCOMPARE(preview.builtParts().first()->text(), preview.partTexts().first());
        }
        // A QPointer turns null when its object is deleted. The later comparison therefore proves
        // that the first document was kept, and cannot be fooled by a new one at the same address.
        const QPointer<ChatMarkdownView> top = keepPlace ? nullptr : preview.builtParts().first();
        QTRY_COMPARE_WITH_TIMEOUT(shown(), first, 30000);
        QVERIFY(preview.partTexts().size() > 1);
        if (!keepPlace)
            QCOMPARE(preview.builtParts().first(), top.data());

        // The longer text, still being cut when the shorter comes, never replaces it.
        const QString longer = markdown(u"longer"_s, 2 * longText);
        const QString shorter = markdown(u"shorter"_s, longText);
        // Both texts are given in one turn, so the shorter arrives while the longer is still being
        // cut. The longer has twice the length, so its result is likely to come after the shorter
        // one's, which is the order that could go wrong.
        preview.setText(longer, keepPlace);
        preview.setText(shorter, keepPlace);
        QCOMPARE(preview.text(), shorter);
        // A reader at the end of the first parts stays there when the rest comes.
        QScrollBar* bar = preview.verticalScrollBar();
        bar->setValue(bar->maximum());
        const int place = bar->value();
        QTRY_COMPARE_WITH_TIMEOUT(shown(), shorter, 30000);
        if (!keepPlace) {
            // The reader stood at the end of the first parts. The rest must be added below, so the
            // value stays while the maximum grows.
            QCOMPARE(bar->value(), place);
            QVERIFY(bar->maximum() > place);
        }
        // Waiting for the pool makes sure that the cut of the longer text has ended too. The two
        // calls after it deliver whatever it posted to the main thread, and only then does the
        // unchanged text prove that the result was dropped.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(shown(), shorter);
        QCOMPARE(preview.text(), shorter);
    }

    // Showing a long preview, or jumping into it, makes in that turn only the
    // parts in view; those just outside it follow on later turns, each at its
    // own height, without moving what the reader sees.
    void aLongPreviewMakesWhatIsInViewFirst_data()
    {
        QTest::addColumn<bool>("jump");
        QTest::newRow("opened at the top") << false;
        QTest::newRow("jumped into the middle") << true;
    }
    void aLongPreviewMakesWhatIsInViewFirst()
    {
        QFETCH(bool, jump);
        // Parts far shorter than the view.
        QString text;
        // Each section is a heading and one paragraph of five sentences, long enough to wrap at
        // 800 pixels.
        for (int i = 0; text.size() < 200'000; ++i)
            text += u"## Section %1\n\n%2\n\n"_s.arg(i).arg(
                u"Some *text* in section %1, long enough to wrap over a line of the preview. "_s.arg(i).repeated(5));
        WorkspaceMarkdownPreview preview;
        preview.resize(800, 600);
        preview.show();
        QVERIFY(QTest::qWaitForWindowExposed(&preview));
        const QRect port = preview.viewport()->rect();
        // Places are measured in viewport coordinates, so they say where the reader sees a part
        // and can be compared before and after others are made around it.
        const auto placeOf = [&preview](const QWidget* part) {
            return QRect(part->mapTo(preview.viewport(), QPoint()), part->size());
        };
        const auto inView = [&] {
            QList<ChatMarkdownView*> parts;
            for (ChatMarkdownView* part : preview.builtParts())
                if (placeOf(part).intersects(port))
                    parts.append(part);
            return parts;
        };
        // For the jump, the whole text must be cut and the parts around the first view made
        // beforehand. Setting the bar is then the one thing that calls for new parts.
        if (jump) {
            preview.setText(text, false);
            QTRY_COMPARE_WITH_TIMEOUT(preview.partTexts().join(QString()), text, 30000);
            QTRY_VERIFY(preview.builtParts().size() > inView().size());
            preview.verticalScrollBar()->setValue(preview.verticalScrollBar()->maximum() / 2);
        } else {
            preview.setText(text, false);
        }

        // This turn: the view is filled, and nothing else is made.
        const QList<ChatMarkdownView*> first = preview.builtParts();
        QVERIFY(!first.isEmpty());
        // No events have run since setText or the jump, so this shows the work of that turn alone.
        // After the jump it also means that the documents made at the top are gone from the list.
        QCOMPARE(first, inView());
        // The last part has to reach the lower edge of the view, or the reader would see an empty
        // strip until a later turn.
        QVERIFY(placeOf(first.constLast()).bottom() >= port.bottom());
        // The tops are kept so that the later turns can be checked for moving nothing, also when
        // parts are added above the view.
        QList<int> places;
        for (const ChatMarkdownView* part : first)
            places.append(placeOf(part).top());

        // Later turns: the parts around it, each at its own height, one under another.
        QTRY_VERIFY(preview.builtParts().size() > first.size());
        QCOMPARE(inView(), first);
        for (qsizetype i = 0; i < first.size(); ++i)
            QCOMPARE(placeOf(first.at(i)).top(), places.at(i));
        const QList<ChatMarkdownView*> built = preview.builtParts();
        // QRect::bottom() is the last row inside the rectangle, so this number is one more than
        // the blank pixels between the parts: a part from 0 to 99 and the next at 110 give 11 for
        // a gap of 10. Only its sign and its being the same for all pairs matter.
        const int gap = placeOf(built.at(1)).top() - placeOf(built.at(0)).bottom();
        QVERIFY(gap > 0);
        for (qsizetype i = 0; i < built.size(); ++i) {
            // A part still at an estimated height would differ here from the height its text needs
            // at that width.
            QCOMPARE(built.at(i)->height(), built.at(i)->heightForWidth(built.at(i)->width()));
            if (i > 0)
                QCOMPARE(placeOf(built.at(i)).top() - placeOf(built.at(i - 1)).bottom(), gap);
        }
    }

    void aPreviewKeepsItsPlaceWhenTheFileChanges_data()
    {
        // This counts sections of the test file, not parts of the preview. A section takes 17 to
        // 21 bytes, depending on its number: 18 sections make 314 bytes, 400 make 7,490 and 15,000
        // make 303,890. The three rows thus go through three ways of showing a text.
        QTest::addColumn<int>("parts");
        QTest::newRow("one part") << 18;
        QTest::newRow("in parts") << 400;
        QTest::newRow("read off the main thread") << 15'000;
    }

    void aPreviewKeepsItsPlaceWhenTheFileChanges()
    {
        QFETCH(int, parts);
        Fixture f;
        QByteArray markdown;
        for (int i = 0; i < parts; ++i)
            markdown += "## Part " + QByteArray::number(i) + "\n\nline\n\n";
        f.write(u"notes.md"_s, markdown);
        f.show();
        f.open(u"notes.md"_s);
        f.model.setEditorMode(WorkspaceEditorMode::Preview);
        auto* scroll = qobject_cast<QAbstractScrollArea*>(f.editor()->currentBody());
        QVERIFY(scroll);
        QScrollBar* bar = scroll->verticalScrollBar();
        // The range has to be well above zero, so that half of it is a real place and cannot be
        // mistaken for the top.
        QTRY_VERIFY(bar->maximum() > 300);
        QTRY_VERIFY(bar->isVisible()); // laid out beside it
        bar->setValue(bar->maximum() / 2);
        const int place = bar->value();

        // The new text is added at the end, below the reader, so keeping the place means keeping
        // the very same value of the bar.
        f.write(u"notes.md"_s, markdown + "## One more\n");
        f.model.refreshFileSystem();
        QTRY_VERIFY(f.model.previewText().endsWith(u"## One more\n"_s));
        QTRY_COMPARE(bar->value(), place);
        // The value is looked at again a little later, to catch a scroll that a late layout would
        // cause after the first match.
        QTest::qWait(50);
        QCOMPARE(bar->value(), place);

        // Another file starts at the top.
        f.model.select(f.url(u"README.md"_s));
        // The bar is the one taken from the first file's preview, so this also relies on the
        // preview widget being used again for the next file and not replaced.
        f.model.setEditorMode(WorkspaceEditorMode::Preview);
        QTRY_COMPARE(bar->value(), 0);
    }

    void controlPOpensTheSearch()
    {
        Fixture f;
        f.show();
        f.model.select(f.url(u"src/main.cpp"_s));
        // The explorer is hidden first, so the shortcut has to bring it back before its field can
        // take the focus.
        f.view->setExplorerVisible(false);
        f.editor()->codeEditor()->setFocus();
        QTest::keyClick(f.editor()->codeEditor()->viewport(), Qt::Key_P, Qt::ControlModifier);
        QVERIFY(f.view->explorerVisible());
        QTRY_VERIFY(f.explorer()->searchField()->hasFocus());
    }

    void searchFieldKeys()
    {
        Fixture f;
        f.show();
        QLineEdit* field = f.explorer()->searchField();
        field->setFocus();
        QVERIFY(field->hasFocus());

        // Return without results does nothing.
        QTest::keyClicks(field, u"zzzz"_s);
        // The search ends on its own time. Return is pressed only after it is over with nothing
        // found, which leaves the query and the explorer as they were.
        QTRY_VERIFY(!f.model.isSearching());
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(f.model.searchQuery(), u"zzzz"_s);
        QVERIFY(f.view->explorerVisible());
        QCOMPARE(f.explorer()->emptyTitle(), u"No files found"_s);
        QCOMPARE(f.explorer()->statusText(), u"0 results"_s);

        // The clear button empties the query and leaves the focus.
        auto* clear = f.explorer()->findChild<QAbstractButton*>();
        // Buttons are told apart by their accessible name, as the explorer may have others than
        // the one that clears the search.
        for (QAbstractButton* b : f.explorer()->findChildren<QAbstractButton*>())
            if (b->accessibleName() == u"Clear search")
                clear = b;
        QVERIFY(clear && clear->isVisible());
        clear->click();
        QCOMPARE(f.model.searchQuery(), QString());
        QVERIFY(field->hasFocus());

        // Escape empties the query and drops the focus; the explorer stays.
        QTest::keyClicks(field, u"main"_s);
        QTest::keyClick(field, Qt::Key_Escape);
        QCOMPARE(f.model.searchQuery(), QString());
        QVERIFY(!field->hasFocus());
        // The view's own answer is checked besides the field's, because both must agree on whether
        // the search has the keyboard.
        QVERIFY(!f.view->searchIsFocused());
        QVERIFY(f.view->explorerVisible());

        // Return opens the best result, clears the query and hides the explorer.
        field->setFocus();
        QTest::keyClicks(field, u"main"_s);
        // Both conditions are needed: results may be listed while the search still runs, and the
        // end of a search may mean that nothing was found. After this wait Return opens the file
        // in the same turn, as the checks below expect.
        QTRY_VERIFY(!f.model.searchResults().isEmpty() && !f.model.isSearching());
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(f.model.selectedURL(), f.url(u"src/main.cpp"_s));
        QCOMPARE(f.model.searchQuery(), QString());
        QVERIFY(!f.view->explorerVisible());
    }

    // Leaving the search with the keyboard keeps the keyboard in the pane:
    // Return goes on in the opened file's text, as from the tree; Escape in the tree.
    void searchKeysKeepTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("lands");
        QTest::newRow("Return opens the best result") << int(Qt::Key_Return) << u"text"_s;
        QTest::newRow("Escape leaves the search") << int(Qt::Key_Escape) << u"tree"_s;
    }

    void searchKeysKeepTheKeyboard()
    {
        QFETCH(int, key);
        QFETCH(QString, lands);
        Fixture f;
        f.show();
        // The shortcut is sent to the tree, so the search is entered and left with the keyboard
        // alone.
        QTest::keyClick(f.explorer()->list(), Qt::Key_P, Qt::ControlModifier);
        QTRY_VERIFY(f.explorer()->searchField()->hasFocus());
        QTest::keyClicks(f.explorer()->searchField(), u"main"_s);
        QTRY_VERIFY(!f.model.searchResults().isEmpty() && !f.model.isSearching());
        QTest::keyClick(f.explorer()->searchField(), Qt::Key(key));
        QWidget* expected = lands == u"text"_s ? static_cast<QWidget*>(f.editor()->codeEditor())
                                               : static_cast<QWidget*>(f.explorer()->list());
        QTRY_COMPARE(QApplication::focusWidget(), expected);
        // Typing into whatever has the focus, rather than into the editor by name, proves that the
        // keys really reach the file's text. After Escape there is no file open, so this part is
        // left out.
        if (lands == u"text"_s) {
            QCOMPARE(f.model.selectedURL(), f.url(u"src/main.cpp"_s));
            QTest::keyClicks(QApplication::focusWidget(), u"x"_s);
            QVERIFY(f.model.isDirty());
        }
    }

    void treeClicks()
    {
        Fixture f;
        f.show();
        QListView* list = f.explorer()->list();
        QCOMPARE(f.explorer()->statusText(), u"2 visible"_s);
        // "src" comes first: a folder toggles and the explorer stays.
        list->setFocus();
        // The click goes to the viewport, which is the widget that receives mouse events in an
        // item view, at the middle of the row's rectangle.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
        QVERIFY(f.model.expandedDirectories().contains(f.url(u"src"_s)));
        QVERIFY(f.view->explorerVisible());
        QCOMPARE(f.explorer()->statusText(), u"3 visible"_s);
        // Row 1 is main.cpp now, since opening src put its content right below it. Choosing a file
        // hides the explorer, whereas the folder before left it in place.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
        QCOMPARE(f.model.selectedURL(), f.url(u"src/main.cpp"_s));
        QVERIFY(!f.view->explorerVisible());
    }

    // An assistive technology's Press on a row does what a click does.
    void treeRowsPress_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("folder");
        QTest::newRow("folder toggles") << u"src"_s << true;
        QTest::newRow("file opens") << u"README.md"_s << false;
    }
    void treeRowsPress()
    {
        QFETCH(QString, name);
        QFETCH(bool, folder);
        Fixture f;
        f.show();
        QListView* list = f.explorer()->list();
        QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(list);
        QAccessibleInterface* item = nullptr;
        // The row is searched for by its accessible name, as an assistive technology would find
        // it, so its number in the tree does not matter.
        for (int r = 0; r < rows->childCount() && !item; ++r) {
            if (rows->child(r)->text(QAccessible::Name) == name)
                item = rows->child(r);
        }
        QVERIFY(item);
        QCOMPARE(item->actionInterface()->actionNames(), QStringList { QAccessibleActionInterface::pressAction() });
        item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // One flag covers both kinds of row. A folder ends up expanded, not selected, with the
        // explorer still there; a file ends up selected, not expanded, with the explorer gone.
        QCOMPARE(f.model.expandedDirectories().contains(f.url(name)), folder);
        QCOMPARE(f.model.selectedURL() == f.url(name), !folder);
        QCOMPARE(f.view->explorerVisible(), folder);
    }

    // At the workspace's narrow end the columns shown lie inside the pane:
    // the explorer alone while it is shown, the editor once a file is open.
    void columnsFitThePane_data()
    {
        // The rows at 450 and 451 stand on both sides of the switch. 450 is the sum of 180 and
        // 270, the least widths of the explorer and the editor checked at the end of the test, and
        // at 451 both are shown.
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("explorerShown");
        QTest::addColumn<bool>("editorShown");
        QTest::newRow("300, explorer") << 300 << true << false;
        QTest::newRow("360, explorer") << 360 << true << false;
        QTest::newRow("450, explorer") << 450 << true << false;
        QTest::newRow("451, both") << 451 << true << true;
        QTest::newRow("900, both") << 900 << true << true;
        QTest::newRow("300, file open") << 300 << false << true;
    }
    void columnsFitThePane()
    {
        QFETCH(int, width);
        QFETCH(bool, explorerShown);
        QFETCH(bool, editorShown);
        Fixture f;
        f.show();
        // Opening a file hides the explorer, which leaves the editor as the one column to look at.
        if (!explorerShown)
            f.explorer()->activate(f.url(u"README.md"_s), false);
        f.view->resize(width, 600);
        QTRY_COMPARE(f.view->width(), width);
        QWidget* explorer = f.view->explorer();
        QWidget* editor = f.view->editor();
        QTRY_COMPARE(explorer->isVisible(), explorerShown);
        QCOMPARE(editor->isVisible(), editorShown);
        // rect().topRight() is the last pixel inside the column. A column of 300 pixels at the
        // left edge of a 300 pixel pane ends at 299 and fits; one pixel more would not.
        const auto fit = [&](int paneWidth) {
            for (QWidget* column : { explorer, editor }) {
                if (column->isVisible() && column->mapTo(f.view, column->rect().topRight()).x() >= paneWidth)
                    return false;
            }
            return true;
        };
        QTRY_VERIFY(fit(width));
        // A column that stands alone must take the whole width, not just lie within it.
        if (explorerShown != editorShown)
            QTRY_COMPARE((explorerShown ? explorer : editor)->width(), width);
        // Wider again, both columns come back within their widths.
        f.view->setExplorerVisible(true);
        f.view->resize(900, 600);
        QTRY_VERIFY(editor->isVisible());
        QVERIFY(explorer->isVisible());
        QTRY_VERIFY(fit(900));
        // After a narrow pane the columns must not keep the widths forced on them: the explorer
        // returns to between 180 and 330 pixels, and the editor has at least 270.
        QVERIFY(explorer->width() >= 180 && explorer->width() <= 330);
        QVERIFY(editor->width() >= 270);
    }

    void emptyFolderStates()
    {
        Fixture f;
        // The whole project goes, and the next write makes its folder again with a single hidden
        // file in it. The tree leaves that file out, so the folder counts as empty and not as
        // unreadable.
        QDir(f.root).removeRecursively();
        f.write(u".hidden"_s, "x");
        f.show();
        QCOMPARE(f.explorer()->emptyTitle(), u"Empty folder"_s);
        QCOMPARE(f.explorer()->statusText(), u"0 visible"_s);
    }

    // Counts read as the locale groups digits, as the editor's count does.
    void explorerCountsGroupDigits()
    {
        // A default-constructed QLocale is a copy of the current default, kept to be put back by
        // the guard even if a check fails.
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const auto restore = qScopeGuard([before] { QLocale::setDefault(before); });
        Fixture f;
        const QByteArray folder = QFile::encodeName(f.root);
        // A thousand empty files and the two of the fixture make 1,002 rows, just enough for a
        // group separator to appear.
        for (int i = 0; i < 1000; ++i) {
            const int fd
                = ::open(QByteArray(folder + "/f" + QByteArray::number(i)).constData(), O_WRONLY | O_CREAT, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        f.show();
        QCOMPARE(f.explorer()->statusText(), u"1,002 visible"_s);
        f.model.setSearchQuery(u"f"_s);
        QTRY_VERIFY(!f.model.isSearching());
        // How many names match is not the point here, so the expected number is taken from the
        // model, and only its form and the word after it are fixed.
        QCOMPARE(
            f.explorer()->statusText(), QLocale().toString(qlonglong(f.model.searchResults().size())) + u" results"_s);
    }

    // A screen reader hears what the rows show: a tree row's kind, state,
    // level and Git mark; a search result's folder.
    void rowsTellAScreenReaderWhatTheyShow_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("expandable");
        QTest::addColumn<bool>("expanded");
        // The folder itself has no change. It is announced as holding one because the file below
        // it, src/main.cpp, is reported as modified, while lib has none and says nothing about
        // changes.
        QTest::newRow("an expanded folder")
            << QString() << u"src"_s << u"folder, expanded, level 1, holds changes"_s << true << true;
        QTest::newRow("a collapsed folder")
            << QString() << u"lib"_s << u"folder, collapsed, level 1"_s << true << false;
        QTest::newRow("a changed file one level down")
            << QString() << u"main.cpp"_s << u"file, level 2, Modified"_s << false << false;
        QTest::newRow("a search result in a folder") << u"main"_s << u"main.cpp"_s << u"in src"_s << false << false;
        QTest::newRow("its namesake in another") << u"main"_s << u"main.cpp"_s << u"in lib"_s << false << false;
    }

    void rowsTellAScreenReaderWhatTheyShow()
    {
        QFETCH(QString, query);
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(bool, expandable);
        QFETCH(bool, expanded);
        Fixture f;
        // A second main.cpp in another folder gives the search two results with the same name,
        // which only their folder can tell apart.
        f.write(u"lib/main.cpp"_s, "int lib();\n");
        GitFileChange change { u"src/main.cpp"_s };
        change.workingTreeStatus = u'M';
        // The snapshot is handed over as a future that is already finished, so the Git state is
        // exactly the one change given here and does not depend on a repository on the disk.
        f.model.setGitSnapshotProvider([&](const QUrl&) {
            GitRepositorySnapshot look;
            look.rootPath = f.root;
            look.changes = { change };
            return QtFuture::makeReadyFuture(Result<GitRepositorySnapshot>(look));
        });
        f.show();
        // Only src is expanded. Its file then appears as a row at level 2, and lib stays as the
        // example of a collapsed folder.
        f.model.toggleDirectory(f.url(u"src"_s));
        QTRY_VERIFY(!f.model.gitChanges().isEmpty());
        if (!query.isEmpty()) {
            f.model.setSearchQuery(query);
            QTRY_VERIFY(!f.model.isSearching() && f.model.searchResults().size() == 2);
        }
        QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(f.explorer()->list());
        QAccessibleInterface* item = nullptr;
        // What all rows say is collected, so that a failure shows the texts that were there
        // instead of only that none fitted.
        QStringList heard;
        for (int r = 0; r < rows->childCount(); ++r) {
            QAccessibleInterface* row = rows->child(r);
            heard << row->text(QAccessible::Name) + u" / "_s + row->text(QAccessible::Description);
            // The name and the description have to match together, since the name alone fits both
            // search results.
            if (row->text(QAccessible::Name) == name && row->text(QAccessible::Description) == description)
                item = row;
        }
        QVERIFY2(item, qPrintable(heard.join(u"; "_s)));
        QCOMPARE(bool(item->state().expandable), expandable);
        QCOMPARE(bool(item->state().expanded), expanded);
        // Collapsed is a state of folders only: a file is neither expanded nor collapsed.
        QCOMPARE(bool(item->state().collapsed), expandable && !expanded);
    }

    // A screen reader reads the file's own text from the editor, also where
    // the editor shows a long line in pieces, with the caret at its offset.
    void editorTextReadsAsTheFile()
    {
        Fixture f;
        QByteArray line;
        // Pieces of 17 characters are added until there are 5,000 or more. 294 pieces make 4,998,
        // so one more follows and the line has 5,015 characters.
        while (line.size() < 5000)
            line += "0123456789abcdef ";
        const QByteArray bytes = "first\n" + line + "\nlast\n";
        f.write(u"long.txt"_s, bytes);
        f.show();
        f.open(u"long.txt"_s);
        WorkspaceCodeEditor* code = f.editor()->codeEditor();
        // The editor may fill in a text behind its first screen, so it is told to finish before
        // the whole text is read from it.
        code->complete();
        QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(code)->textInterface();
        QVERIFY(text);
        const QString expected = QString::fromUtf8(bytes);
        QCOMPARE(text->characterCount(), int(expected.size()));
        QCOMPARE(text->text(0, text->characterCount()), expected);
        // The accessible call takes a start and an end, mid() a start and a length, so 4000 to
        // 4010 are the same ten characters.
        QCOMPARE(text->text(4000, 4010), expected.mid(4000, 10));
        text->setCursorPosition(3000);
        QCOMPARE(text->cursorPosition(), 3000);
        QCOMPARE(code->position(), (WorkspaceEditorPosition { 2, 3000 - 6 + 1 }));
    }

    // Each tab's close button says which file it closes.
    void tabCloseButtonsNameTheirFile()
    {
        Fixture f;
        f.show();
        f.model.select(f.url(u"src/main.cpp"_s));
        f.model.select(f.url(u"README.md"_s));
        f.model.setEditorMode(WorkspaceEditorMode::Source);
        // The text is changed without saving, so README.md is the tab whose button must also warn
        // of unsaved changes.
        f.model.setPreviewText(u"edited"_s);
        const auto closeNames = [&] {
            QStringList names;
            for (QAbstractButton* button : f.editor()->tabsRow()->findChildren<QAbstractButton*>())
                if (button->isVisible() && button->accessibleName().startsWith(u"Close"_s))
                    names << button->accessibleName();
            // The order of the child widgets need not be that of the tabs, so the names are
            // sorted. In the expected list the capital R comes before the small m.
            names.sort();
            return names;
        };
        QTRY_COMPARE(closeNames(), (QStringList { u"Close README.md (unsaved changes)"_s, u"Close main.cpp"_s }));
    }

    // In a narrow pane the folders of the path give way, the file's name stays whole.
    void pathBarKeepsTheNameWhole_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("a 370 pixel pane") << 370;
        QTest::newRow("a wide pane") << 900;
    }

    void pathBarKeepsTheNameWhole()
    {
        QFETCH(int, width);
        Fixture f;
        f.write(u"components/navigation/sidebar/sections/tabs.txt"_s, "x\n");
        f.show();
        f.view->resize(width, 600);
        f.model.select(f.url(u"components/navigation/sidebar/sections/tabs.txt"_s));
        f.view->setExplorerVisible(false);
        QWidget* row = f.editor()->pathBar();
        // The row can be wider than the part of it that is seen. What counts is therefore its
        // place in the parent widget, which shows a section of the row.
        QWidget* viewport = row->parentWidget();
        // The name is whole when its label is visible, has at least the width its text asks for,
        // and lies completely inside the section shown. Each condition alone could hold for a name
        // that is cut off.
        const auto whole = [&] {
            for (QLabel* name : row->findChildren<QLabel*>()) {
                const QRect shown(name->mapTo(viewport, QPoint(0, 0)), name->size());
                if (name->text() == u"tabs.txt"_s && name->isVisible() && name->width() >= name->sizeHint().width()
                    && viewport->rect().contains(shown))
                    return true;
            }
            return false;
        };
        QTRY_VERIFY(whole());
    }

    void statusLine_data()
    {
        // The counts are of what a reader takes for characters, not of bytes: in a, CRLF, b, CRLF,
        // c each line end counts once, which gives 5 characters in 3 lines, and an e with a
        // combining accent is 1. An empty text has one line. A file that is not text shows only
        // its kind, FILE for a name without an extension.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("left");
        QTest::newRow("empty text") << u"a.txt"_s << QByteArray() << u"Source"_s << u"Ln 1, Col 1  0 chars  UTF-8"_s;
        QTest::newRow("markdown preview counts lines")
            << u"b.md"_s << "a\r\nb\r\nc"_ba << u"Preview"_s << u"3 lines  5 chars  UTF-8"_s;
        QTest::newRow("empty markdown preview")
            << u"c.md"_s << QByteArray() << u"Preview"_s << u"1 lines  0 chars  UTF-8"_s;
        QTest::newRow("grouped count") << u"d.txt"_s << QByteArray(12345, 'x') << u"Source"_s
                                       << u"Ln 1, Col 1  12,345 chars  UTF-8"_s;
        QTest::newRow("combining mark") << u"e.txt"_s << "e\xCC\x81"_ba << u"Source"_s
                                        << u"Ln 1, Col 1  1 chars  UTF-8"_s;
        QTest::newRow("binary file") << u"Makefile"_s << QByteArray("\0\1", 2) << u"Source"_s << u"FILE"_s;
    }

    void statusLine()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, mode);
        QFETCH(QString, left);
        // The expected count 12,345 is grouped with a comma, so the locale is fixed rather than
        // taken from the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Fixture f;
        f.write(file, bytes);
        f.show();
        QCOMPARE(f.editor()->statusLeftText(), QString()); // nothing selected: no status line
        f.model.select(f.url(file));
        // The mode is looked up from its name and used without a check, so the names in the table
        // have to be ones that WorkspaceEditorModes knows.
        f.model.setEditorMode(*WorkspaceEditorModes::fromRawValue(mode));
        QCOMPARE(f.editor()->statusLeftText(), left);
    }

    void unsavedMarkAndTabs()
    {
        Fixture f;
        f.show();
        f.model.select(f.url(u"README.md"_s));
        f.model.select(f.url(u"src/main.cpp"_s));
        QCOMPARE(f.editor()->tabTitles(), (QStringList { u"README.md"_s, u"main.cpp"_s }));
        QVERIFY(!f.editor()->saveButton()->isVisible());
        QVERIFY(!f.editor()->statusRightIcon()->isVisible());
        f.model.setPreviewText(u"changed\n"_s);
        // The mark is the filled circle from the icon set before the word, both orange; no text glyph.
        QCOMPARE(f.editor()->statusRightText(), u"Unsaved"_s);
        QLabel* dot = f.editor()->statusRightIcon();
        QVERIFY(dot->isVisible());
        QVERIFY(dot->text().isEmpty());
        // The mark is judged by its drawn pixels: in the middle of a filled circle the colour is
        // the pure one, untouched by the smoothing at the rim.
        const QImage ink = dot->pixmap().toImage();
        QVERIFY(!ink.isNull());
        const QColor middle = ink.pixelColor(ink.width() / 2, ink.height() / 2);
        QCOMPARE(middle.rgb(), QVPalette::orange().rgb());
        // All labels beside the mark are searched, so the circle cannot come back as a character
        // in one of the texts next to it.
        for (const QLabel* label : dot->parentWidget()->findChildren<QLabel*>())
            QVERIFY2(!label->text().contains(u'\u25CF'), qPrintable(label->text()));
        QVERIFY(f.editor()->saveButton()->isVisible());
        QCOMPARE(f.editor()->tabTitles().last(), u"main.cpp *"_s);

        // Closing the dirty tab asks first and keeps it.
        f.editor()->closeTab(f.url(u"src/main.cpp"_s));
        QCOMPARE(f.model.tabs().size(), 2);
        QVERIFY(f.view->activePrompt());
        QCOMPARE(f.view->activePrompt()->text(), u"Discard unsaved changes?"_s);
        // Rejecting the question means keeping the changes, so the dirty tab stays and is the one
        // left when the clean tab has been closed.
        f.view->activePrompt()->reject();
        // A clean one closes at once.
        f.editor()->closeTab(f.url(u"README.md"_s));
        QCOMPARE(f.model.tabs().size(), 1);
    }

    void tabMenuSaveSelectsItsTab()
    {
        Fixture f;
        f.show();
        f.model.select(f.url(u"src/main.cpp"_s));
        // The edit is left unsaved while another file is selected. Saving from the tab's menu has
        // to write this text, not that of the file in view.
        f.model.setPreviewText(u"edited\n"_s);
        f.model.select(f.url(u"README.md"_s));
        QMenu* menu = f.editor()->tabMenu(f.url(u"src/main.cpp"_s), f.view);
        QCOMPARE(menu->actions().first()->text(), u"Save"_s);
        // Triggering the action does what a click on the entry does, without opening the menu. The
        // selection must have moved when it returns, while the write is awaited.
        menu->actions().first()->trigger();
        QCOMPARE(f.model.selectedURL(), f.url(u"src/main.cpp"_s));
        QTRY_COMPARE(f.read(u"src/main.cpp"_s), "edited\n"_ba);
        delete menu;
    }

    void openInDefaultAppNeverStartsPrograms_data()
    {
        // A file is either opened or, if it could run something, only shown in its folder. The
        // execute permission and the ending of a desktop entry each lead to the second.
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("executable");
        QTest::addColumn<bool>("opens");
        QTest::newRow("document") << u"doc.pdf"_s << false << true;
        QTest::newRow("executable script") << u"run.sh"_s << true << false;
        QTest::newRow("desktop entry") << u"evil.desktop"_s << false << false;
    }

    void openInDefaultAppNeverStartsPrograms()
    {
        QFETCH(QString, file);
        QFETCH(bool, executable);
        QFETCH(bool, opens);
        Fixture f;
        // All rows get the same content, that of a script, so the result depends on the name and
        // the permissions: doc.pdf opens in spite of its first line.
        f.write(file, "#!/bin/sh\n");
        if (executable)
            QFile::setPermissions(f.root + u'/' + file, QFile::permissions(f.root + u'/' + file) | QFile::ExeOwner);
        f.show();
        f.view->openInDefaultApp(f.url(file));
        // Exactly one of the two handlers is called, once.
        QCOMPARE(f.opened.size(), opens ? 1 : 0);
        QCOMPARE(f.revealed.size(), opens ? 0 : 1);
        // Outside the project nothing happens.
        f.view->openInDefaultApp(QUrl::fromLocalFile(u"/etc/hostname"_s));
        QCOMPARE(f.opened.size() + f.revealed.size(), 1);
    }

    void markupInNamesStaysText()
    {
        Fixture f;
        const QString name = u"<i>x&y.txt"_s;
        f.write(name, "x");
        f.show();
        f.model.select(f.url(name));
        QStringList titles;
        // In a button's text a single ampersand marks the next letter as a shortcut and vanishes.
        // It has to be doubled to be seen, so the expected title has two.
        for (QToolButton* button : f.editor()->tabsRow()->findChildren<QToolButton*>())
            titles << button->text();
        QVERIFY2(titles.contains(u"<i>x&&y.txt"_s), qPrintable(titles.join(u',')));
        QStringList tips;
        QAbstractItemModel* rows = f.explorer()->list()->model();
        // Qt shows a tooltip as rich text when it looks like markup, and this name does. It is
        // therefore expected with its special characters escaped, so that it is read as it stands.
        for (int i = 0; i < rows->rowCount(); ++i)
            tips << rows->index(i, 0).data(Qt::ToolTipRole).toString();
        QVERIFY2(tips.join(u',').contains(u"&lt;i&gt;x&amp;y.txt"_s), qPrintable(tips.join(u',')));
    }

    void glyphs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("directory");
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<QString>("symbol");
        // Being a folder counts before the extension does, capitals make no difference, and of
        // several extensions the last decides. A name without one gets the plain document.
        QTest::newRow("folder named like swift") << u"Pkg.swift"_s << true << false << u"folder"_s;
        QTest::newRow("expanded folder") << u"src"_s << true << true << u"folder.fill"_s;
        QTest::newRow("capital PNG") << u"A.PNG"_s << false << false << u"photo"_s;
        QTest::newRow("no extension") << u"Makefile"_s << false << false << u"doc"_s;
        QTest::newRow("tar.gz by its last extension") << u"a.tar.gz"_s << false << false << u"archivebox"_s;
        QTest::newRow("jsx") << u"a.jsx"_s << false << false << u"curlybraces"_s;
    }

    void glyphs()
    {
        QFETCH(QString, name);
        QFETCH(bool, directory);
        QFETCH(bool, expanded);
        QFETCH(QString, symbol);
        // The path does not exist: the glyph is found from the name and the two flags alone.
        const QUrl url = QUrl::fromLocalFile(u"/p/"_s + name);
        QCOMPARE(FileGlyph::symbol(url, directory, expanded), symbol);
        // The name of a symbol is of use only if the icon set has a drawing for it, so that is
        // checked for each row.
        QVERIFY(!QVIcons::resourcePath(symbol).isEmpty());
    }

    void glyphColoursGroupDifferently()
    {
        // Makefile has no extension, so its colour is the plain one that the others are compared
        // with.
        auto c = [](const char* name) {
            return FileGlyph::color(QUrl::fromLocalFile(u"/p/"_s + QString::fromLatin1(name)), false);
        };
        QCOMPARE(c("A.PNG"), c("a.png"));
        QCOMPARE(c("a.jsx"), c("Makefile")); // shares the symbol of .js, not its colour
        QCOMPARE(c("a.tiff"), c("Makefile"));
        QVERIFY(c("a.js") != c("Makefile"));
    }

    void imageFitting()
    {
        QCOMPARE(WorkspaceImagePreview::checkerColumns(15), 2);
        QCOMPARE(WorkspaceImagePreview::checkerColumns(0), 0);
        // The 232 pixels leave 16 on each side of a picture of at most 200. An image of 200 by 100
        // fits as it is and gets (232 - 100) / 2 = 66 above it. One of 400 by 100 is halved to 200
        // by 50 and gets (232 - 50) / 2 = 91.
        QCOMPARE(WorkspaceImagePreview::imageRect(QSize(200, 100), QSizeF(232, 232)), QRectF(16, 66, 200, 100));
        QCOMPARE(WorkspaceImagePreview::imageRect(QSize(400, 100), QSizeF(232, 232)), QRectF(16, 91, 200, 50));
    }

    void undoBackToTheFileIsCleanAcrossTabs()
    {
        Fixture f;
        // Both kinds of line end occur in this file. The one that is deleted is the CRLF among
        // LFs, so undoing has to bring back the very same two bytes and not just a line break.
        const QByteArray original = "one\ntwo\r\nthree\nfour\n";
        f.write(u"mixed.txt"_s, original);
        f.show();
        f.model.select(f.url(u"mixed.txt"_s));
        WorkspaceCodeEditor* code = f.editor()->codeEditor();
        code->setFocus();
        QTextCursor cursor = code->textCursor();
        // In the document a line end takes one position whatever its bytes, so one and two with
        // their ends take 4 each and three begins at 8. Backspace there joins it to the line
        // before.
        cursor.setPosition(8); // the start of "three"
        code->setTextCursor(cursor);
        QTest::keyClick(code->viewport(), Qt::Key_Backspace);
        QVERIFY(f.model.isDirty());

        // Away to another tab and back: the history is still there.
        f.model.select(f.url(u"src/main.cpp"_s));
        f.model.select(f.url(u"mixed.txt"_s));
        QCOMPARE(f.editor()->currentBody(), code);
        QTest::keyClick(code->viewport(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(!f.model.isDirty());
        QCOMPARE(f.editor()->tabTitles(), (QStringList { u"mixed.txt"_s, u"main.cpp"_s }));
        // The file is clean already, so waiting for that state would not tell when the write is
        // over. The signal does, and the spy has to listen before save is called.
        QSignalSpy saved(&f.model, &ChatFilesModel::saveFinished);
        QVERIFY(f.model.save());
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, 30000);
        QCOMPARE(f.read(u"mixed.txt"_s), original);
    }

    void aWriteFromOutsideKeepsYourPlace()
    {
        Fixture f;
        QByteArray text;
        for (int i = 1; i <= 1000; ++i)
            text += "line " + QByteArray::number(i) + '\n';
        f.write(u"long.txt"_s, text);
        f.show();
        f.model.select(f.url(u"long.txt"_s));
        WorkspaceCodeEditor* code = f.editor()->codeEditor();
        QTextCursor cursor = code->textCursor();
        cursor.setPosition(code->document()->findBlockByNumber(599).position() + 3);
        code->setTextCursor(cursor);
        code->verticalScrollBar()->setValue(590);
        const int offset = code->textCursor().position();
        const int scroll = code->verticalScrollBar()->value();

        // The first line is replaced by one of the same 7 bytes and a line is added at the end.
        // Nothing before the caret changes in length, so its offset must remain the same number.
        f.write(u"long.txt"_s, "LINE 1\n" + text.mid(7) + "line 1001\n");
        f.model.refreshFileSystem();
        QTRY_VERIFY(code->text().endsWith(u"line 1001\n"_s));
        QCOMPARE(code->textCursor().position(), offset);
        QCOMPARE(code->position().line, 600);
        QCOMPARE(code->verticalScrollBar()->value(), scroll);

        // Revert too.
        QTest::keyClicks(code->viewport(), u"x"_s);
        QVERIFY(f.model.isDirty());
        f.model.revertSelected();
        QCOMPARE(code->position().line, 600);
        QCOMPARE(code->verticalScrollBar()->value(), scroll);
    }

    void controlCharactersInNamesStayOnOneLine()
    {
        Fixture f;
        // A line break and an escape character are legal in file names here. Written as \n and
        // \x1B they stay readable, keep the row one line high and can be told from ordinary
        // letters.
        const QString name = u"two\nlines\x1B.txt"_s;
        f.write(name, "x");
        f.show();
        f.model.select(f.url(name));
        const QString shown = u"two\\nlines\\x1B.txt"_s;
        QCOMPARE(f.editor()->tabTitles(), QStringList { shown });
        QStringList rows;
        QAbstractItemModel* list = f.explorer()->list()->model();
        for (int i = 0; i < list->rowCount(); ++i)
            rows << list->index(i, 0).data(Qt::DisplayRole).toString()
                 << list->index(i, 0).data(Qt::ToolTipRole).toString();
        QVERIFY2(rows.contains(shown), qPrintable(rows.join(u',')));
        // Tooltips were collected together with the names, so neither may hold the raw characters.
        for (const QString& row : rows)
            QVERIFY2(!row.contains(u'\n') && !row.contains(QChar(0x1B)), qPrintable(row));
        for (QWidget* w : f.editor()->pathBar()->findChildren<QWidget*>()) {
            if (auto* label = qobject_cast<QLabel*>(w))
                QVERIFY(!label->text().contains(u'\n'));
            if (auto* button = qobject_cast<QToolButton*>(w))
                QVERIFY(!button->text().contains(u'\n'));
        }
    }

    void namesThatAreNotUtf8StayTellable()
    {
        Fixture f;
        const QByteArray root = QFile::encodeName(f.root);
        // The first name has a byte that is not valid UTF-8, and the second has the valid encoding
        // of U+FFFD, the character that decoders put in place of such a byte. Plain decoding would
        // make both look the same. The files are created from raw bytes, and O_EXCL makes a name
        // that exists already an error.
        for (const QByteArray& name : { "bad\xFF.txt"_ba, "bad\xEF\xBF\xBD.txt"_ba, "caf\xE9.txt"_ba }) {
            const int fd = ::open(QByteArray(root + '/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        QStringList urls;
        // The pane's own opener, which hands the URL to the desktop's gio.
        QTemporaryDir logs;
        const QString gioLog = logs.filePath(u"gio.log"_s);
        qputenv("VANTREL_TOOL_GIO", VANTREL_FAKES_DIR "/gio");
        qputenv("VANTREL_FAKE_GIO_LOG", QFile::encodeName(gioLog));
        const auto unset = qScopeGuard([] { qunsetenv("VANTREL_TOOL_GIO"); });
        // The fixture's show() would put in handlers that only take notes, so the pane is created
        // directly and keeps its own.
        f.view = static_cast<ChatFilesView*>(WorkspacePanes::createFilesPane(f.model, f.session, {}, nullptr));
        f.view->show();
        // The three new files, src and README.md make five rows.
        QTRY_VERIFY(f.explorer()->list()->model()->rowCount() >= 5);

        QStringList shown, tips, accessible;
        QAbstractItemModel* rows = f.explorer()->list()->model();
        for (int i = 0; i < rows->rowCount(); ++i) {
            shown << rows->index(i, 0).data(Qt::DisplayRole).toString();
            tips << rows->index(i, 0).data(Qt::ToolTipRole).toString();
            accessible << rows->index(i, 0).data(Qt::AccessibleTextRole).toString();
        }
        // The text on the screen and the one for a screen reader must both keep the names apart:
        // an invalid byte appears as its number, the real U+FFFD as itself.
        for (const QStringList& texts : { shown, accessible })
            for (const QString& name : { u"bad\\xFF.txt"_s, u"bad\uFFFD.txt"_s, u"caf\\xE9.txt"_s })
                QVERIFY2(texts.contains(name), qPrintable(texts.join(u',')));
        QVERIFY2(tips.join(u',').contains(u"bad\\xFF.txt"_s), qPrintable(tips.join(u',')));

        // decodeName gives a string from which the original bytes can be found again. The checks
        // below follow the byte E9 from there into the opened URL and onto the clipboard.
        const QUrl latin1 = QUrl::fromLocalFile(WorkspaceFileSystem::decodeName(QByteArray(root + "/caf\xE9.txt")));
        f.model.select(latin1);
        QCOMPARE(f.editor()->tabTitles(), QStringList { u"caf\\xE9.txt"_s });
        f.view->openInDefaultApp(latin1);
        const auto opened = [&gioLog] {
            QFile log(gioLog);
            return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
        };
        // Another process writes the log. Waiting for two line ends, one after the command and one
        // after the URL, avoids comparing a half-written file.
        QTRY_VERIFY_WITH_TIMEOUT(opened().count('\n') == 2, 20'000);
        // In the URL the byte is encoded as it is, %E9. Had the name passed through UTF-8, there
        // would be two encoded bytes, naming a file that does not exist.
        QCOMPARE(opened(), "open\nfile://" + root.toPercentEncoding("/") + "/caf%E9.txt\n");
        f.view->copyFullPath(latin1);
        // The clipboard is read as raw data, because reading it as text would decode the very byte
        // that is checked.
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->data(u"text/plain"_s), QByteArray(root + "/caf\xE9.txt"));
        f.view->copyRelativePath(latin1);
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->data(u"text/plain"_s), "caf\xE9.txt"_ba);
    }

    void showInFileManagerSaysWhenNoneAnswers()
    {
        Fixture f;
        // The pane's own handler: nothing on the test's bus serves the file manager interface.
        f.view = static_cast<ChatFilesView*>(WorkspacePanes::createFilesPane(f.model, f.session, {}, nullptr));
        f.view->show();
        f.model.select(f.url(u"README.md"_s));
        f.view->showInFileManager(f.url(u"README.md"_s));
        // The answer comes over the bus or not at all, so the pane can only report after a while.
        // The message names the file concerned.
        QTRY_VERIFY_WITH_TIMEOUT(f.model.errorMessage().has_value(), 8000);
        QCOMPARE(*f.model.errorMessage(), u"“README.md” could not be shown: no file manager answered."_s);
    }

    void returnOnARowOpensIt()
    {
        Fixture f;
        f.show();
        QListView* list = f.explorer()->list();
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        // Rows: src, README.md.
        QTest::keyClick(list, Qt::Key_Down);
        // No row is current at first, so the first Down goes to src and this one to README.md.
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(f.model.selectedURL(), f.url(u"README.md"_s));
        // The list is out of sight now: the keys go on in the opened file.
        QTRY_COMPARE(QApplication::focusWidget(), f.editor()->currentBody());
    }

    // Whatever its size, a file opened with the keyboard takes the keys once
    // its text shows: a large one is read off the main thread, and the keys
    // wait on its "Loading file" place until the text comes, unless the user
    // has gone elsewhere meanwhile.
    void openingWithTheKeyboardLandsInTheText_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("large");
        QTest::addColumn<bool>("movesOn");
        QTest::newRow("small file from the tree") << u"tree"_s << false << false;
        QTest::newRow("large file from the tree") << u"tree"_s << true << false;
        QTest::newRow("small file from the search") << u"search"_s << false << false;
        QTest::newRow("large file from the search") << u"search"_s << true << false;
        QTest::newRow("large file, the user moves on") << u"tree"_s << true << true;
    }

    void openingWithTheKeyboardLandsInTheText()
    {
        QFETCH(QString, from);
        QFETCH(bool, large);
        QFETCH(bool, movesOn);
        Fixture f;
        QByteArray text;
        // For a small file the limit is 0, so the loop runs once and the file has a single line.
        // For a large one it goes on just past the size that is read at once.
        while (text.size() <= (large ? ChatFilesModel::immediatePreviewBytes : 0))
            text += "a line of the opened file\n";
        // Sorted after the folder "src" and "README.md".
        f.write(u"zz.txt"_s, text);
        f.show();
        if (from == u"tree"_s) {
            QListView* list = f.explorer()->list();
            list->setFocus();
            QTRY_VERIFY(list->hasFocus());
            // Three steps down lead over src and README.md to zz.txt.
            for (int i = 0; i < 3; ++i)
                QTest::keyClick(list, Qt::Key_Down);
            QTest::keyClick(list, Qt::Key_Return);
        } else {
            QTest::keyClick(f.explorer()->list(), Qt::Key_P, Qt::ControlModifier);
            QTRY_VERIFY(f.explorer()->searchField()->hasFocus());
            QTest::keyClicks(f.explorer()->searchField(), u"zz.txt"_s);
            QTRY_VERIFY(!f.model.searchResults().isEmpty() && !f.model.isSearching());
            QTest::keyClick(f.explorer()->searchField(), Qt::Key_Return);
        }
        QCOMPARE(f.model.selectedURL(), f.url(u"zz.txt"_s));
        QWidget* elsewhere = nullptr;
        // The first tool button seen in the editor serves as the place the user goes to. It is
        // looked for after the file has been chosen, when the editor is visible.
        for (QToolButton* button : f.editor()->findChildren<QToolButton*>())
            if (button->isVisible() && !elsewhere)
                elsewhere = button;
        QVERIFY(elsewhere);
        if (movesOn) {
            // The user has to move on before the text is there, so the test makes sure that the
            // file is still loading.
            QCOMPARE(f.model.previewKind().kind, ChatFilesModel::PreviewKind::Kind::Loading);
            elsewhere->setFocusPolicy(Qt::StrongFocus);
            elsewhere->setFocus(Qt::MouseFocusReason);
            QTRY_VERIFY(elsewhere->hasFocus());
        }
        QTRY_COMPARE(f.editor()->currentBody(), static_cast<QWidget*>(f.editor()->codeEditor()));
        // If the arriving text took the focus on the next turn, it would do so here, before the
        // button is checked for still having it.
        QCoreApplication::processEvents();
        if (movesOn) {
            QCOMPARE(QApplication::focusWidget(), elsewhere);
            return;
        }
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.editor()->codeEditor()));
        // The letter goes to whatever has the focus and must arrive at the very start of the text,
        // where the caret of a newly opened file stands.
        QTest::keyClicks(QApplication::focusWidget(), u"x"_s);
        QVERIFY(f.model.isDirty());
        QVERIFY(f.model.previewText().startsWith(u"x"_s));
    }

    // The file the user opens takes the keys, whichever way it was opened and
    // wherever they were before (here a message box beside the pane): typed
    // text goes into its text. A file too large for the editor puts them on
    // the notice's action, which tells why.
    void theOpenedFileTakesTheKeys_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<qint64>("size");
        // One byte more than each limit is the smallest size on its other side. The type is
        // written out because Qt Test requires the values of a row to have exactly the type of the
        // column.
        const qint64 large = ChatFilesModel::immediatePreviewBytes + 1;
        const qint64 tooLarge = ChatFilesModel::maximumPreviewBytes + 1;
        QTest::newRow("a click on a small file") << u"click"_s << qint64(0);
        QTest::newRow("a click on a large file") << u"click"_s << large;
        QTest::newRow("a click on a file over 2 MB") << u"click"_s << tooLarge;
        QTest::newRow("Return on a file over 2 MB") << u"return"_s << tooLarge;
        QTest::newRow("a click on a search result") << u"result"_s << qint64(0);
        QTest::newRow("a task change chip") << u"chip"_s << qint64(0);
        QTest::newRow("a task change chip, large file") << u"chip"_s << large;
    }

    void theOpenedFileTakesTheKeys()
    {
        QFETCH(QString, way);
        QFETCH(qint64, size);
        // Before the fixture, which deletes the pane first.
        QWidget window;
        // Declared after the window, the fixture is destroyed first and deletes the pane while the
        // window still exists. The other way round the window would delete its child, and the
        // fixture would delete it again.
        Fixture f;
        QByteArray text = "first\n";
        // The text always ends up longer than the given size: with 0 it is just the first line,
        // otherwise lines are added until the limit is passed.
        while (text.size() <= size)
            text += "a line of the opened file\n";
        // Sorted after the folder "src" and "README.md".
        f.write(u"zz.txt"_s, text);
        auto* row = new QHBoxLayout(&window);
        auto* message = new QLineEdit(&window);
        message->setAccessibleName(u"Message"_s);
        row->addWidget(message);
        // One change made by a task is passed along, from which the pane makes the chip that one
        // of the ways clicks.
        f.view = static_cast<ChatFilesView*>(WorkspacePanes::createFilesPane(
            f.model, f.session, { FileChange { u"zz.txt"_s, u"modified"_s, std::nullopt } }, &window));
        f.view->setOpenHandler([&f](const QString& path) { f.opened << path; });
        f.view->setRevealHandler([&f](const QString& path) { f.revealed << path; });
        row->addWidget(f.view, 1);
        window.resize(1200, 600);
        window.show();
        window.activateWindow();
        // Only the active window has a focus widget for the application, so the focus can be
        // checked only from here on.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        message->setFocus();
        QTRY_VERIFY(message->hasFocus());

        QListView* list = f.explorer()->list();
        // Gives the middle of the row with this name in viewport coordinates, or a point with
        // negative coordinates while the row is not listed or lies above the view. That is why the
        // callers wait for y to be 0 or more.
        const auto rowOf = [list](const QString& name) {
            for (int r = 0; r < list->model()->rowCount(); ++r)
                if (list->model()->index(r, 0).data().toString() == name)
                    return list->visualRect(list->model()->index(r, 0)).center();
            return QPoint(-1, -1);
        };
        if (way == u"click"_s) {
            QTRY_VERIFY(rowOf(u"zz.txt"_s).y() >= 0);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowOf(u"zz.txt"_s));
        } else if (way == u"return"_s) {
            list->setFocus();
            QTRY_VERIFY(list->hasFocus());
            for (int i = 0; i < 3; ++i)
                QTest::keyClick(list, Qt::Key_Down);
            QTest::keyClick(list, Qt::Key_Return);
        } else if (way == u"result"_s) {
            // The query is given to the model and not typed, so the keyboard stays in the message
            // box and the click has to fetch it from there.
            f.model.setSearchQuery(u"zz"_s);
            QTRY_VERIFY(!f.model.isSearching() && !f.model.searchResults().isEmpty());
            QTRY_VERIFY(rowOf(u"zz.txt"_s).y() >= 0);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowOf(u"zz.txt"_s));
        } else {
            QAbstractButton* chip = nullptr;
            for (QAbstractButton* button : f.view->findChildren<QAbstractButton*>())
                if (button->accessibleName() == u"zz.txt"_s && button->isVisible())
                    chip = button;
            QVERIFY(chip);
            QTest::mouseClick(chip, Qt::LeftButton);
        }
        QCOMPARE(f.model.selectedURL(), f.url(u"zz.txt"_s));
        // Whichever way was taken, the explorer makes room for the opened file.
        QVERIFY(!f.view->explorerVisible());
        if (size > ChatFilesModel::maximumPreviewBytes) {
            QTRY_COMPARE(f.model.previewKind().kind, ChatFilesModel::PreviewKind::Kind::Unavailable);
            QWidget* notice = f.editor()->currentBody();
            // The focus must lie inside the notice, and the cast then shows that it is on a
            // button, so the next key has something to act on.
            QTRY_VERIFY(notice->isAncestorOf(QApplication::focusWidget()));
            auto* action = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
            QVERIFY(action);
            QCOMPARE(action->text(), u"Open in Default App"_s);
            // It tells what the notice says.
            QVERIFY(action->accessibleDescription().contains(ChatFilesModel::tooLargeMessage));
            // Space presses the focused button. The path arrives at the fixture's handler, and the
            // message box must have received none of the keys.
            QTest::keyClick(action, Qt::Key_Space);
            QCOMPARE(f.opened, QStringList { f.root + u"/zz.txt"_s });
            QVERIFY(message->text().isEmpty());
            return;
        }
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.editor()->codeEditor()));
        QTest::keyClicks(QApplication::focusWidget(), u"x"_s);
        QVERIFY(message->text().isEmpty());
        QVERIFY(f.model.isDirty());
        QVERIFY(f.model.previewText().startsWith(u"xfirst"_s));
    }

    // Return typed before the first results of a query arrive opens the first
    // of them once they come, never one listed for the query before; and
    // nothing when the query finds nothing.
    void returnBeforeTheResultsOpensTheFirstOfThem_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("opens");
        // The second row could go wrong by opening main.cpp, which is still listed when Return is
        // typed. The third must open nothing, now or later.
        QTest::newRow("first query") << QString() << u"readme"_s << u"README.md"_s;
        QTest::newRow("after another query's results") << u"main"_s << u"readme"_s << u"README.md"_s;
        QTest::newRow("a query that finds nothing") << u"main"_s << u"zzzz"_s << QString();
    }

    void returnBeforeTheResultsOpensTheFirstOfThem()
    {
        QFETCH(QString, before);
        QFETCH(QString, typed);
        QFETCH(QString, opens);
        Fixture f;
        f.show();
        QLineEdit* field = f.explorer()->searchField();
        QTest::keyClick(f.explorer()->list(), Qt::Key_P, Qt::ControlModifier);
        QTRY_VERIFY(field->hasFocus());
        if (!before.isEmpty()) {
            QTest::keyClicks(field, before);
            QTRY_VERIFY(!f.model.isSearching() && !f.model.searchResults().isEmpty());
            // With everything selected the next typed text replaces the old query instead of
            // adding to it.
            field->selectAll();
        }
        // No event is handled between the keys: the results cannot come before Return.
        QTest::keyClicks(field, typed);
        QVERIFY(f.model.isSearching());
        QTest::keyClick(field, Qt::Key_Return);
        // At the moment of Return nothing may open yet, neither a result of the old query nor a
        // guess at the new one.
        QVERIFY(f.model.selectedURL().isEmpty());
        QTRY_VERIFY(!f.model.isSearching());
        if (opens.isEmpty()) {
            QCOMPARE(f.model.searchQuery(), typed);
            QVERIFY(f.model.selectedURL().isEmpty());
            QVERIFY(f.view->explorerVisible());
            QVERIFY(field->hasFocus());
            // Results that come later for another query open nothing either.
            field->selectAll();
            // The waiting Return belonged to the query that found nothing. It must be used up, or
            // the results for this new query would open a file nobody asked for.
            QTest::keyClicks(field, u"main"_s);
            QTRY_VERIFY(!f.model.isSearching() && !f.model.searchResults().isEmpty());
            QVERIFY(f.model.selectedURL().isEmpty());
            return;
        }
        QTRY_COMPARE(f.model.selectedURL(), f.url(opens));
        QCOMPARE(f.model.searchQuery(), QString());
        QVERIFY(!f.view->explorerVisible());
        QTRY_VERIFY(f.editor()->currentBody()->hasFocus());
    }

    // Right and Left open and close folders as in any tree, then step into
    // a folder and out to the folder that holds the row.
    void arrowsOpenAndCloseFolders()
    {
        Fixture f;
        f.show();
        QListView* list = f.explorer()->list();
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        // The current row is named by its text, because its number changes when folders open and
        // close.
        const auto current = [list] { return list->currentIndex().data(Qt::DisplayRole).toString(); };
        const auto rows = [list] { return list->model()->rowCount(); };
        list->setCurrentIndex(list->model()->index(0, 0));
        QCOMPARE(current(), u"src"_s);
        QCOMPARE(rows(), 2);
        QTest::keyClick(list, Qt::Key_Right);
        QTRY_COMPARE(rows(), 3);
        QVERIFY(f.model.expandedDirectories().contains(f.url(u"src"_s)));
        // Opening a folder leaves the current row on it. Only a second Right goes on to its first
        // entry.
        QCOMPARE(current(), u"src"_s);
        QTest::keyClick(list, Qt::Key_Right);
        QCOMPARE(current(), u"main.cpp"_s);
        // On a file Right does nothing; Left goes out to its folder, then closes it.
        QTest::keyClick(list, Qt::Key_Right);
        QCOMPARE(current(), u"main.cpp"_s);
        QTest::keyClick(list, Qt::Key_Left);
        QCOMPARE(current(), u"src"_s);
        QTest::keyClick(list, Qt::Key_Left);
        QTRY_COMPARE(rows(), 2);
        QVERIFY(!f.model.expandedDirectories().contains(f.url(u"src"_s)));
        QCOMPARE(current(), u"src"_s);
        // Moving through the tree with the arrows is not opening: no file may have been selected
        // on the way.
        QVERIFY(f.model.selectedURL().isEmpty());
    }

    void renamingKeepsTheUndoHistory()
    {
        Fixture f;
        f.write(u"notes.txt"_s, "one\n");
        f.show();
        f.model.select(f.url(u"notes.txt"_s));
        WorkspaceCodeEditor* code = f.editor()->codeEditor();
        code->setFocus();
        // The letters are typed at the start of the text and not saved, so the rename happens with
        // an unsaved edit and its history at hand.
        QTest::keyClicks(code, u"xy"_s);
        QCOMPARE(f.model.previewText(), u"xyone\n"_s);
        f.model.rename(f.url(u"notes.txt"_s), u"renamed.txt"_s);
        QCOMPARE(f.model.selectedURL(), f.url(u"renamed.txt"_s));
        QCOMPARE(f.model.previewText(), u"xyone\n"_s);
        QTest::keyClick(code, Qt::Key_Z, Qt::ControlModifier);
        // Two undos are enough whether the two letters were recorded as one step or as two, since
        // an undo with nothing left does nothing.
        QTest::keyClick(code, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(f.model.previewText(), u"one\n"_s);
        QVERIFY(!f.model.isDirty());
    }

    void readOnlyFilesSaySo()
    {
        Fixture f;
        f.write(u"fixed.txt"_s, "fixed\n");
        // The permission to write is taken away before the file is chosen, so the editor finds it
        // read-only when it opens.
        QVERIFY(
            QFile::setPermissions(f.root + u"/fixed.txt"_s, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        f.show();
        f.model.select(f.url(u"fixed.txt"_s));
        WorkspaceCodeEditor* code = f.editor()->codeEditor();
        QVERIFY(code->isReadOnly());
        QCOMPARE(f.editor()->statusRightText(), u"Read-only"_s);
        code->setFocus();
        QTest::keyClicks(code, u"x"_s);
        QCOMPARE(f.model.previewText(), u"fixed\n"_s);
        QVERIFY(!f.model.isDirty());

        // The next file is editable again.
        f.model.select(f.url(u"README.md"_s));
        f.model.setEditorMode(WorkspaceEditorMode::Source);
        // The same editor widget shows each file, so the state of the one before must be taken
        // back and not only set.
        QVERIFY(!code->isReadOnly());
        QCOMPARE(f.editor()->statusRightText(), QString());
    }

    void returnOnAFolderKeepsTheCurrentRow()
    {
        Fixture f;
        f.write(u"src/util.cpp"_s, "int util();\n");
        f.show();
        QListView* list = f.explorer()->list();
        // The tester watches each change the list model signals and fails the test if the rows and
        // the signals do not fit together.
        QAbstractItemModelTester tester(list->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        // Rows: src, README.md; then src, main.cpp, util.cpp, README.md.
        QTRY_COMPARE(list->model()->rowCount(), 2);
        QTest::keyClick(list, Qt::Key_Home);
        QCOMPARE(list->currentIndex().data().toString(), u"src"_s);
        QTest::keyClick(list, Qt::Key_Return);
        // Opening src adds two rows right below the current one. The current row stays src, and
        // Down then goes to the first of the new rows.
        QTRY_COMPARE(list->model()->rowCount(), 4);
        QCOMPARE(list->currentIndex().data().toString(), u"src"_s);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentIndex().data().toString(), u"main.cpp"_s);
        // A change on disk elsewhere keeps it too.
        f.write(u"zzz.txt"_s, "z");
        f.model.refreshFileSystem();
        // The new file sorts to the end, so this checks that a refresh changes the list without
        // setting the current row back.
        QTRY_COMPARE(list->model()->rowCount(), 5);
        QCOMPARE(list->currentIndex().data().toString(), u"main.cpp"_s);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentIndex().data().toString(), u"util.cpp"_s);
    }

    // A long list is compared with its new rows on another thread: it keeps
    // showing its rows until the difference is in, then changes only the rows
    // that differ, with the current row kept.
    void aLongListChangesOffTheMainThread_data()
    {
        // src holds one file, so opening it inserts one row. The loop in the test writes one more
        // file than immediateListingEntries into the long folder, and all of them go when it is
        // closed.
        QTest::addColumn<QString>("toggled");
        QTest::addColumn<int>("inserted");
        QTest::addColumn<int>("removed");
        QTest::newRow("a folder opened below") << u"src"_s << 1 << 0;
        QTest::newRow("the long folder closed") << u"long"_s << 0 << ChatFilesModel::immediateListingEntries + 1;
    }
    void aLongListChangesOffTheMainThread()
    {
        QFETCH(QString, toggled);
        QFETCH(int, inserted);
        QFETCH(int, removed);
        Fixture f;
        for (int i = 0; i <= ChatFilesModel::immediateListingEntries; ++i)
            f.write(u"long/f%1"_s.arg(i, 5, 10, QLatin1Char('0')), "");
        f.show();
        QListView* list = f.explorer()->list();
        QAbstractItemModel* rows = list->model();
        QTRY_COMPARE(rows->rowCount(), 3);
        f.model.toggleDirectory(f.url(u"long"_s));
        // Three rows at the top, long, src and README.md, and all files of the long folder.
        const int longRows = 3 + ChatFilesModel::immediateListingEntries + 1;
        QTRY_COMPARE_WITH_TIMEOUT(rows->rowCount(), longRows, 20000);
        QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The last row is made current because both changes happen above it: its number has to
        // move while it stays the same file.
        list->setCurrentIndex(rows->index(longRows - 1, 0));
        QCOMPARE(list->currentIndex().data().toString(), u"README.md"_s);
        // The spies start after the long folder has been listed, so they see only the change under
        // test.
        QSignalSpy insertedRows(rows, &QAbstractItemModel::rowsInserted);
        QSignalSpy removedRows(rows, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(rows, &QAbstractItemModel::modelReset);

        // While the pool is held, the difference cannot come in. The model already has its new
        // rows then, and the list must go on showing the old ones, which the next checks compare.
        // When the long folder is closed the model is down to 3 rows and the list still has all.
        HeldPool pool;
        f.model.toggleDirectory(f.url(toggled));
        const qsizetype expected = f.model.visibleRows().size();
        QCOMPARE(expected, longRows + inserted - removed);
        QCOMPARE(rows->rowCount(), longRows);
        QCOMPARE(list->currentIndex().data().toString(), u"README.md"_s);

        pool.release();
        QTRY_COMPARE_WITH_TIMEOUT(rows->rowCount(), int(expected), 10000);
        // Rows that lie together have to come or go with one signal, not one signal for each row.
        QCOMPARE(insertedRows.count(), inserted > 0 ? 1 : 0);
        QCOMPARE(removedRows.count(), removed > 0 ? 1 : 0);
        // A reset would give the right rows as well, but views lose their current row with it.
        QCOMPARE(reset.count(), 0);
        QStringList shown;
        QStringList wanted;
        for (int i = 0; i < rows->rowCount(); ++i) {
            shown.append(rows->index(i, 0).data().toString());
            wanted.append(f.model.visibleRows().at(i).entry.url.fileName());
        }
        QCOMPARE(shown, wanted);
        QCOMPARE(list->currentIndex().data().toString(), u"README.md"_s);
        // README.md is last in both cases, one row further down or far up, according to the change
        // above it.
        QCOMPARE(list->currentIndex().row(), int(expected) - 1);
    }

    // Each file opens where the user left it, and a file never visited at its start.
    void eachFileKeepsItsOwnCaret()
    {
        Fixture f;
        f.write(u"a.txt"_s, "0123456789abcdefghij\nsecond\n");
        f.write(u"b.txt"_s, "0123456789abcdefghij\nother\n");
        f.show();
        f.model.select(f.url(u"a.txt"_s));
        WorkspaceCodeEditor* code = f.editor()->codeEditor();
        QTextCursor cursor = code->textCursor();
        cursor.setPosition(13);
        code->setTextCursor(cursor);
        // Offset 13 in the first line is column 14, as columns count from 1.
        QCOMPARE(code->position(), (WorkspaceEditorPosition { 1, 14 }));

        f.model.select(f.url(u"b.txt"_s));
        QCOMPARE(code->text(), u"0123456789abcdefghij\nother\n"_s);
        QCOMPARE(code->position(), (WorkspaceEditorPosition { 1, 1 }));
        // The cursor is fetched again after the change of file, so that it belongs to the text
        // shown now.
        cursor = code->textCursor();
        cursor.setPosition(23);
        code->setTextCursor(cursor);

        f.model.select(f.url(u"a.txt"_s));
        QCOMPARE(code->position(), (WorkspaceEditorPosition { 1, 14 }));
        f.model.select(f.url(u"b.txt"_s));
        QCOMPARE(code->position(), (WorkspaceEditorPosition { 2, 3 }));
    }

    void tabKeysInTheEditor()
    {
        Fixture f;
        f.show();
        f.model.select(f.url(u"src/main.cpp"_s));
        f.model.select(f.url(u"README.md"_s));
        f.model.setEditorMode(WorkspaceEditorMode::Source);
        WorkspaceCodeEditor* code = f.editor()->codeEditor();
        code->setFocus();
        QTRY_VERIFY(code->hasFocus());

        // Tab is typed; Ctrl+Tab leads out of the editor.
        QTest::keyClick(code, Qt::Key_Tab);
        QVERIFY(f.model.previewText().startsWith(u'\t'));
        QTest::keyClick(code, Qt::Key_Tab, Qt::ControlModifier);
        QVERIFY(!code->hasFocus());
        // Still one tab character, the one typed before: Ctrl+Tab moved the focus and typed
        // nothing.
        QVERIFY(f.model.previewText().count(u'\t') == 1);

        code->setFocus();
        // README.md was opened second and is the last tab, so going on from it leads round to the
        // first. Ctrl+PageUp from there leads round to the last again.
        QTest::keyClick(code, Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(f.model.selectedURL(), f.url(u"src/main.cpp"_s));
        QTest::keyClick(code, Qt::Key_PageUp, Qt::ControlModifier);
        QCOMPARE(f.model.selectedURL(), f.url(u"README.md"_s));
        // The typed tab character is taken back first, because closing a tab with unsaved changes
        // would ask instead of closing.
        f.model.revertSelected();
        // The key goes to whatever has the focus after the changes of tab, as it would from a real
        // keyboard.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(f.model.openTabURLs(), QList<QUrl> { f.url(u"src/main.cpp"_s) });
    }

private:
};

// Makes the main function with a QApplication that runs the slots. The moc output has to be
// included after it, because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_MAIN(TestChatFilesPanes)
#include "tst_chatfilespanes.moc"
