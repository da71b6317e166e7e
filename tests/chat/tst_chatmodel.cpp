/*
 * Checks the chat model's value types: how a session derives its title and last activity, how a
 * message joins its text, how equality and hashing reach into nested values, and how enum cases
 * map to raw strings and back. The title rows write messages as short prefixed strings, which the
 * test turns into ChatMessage values and appends to a session before asking for the title. Each
 * test builds its own values, so no order of calls matters.
 */
#include "chat/chatenums.h"
#include "chat/chatsession.h"

#include <QTest>

namespace {

ChatMessage message(ChatRole role, const QString& text, const QDateTime& at = {})
{
    // The braces fill the members in the order of their declaration, so a change to that order has
    // to be followed here. The id is built from the text, so equal texts give equal ids.
    return { QStringLiteral("m-") + text, role, { ChatBlock::makeText(text) }, at, AgentPlatform::Claude };
}

} // namespace

class TestChatModel final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void title_data()
    {
        QTest::addColumn<std::optional<QString>>("historyTitle");
        QTest::addColumn<QStringList>("messages"); // "u:" user, "a:" assistant
        QTest::addColumn<QString>("title");
        const std::optional<QString> none;
        QTest::newRow("no messages") << none << QStringList {} << QStringLiteral("New task");
        QTest::newRow("imported title wins")
            << std::optional(QStringLiteral("Fix login")) << QStringList { QStringLiteral("u:hello") }
            << QStringLiteral("Fix login");
        // An empty imported title counts as none and the first user message is used. One made of
        // blanks, in the next row, is not empty and stays.
        QTest::newRow("empty imported title")
            << std::optional(QString()) << QStringList { QStringLiteral("u:hello") } << QStringLiteral("hello");
        QTest::newRow("blank imported title kept")
            << std::optional(QStringLiteral("   ")) << QStringList {} << QStringLiteral("   ");
        // The two line feeds become one space and the two spaces before "second" stay, which makes
        // three; blanks at both ends go.
        QTest::newRow("lines joined, inner spaces kept")
            << none << QStringList { QStringLiteral("u:  first\n\n  second  ") } << QStringLiteral("first   second");
        // CR LF gives one space, not two, and a tab is no line break. The literal is split after
        // \x0b because a hex escape takes in every hex digit that follows, and "e" is one.
        QTest::newRow("every line break") << none
                                          << QStringList { QStringLiteral("u:a\r\nb\u2028c\u0085d\x0b"
                                                                          "e\tf") }
                                          << QStringLiteral("a b c d e\tf");
        // Only the first user message is asked. When it is blank the default title is used, and
        // the search does not go on.
        QTest::newRow("blank first user message, later one ignored")
            << none << QStringList { QStringLiteral("u: \n \n"), QStringLiteral("u:later") }
            << QStringLiteral("New task");
        // The 150,000 letters are cut to 200 and an ellipsis is added, 201 characters in all.
        QTest::newRow("pasted blob is cut")
            << none << QStringList { QStringLiteral("u:") + QString(150'000, QLatin1Char('k')) }
            << QString(200, QLatin1Char('k')) + QChar(0x2026);
        QTest::newRow("first user message after assistant")
            << none << QStringList { QStringLiteral("a:hi"), QStringLiteral("u:question") }
            << QStringLiteral("question");
    }
    void title()
    {
        QFETCH(std::optional<QString>, historyTitle);
        QFETCH(QStringList, messages);
        ChatSession session;
        session.historyTitle = historyTitle;
        // The first letter picks the role, and mid(2) drops the letter and the colon.
        for (const QString& m : messages)
            session.messages.append(message(m.startsWith(u'u') ? ChatRole::User : ChatRole::Assistant, m.mid(2)));
        QTEST(session.title(), "title");
    }

    void textContentJoinsOnlyTextBlocks()
    {
        ChatMessage m;
        m.blocks = { ChatBlock::makeText(QStringLiteral("one")), ChatBlock::makeThinking(QStringLiteral("x")),
            ChatBlock::makeError(QStringLiteral("y")), ChatBlock::makeText(QStringLiteral("two")) };
        // The texts are joined without a separator, even though other blocks lay between them.
        QCOMPARE(m.textContent(), QStringLiteral("onetwo"));
        QCOMPARE(ChatMessage().textContent(), QString());
    }

    void lastActivityIsTheLastMessageByPosition()
    {
        const QDateTime start = QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC);
        ChatSession session;
        session.startedAt = start;
        // Without messages the start time stands in.
        QCOMPARE(session.lastActivityAt(), start);
        // The times run backwards: the first message is 60 seconds after the start, the last one
        // 10. An answer of 10 shows that the position in the list counts and not the latest time.
        session.messages = { message(ChatRole::User, QStringLiteral("new"), start.addSecs(60)),
            message(ChatRole::Assistant, QStringLiteral("old"), start.addSecs(10)) };
        QCOMPARE(session.lastActivityAt(), start.addSecs(10));
    }

    void equalityAndHashingAreMemberwise()
    {
        ToolCall a { QStringLiteral("t1"), QStringLiteral("Bash"), QStringLiteral("ls"), ToolCallStatus::Completed,
            QStringLiteral("out"), ChatToolKind::Terminal };
        ToolCall b = a;
        QCOMPARE(a, b);
        // Equal values must hash alike, or a QHash could not find them again. Unequal hashes are
        // not asked for below, as different values may share one.
        QCOMPARE(qHash(a), qHash(b));
        b.result = QStringLiteral("other");
        QVERIFY(a != b);

        ChatSession s1;
        s1.id = QStringLiteral("s");
        s1.messages = { ChatMessage {
            QStringLiteral("m"), ChatRole::Assistant, { ChatBlock::makeToolCall(a) }, {}, std::nullopt } };
        ChatSession s2 = s1;
        QCOMPARE(s1, s2);
        QCOMPARE(qHash(s1), qHash(s2));
        // The difference lies in the result of a tool call, inside a block, inside a message, so
        // the comparison has to go all the way down to see it.
        s2.messages[0].blocks[0] = ChatBlock::makeToolCall(b);
        QVERIFY(s1 != s2);
        // Same payload text, different case: not equal.
        QVERIFY(ChatBlock::makeText(QStringLiteral("x")) != ChatBlock::makeThinking(QStringLiteral("x")));
    }

    void rawValues_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<bool>("known");
        QTest::newRow("mode") << QStringLiteral("plan") << true;
        QTest::newRow("status") << QStringLiteral("awaitingApproval") << true;
        QTest::newRow("tool kind") << QStringLiteral("computer") << true;
        QTest::newRow("letter case differs") << QStringLiteral("Plan") << false;
        QTest::newRow("status lower-cased") << QStringLiteral("awaitingapproval") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void rawValues()
    {
        QFETCH(QString, raw);
        QFETCH(bool, known);
        // One match among the three enums is enough, so a rejected string must be unknown to all
        // of them.
        const bool parsed = ChatModes::fromRawValue(raw) || ChatSessionStatuses::fromRawValue(raw)
            || ChatToolKinds::fromRawValue(raw);
        QCOMPARE(parsed, known);
    }

    void everyCaseRoundTrips()
    {
        // If two cases shared a raw string, one of them would come back as the other and fail
        // here. The loops cover only what allCases lists, so a new case has to be added there too.
        for (auto v : ChatModes::allCases)
            QCOMPARE(ChatModes::fromRawValue(ChatModes::rawValue(v)), v);
        for (auto v : ChatRoles::allCases)
            QCOMPARE(ChatRoles::fromRawValue(ChatRoles::rawValue(v)), v);
        for (auto v : ChatSessionStatuses::allCases)
            QCOMPARE(ChatSessionStatuses::fromRawValue(ChatSessionStatuses::rawValue(v)), v);
        for (auto v : ToolCallStatuses::allCases)
            QCOMPARE(ToolCallStatuses::fromRawValue(ToolCallStatuses::rawValue(v)), v);
        for (auto v : ApprovalResponses::allCases)
            QCOMPARE(ApprovalResponses::fromRawValue(ApprovalResponses::rawValue(v)), v);
        for (auto v : ChatToolKinds::allCases)
            QCOMPARE(ChatToolKinds::fromRawValue(ChatToolKinds::rawValue(v)), v);
        QCOMPARE(ChatHistorySources::rawValue(ChatHistorySource::Zevev), QStringLiteral("zevev"));
        // A session that waits for an approval still counts as busy.
        QVERIFY(ChatSessionStatuses::isBusy(ChatSessionStatus::AwaitingApproval));
        QVERIFY(!ChatSessionStatuses::isBusy(ChatSessionStatus::Ended));
    }
};

QTEST_GUILESS_MAIN(TestChatModel)
#include "tst_chatmodel.moc"
