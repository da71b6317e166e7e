/*
 * Builds chat sessions by hand and checks the three lists a workspace snapshot derives from them:
 * events, changed files and web addresses. Helpers make the tool calls and messages, and turn
 * results into plain strings, so that one comparison covers content, order and count. The last
 * test calls the address detector directly, to pin down where an address ends apart from the rules
 * the snapshot adds, such as dropping duplicates.
 */
#include "chat/chaturldetector.h"
#include "chat/chatworkspacesnapshot.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Without a kind the snapshot has to work one out from the name and summary; a given kind is taken
// as it is.
ToolCall tool(const QString& id, const QString& name, const QString& summary,
    std::optional<ChatToolKind> kind = std::nullopt, std::optional<QString> result = std::nullopt)
{
    return { id, name, summary, ToolCallStatus::Completed, std::move(result), kind };
}

ChatMessage message(const QString& id, QList<ChatBlock> blocks, int minute = 0)
{
    return { id, ChatRole::Assistant, std::move(blocks), QDateTime(QDate(2026, 1, 1), QTime(10, minute), Qt::UTC),
        AgentPlatform::Claude };
}

// Joins id and kind, as in "m1:1=browser", so that a failure shows both at once.
QStringList ids(const ChatWorkspaceSnapshot& snapshot)
{
    QStringList list;
    for (const auto& event : snapshot.events)
        list.append(event.id + QLatin1Char('=') + ChatToolKinds::rawValue(event.kind));
    return list;
}

QStringList texts(const QList<QUrl>& urls)
{
    QStringList list;
    for (const QUrl& url : urls)
        list.append(url.toString());
    return list;
}

} // namespace

class TestChatWorkspaceSnapshot final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An event id is the message id and the block's index, so "m1:3" is the fourth block of m1.
    // Blocks that make no event still use up an index: the text at 0 and the tool result at 2
    // leave gaps. An activity with calls gives one event per call, numbered and ending in the
    // call's own id, as in "m2:0:tool:1:y".
    void eventsFollowMessagesAndBlocks()
    {
        ChatSession session;
        const ChatActivity withCalls { QStringLiteral("a1"), { QStringLiteral("Ran commands") },
            QList { tool(QStringLiteral("x"), QStringLiteral("shell"), QStringLiteral("ls")),
                tool(QStringLiteral("y"), QStringLiteral("read_file"), QStringLiteral("a.txt")),
                tool(QStringLiteral("z"), QStringLiteral("open_url"), QStringLiteral("page")) } };
        // With no calls to list, the activity itself becomes the event, "m2:1", and its kind has
        // to come from its text.
        const ChatActivity bare { QStringLiteral("a2"), { QStringLiteral("Edited files") }, QList<ToolCall> {} };
        session.messages = {
            message(QStringLiteral("m1"),
                { ChatBlock::makeText(QStringLiteral("hi")),
                    ChatBlock::makeToolCall(tool(
                        QStringLiteral("t1"), QStringLiteral("Bash"), QStringLiteral("make"), ChatToolKind::Browser)),
                    ChatBlock::makeToolResult(QStringLiteral("out")),
                    ChatBlock::makeFileChange({ QStringLiteral("b.cpp"), QStringLiteral("modified"), std::nullopt }) }),
            message(QStringLiteral("m2"),
                { ChatBlock::makeActivity(withCalls), ChatBlock::makeActivity(bare),
                    ChatBlock::makePermissionRequest(
                        { QStringLiteral("p1"), QStringLiteral("Bash"), QStringLiteral("git push"), std::nullopt }),
                    ChatBlock::makeError(QStringLiteral("failed")), ChatBlock::makeThinking(QStringLiteral("t")) }),
        };
        const ChatWorkspaceSnapshot snapshot = ChatWorkspaceSnapshot::make(session);
        // "m1:1" is a browser event although its name is Bash, because the call carries that kind.
        // The thinking block, last in m2, gives no event.
        QCOMPARE(ids(snapshot),
            (QStringList { QStringLiteral("m1:1=browser"), QStringLiteral("m1:3=files"),
                QStringLiteral("m2:0:tool:0:x=terminal"), QStringLiteral("m2:0:tool:1:y=files"),
                QStringLiteral("m2:0:tool:2:z=browser"), QStringLiteral("m2:1=files"), QStringLiteral("m2:2=git"),
                QStringLiteral("m2:3=activity") }));
        QCOMPARE(snapshot.events.first().timestamp, session.messages.first().timestamp);
        // Index 5 is "m2:1", the activity without calls: two events from m1 and three calls come
        // before it.
        QVERIFY(std::holds_alternative<ChatActivity>(snapshot.events.at(5).payload));
        QCOMPARE(std::get<ChatWorkspaceEvent::Error>(snapshot.events.last().payload).text, QStringLiteral("failed"));
        QVERIFY(ChatWorkspaceSnapshot::make(ChatSession {}).events.isEmpty());
    }

    // The last change per path, in natural order; a change the agent could
    // not make, or was not let make, leaves the file as it was: it is no
    // changed file, and an earlier change stands.
    void changedFiles_data()
    {
        QTest::addColumn<QStringList>("changes"); // path:status, in message order
        QTest::addColumn<QStringList>("files");
        // file10.cpp is added and later deleted, so only "deleted" is left. Natural order puts
        // file2 before file10, and letter case does not count, so a.txt comes before B.txt.
        QTest::newRow("last change per path") << QStringList { u"src/file10.cpp:added"_s, u"src/file2.cpp:modified"_s,
            u"B.txt:modified"_s, u"a.txt:modified"_s, u"src/file10.cpp:deleted"_s }
                                              << QStringList { u"a.txt:modified"_s, u"B.txt:modified"_s,
                                                     u"src/file2.cpp:modified"_s, u"src/file10.cpp:deleted"_s };
        // The failed second change to a.txt leaves "modified" standing. Paths with only failed or
        // declined changes do not appear, and "Failed" counts like "failed".
        QTest::newRow("changes not made") << QStringList { u"a.txt:modified"_s, u"a.txt:failed"_s,
            u"patched.txt:failed"_s, u"new.txt:declined"_s, u"b.txt:Failed"_s }
                                          << QStringList { u"a.txt:modified"_s };
    }
    void changedFiles()
    {
        QFETCH(QStringList, changes);
        ChatSession session;
        QList<ChatBlock> blocks;
        // The text before the first colon is the path and all the rest is the status.
        for (const QString& change : std::as_const(changes))
            blocks.append(
                ChatBlock::makeFileChange({ change.section(u':', 0, 0), change.section(u':', 1), std::nullopt }));
        session.messages = { message(QStringLiteral("m1"), blocks) };
        QStringList files;
        for (const FileChange& file : ChatWorkspaceSnapshot::make(session).changedFiles)
            files.append(file.path + QLatin1Char(':') + file.status);
        QTEST(files, "files");
    }

    // The blocks make 161 events: the old error, five blocks that test the scan, and 155 plain
    // errors. That is one more than the window holds, so just the old error drops out.
    void detectedURLs()
    {
        ChatSession session;
        QList<ChatBlock> blocks;
        // The oldest event falls outside the newest 160.
        blocks.append(ChatBlock::makeError(QStringLiteral("see https://old.example")));
        // Text blocks make no event, so these must not use up places in the window.
        for (int i = 0; i < 159; ++i)
            blocks.append(ChatBlock::makeText(QStringLiteral("no event")));
        // The dots fill 3995 characters; the space and "http" bring it to 4000. A scan of the
        // result that stops there sees no whole address, so cut.example is not expected, while the
        // address in the summary is.
        blocks.append(ChatBlock::makeToolCall(
            tool(QStringLiteral("t"), QStringLiteral("Bash"), QStringLiteral("curl https://a.example/x"), std::nullopt,
                QString(4000 - 5, QLatin1Char('.')) + QStringLiteral(" http://cut.example"))));
        // The repeated address is listed once, at its first place, without the comma. The
        // upper-case one comes out in lower case, as QUrl normalises scheme and host.
        blocks.append(ChatBlock::makeError(QStringLiteral("again https://a.example/x, and HTTPS://B.EXAMPLE")));
        blocks.append(ChatBlock::makePermissionRequest(
            { QStringLiteral("p"), QStringLiteral("Fetch"), QStringLiteral("(https://c.example/q?a=1).\"'"), {} }));
        blocks.append(
            ChatBlock::makeActivity({ QStringLiteral("a"), { QStringLiteral("Opened https://d.example") }, {} }));
        // Counts as an event, but a path is not searched for addresses, even when it looks like
        // one.
        blocks.append(ChatBlock::makeFileChange({ QStringLiteral("https://file.example"), QStringLiteral("m"), {} }));
        for (int i = 0; i < 155; ++i)
            blocks.append(ChatBlock::makeError(QStringLiteral("plain")));
        session.messages = { message(QStringLiteral("m"), blocks) };
        QCOMPARE(texts(ChatWorkspaceSnapshot::make(session).detectedURLs),
            (QStringList { QStringLiteral("https://a.example/x"), QStringLiteral("https://b.example"),
                QStringLiteral("https://c.example/q?a=1"), QStringLiteral("https://d.example") }));
    }

    void explicitURLs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("urls");
        // Only http and https addresses count; another scheme or a bare host name does not.
        QTest::newRow("none") << QStringLiteral("ftp://x.example and www.example.com") << QStringList {};
        // The last address is followed by a backslash and a quote in the actual text, and both are
        // dropped.
        QTest::newRow("closing punctuation dropped")
            << QStringLiteral("(see https://a.example/p). Or http://b.example/q, \"https://c.example\\\"")
            << QStringList { QStringLiteral("https://a.example/p"), QStringLiteral("http://b.example/q"),
                   QStringLiteral("https://c.example") };
        QTest::newRow("stops at brackets and quotes")
            << QStringLiteral("[https://a.example/x]{https://b.example}<https://c.example>'https://d.example'")
            << QStringList { QStringLiteral("https://a.example/x"), QStringLiteral("https://b.example"),
                   QStringLiteral("https://c.example"), QStringLiteral("https://d.example") };
        // The detector keeps repeats; removing them is left to the snapshot.
        QTest::newRow("duplicates kept, any letter case")
            << QStringLiteral("HTTP://A.example https://a.example")
            << QStringList { QStringLiteral("http://a.example"), QStringLiteral("https://a.example") };
        // Once the closing dot is dropped nothing follows the scheme, so there is no address to
        // return.
        QTest::newRow("nothing after the scheme") << QStringLiteral("https://. http://") << QStringList {};
    }
    void explicitURLs()
    {
        QFETCH(QString, text);
        QTEST(texts(ChatURLDetector::explicitURLs(text)), "urls");
    }
};

QTEST_GUILESS_MAIN(TestChatWorkspaceSnapshot)
#include "tst_chatworkspacesnapshot.moc"
