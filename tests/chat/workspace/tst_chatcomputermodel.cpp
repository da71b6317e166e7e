/*
 * Tests how display captures are named, written, listed and shown to the user, from the file
 * functions up to the model that drives them. The lower tests call the CaptureFiles functions
 * directly on temporary folders with chosen dates. The model tests inject a fake grabber, so no
 * screen or desktop consent is needed, and then follow a capture from the request to the file on
 * disk and the list. Success is awaited through the event loop, while a failed grab is checked at
 * once. Files touched by raw name must also be removed by raw name.
 */
#include "chat/files/workspacefilesystem.h"
#include "chat/workspace/capturefiles.h"
#include "chat/workspace/chatcomputermodel.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Stands in for the desktop's screen grab. It calls the handler before grab() returns, so a test
// of the model sees the earliest possible answer.
class FakeGrabber final : public DisplayGrabber {
public:
    explicit FakeGrabber(QString error = {}, Consent consent = Consent::NotRequired)
        : m_error(std::move(error))
        , m_consent(consent)
    {
    }
    Consent consent() const override { return m_consent; }
    void grab(QObject*, Handler handler) override
    {
        // Passes either bytes or an error, not both: an empty m_error gives the fake image, any
        // other text gives an empty array with that text.
        handler(m_error.isEmpty() ? "\x89PNG fake"_ba : QByteArray(), m_error);
    }

private:
    QString m_error;
    Consent m_consent;
};

// Made by its raw name: a name that is not UTF-8 holds its bytes.
void touch(const QString& path, const QDateTime& modified)
{
    // The encoded name goes straight to open(2), because a QFile path could not be relied on to
    // carry bytes that are not UTF-8.
    const int fd
        = ::open(WorkspaceFileSystem::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY(fd >= 0);
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    QCOMPARE(::write(fd, "x", 1), ssize_t(1));
    const qint64 ms = modified.toMSecsSinceEpoch();
    // timespec wants whole seconds and nanoseconds, so 1500 ms becomes 1 s and 500 * 1000000 ns.
    // The same value serves as access and modification time.
    const timespec at { time_t(ms / 1000), long(ms % 1000) * 1000000 };
    const timespec times[2] = { at, at };
    QCOMPARE(::futimens(fd, times), 0);
}

} // namespace

class TestChatComputerModel final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void names_data()
    {
        QTest::addColumn<int>("attempt");
        QTest::addColumn<QString>("expected");
        // The first attempt has no suffix; the number starts at 2. Milliseconds are padded to
        // three digits, so 89 gives 089.
        QTest::newRow("first") << 1 << u"Display-2026-03-04-050607-089.png"_s;
        QTest::newRow("second") << 2 << u"Display-2026-03-04-050607-089-2.png"_s;
        QTest::newRow("third") << 3 << u"Display-2026-03-04-050607-089-3.png"_s;
    }
    void names()
    {
        QFETCH(int, attempt);
        QFETCH(QString, expected);
        const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7, 89));
        QCOMPARE(CaptureFiles::fileName(u"Display"_s, at, attempt), expected);
    }

    // Both writes get the same name and time, which forces a collision: the second must take the
    // "-2" suffix and leave the bytes of the first alone. The folder a/b does not exist
    // beforehand, so writeNew has to create it with its parent.
    void writingNeverReplacesAFile()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(u"a/b"_s);
        const QDateTime at = QDateTime::currentDateTime();
        const auto first = CaptureFiles::writeNew(folder, u"Display"_s, "one"_ba, at);
        const auto second = CaptureFiles::writeNew(folder, u"Display"_s, "two"_ba, at);
        QVERIFY(first && second);
        QVERIFY(first.value() != second.value());
        QVERIFY(second.value().endsWith(u"-2.png"_s));
        QFile file(first.value());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), "one"_ba);

        // A plain file where a parent folder is needed makes creating the folder impossible, so
        // writeNew must return a failure.
        QFile blocker(dir.filePath(u"file"_s));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(!CaptureFiles::writeNew(dir.filePath(u"file/sub"_s), u"Display"_s, "x"_ba, at));
    }

    void listing_data()
    {
        QTest::addColumn<QStringList>("files"); // oldest first
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("missing folder") << QStringList() << QStringList();
        // Files are given oldest first, so a.PNG is the newest and leads the result. The jpg is
        // dropped for its type and .d.png because it is hidden.
        QTest::newRow("png of any case, newest first, no hidden or other types") << QStringList { u"b.png"_s,
            u"c.jpg"_s, u".d.png"_s, u"a.PNG"_s } << QStringList { u"a.PNG"_s, u"b.png"_s };
        const QString notUtf8 = WorkspaceFileSystem::decodeName("Display-\xff\xfe.png");
        QTest::newRow("the newest named in bytes that are not UTF-8")
            << QStringList { u"a.png"_s, notUtf8 } << QStringList { notUtf8, u"a.png"_s };
        QStringList many;
        QStringList newest;
        for (int i = 0; i < 25; ++i)
            many.append(u"f%1.png"_s.arg(i, 2, 10, QLatin1Char('0')));
        // Counting from 24 down to 5 gives twenty names, so f00 to f04, the five oldest, must be
        // left out.
        for (int i = 24; i >= 5; --i)
            newest.append(many.at(i));
        QTest::newRow("twenty newest of 25") << many << newest;
    }
    void listing()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        const QString folder = dir.filePath(u"Computer Captures"_s);
        // The "missing folder" row has no files and so leaves the folder uncreated; list() must
        // then return nothing.
        if (!files.isEmpty())
            QVERIFY(QDir().mkpath(folder));
        // The times lie one minute apart and in the past, so the order does not depend on how fast
        // the files are made or how finely the file system stores time.
        const QDateTime base = QDateTime::currentDateTime().addDays(-1);
        for (int i = 0; i < files.size(); ++i)
            touch(QDir(folder).filePath(files.at(i)), base.addSecs(i * 60));
        // Removed by raw name: QTemporaryDir cannot reach a name that is not UTF-8.
        const auto removing = qScopeGuard([&] {
            for (const QString& name : std::as_const(files))
                ::unlink(WorkspaceFileSystem::encodeName(QDir(folder).filePath(name)).constData());
        });
        QStringList names;
        for (const QUrl& url : CaptureFiles::list(folder))
            names.append(url.fileName());
        QCOMPARE(names, expected);
    }

    // Covers two captures in quick succession, which must end as two entries and two files,
    // whatever their timestamps.
    void twoCapturesInOneSecondGiveTwoFiles()
    {
        QTemporaryDir dir;
        ChatComputerModel model;
        model.setCaptureFolder(dir.filePath(u"Computer Captures"_s));
        model.setGrabber(std::make_unique<FakeGrabber>());
        QVERIFY(model.captures().isEmpty());
        QCOMPARE(model.screenRecordingStatus(), u"Not required on Linux"_s);
        model.captureDisplay();
        // The fake has already answered here, yet the capture still counts as running: a
        // successful one finishes later, in the event loop. That makes the second request below
        // overlap the first, and it must add no file.
        QVERIFY(model.isCapturing());
        model.captureDisplay(); // ignored while one runs
        QTRY_VERIFY(!model.isCapturing());
        model.captureDisplay();
        QTRY_VERIFY(!model.isCapturing());
        QCOMPARE(model.captures().size(), 2);
        QVERIFY(model.captures().at(0) != model.captures().at(1));
        QCOMPARE(QDir(model.captureFolder()).entryList(QDir::Files).size(), 2);
        QVERIFY(!model.errorMessage());
    }

    // With no file manager on the bus and gio failing, "Show in File Manager"
    // is not silent: the pane's error says why.
    void aRevealThatFailsIsSaid()
    {
        QTemporaryDir folder;
        const QString capture = QDir(folder.path()).filePath(u"Display-2026-03-01-090000.png"_s);
        touch(capture, QDateTime::currentDateTime());
        // The variables point the model at a fake gio that fails with the given text. They are set
        // before the model exists and must stay set until the reveal has reported its error, hence
        // the scope guard.
        qputenv("VANTREL_TOOL_GIO", VANTREL_FAKES_DIR "/gio");
        qputenv("VANTREL_FAKE_GIO_LOG", QDir(folder.path()).filePath(u"gio.log"_s).toLocal8Bit());
        qputenv("VANTREL_FAKE_GIO_FAIL", "No application is registered as handling this file");
        const auto restore = qScopeGuard([] {
            qunsetenv("VANTREL_TOOL_GIO");
            qunsetenv("VANTREL_FAKE_GIO_FAIL");
        });
        ChatComputerModel model;
        model.setCaptureFolder(folder.path());
        model.revealCapture(QUrl::fromLocalFile(capture));
        QTRY_VERIFY_WITH_TIMEOUT(model.errorMessage().has_value(), 20'000);
        QVERIFY2(model.errorMessage()->startsWith(u"No file manager could show "_s), qPrintable(*model.errorMessage()));
        QVERIFY2(model.errorMessage()->contains(u"No application is registered"_s), qPrintable(*model.errorMessage()));
    }

    // A failure takes no trip through the event loop: isCapturing() is already false when
    // captureDisplay() returns. The error stays until clearError() and no entry is added.
    void failedGrabSetsErrorAndKeepsTheList()
    {
        QTemporaryDir dir;
        ChatComputerModel model;
        model.setCaptureFolder(dir.path());
        model.setGrabber(
            std::make_unique<FakeGrabber>(u"The capture was cancelled."_s, DisplayGrabber::Consent::PerCapture));
        QCOMPARE(model.screenRecordingStatus(), u"Granted per capture by the desktop"_s);
        model.captureDisplay();
        QVERIFY(!model.isCapturing());
        QCOMPARE(model.errorMessage().value_or(QString()), u"The capture was cancelled."_s);
        QVERIFY(model.captures().isEmpty());
        model.clearError();
        QVERIFY(!model.errorMessage());
    }
};

QTEST_GUILESS_MAIN(TestChatComputerModel)
#include "tst_chatcomputermodel.moc"
