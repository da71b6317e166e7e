/*
 * Checks ChatHistoryFile, which turns conversations into JSON bytes and back in two forms: a list
 * of conversations, and a file for one chat whose first line can be read alone. fixture() supplies
 * two conversations, golden() the exact bytes expected for them, and document() wraps one block or
 * one set of keys in an otherwise complete conversation, so a decoding row can vary a single part.
 * The round-trip tests encode, look for a fragment of the bytes, then decode and compare whole
 * values. The test methods share no state and may run in any order.
 */
#include "chat/chathistoryfile.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

// The dereference needs a value, so pass only seconds that dateFromReferenceSeconds accepts.
// Counting starts at midnight UTC on 1 January 2001: at(100.25) is 00:01:40.250 that day, and
// at(-1.5) lies in the last two seconds of 2000.
QDateTime at(double secondsSince2001) { return *ChatHistoryFile::dateFromReferenceSeconds(secondsSince2001); }

// Every block kind and every optional field present in the first
// conversation, none in the second.
QList<ChatSession> fixture()
{
    // Changing a value here changes what encode() writes, so the golden file has to change with
    // it. The two ids also matter: other tests pick a conversation by its place in the list and
    // expect "S-2" for the second.
    ChatSession full;
    full.id = QStringLiteral("S-1");
    full.platform = AgentPlatform::Zevev;
    full.projectURL = QUrl::fromLocalFile(QStringLiteral("/home/u/My Project"));
    full.mode = ChatMode::Plan;
    full.providerSessionId = QStringLiteral("thread-9");
    full.status = ChatSessionStatus::Error;
    full.startedAt = at(100);
    full.lastError = QStringLiteral("boom");
    full.autoApply = true;
    full.historySource = ChatHistorySource::Zevev;
    full.historyTitle = QStringLiteral("Old thread");
    full.historyTranscriptURL = QUrl::fromLocalFile(QStringLiteral("/home/u/.zevev/sessions/r.jsonl"));

    // The text gathers the characters JSON treats specially: quotes, a slash, a backslash, a tab,
    // a control character without a short escape, a newline and a character outside ASCII. The
    // byte comparison thus pins how each of them is escaped.
    full.messages.append({ QStringLiteral("M-1"), ChatRole::User,
        { ChatBlock::makeText(QStringLiteral("Fix \"quotes\" / back\\slash\t\x01\n\u20ac")) }, at(100.25),
        AgentPlatform::Zevev });
    // This call has neither a result nor a workspace kind, while "t1" below has both, so the
    // golden bytes cover a tool call with and without its optional fields.
    const ToolCall shell { QStringLiteral("t2"), QStringLiteral("shell"), QStringLiteral("make"),
        ToolCallStatus::Failed, std::nullopt, std::nullopt };
    // The message has no platform of its own, unlike "M-1", which covers the absent case of that
    // optional field. Its blocks are compared in order, so reordering them breaks the golden
    // comparison.
    full.messages.append({ QStringLiteral("M-2"), ChatRole::Assistant,
        {
            ChatBlock::makeThinking(QStringLiteral("hmm")),
            ChatBlock::makeToolCall({ QStringLiteral("t1"), QStringLiteral("Bash"), QStringLiteral("ls"),
                ToolCallStatus::Completed, QStringLiteral("a.txt"), ChatToolKind::Terminal }),
            ChatBlock::makeToolResult(QStringLiteral("out")),
            ChatBlock::makePermissionRequest(
                { QStringLiteral("p1"), QStringLiteral("Bash"), QStringLiteral("rm x"), ApprovalResponse::Approved }),
            ChatBlock::makeFileChange(
                { QStringLiteral("src/a.cpp"), QStringLiteral("modified"), QStringLiteral("@@ -1 +1 @@") }),
            ChatBlock::makeActivity({ QStringLiteral("A-1"), { QStringLiteral("Ran commands") }, QList { shell } }),
            ChatBlock::makeError(QStringLiteral("boom")),
        },
        at(101), std::nullopt });

    // Optional fields stay untouched here so that their absence is tested too. The negative start
    // time checks a date before the reference date, with a fraction of a second.
    ChatSession bare;
    bare.id = QStringLiteral("S-2");
    bare.platform = AgentPlatform::Claude;
    bare.projectURL = QUrl::fromLocalFile(QStringLiteral("/tmp/p"));
    bare.mode = ChatMode::Agent;
    bare.status = ChatSessionStatus::Idle;
    bare.startedAt = at(-1.5);
    return { full, bare };
}

// The file as it must be written for fixture(), byte for byte.
QByteArray golden()
{
    // The path is joined from the source folder macro at compile time, so the test finds its data
    // whatever folder it runs in. A file that can't be opened gives empty bytes, which makes the
    // comparison in writesTheGoldenBytes() fail rather than pass unnoticed.
    QFile file(QStringLiteral(VANTREL_SOURCE_DIR "/tests/chat/data/chat-sessions-golden.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// One conversation whose only message holds `block`; `sessionKeys` replace
// the conversation's own keys when given, "@P" standing for a project URL.
QByteArray document(const QByteArray& block, const QByteArray& sessionKeys = {})
{
    // Given keys replace the whole default set, not single entries, so a caller must spell out
    // each required key it doesn't mean to leave out. They must not include "messages", which is
    // added below.
    const QByteArray keys = sessionKeys.isEmpty()
        ? QByteArray(R"("autoApply":false,"id":"S","mode":"ask","platform":"claude","projectURL":"@P",)"
                     R"("startedAt":5,"status":"idle")")
        : sessionKeys;
    // The markers are replaced in the finished bytes, so they work in the block as well as in the
    // keys. "@P" becomes a folder URL with a closing slash; "@BAD" becomes an address whose
    // opening bracket is never closed, which QUrl can't parse.
    QByteArray bytes
        = "[{" + keys + R"(,"messages":[{"blocks":[)" + block + R"(],"id":"M","role":"user","timestamp":1}]}])";
    // (moc reads two slashes in a raw string as a comment.)
    return bytes.replace("@P", "file:///p/").replace("@BAD", "http://[::1");
}

} // namespace

// QtTest runs each private slot as a test and feeds a slot named x from the rows of x_data(). A
// new test therefore needs only a slot here, and a table needs the matching pair of names.
class TestChatHistoryFile final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A comparison of bytes, not of parsed JSON, also fixes key order, spacing and escaping, so a
    // change in any of these fails here even if the file would still read back.
    void writesTheGoldenBytes() { QCOMPARE(ChatHistoryFile::encode(fixture()), golden()); }

    void roundTrips()
    {
        // Starting from the stored bytes rather than from encode() keeps a mistake made alike in
        // writing and reading from cancelling itself out. Encoding the result again shows that
        // reading lost nothing that is written.
        const auto decoded = ChatHistoryFile::decode(golden());
        QVERIFY2(decoded.ok(), qPrintable(decoded.error()));
        QCOMPARE(decoded.value(), fixture());
        QCOMPARE(ChatHistoryFile::encode(decoded.value()), golden());

        // Dates keep their milliseconds, also before the reference date.
        ChatSession session = fixture().last();
        // This moment is 721692800.123 seconds after the reference date, since 2001 began at
        // 978307200 seconds of Unix time. The message below is dated 5 ms before 1970, which gives
        // a negative number with a fraction. Both must come back to the exact millisecond.
        session.startedAt = QDateTime::fromMSecsSinceEpoch(1700000000123LL, Qt::UTC);
        // The message has no blocks and a role and platform that fixture() doesn't use, so an
        // empty block list must survive the trip as well.
        session.messages.append({ QStringLiteral("M"), ChatRole::Tool, {}, QDateTime::fromMSecsSinceEpoch(-5, Qt::UTC),
            AgentPlatform::Cursor });
        QCOMPARE(ChatHistoryFile::decode(ChatHistoryFile::encode({ session })).value(), QList { session });
    }

    // A sub-agent's call keeps the call that started it, and a withdrawn
    // request stays withdrawn; files without either read as before.
    void subAgentCallsAndWithdrawnRequestsRoundTrip()
    {
        ToolCall sub { QStringLiteral("g1"), QStringLiteral("Grep"), QStringLiteral("Grep \u2192 /flag/"),
            ToolCallStatus::Completed, QStringLiteral("a:3"), ChatToolKind::Files };
        // Set after construction, because the initialiser above stops at the workspace kind. The
        // encoded bytes must show it between "name" and "result", in alphabetical place.
        sub.parentId = QStringLiteral("task1");
        PermissionRequest withdrawn { QStringLiteral("p1"), QStringLiteral("Bash"), QStringLiteral("make"),
            std::nullopt };
        // The request is unanswered, expired and withdrawn at once. The two flags are separate
        // fields, and the final comparison fails if reading derives one from the other wrongly or
        // drops either.
        withdrawn.expired = true;
        withdrawn.withdrawn = true;
        ChatSession session = fixture().last();
        session.messages.append({ QStringLiteral("M"), ChatRole::Assistant,
            { ChatBlock::makeToolCall(sub), ChatBlock::makePermissionRequest(withdrawn) }, session.startedAt,
            AgentPlatform::Claude });
        const QByteArray bytes = ChatHistoryFile::encode({ session });
        // The fragments are checked before decoding so that a key renamed in both directions would
        // still be noticed. The second one ends in a brace, which also shows that "withdrawn" is
        // the last key of the request.
        QVERIFY(bytes.contains(R"("name":"Grep","parentId":"task1","result":"a:3")"));
        QVERIFY(bytes.contains(R"("toolName":"Bash","withdrawn":true})"));
        QCOMPARE(ChatHistoryFile::decode(bytes).value(), QList { session });
    }

    // What the agent asked and what the user answered stay with the request:
    // its questions with their options, the answers, the plan approved.
    void questionsPlansAndAnswersRoundTrip()
    {
        PermissionRequest asked { QStringLiteral("ask-1"), QStringLiteral("AskUserQuestion"),
            QStringLiteral("AskUserQuestion (questions)"), ApprovalResponse::Approved };
        // The first question has a header, a single choice and an option without a description;
        // the second has no header and allows several choices. Empty strings and the default flag
        // must therefore come back equal as well.
        asked.questions = { { QStringLiteral("Which database?"), QStringLiteral("DB"),
                                { { QStringLiteral("SQLite"), QStringLiteral("One file") },
                                    { QStringLiteral("Postgres"), QString() } } },
            { QStringLiteral("Which checks?"), QString(), { { QStringLiteral("Lint"), QString() } }, true } };
        // There is one string for each question. "Lint, smoke" answers the second and holds a
        // comma, so reading must not split it into two answers.
        asked.answers = { QStringLiteral("SQLite"), QStringLiteral("Lint, smoke") };
        PermissionRequest plan { QStringLiteral("plan-1"), QStringLiteral("ExitPlanMode"),
            QStringLiteral("ExitPlanMode (plan)"), std::nullopt };
        // The plan holds line breaks and quotes, which need escaping in the JSON string, and its
        // final newline must not be trimmed.
        plan.plan = QStringLiteral("# Plan\n1. \"Tests\"\n");
        plan.expired = true;
        ChatSession session = fixture().last();
        session.messages.append({ QStringLiteral("Q"), ChatRole::Assistant,
            { ChatBlock::makePermissionRequest(asked), ChatBlock::makePermissionRequest(plan) }, session.startedAt,
            AgentPlatform::Claude });
        const QByteArray bytes = ChatHistoryFile::encode({ session });
        // A "multiSelect" of false is written out rather than omitted. This check also proves that
        // both patterns replaced further down occur in the bytes, so those replacements really
        // take effect.
        QVERIFY(bytes.contains(R"({"answers":["SQLite","Lint, smoke"],"id":"ask-1","questions":[{"header":"DB",)"
                               R"("multiSelect":false,"options":[{"description":"One file","label":"SQLite"},)"));
        QCOMPARE(ChatHistoryFile::decode(bytes).value(), QList { session });
        // A value of another shape is left out rather than setting the chat aside.
        QByteArray odd = bytes;
        // The answers become a number and the list of questions gains a stray 3 in front. Reading
        // must give no answers for the first and skip just the 3 in the second, leaving both real
        // questions equal to what was asked.
        odd.replace(R"("answers":["SQLite","Lint, smoke"])", R"("answers":7)");
        odd.replace(R"("questions":[{"header":"DB",)", R"("questions":[3,{"header":"DB",)");
        const auto decoded = ChatHistoryFile::decode(odd);
        QVERIFY(decoded.ok());
        // The pointer refers into the decoded value, which must outlive it. The block is the first
        // of the last message, where `asked` was put, and the null check keeps the later lines
        // from following a null pointer.
        const PermissionRequest* read
            = decoded->constFirst().messages.constLast().blocks.constFirst().permissionRequest();
        QVERIFY(read);
        QVERIFY(read->answers.isEmpty());
        QCOMPARE(read->questions, asked.questions);
    }

    void writesAnEmptyList() { QCOMPARE(ChatHistoryFile::encode({}), QByteArray("[]")); }

    void decoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Null and empty differ here. QString() is null and marks a row that must read, while
        // QStringLiteral("") is empty but not null and marks a row that must fail with whatever
        // message, since each string contains the empty one.
        QTest::addColumn<QString>("error"); // empty: reads

        const QByteArray text = R"({"text":{"_0":"hi"}})";
        QTest::newRow("empty list") << QByteArray("[]") << QString();
        QTest::newRow("plain block") << document(text) << QString();
        // The escapes spell "hi/": a letter written as a Unicode escape and an escaped slash. Both
        // are legal JSON, though encode() may choose another spelling for the letter.
        QTest::newRow("other JSON forms of a string") << document("{\"text\":{\"_0\":\"\\u0068i\\/\"}}") << QString();
        // Unknown keys appear at three levels: "extra" in the conversation, "note" beside the
        // block's case and "_1" inside its payload. None of them may stop the read.
        QTest::newRow("unknown keys ignored") << document(R"({"text":{"_0":"hi","_1":2},"note":1})",
            R"("autoApply":false,"extra":[1],"id":"S","mode":"ask","platform":"claude","projectURL":"@P","startedAt":5,"status":"idle")")
                                              << QString();
        // For an optional field, an explicit null counts the same as a missing key. The row "null
        // where required" shows the opposite for a required one.
        QTest::newRow("null optionals") << document(text,
            R"("autoApply":false,"historyTitle":null,"lastError":null,"providerSessionId":null,"id":"S","mode":"ask","platform":"claude","projectURL":"@P","startedAt":5,"status":"idle")")
                                        << QString();
        QTest::newRow("integer and zero dates") << document(text,
            R"("autoApply":false,"id":"S","mode":"ask","platform":"claude","projectURL":"@P","startedAt":0,"status":"idle")")
                                                << QString();

        QTest::newRow("not JSON") << QByteArray("[{") << QStringLiteral("");
        QTest::newRow("an object at the top") << QByteArray("{}") << QStringLiteral("expected a list");
        QTest::newRow("missing autoApply") << document(
            text, R"("id":"S","mode":"ask","platform":"claude","projectURL":"@P","startedAt":5,"status":"idle")")
                                           << QStringLiteral("ChatSession.autoApply: missing");
        QTest::newRow("null where required") << document(text,
            R"("autoApply":false,"id":null,"mode":"ask","platform":"claude","projectURL":"@P","startedAt":5,"status":"idle")")
                                             << QStringLiteral("ChatSession.id: missing");
        QTest::newRow("date as a string") << document(text,
            R"("autoApply":false,"id":"S","mode":"ask","platform":"claude","projectURL":"@P","startedAt":"5","status":"idle")")
                                          << QStringLiteral("ChatSession.startedAt");
        // Raw values are matched exactly, so "Idle" is not taken for "idle".
        QTest::newRow("raw value in another letter case") << document(text,
            R"("autoApply":false,"id":"S","mode":"ask","platform":"claude","projectURL":"@P","startedAt":5,"status":"Idle")")
                                                          << QStringLiteral("ChatSession.status");
        QTest::newRow("not a URL") << document(text,
            R"("autoApply":false,"id":"S","mode":"ask","platform":"claude","projectURL":"@BAD","startedAt":5,"status":"idle")")
                                   << QStringLiteral("ChatSession.projectURL: not a URL");
        // Just the known case names count towards the one key allowed: "text" with "error" makes
        // two and fails, "note" alone makes none and fails, yet "text" with "note" reads in the
        // row above.
        QTest::newRow("two case keys") << document(R"({"text":{"_0":"a"},"error":{"_0":"b"}})")
                                       << QStringLiteral("Invalid number of keys found, expected one.");
        QTest::newRow("unknown case only")
            << document(R"({"note":{"_0":"a"}})") << QStringLiteral("Invalid number of keys found, expected one.");
        QTest::newRow("payload without _0") << document(R"({"text":{"0":"a"}})") << QStringLiteral("._0: missing");
        QTest::newRow("payload of the wrong type")
            << document(R"({"thinking":{"_0":3}})") << QStringLiteral("ChatBlock.thinking._0");
        // Optional means the key may be absent, not that a wrong value is ignored: "editor" is no
        // known kind, so the whole read fails. The answers and questions of a permission request
        // are more lenient, as questionsPlansAndAnswersRoundTrip() shows.
        QTest::newRow("unknown pane kind in an optional field") << document(
            R"({"toolCall":{"_0":{"id":"t","name":"n","status":"running","summary":"s","workspaceKind":"editor"}}})")
                                                                << QStringLiteral("ToolCall.workspaceKind");
        QTest::newRow("file change without status")
            << document(R"({"fileChange":{"_0":{"path":"a"}}})") << QStringLiteral("FileChange.status: missing");
        QTest::newRow("activity action that is not a string")
            << document(R"({"activity":{"_0":{"actions":[1],"id":"a"}}})") << QStringLiteral("ChatActivity.actions");
        // The error names the ToolCall inside the activity, so a failure in a nested value has to
        // travel outwards and fail the block, the message and the conversation.
        QTest::newRow("nested tool call fails")
            << document(R"({"activity":{"_0":{"actions":[],"id":"a","toolCalls":[{"id":"t"}]}}})")
            << QStringLiteral("ToolCall.name: missing");
        // Built by hand, because document() makes a single conversation. The second object has
        // only an id, and decode() must then refuse the list as a whole; decodeEach() is the call
        // that keeps the neighbours.
        QTest::newRow("one bad conversation fails all")
            << QByteArray(R"([{"autoApply":false,"id":"S","messages":[],"mode":"ask","platform":"claude",)"
                          R"("projectURL":"@P","startedAt":5,"status":"idle"},{"id":"T"}])")
            << QStringLiteral("conversation 1");
    }
    void decoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        const auto decoded = ChatHistoryFile::decode(bytes);
        // isNull() and not isEmpty() picks the branch, otherwise the row "not JSON" would be
        // expected to read. On failure a fragment of the message is enough, so the rest of the
        // wording is free to change.
        if (error.isNull()) {
            QVERIFY2(decoded.ok(), qPrintable(decoded.error()));
        } else {
            QVERIFY(!decoded.ok());
            QVERIFY2(decoded.error().contains(error), qPrintable(decoded.error()));
        }
    }

    // The project folder is written as a folder URL, ending in "/", however
    // the conversation holds it; entries written without the slash still read.
    void projectFolderIsWrittenAsAFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("without slash") << QStringLiteral("/home/u/p") << QByteArray("file:///home/u/p/");
        QTest::newRow("with slash") << QStringLiteral("/home/u/p/") << QByteArray("file:///home/u/p/");
        QTest::newRow("escaped name") << QStringLiteral("/home/u/My Project")
                                      << QByteArray("file:///home/u/My%20Project/");
        // The root already ends in its slash, so neither writing nor reading may add or remove
        // one.
        QTest::newRow("root") << QStringLiteral("/") << QByteArray("file:///");
    }
    void projectFolderIsWrittenAsAFolder()
    {
        QFETCH(QString, folder);
        QFETCH(QByteArray, written);
        // Leaves only the bare conversation, so the bytes hold a single project URL and the search
        // below can't hit another one.
        QList<ChatSession> sessions = fixture().mid(1);
        sessions.first().projectURL = QUrl::fromLocalFile(folder);
        const QByteArray bytes = ChatHistoryFile::encode(sessions);
        const QByteArray escaped = QByteArray(written).replace("/", "\\/");
        QVERIFY2(bytes.contains(QByteArray("\"projectURL\":\"" + escaped + "\"")), bytes.constData());

        const auto old = ChatHistoryFile::decode(document(R"({"text":{"_0":"hi"}})",
            "\"autoApply\":false,\"id\":\"S\",\"mode\":\"ask\",\"platform\":\"claude\","
            "\"projectURL\":\"file:\\/\\/\\/home\\/u\\/p\",\"startedAt\":0,\"status\":\"idle\""));
        QVERIFY2(old.ok(), qPrintable(old.error()));
        QCOMPARE(old.value().first().projectURL.toLocalFile(), QStringLiteral("/home/u/p"));

        // Read back, the folder is the one the app started with, slash or not.
        const auto reread = ChatHistoryFile::decode(bytes);
        QVERIFY2(reread.ok(), qPrintable(reread.error()));
        // "/home/u/p/" is written with its slash and read back as "/home/u/p". The root is
        // excluded from the trimming because removing its only slash would leave an empty path.
        QCOMPARE(reread.value().first().projectURL,
            QUrl::fromLocalFile(
                folder == u"/" ? folder : QString(folder).remove(QRegularExpression(QStringLiteral("/$")))));
    }

    void decodedValues()
    {
        const auto extraKey = ChatHistoryFile::decode(document(R"({"error":{"_0":"x"},"note":"y"})"));
        QCOMPARE(extraKey.value().first().messages.first().blocks, QList { ChatBlock::makeError(QStringLiteral("x")) });

        const auto nulls = ChatHistoryFile::decode(document(R"({"text":{"_0":"hi"}})",
            R"("autoApply":true,"lastError":null,"id":"S","mode":"plan","platform":"cursor","projectURL":"@P","startedAt":0,"status":"ended")"));
        const ChatSession session = nulls.value().first();
        // A null must give no error at all, not an empty string, which would compare unequal to
        // nullopt.
        QCOMPARE(session.lastError, std::nullopt);
        QCOMPARE(session.startedAt, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
        QCOMPARE(session.status, ChatSessionStatus::Ended);
        QCOMPARE(session.platform, AgentPlatform::Cursor);
        QCOMPARE(session.projectURL, QUrl(QStringLiteral("file:///p")));
    }

    // A chat's own file: its first line alone gives the list what it shows
    // (title, last activity, status) and says whether it is the whole chat;
    // the whole file gives the chat back.
    void chatFile_data()
    {
        QTest::addColumn<ChatSession>("session");
        // Tells whether the first line must hold the whole chat. With true, chatFile() compares
        // the summary with the full session; with false, only the fields a list needs.
        QTest::addColumn<bool>("complete");
        const QList<ChatSession> sessions = fixture();
        QTest::newRow("every block and field") << sessions.at(0) << false;
        QTest::newRow("no messages") << sessions.at(1) << true;
        ChatSession one = sessions.at(1);
        one.messages.append({ QStringLiteral("M"), ChatRole::User, { ChatBlock::makeText(QStringLiteral("hi")) }, at(5),
            std::nullopt });
        QTest::newRow("one short prompt") << one << true;
        ChatSession pasted = one;
        // The prompt is 15000 characters in 3000 lines, followed by a second block. It must not
        // count as complete, and its line breaks must be escaped, or the file would have more than
        // its two lines.
        pasted.messages.first().blocks = { ChatBlock::makeText(QStringLiteral("line\n").repeated(3000)),
            ChatBlock::makeToolResult(QStringLiteral("x")) };
        QTest::newRow("a pasted blob as the prompt") << pasted << false;
        // A single short message is not enough to be complete: this one comes from the assistant,
        // and the row expects false where the same shape from the user gives true.
        ChatSession answerFirst = sessions.at(1);
        answerFirst.messages.append({ QStringLiteral("A"), ChatRole::Assistant,
            { ChatBlock::makeText(QStringLiteral("hello")) }, at(7), std::nullopt });
        QTest::newRow("no prompt at all") << answerFirst << false;
    }
    void chatFile()
    {
        QFETCH(ChatSession, session);
        QFETCH(bool, complete);
        const QByteArray bytes = ChatHistoryFile::encodeChat(session);
        // Two line ends, the second closing the file, mean exactly two lines. That is what lets a
        // reader stop at the first line end to get the head.
        QCOMPARE(bytes.count('\n'), 2);
        QVERIFY(bytes.endsWith('\n'));
        // The head is decoded from the first line alone, without its line end, as a reader that
        // never loads the rest would do.
        const auto head = ChatHistoryFile::decodeChatHead(bytes.left(bytes.indexOf('\n')));
        QVERIFY2(head, qPrintable(head.error()));
        QCOMPARE(head.value().complete, complete);
        QCOMPARE(head.value().summary.title(), session.title());
        QCOMPARE(head.value().summary.lastActivityAt(), session.lastActivityAt());
        QCOMPARE(head.value().summary.status, session.status);
        QCOMPARE(head.value().summary.providerSessionId, session.providerSessionId);
        if (complete)
            QCOMPARE(head.value().summary, session);
        QVERIFY(head.value().summary.messages.size() <= 2);
        const auto whole = ChatHistoryFile::decodeChat(bytes);
        QVERIFY2(whole, qPrintable(whole.error()));
        // The expected value goes through the list format, so both formats must read the same
        // session to the same result.
        QCOMPARE(whole.value(), ChatHistoryFile::decode(ChatHistoryFile::encode({ session })).value().first());
    }

    // Each chat of an older version's file reads on its own: one that does
    // not read is named and leaves its neighbours whole.
    void eachChatReadsOnItsOwn_data()
    {
        QTest::addColumn<QByteArray>("second"); // the list's second element
        QTest::addColumn<QStringList>("read");
        QTest::addColumn<QStringList>("unreadable");
        // encode() gives a list, so cutting the first and last byte leaves the bare object, ready
        // to be set between others.
        const QByteArray good = ChatHistoryFile::encode({ fixture().at(1) }).mid(1).chopped(1);
        QByteArray named = good;
        named.replace(R"("messages":[])",
            "\"messages\":[{\"blocks\":[{\"text\":{\"_0\":\"Fix the [login] \\\"page\\\"\\n\"}}],"
            "\"id\":\"m\",\"role\":\"user\",\"timestamp\":1}]");
        const QStringList both { QStringLiteral("S-2"), QStringLiteral("S-2") };
        const QStringList first { QStringLiteral("S-2") };
        QTest::newRow("a readable one") << good << both << QStringList();
        // An unknown mode makes the chat unreadable while its JSON stays well formed. The label
        // then comes from the prompt rather than the id "S-2", with its escapes resolved and its
        // closing line break gone.
        QByteArray badMode = named;
        badMode.replace(R"("mode":"agent")", R"("mode":"wild")");
        QTest::newRow("unknown mode, named by its prompt")
            << badMode << first << QStringList { QStringLiteral("Fix the [login] \"page\"") };
        // The stray byte must cost only this chat, and its label shows the replacement character
        // in that place.
        QByteArray badByte = named;
        badByte.replace("login", "log\xffin");
        QTest::newRow("a byte that is not UTF-8")
            << badByte << first << QStringList { QStringLiteral("Fix the [log\uFFFDin] \"page\"") };
        QByteArray titled = good;
        // The object keeps its own "status" later on, so the key now occurs twice, first with a
        // number. The row expects the chat to be refused and labelled by its title in preference
        // to its id.
        titled.replace(R"("id":"S-2")", R"("historyTitle":"Old thread","id":"S-2","status":7)");
        QTest::newRow("named by its imported title") << titled << first << QStringList { QStringLiteral("Old thread") };
        QByteArray idOnly = good;
        // Without the required key the chat can't be read, and with neither title nor prompt the
        // id is what remains for the label.
        idOnly.replace(R"("autoApply":false,)", "");
        QTest::newRow("named by its id") << idOnly << first << QStringList { QStringLiteral("S-2") };
        QTest::newRow("not an object") << QByteArray("17") << first << QStringList { QString() };
        // A closing brace with no opening one must not upset the search for the next element: the
        // third chat still has to read.
        QTest::newRow("a stray closing brace") << QByteArray("}") << first << QStringList { QString() };
        // Brackets and an escaped quote inside a string must not count as structure, or the
        // element would end too early. It stays unreadable because it has only an id.
        QTest::newRow("braces inside a string")
            << QByteArray("{\"id\":\"}]{[\\\"x\"}") << first << QStringList { QStringLiteral("}]{[\"x") };
    }
    void eachChatReadsOnItsOwn()
    {
        QFETCH(QByteArray, second);
        QFETCH(QStringList, read); // of the first two; the third always reads
        const QByteArray good = ChatHistoryFile::encode({ fixture().at(1) }).mid(1).chopped(1);
        // Line breaks and spaces around the commas check that elements are split by JSON
        // structure, not by the exact bytes encode() writes. Good chats on both sides show that a
        // bad one harms neither.
        const auto decoded = ChatHistoryFile::decodeEach("[" + good + ",\n " + second + " , " + good + "]");
        QVERIFY(decoded);
        QStringList ids;
        for (const ChatSession& session : decoded.value().sessions)
            ids.append(session.id);
        // All the good chats share the id "S-2", so this also shows that equal ids are kept and
        // not merged. A readable second element gives three ids, an unreadable one two.
        QCOMPARE(ids, read + QStringList { QStringLiteral("S-2") });
        QTEST(decoded.value().unreadable, "unreadable");
        // Leniency stops at the elements: something other than a list, or no bytes at all, fails
        // the whole call.
        QVERIFY(!ChatHistoryFile::decodeEach("{}"));
        QVERIFY(!ChatHistoryFile::decodeEach(""));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestChatHistoryFile)
#include "tst_chathistoryfile.moc"
