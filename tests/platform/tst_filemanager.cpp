/*
 * Checks the two ways a path is shown to the user: through the file manager service on the session
 * bus, or, where no such service is registered, by having gio open the folder. A fake service
 * records the calls it gets, and a fake gio writes its arguments to a log. initTestCase prepares
 * the shared folder, file and environment once; init clears the log so each test and data row
 * reads its own output.
 */
#include "platform/filemanager.h"
#include "platform/linuxdesktopservices.h"
#include "support/fakefilemanager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestFileManager final : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_project;
    QString m_file;
    QString m_log;

private Q_SLOTS:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus");
        // The space in the name makes the encoding count: both routes must pass "my%20project" in
        // the URL.
        m_project = m_dir.filePath(u"my project"_s);
        QVERIFY(QDir().mkpath(m_project));
        m_file = m_project + u"/run.sh"_s;
        QFile f(m_file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        m_log = m_dir.filePath(u"gio.log"_s);
        qputenv("VANTREL_TOOL_GIO", VANTREL_FAKES_DIR "/gio");
        qputenv("VANTREL_FAKE_GIO_LOG", m_log.toUtf8());
    }
    void init() { QFile::remove(m_log); }

    void showsThroughTheFileManagerService()
    {
        FakeFileManager manager;
        QVERIFY(manager.registered);
        LinuxDesktopServices desktop;
        desktop.revealInFileManager(m_project);
        QTRY_COMPARE(
            manager.calls, QStringList { u"folders "_s + QUrl::fromLocalFile(m_project).toString(QUrl::FullyEncoded) });
        // A file is selected in its folder, not opened.
        FileManager::reveal(m_file);
        QTRY_COMPARE(manager.calls.size(), 2);
        QCOMPARE(manager.calls.at(1), u"items "_s + QUrl::fromLocalFile(m_file).toString(QUrl::FullyEncoded));
        // The absence of a call cannot be polled for, so the test waits a moment for a late gio to
        // show up in the log.
        QTest::qWait(100);
        QVERIFY(readAll(m_log).isEmpty());
    }

    void withoutAServiceOpensTheFolder_data()
    {
        QTest::addColumn<bool>("file");
        QTest::newRow("folder") << false;
        QTest::newRow("a file opens its folder, never itself") << true;
    }
    void withoutAServiceOpensTheFolder()
    {
        QFETCH(bool, file);
        // A real file manager on this bus would take the request, and gio would not be reached.
        if (QDBusConnection::sessionBus().interface()->isServiceRegistered(u"org.freedesktop.FileManager1"_s))
            QSKIP("a file manager runs on this bus");
        FileManager::reveal(file ? m_file : m_project);
        // Both rows expect the folder's URL. Opening run.sh itself could start it instead of
        // showing it.
        const QByteArray expected
            = "open\n" + QUrl::fromLocalFile(m_project).toString(QUrl::FullyEncoded).toUtf8() + '\n';
        QTRY_COMPARE(readAll(m_log), expected);
    }

    void missingPathDoesNothing()
    {
        FileManager::reveal(m_dir.filePath(u"gone"_s));
        QTest::qWait(200);
        QVERIFY(readAll(m_log).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestFileManager)
#include "tst_filemanager.moc"
