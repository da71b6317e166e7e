/*
 * Checks how ChatSessionPersistence keeps conversations on disk, with real files in a temporary
 * folder. Before each test, init points XDG_DATA_HOME at a new folder, so one test's files do not
 * reach the next. A typical test hands over a snapshot with schedule, brings about the write with
 * flush, saveNow, the timers or the destructor, and then reads the folder independently of the
 * object that wrote it. The durations given to the constructor decide whether a save can start by
 * itself during a test. Helpers build small conversations, handle raw bytes and list files with
 * their inodes.
 */
#include "chat/chathistoryfile.h"
#include "chat/chatsessionpersistence.h"
#include "platform/paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

ChatSession conversation(const QString& id, ChatSessionStatus status = ChatSessionStatus::Idle)
{
    // Project and start time are fixed, so nothing in these conversations depends on the clock.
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
    // A file that cannot be opened reads as "-", the sign the load rows use for no file. A missing
    // file therefore compares equal to its column without a special case.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("-");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // On failure this leaves only the helper; the calling test goes on, with the failure recorded.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QStringList savedIds()
{
    QStringList ids;
    // readAll is called without an object, so this shows what is on disk and not what an instance
    // still holds in memory.
    for (const ChatSession& session : ChatSessionPersistence::readAll())
        ids.append(session.id);
    return ids;
}

// Conversations whose one message says "marker-<id>".
QList<ChatSession> marked(const QStringList& ids)
{
    // The marker lets a test find the file of a chat by its content, without knowing how the files
    // are named.
    QList<ChatSession> list = conversations(ids);
    for (ChatSession& session : list) {
        ChatMessage message;
        message.id = session.id + QStringLiteral("-m");
        message.blocks.append(ChatBlock::makeText(QStringLiteral("marker-") + session.id));
        message.timestamp = session.startedAt;
        message.platform = AgentPlatform::Claude;
        session.messages.append(message);
    }
    return list;
}

// Every file under the app's data folder, with its inode.
QHash<QString, quint64> filesAndInodes()
{
    QHash<QString, quint64> files;
    // Hidden files are listed as well, so files whose names begin with a dot are seen, and the
    // search goes down into the chats folder.
    QDirIterator it(Paths::appData(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The keyword struct is needed because stat is also the name of a function. The inode
        // tells a replaced file from an untouched one: a new file renamed over an old one brings
        // its own inode with it.
        struct stat info { };
        if (::stat(QFile::encodeName(path).constData(), &info) == 0)
            files.insert(path, quint64(info.st_ino));
    }
    return files;
}

QStringList filesHolding(const QByteArray& text)
{
    QStringList holding;
    for (const QString& path : filesAndInodes().keys()) {
        if (readFile(path).contains(text))
            holding.append(path);
    }
    return holding;
}

QStringList asideFiles()
{
    // These are names without their folder, so callers put the data folder in front.
    return QDir(Paths::appData()).entryList({ QStringLiteral("chat-sessions.json.corrupt-*") }, QDir::Files);
}

} // namespace

class TestChatSessionPersistence final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // Qt Test calls init before every test and every data row. The new folder is made before
        // the old one is deleted with its files, so the two never share a path.
        m_data = std::make_unique<QTemporaryDir>();
        // This has to be set before a test asks for any path.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data->path()));
    }

    // An older version's single file (or the legacy folder's) moves into the
    // chats folder; the single file goes once the folder holds it all, the
    // legacy file stays, an unreadable file is set aside.
    void load_data()
    {
        QTest::addColumn<QByteArray>("current"); // "-": no file
        QTest::addColumn<QByteArray>("legacy");
        QTest::addColumn<QStringList>("loaded");
        QTest::addColumn<bool>("setAside");

        const QByteArray a = ChatHistoryFile::encode(conversations({ QStringLiteral("a") }));
        const QByteArray b = ChatHistoryFile::encode(conversations({ QStringLiteral("b1"), QStringLiteral("b2") }));
        const QByteArray none = "-";
        // This is valid JSON, but the session has nothing except its id, so it does not decode.
        const QByteArray broken = R"([{"id":"x"}])";
        const QStringList nothing;
        QTest::newRow("no files") << none << none << nothing << false;
        // The current file wins and the legacy one is not merged in: b1 and b2 do not appear.
        QTest::newRow("current file") << a << b << QStringList { QStringLiteral("a") } << false;
        QTest::newRow("legacy file copied over")
            << none << b << QStringList { QStringLiteral("b1"), QStringLiteral("b2") } << false;
        QTest::newRow("undecodable file set aside for the legacy one")
            << broken << b << QStringList { QStringLiteral("b1"), QStringLiteral("b2") } << true;
        QTest::newRow("undecodable file set aside, nothing else") << broken << none << nothing << true;
        // A file of no bytes exists, unlike "-", and it is not read as an empty list of chats.
        QTest::newRow("empty file set aside") << QByteArray("") << none << nothing << true;
        QTest::newRow("undecodable legacy file left alone") << none << broken << nothing << false;
    }
    void load()
    {
        QFETCH(QByteArray, current);
        QFETCH(QByteArray, legacy);
        QFETCH(QStringList, loaded);
        QFETCH(bool, setAside);
        if (current != "-")
            writeFile(ChatSessionPersistence::sessionsFilePath(), current);
        if (legacy != "-")
            writeFile(ChatSessionPersistence::legacySessionsFilePath(), legacy);

        ChatSessionPersistence persistence;
        // The spy has to be connected before load, or it would miss the signal sent during it.
        QSignalSpy moved(&persistence, &ChatSessionPersistence::unreadableFileMoved);
        QStringList ids;
        for (const ChatSession& session : persistence.load())
            ids.append(session.id);
        QCOMPARE(ids, loaded);
        // Loading also writes: the chats must be in the new folder although no save was scheduled.
        QCOMPARE(savedIds(), loaded);
        // This holds in every row, whether the file was taken over, set aside or not there to
        // begin with.
        QVERIFY(!QFileInfo::exists(ChatSessionPersistence::sessionsFilePath()));
        ids.clear();
        // A new object has only the disk to go by, so the same ids in the same order show that the
        // move is complete and that the legacy chats are not taken in twice.
        for (const ChatSession& session : ChatSessionPersistence().load())
            ids.append(session.id);
        QCOMPARE(ids, loaded);
        QCOMPARE(readFile(ChatSessionPersistence::legacySessionsFilePath()), legacy);
        const QStringList aside = asideFiles();
        QCOMPARE(aside.size(), setAside ? 1 : 0);
        QCOMPARE(moved.size(), setAside ? 1 : 0);
        if (setAside) {
            // The set-aside copy has to hold the very bytes of the file, and the signal has to
            // carry its full path.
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
        // Two hours, against one minute in the fresh rows; the age at which a file counts as stale
        // lies between them.
        const int old = 2 * 3600;
        // A temporary file is named after its target, followed by a dot and six letters or digits,
        // with or without a dot in front.
        QTest::newRow("stale temporary file") << QStringLiteral("chat-sessions.json.aB3xY9") << old << true;
        QTest::newRow("stale hidden temporary file") << QStringLiteral(".chat-sessions.json.aB3xY9") << old << true;
        QTest::newRow("stale temporary file of a chat")
            << QStringLiteral("chats/.0123456789abcdef0123456789abcdef01234567.json.aB3xY9") << old << true;
        QTest::newRow("stale temporary file of the order") << QStringLiteral("chats/.order.json.aB3xY9") << old << true;
        QTest::newRow("fresh hidden temporary file") << QStringLiteral(".chat-sessions.json.aB3xY9") << 60 << false;
        QTest::newRow("fresh temporary file: a save may be running")
            << QStringLiteral("chat-sessions.json.aB3xY9") << 60 << false;
        QTest::newRow("set-aside copy") << QStringLiteral("chat-sessions.json.corrupt-20260101-000000") << old << false;
        QTest::newRow("seven characters") << QStringLiteral("chat-sessions.json.aB3xY9z") << old << false;
        QTest::newRow("other punctuation") << QStringLiteral("chat-sessions.json.aB3-Y9") << old << false;
        QTest::newRow("another file's temporary") << QStringLiteral("settings.json.aB3xY9") << old << false;
        // "folder" and "linked" have six letters and would fit the pattern, so it is the kind of
        // entry that has to keep them.
        QTest::newRow("folder of that name") << QStringLiteral("chat-sessions.json.folder") << old << false;
        QTest::newRow("link of that name") << QStringLiteral("chat-sessions.json.linked") << old << false;
    }
    void staleTemporaryFiles()
    {
        QFETCH(QString, name);
        QFETCH(int, ageSeconds);
        QFETCH(bool, removed);
        const QString path = Paths::appData() + QLatin1Char('/') + name;
        // The link row points at this file. It is written in every row and must still say "keep"
        // at the end.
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
        // Opening a link opens the file behind it, so in that row it is the target that is aged.
        const QString touched = name.endsWith(QLatin1String("linked")) ? target : path;
        if (!name.endsWith(QLatin1String("folder"))) {
            QFile file(touched);
            // The file must be open to set its time. ReadWrite keeps the content, while WriteOnly
            // alone would empty it.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime));
        }
        const QByteArray saved = ChatHistoryFile::encode(conversations({ QStringLiteral("a") }));
        writeFile(ChatSessionPersistence::sessionsFilePath(), saved);

        ChatSessionPersistence persistence;
        QCOMPARE(persistence.load().size(), 1);
        // exists() follows a link and asks about its target, so the link itself is checked as
        // well.
        QCOMPARE(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), !removed);
        QCOMPARE(readFile(target), QByteArray("keep"));
        QCOMPARE(savedIds(), QStringList { QStringLiteral("a") });
    }

    void savesOnceAfterAQuietPeriod()
    {
        ChatSessionPersistence persistence({ 50ms, 50ms }, nullptr);
        QSignalSpy saved(&persistence, &ChatSessionPersistence::saved);
        QStringList ids;
        for (int i = 0; i < 50; ++i) {
            ids.append(QString::number(i));
            // The loop does not return to the event loop, so no timer can fire between the 50
            // calls. The last snapshot holds all the ids, and one save is enough for the lot.
            persistence.schedule(conversations(ids));
        }
        QTRY_COMPARE(saved.size(), 1);
        QVERIFY(!persistence.hasPendingSave());
        QCOMPARE(savedIds(), ids);

        struct stat info { };
        const QStringList files = filesAndInodes().keys();
        QCOMPARE(files.size(), 51); // each chat and the order
        for (const QString& file : files) {
            QCOMPARE(::stat(QFile::encodeName(file).constData(), &info), 0);
            // The mask leaves the nine permission bits. Only the owner may read or write the
            // files, and only the owner may enter the folders checked below.
            QCOMPARE(info.st_mode & 0777, mode_t(0600));
        }
        for (const QString& folder : { Paths::appData(), ChatSessionPersistence::chatsFolderPath() }) {
            QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
            QCOMPARE(info.st_mode & 0777, mode_t(0700));
        }
        // 120 ms is more than both 50 ms periods together, so a second save would have shown up by
        // now.
        QTest::qWait(120);
        QCOMPARE(saved.size(), 1);
    }

    // An answer streams in without a pause long enough for the quiet period:
    // it still reaches the file while it streams, not only at its end.
    void aContinuousStreamIsSavedWhileItFlows()
    {
        // The default durations are used, as they are what has to keep up with a stream.
        ChatSessionPersistence persistence;
        QSignalSpy saved(&persistence, &ChatSessionPersistence::saved);
        QStringList ids;
        // A snapshot comes about every 20 ms for at most 400 rounds, roughly 8 seconds. The loop
        // ends at the first save, so that save came while snapshots were still arriving.
        for (int i = 0; i < 400 && saved.isEmpty(); ++i) {
            ids.append(QString::number(i));
            persistence.schedule(conversations(ids));
            QTest::qWait(20);
        }
        QVERIFY(!saved.isEmpty());
        const QStringList written = savedIds();
        QVERIFY(!written.isEmpty() && written != QStringList { QStringLiteral("undecodable") });
        QVERIFY(written.size() < 400);
    }

    // saveNow() returns before anything is written; each caller hears once
    // its snapshot, or a newer one, is on disk, in the order they asked.
    void saveNowTellsOnceTheSnapshotIsOnDisk()
    {
        // With every duration at an hour no timer can start a write in this test, so what reaches
        // the disk is due to saveNow.
        ChatSessionPersistence persistence({ 1h, 1h, 1h }, nullptr);
        QStringList heard;
        QStringList onDisk;
        // Each callback notes its name and what the folder holds at that moment. The name is
        // copied because the argument is gone when the callback runs; the two lists are used by
        // reference and have to exist until then.
        const auto listen = [&](const QString& name) {
            return [&, name](const Status& status) {
                heard.append(name + (status ? QString() : QStringLiteral(" failed")));
                onDisk.append(savedIds().join(u','));
            };
        };
        persistence.schedule(conversations({ QStringLiteral("a") }));
        persistence.saveNow(listen(QStringLiteral("first")));
        persistence.schedule(conversations({ QStringLiteral("a"), QStringLiteral("b") }));
        persistence.saveNow(listen(QStringLiteral("second")));
        // The event loop has not run since the calls, so no caller may have been told yet.
        QVERIFY(heard.isEmpty());
        QTRY_COMPARE(heard, (QStringList { QStringLiteral("first"), QStringLiteral("second") }));
        // The newer snapshot may already be on disk when the first caller is told, so both
        // contents are right for it. The second caller must find "a,b".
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
        // A plain file stands where the data folder belongs, so the folder cannot be made and the
        // save fails.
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
        // A failure does not drop the snapshot: it stays pending for a later attempt.
        QVERIFY(persistence.hasPendingSave());
    }

    // Each chat has a file of its own, so no count makes saving slower: a
    // chat beyond the hundredth is kept like any other.
    void keepsEveryChat()
    {
        QStringList ids;
        for (int i = 0; i < 101; ++i)
            ids.append(QString::number(i));
        {
            // The inner scope destroys this object before the next one loads, so the chats can
            // only come from the disk.
            ChatSessionPersistence persistence({ 0ms, 0ms }, nullptr);
            persistence.schedule(conversations(ids));
            QVERIFY(persistence.flush().ok());
        }
        ChatSessionPersistence persistence;
        QStringList loaded;
        for (const ChatSession& session : persistence.load())
            loaded.append(session.id);
        // The order counts too. File names sorted as text would put "10" right after "1", while
        // the saved order has it after "9".
        QCOMPARE(loaded, ids);
    }

    // A change to one chat rewrites that chat alone, so the time a save takes
    // does not grow with the history.
    void aChangeRewritesOnlyItsChat()
    {
        QList<ChatSession> sessions = marked({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") });
        ChatSessionPersistence persistence({ 0ms, 0ms }, nullptr);
        persistence.schedule(sessions);
        QVERIFY(persistence.flush().ok());
        const QHash<QString, quint64> before = filesAndInodes();
        sessions[1].messages.append(sessions[1].messages.first());
        sessions[1].messages.last().id = QStringLiteral("b-more");
        persistence.schedule(sessions);
        QVERIFY(persistence.flush().ok());
        const QHash<QString, quint64> after = filesAndInodes();
        QStringList rewritten;
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            // value() gives 0 for a path that was not there before, so a new file counts as
            // rewritten. Names that begin with a dot are passed over.
            if (before.value(it.key()) != it.value() && !QFileInfo(it.key()).fileName().startsWith(u'.'))
                rewritten.append(it.key());
        }
        // Without this the loop below would pass on an empty list, even if the change had not been
        // saved at all.
        QVERIFY(!rewritten.isEmpty());
        for (const QString& path : std::as_const(rewritten)) {
            const QByteArray bytes = readFile(path);
            QVERIFY2(!bytes.contains("marker-a") && !bytes.contains("marker-c"), qPrintable(path));
        }
    }

    // One chat that does not read sets aside only itself, its bytes kept as
    // they were; every other chat reads.
    void oneBadChatSetsAsideOnlyItself_data()
    {
        QTest::addColumn<QByteArray>("from"); // the text in chat b to replace
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<bool>("singleFile"); // as an older version saved them
        QTest::newRow("unknown mode") << QByteArray(R"("mode":"agent")") << QByteArray(R"("mode":"wild")") << true;
        // The byte FF occurs nowhere in valid UTF-8.
        QTest::newRow("byte that is not UTF-8") << QByteArray("marker-b") << QByteArray("marker-\xff") << true;
        QTest::newRow("missing key") << QByteArray(R"("autoApply":false,)") << QByteArray() << true;
        QTest::newRow("block of two cases") << QByteArray(R"({"text":{"_0":"marker-b"}})")
                                            << QByteArray(R"({"text":{"_0":"marker-b"},"error":{"_0":"x"}})") << true;
        QTest::newRow("byte that is not UTF-8, saved by this version")
            << QByteArray("marker-b") << QByteArray("marker-\xff") << false;
        QTest::newRow("unknown status, saved by this version")
            << QByteArray(R"("status":"idle")") << QByteArray(R"("status":"lost")") << false;
    }
    void oneBadChatSetsAsideOnlyItself()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(bool, singleFile);
        const QList<ChatSession> sessions = marked({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") });
        QString path = ChatSessionPersistence::sessionsFilePath();
        QByteArray bytes;
        if (singleFile) {
            // Each chat is encoded as a list of its own, so the replacement can reach only the
            // bytes of b.
            QByteArray a = ChatHistoryFile::encode(sessions.mid(0, 1));
            QByteArray b = ChatHistoryFile::encode(sessions.mid(1, 1));
            QByteArray c = ChatHistoryFile::encode(sessions.mid(2, 1));
            b.replace(from, to);
            // Joins the three lists into one: a loses its closing bracket, b both and c its
            // opening one, so "[a]", "[b]" and "[c]" become "[a,b,c]".
            bytes = a.chopped(1) + ',' + b.mid(1).chopped(1) + ',' + c.mid(1);
            writeFile(path, bytes);
        } else {
            {
                ChatSessionPersistence persistence({ 0ms, 0ms }, nullptr);
                persistence.schedule(sessions);
                QVERIFY(persistence.flush().ok());
            }
            const QStringList holding = filesHolding("marker-b");
            // Exactly one file may hold the marker, or it would be unclear which one to damage.
            QCOMPARE(holding.size(), 1);
            path = holding.first();
            bytes = readFile(path);
            // If the encoding changed, the replacement would find nothing and the row would go on
            // with an intact chat. This check makes that show.
            QVERIFY(bytes.contains(from));
            bytes.replace(from, to);
            writeFile(path, bytes);
        }

        QStringList loaded;
        {
            ChatSessionPersistence persistence;
            for (const ChatSession& session : persistence.load())
                loaded.append(session.id);
        }
        QCOMPARE(loaded, (QStringList { QStringLiteral("a"), QStringLiteral("c") }));
        bool kept = false;
        // Every file is compared with the exact bytes, so the test does not depend on the name or
        // the place of the set-aside copy.
        for (const QString& file : filesAndInodes().keys())
            kept |= readFile(file) == bytes;
        QVERIFY(kept);

        // Read again, it stays the same, and nothing is set aside twice.
        ChatSessionPersistence again;
        QCOMPARE(again.load().size(), 2);
    }

    void failedSavesStayPendingAndAreRetried()
    {
        // A file where the folder must go makes every write fail.
        writeFile(Paths::appData(), "in the way");
        ChatSessionPersistence persistence({ 0ms, 30ms }, nullptr);
        QSignalSpy saved(&persistence, &ChatSessionPersistence::saved);
        QSignalSpy failed(&persistence, &ChatSessionPersistence::saveFailed);
        persistence.schedule(conversations({ QStringLiteral("kept") }));
        // A second failure shows that it tries again by itself, as schedule was called only once.
        QTRY_VERIFY(failed.size() >= 2);
        QVERIFY(persistence.hasPendingSave());
        // flush reports the failure to its caller and must not count the snapshot as saved.
        QVERIFY(!persistence.flush().ok());
        QVERIFY(saved.isEmpty());

        // Once the path is free, the next retry has to succeed without another call of schedule.
        QVERIFY(QFile::remove(Paths::appData()));
        QTRY_COMPARE(saved.size(), 1);
        QVERIFY(!persistence.hasPendingSave());
        QCOMPARE(savedIds(), QStringList { QStringLiteral("kept") });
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
            QCOMPARE(savedIds(), QStringList { QStringLiteral("new") });

            persistence.schedule(conversations({ QStringLiteral("a") }));
            QCoreApplication::processEvents();
            persistence.schedule(conversations({ QStringLiteral("b") }));
            // The same overlap as above but without flush: the newer snapshot has to reach the
            // disk by itself, and the older write must not land on top of it.
            QTRY_VERIFY(!persistence.hasPendingSave());
            QTest::qWait(50);
            QCOMPARE(savedIds(), QStringList { QStringLiteral("b") });
        }
        {
            // Going away writes what is pending, however long the quiet period.
            ChatSessionPersistence persistence({ 1h, 1h }, nullptr);
            // Chat b, saved by the object in the block above, is the one that is loaded.
            QCOMPARE(persistence.load().size(), 1);
            persistence.schedule(conversations({ QStringLiteral("last") }));
        }
        QCOMPARE(savedIds(), QStringList { QStringLiteral("last") });
    }

private:
    // Held by pointer so that init can put a new folder in its place; deleting the object removes
    // the folder from the disk.
    std::unique_ptr<QTemporaryDir> m_data;
};

QTEST_GUILESS_MAIN(TestChatSessionPersistence)
#include "tst_chatsessionpersistence.moc"
