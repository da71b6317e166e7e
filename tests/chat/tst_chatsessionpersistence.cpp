#include "chat/chathistoryfile.h"
#include "chat/chatsessionpersistence.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

ChatSession conversation(const QString& id, ChatSessionStatus status = ChatSessionStatus::Idle)
{
    ChatSession session;
    session.id = id;
    session.projectURL = QUrl::fromLocalFile(QStringLiteral("/tmp/project/"));
    session.status = status;
    session.startedAt = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    return session;
}

QList<ChatSession> conversations(const QStringList& ids)
{
    QList<ChatSession> list;
    for (const QString& id : ids)
        list.append(conversation(id));
    return list;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("-");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QStringList idsIn(const QByteArray& bytes)
{
    QStringList ids;
    const auto decoded = ChatHistoryFile::decode(bytes);
    if (!decoded)
        return { QStringLiteral("undecodable") };
    for (const ChatSession& session : decoded.value())
        ids.append(session.id);
    return ids;
}

QStringList asideFiles()
{
    return QDir(Paths::appData()).entryList({ QStringLiteral("chat-sessions.json.corrupt-*") }, QDir::Files);
}

} // namespace

class TestChatSessionPersistence final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        m_data = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data->path()));
    }

    void load_data()
    {
        QTest::addColumn<QByteArray>("current"); // "-": no file
        QTest::addColumn<QByteArray>("legacy");
        QTest::addColumn<QStringList>("loaded");
        QTest::addColumn<QByteArray>("currentAfter");
        QTest::addColumn<bool>("setAside");

        const QByteArray a = ChatHistoryFile::encode(conversations({ QStringLiteral("a") }));
        const QByteArray b = ChatHistoryFile::encode(conversations({ QStringLiteral("b1"), QStringLiteral("b2") }));
        const QByteArray none = "-";
        const QByteArray broken = R"([{"id":"x"}])";
        const QStringList nothing;
        QTest::newRow("no files") << none << none << nothing << none << false;
        QTest::newRow("current file") << a << b << QStringList { QStringLiteral("a") } << a << false;
        QTest::newRow("legacy file copied over")
            << none << b << QStringList { QStringLiteral("b1"), QStringLiteral("b2") } << b << false;
        QTest::newRow("undecodable file set aside for the legacy one")
            << broken << b << QStringList { QStringLiteral("b1"), QStringLiteral("b2") } << b << true;
        QTest::newRow("undecodable file set aside, nothing else") << broken << none << nothing << none << true;
        QTest::newRow("empty file set aside") << QByteArray("") << none << nothing << none << true;
        QTest::newRow("undecodable legacy file left alone") << none << broken << nothing << none << false;
    }
    void load()
    {
        QFETCH(QByteArray, current);
        QFETCH(QByteArray, legacy);
        QFETCH(bool, setAside);
        if (current != "-")
            writeFile(ChatSessionPersistence::sessionsFilePath(), current);
        if (legacy != "-")
            writeFile(ChatSessionPersistence::legacySessionsFilePath(), legacy);

        ChatSessionPersistence persistence;
        QSignalSpy moved(&persistence, &ChatSessionPersistence::unreadableFileMoved);
        QStringList ids;
        for (const ChatSession& session : persistence.load())
            ids.append(session.id);
        QTEST(ids, "loaded");
        QTEST(readFile(ChatSessionPersistence::sessionsFilePath()), "currentAfter");
        QCOMPARE(readFile(ChatSessionPersistence::legacySessionsFilePath()), legacy);
        const QStringList aside = asideFiles();
        QCOMPARE(aside.size(), setAside ? 1 : 0);
        QCOMPARE(moved.size(), setAside ? 1 : 0);
        if (setAside) {
            QCOMPARE(readFile(Paths::appData() + QLatin1Char('/') + aside.first()), current);
            QCOMPARE(moved.first().first().toString(), Paths::appData() + QLatin1Char('/') + aside.first());
        }
    }

    // What a save killed mid-write leaves behind is removed at the next load,
    // once it is old enough; nothing else in the folder is touched.
    void staleTemporaryFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("removed");
        const int old = 2 * 3600;
        QTest::newRow("stale temporary file") << QStringLiteral("chat-sessions.json.aB3xY9") << old << true;
        QTest::newRow("fresh temporary file: a save may be running")
            << QStringLiteral("chat-sessions.json.aB3xY9") << 60 << false;
        QTest::newRow("set-aside copy") << QStringLiteral("chat-sessions.json.corrupt-20260101-000000") << old << false;
        QTest::newRow("seven characters") << QStringLiteral("chat-sessions.json.aB3xY9z") << old << false;
        QTest::newRow("other punctuation") << QStringLiteral("chat-sessions.json.aB3-Y9") << old << false;
        QTest::newRow("another file's temporary") << QStringLiteral("settings.json.aB3xY9") << old << false;
        QTest::newRow("folder of that name") << QStringLiteral("chat-sessions.json.folder") << old << false;
        QTest::newRow("link of that name") << QStringLiteral("chat-sessions.json.linked") << old << false;
    }
    void staleTemporaryFiles()
    {
        QFETCH(QString, name);
        QFETCH(int, ageSeconds);
        QFETCH(bool, removed);
        const QString path = Paths::appData() + QLatin1Char('/') + name;
        const QString target = m_data->path() + QStringLiteral("/elsewhere");
        writeFile(target, "keep");
        QVERIFY(QDir().mkpath(Paths::appData()));
        if (name.endsWith(QLatin1String("folder")))
            QVERIFY(QDir().mkpath(path));
        else if (name.endsWith(QLatin1String("linked")))
            QVERIFY(QFile::link(target, path));
        else
            writeFile(path, "partial");
        const QDateTime stamp = QDateTime::currentDateTimeUtc().addSecs(-ageSeconds);
        const QString touched = name.endsWith(QLatin1String("linked")) ? target : path;
        if (!name.endsWith(QLatin1String("folder"))) {
            QFile file(touched);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime));
        }
        const QByteArray saved = ChatHistoryFile::encode(conversations({ QStringLiteral("a") }));
        writeFile(ChatSessionPersistence::sessionsFilePath(), saved);

        ChatSessionPersistence persistence;
        QCOMPARE(persistence.load().size(), 1);
        QCOMPARE(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), !removed);
        QCOMPARE(readFile(target), QByteArray("keep"));
        QCOMPARE(readFile(ChatSessionPersistence::sessionsFilePath()), saved);
    }

    void savesOnceAfterAQuietPeriod()
    {
        ChatSessionPersistence persistence({ 50ms, 50ms }, nullptr);
        QSignalSpy saved(&persistence, &ChatSessionPersistence::saved);
        QStringList ids;
        for (int i = 0; i < 50; ++i) {
            ids.append(QString::number(i));
            persistence.schedule(conversations(ids));
        }
        QTRY_COMPARE(saved.size(), 1);
        QVERIFY(!persistence.hasPendingSave());
        QCOMPARE(idsIn(readFile(ChatSessionPersistence::sessionsFilePath())), ids);

        struct stat info { };
        QCOMPARE(::stat(QFile::encodeName(ChatSessionPersistence::sessionsFilePath()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        QCOMPARE(::stat(QFile::encodeName(Paths::appData()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0700));
        QTest::qWait(120);
        QCOMPARE(saved.size(), 1);
    }

    // An answer streams in without a pause long enough for the quiet period:
    // it still reaches the file while it streams, not only at its end.
    void aContinuousStreamIsSavedWhileItFlows()
    {
        ChatSessionPersistence persistence;
        QSignalSpy saved(&persistence, &ChatSessionPersistence::saved);
        QStringList ids;
        for (int i = 0; i < 400 && saved.isEmpty(); ++i) {
            ids.append(QString::number(i));
            persistence.schedule(conversations(ids));
            QTest::qWait(20);
        }
        QVERIFY(!saved.isEmpty());
        const QStringList written = idsIn(readFile(ChatSessionPersistence::sessionsFilePath()));
        QVERIFY(!written.isEmpty() && written != QStringList { QStringLiteral("undecodable") });
        QVERIFY(written.size() < 400);
    }

    // saveNow() returns before anything is written; each caller hears once
    // its snapshot, or a newer one, is on disk, in the order they asked.
    void saveNowTellsOnceTheSnapshotIsOnDisk()
    {
        ChatSessionPersistence persistence({ 1h, 1h, 1h }, nullptr);
        QStringList heard;
        QStringList onDisk;
        const auto listen = [&](const QString& name) {
            return [&, name](const Status& status) {
                heard.append(name + (status ? QString() : QStringLiteral(" failed")));
                onDisk.append(idsIn(readFile(ChatSessionPersistence::sessionsFilePath())).join(u','));
            };
        };
        persistence.schedule(conversations({ QStringLiteral("a") }));
        persistence.saveNow(listen(QStringLiteral("first")));
        persistence.schedule(conversations({ QStringLiteral("a"), QStringLiteral("b") }));
        persistence.saveNow(listen(QStringLiteral("second")));
        QVERIFY(heard.isEmpty());
        QTRY_COMPARE(heard, (QStringList { QStringLiteral("first"), QStringLiteral("second") }));
        QVERIFY(onDisk.first() == QLatin1String("a") || onDisk.first() == QLatin1String("a,b"));
        QCOMPARE(onDisk.last(), QStringLiteral("a,b"));
        QVERIFY(!persistence.hasPendingSave());

        // Nothing pending: told at once, but not from inside the call.
        persistence.saveNow(listen(QStringLiteral("idle")));
        QCOMPARE(heard.size(), 2);
        QTRY_COMPARE(heard.size(), 3);
    }

    void saveNowHearsOfAFailure()
    {
        writeFile(Paths::appData(), "in the way");
        ChatSessionPersistence persistence({ 1h, 1h, 1h }, nullptr);
        QSignalSpy failed(&persistence, &ChatSessionPersistence::saveFailed);
        QList<Status> heard;
        persistence.schedule(conversations({ QStringLiteral("kept") }));
        persistence.saveNow([&](const Status& status) { heard.append(status); });
        QTRY_COMPARE(heard.size(), 1);
        QVERIFY(!heard.first().ok());
        QVERIFY(!heard.first().error().isEmpty());
        QCOMPARE(failed.size(), 1);
        QVERIFY(persistence.hasPendingSave());
    }

    void keepsTheFirstHundred()
    {
        QStringList ids;
        for (int i = 0; i < 101; ++i)
            ids.append(QString::number(i));
        ChatSessionPersistence persistence({ 0ms, 0ms }, nullptr);
        persistence.schedule(conversations(ids));
        QVERIFY(persistence.flush().ok());
        ids.removeLast();
        QCOMPARE(idsIn(readFile(ChatSessionPersistence::sessionsFilePath())), ids);
    }

    void failedSavesStayPendingAndAreRetried()
    {
        // A file where the folder must go makes every write fail.
        writeFile(Paths::appData(), "in the way");
        ChatSessionPersistence persistence({ 0ms, 30ms }, nullptr);
        QSignalSpy saved(&persistence, &ChatSessionPersistence::saved);
        QSignalSpy failed(&persistence, &ChatSessionPersistence::saveFailed);
        persistence.schedule(conversations({ QStringLiteral("kept") }));
        QTRY_VERIFY(failed.size() >= 2);
        QVERIFY(persistence.hasPendingSave());
        QVERIFY(!persistence.flush().ok());
        QVERIFY(saved.isEmpty());

        QVERIFY(QFile::remove(Paths::appData()));
        QTRY_COMPARE(saved.size(), 1);
        QVERIFY(!persistence.hasPendingSave());
        QCOMPARE(idsIn(readFile(ChatSessionPersistence::sessionsFilePath())), QStringList { QStringLiteral("kept") });
    }

    void newestSnapshotWins()
    {
        {
            ChatSessionPersistence persistence({ 0ms, 0ms }, nullptr);
            persistence.schedule(conversations({ QStringLiteral("old") }));
            QCoreApplication::processEvents(); // the first write is under way
            persistence.schedule(conversations({ QStringLiteral("new") }));
            QVERIFY(persistence.flush().ok());
            QVERIFY(!persistence.hasPendingSave());
            QTest::qWait(50); // anything still on its way has landed
            QCOMPARE(
                idsIn(readFile(ChatSessionPersistence::sessionsFilePath())), QStringList { QStringLiteral("new") });

            persistence.schedule(conversations({ QStringLiteral("a") }));
            QCoreApplication::processEvents();
            persistence.schedule(conversations({ QStringLiteral("b") }));
            QTRY_VERIFY(!persistence.hasPendingSave());
            QTest::qWait(50);
            QCOMPARE(idsIn(readFile(ChatSessionPersistence::sessionsFilePath())), QStringList { QStringLiteral("b") });
        }
        {
            // Going away writes what is pending, however long the quiet period.
            ChatSessionPersistence persistence({ 1h, 1h }, nullptr);
            persistence.schedule(conversations({ QStringLiteral("last") }));
        }
        QCOMPARE(idsIn(readFile(ChatSessionPersistence::sessionsFilePath())), QStringList { QStringLiteral("last") });
    }

private:
    std::unique_ptr<QTemporaryDir> m_data;
};

QTEST_GUILESS_MAIN(TestChatSessionPersistence)
#include "tst_chatsessionpersistence.moc"
