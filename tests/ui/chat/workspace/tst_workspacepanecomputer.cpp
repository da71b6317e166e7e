/*
 * Checks the Computer pane of the chat workspace against a real ChatComputerModel, with temporary
 * folders standing in for the capture folder. Each test fills a folder with PNG files, on disk
 * directly or through FakeGrabber, points the model at it, builds the pane from the model and then
 * clicks buttons found by their text. Results are read from the outside: AppEvents signals, the
 * fake file manager's call list, a reveal handler or a message box. Folder, model and pane are
 * local to each test, while the AppEvents instance is shared, so signal spies are created just
 * before the click they watch.
 */
#include "chat/appevents.h"
#include "chat/chatworkspaceevent.h"
#include "chat/workspace/chatcomputermodel.h"
#include "support/fakefilemanager.h"
#include "ui/chat/workspace/workspacepanes.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// Encodes a small solid picture as PNG in memory, so tests get bytes that decode as a real image
// without needing a display.
QByteArray pngOf(const QColor& color)
{
    QImage image(64, 40, QImage::Format_RGB32);
    image.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Answers each grab with a picture, or keeps the handler when `hold` is set
// so that the capture stays running.
class FakeGrabber final : public DisplayGrabber {
public:
    explicit FakeGrabber(bool hold = false)
        : m_hold(hold)
    {
    }
    Consent consent() const override { return Consent::NotRequired; }
    void grab(QObject*, Handler handler) override
    {
        // The handler is stored and not called, so the model gets no answer and goes on reporting
        // a running capture.
        if (m_hold) {
            m_pending = std::move(handler);
            return;
        }
        // Answers before grab() returns. The hue advances by 40 degrees per picture (0, 40, 80 and
        // so on) and wraps at 360, so nine captures in a row differ in colour.
        handler(pngOf(QColor::fromHsv(m_count++ * 40 % 360, 200, 200)), {});
    }

private:
    bool m_hold;
    int m_count = 0;
    Handler m_pending;
};

// The pane's buttons with `text` that are on screen.
QList<QAbstractButton*> shownButtons(QWidget* pane, const QString& text)
{
    QList<QAbstractButton*> found;
    // isVisibleTo() asks whether the button would show if the pane did, so the result does not
    // depend on the pane's window being on screen yet.
    for (QAbstractButton* button : pane->findChildren<QAbstractButton*>())
        if (button->text() == text && button->isVisibleTo(pane))
            found.append(button);
    return found;
}

// Finishes pending widget changes. processEvents() alone does not carry out deleteLater()
// requests, so they are sent explicitly first; otherwise findChildren() could still return widgets
// that are already on their way out.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace

class TestWorkspacePaneComputer final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // "Show in File Manager" selects the capture in its folder, as the other
    // panes' reveal does, instead of opening the bare folder.
    void showInFileManagerSelectsTheCapture()
    {
        // The fake file manager is reached over D-Bus, so without a session bus the test is
        // skipped, not failed.
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("No session bus.");
        FakeFileManager fileManager;
        QVERIFY(fileManager.registered);
        QTemporaryDir folder;
        const QString capture = QDir(folder.path()).filePath(u"Display-2026-03-01-090000.png"_s);
        QImage image(64, 40, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(capture));

        ChatComputerModel model;
        model.setCaptureFolder(folder.path());
        // Guards the rest of the test: the model must list exactly this file before the pane is
        // built from it.
        QCOMPARE(model.captures(), QList<QUrl> { QUrl::fromLocalFile(capture) });
        std::unique_ptr<QWidget> pane(WorkspacePanes::createComputerPane(model, {}, nullptr));
        pane->resize(500, 700);
        pane->show();
        QAbstractButton* reveal = nullptr;
        for (QAbstractButton* button : pane->findChildren<QAbstractButton*>())
            if (button->text() == u"Show in File Manager"_s)
                reveal = button;
        QVERIFY(reveal);
        reveal->click();
        // The call arrives over D-Bus after click() has returned, so the list is polled. The
        // expected entry is the word "items", a space and the file's URL, which names the capture
        // itself and not its folder.
        QTRY_COMPARE(fileManager.calls, QStringList { u"items "_s + QUrl::fromLocalFile(capture).toString() });
    }

    // Three captures in a row: one row with one Attach and one Show in File
    // Manager, both acting on the newest file; once the files are gone the
    // empty state stands alone.
    void theRowFollowsTheNewestCapture()
    {
        QTemporaryDir folder;
        ChatComputerModel model;
        model.setCaptureFolder(folder.path());
        model.setGrabber(std::make_unique<FakeGrabber>());
        std::unique_ptr<QWidget> pane(WorkspacePanes::createComputerPane(model, {}, nullptr));
        pane->resize(420, 700);
        pane->show();
        for (int i = 0; i < 3; ++i) {
            model.captureDisplay();
            // Waits for the list to grow and then for the capture to end, so that the next
            // captureDisplay() does not start while one is still running.
            QTRY_COMPARE(model.captures().size(), i + 1);
            QTRY_VERIFY(!model.isCapturing());
            QTest::qWait(5); // distinct modification times
        }
        // Lets rows replaced during the three captures disappear before the buttons are counted.
        settle();
        const QList<QAbstractButton*> attach = shownButtons(pane.get(), u"Attach"_s);
        QCOMPARE(attach.size(), 1);
        QCOMPARE(shownButtons(pane.get(), u"Show in File Manager"_s).size(), 1);
        QSignalSpy attached(&AppEvents::instance(), &AppEvents::chatAttachFile);
        attach.first()->click();
        QCOMPARE(attached.size(), 1);
        // captures() lists the newest file first, so its first entry is the one that Attach has to
        // send.
        QCOMPARE(attached.first().first().toUrl(), model.captures().first());
        const auto* empty = pane->findChild<QWidget*>(u"emptyCaptures"_s);
        // With captures present the empty state may be missing or merely hidden; both pass.
        QVERIFY(!empty || !empty->isVisibleTo(pane.get()));

        for (const QUrl& capture : model.captures())
            QVERIFY(QFile::remove(capture.toLocalFile()));
        // Reloads explicitly, so the test does not depend on when a removed file would be noticed.
        model.reloadCaptures();
        settle();
        QVERIFY(shownButtons(pane.get(), u"Attach"_s).isEmpty());
        QVERIFY(shownButtons(pane.get(), u"Show in File Manager"_s).isEmpty());
        // Looked up again because the earlier pointer may be null or may belong to a widget
        // deleted since. This time the widget must exist and be visible.
        empty = pane->findChild<QWidget*>(u"emptyCaptures"_s);
        QVERIFY(empty && empty->isVisibleTo(pane.get()));
    }

    // A capture deleted outside the app: either button says so instead of
    // acting on nothing.
    void aDeletedCaptureIsReported_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("attach") << u"Attach"_s;
        QTest::newRow("show in file manager") << u"Show in File Manager"_s;
    }
    void aDeletedCaptureIsReported()
    {
        QFETCH(QString, button);
        QTemporaryDir folder;
        const QString capture = QDir(folder.path()).filePath(u"Display-2026-03-01-090000.png"_s);
        QFile file(capture);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pngOf(Qt::darkCyan));
        file.close();
        ChatComputerModel model;
        model.setCaptureFolder(folder.path());
        QStringList revealed;
        // Records reveal requests in a list, so the test needs no file manager and can prove that
        // none was made.
        model.setRevealHandler([&revealed](const QString& path) { revealed.append(path); });
        std::unique_ptr<QWidget> pane(WorkspacePanes::createComputerPane(model, {}, nullptr));
        pane->resize(420, 700);
        pane->show();
        // Removed only after the pane has been built. No events are processed between here and the
        // click, so the row and its buttons are still there for a file that is gone.
        QVERIFY(QFile::remove(capture));
        QSignalSpy attached(&AppEvents::instance(), &AppEvents::chatAttachFile);
        const QList<QAbstractButton*> buttons = shownButtons(pane.get(), button);
        QCOMPARE(buttons.size(), 1);
        buttons.first()->click();
        QMessageBox* box = nullptr;
        // The click has to return while the box is open, so the box must not block; it is looked
        // for among the pane's children until it shows.
        QTRY_VERIFY((box = pane->findChild<QMessageBox*>()) && box->isVisible());
        QVERIFY2(box->text().contains(u"no longer exists"_s), qPrintable(box->text()));
        // Both outcomes are checked for both buttons: nothing attached and nothing revealed.
        QCOMPARE(attached.size(), 0);
        QCOMPARE(revealed, QStringList());
        box->accept();
    }

    // The pane names itself to assistive technology, keeps Capture enabled
    // while a capture runs, and shows its whole empty-state text at the
    // workspace's default width.
    void paneControlsAndEmptyState()
    {
        QTemporaryDir folder;
        ChatComputerModel model;
        model.setCaptureFolder(folder.path());
        model.setGrabber(std::make_unique<FakeGrabber>(true));
        std::unique_ptr<QWidget> pane(WorkspacePanes::createComputerPane(model, {}, nullptr));
        pane->resize(420, 700);
        pane->show();
        // Labels get their final size once the window is laid out, so the heights below are
        // measured only after it is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
        QVERIFY(!pane->accessibleName().isEmpty());
        for (QLabel* label : pane->findChildren<QLabel*>()) {
            if (!label->isVisibleTo(pane.get()) || !label->wordWrap())
                continue;
            // heightForWidth() gives the height the wrapped text needs at the label's present
            // width; a shorter label would cut off its last lines.
            QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->text()));
        }
        QList<QAbstractButton*> capture = shownButtons(pane.get(), u"Capture"_s);
        QCOMPARE(capture.size(), 1);
        capture.first()->click();
        // The held handler keeps the capture running, so the button's state is seen in the middle
        // of a capture.
        QVERIFY(model.isCapturing());
        QVERIFY(capture.first()->isEnabled());
    }

    // The preview is decoded away from the event loop: the pane is on
    // screen before the picture, which follows.
    void thePreviewArrivesLater()
    {
        QTemporaryDir folder;
        const QString capture = QDir(folder.path()).filePath(u"Display-2026-03-01-090000.png"_s);
        QImage image(1600, 900, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(capture));
        ChatComputerModel model;
        model.setCaptureFolder(folder.path());
        std::unique_ptr<QWidget> pane(WorkspacePanes::createComputerPane(model, {}, nullptr));
        // Searches anew on each call, since the preview widget may not exist until the picture has
        // been decoded.
        const auto preview = [&pane] {
            const QWidget* found = pane->findChild<QWidget*>(u"capturePreview"_s);
            return found && found->isVisibleTo(pane.get());
        };
        // Checked before any event is processed, so a picture decoded elsewhere cannot have been
        // delivered yet. As visibility is relative to the pane, the result is not false merely
        // because the pane is still hidden.
        QVERIFY(!preview());
        pane->resize(420, 700);
        pane->show();
        QTRY_VERIFY(preview());
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(TestWorkspacePaneComputer)
#include "tst_workspacepanecomputer.moc"
