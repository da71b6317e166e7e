/*
 * Pins down the small rules for reading agent logs: where the log folders lie, which file names
 * count as rollouts, how an assistant line is recognised by its bytes, when a rollout began and
 * which stop reasons mean that work goes on. The functions are called directly on strings and
 * bytes, so no log file is written. The rules are strict about letter case and position, and the
 * rows sit just on either side of each limit.
 */
#include "collectors/agentlogformat.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace AgentLogFormat;

class TestAgentLogFormat final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void foldersFollowHome()
    {
        QTemporaryDir home;
        // HOME has to be set before the calls, since the expected folders are built from this
        // temporary path and not from the user's own home.
        qputenv("HOME", home.path().toUtf8());
        QCOMPARE(claudeProjectsFolder(), home.path() + QStringLiteral("/.claude/projects"));
        QCOMPARE(zevevSessionsFolder(), home.path() + QStringLiteral("/.zevev/sessions"));
    }

    void rolloutFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("rollout");
        QTest::newRow("dated") << QStringLiteral("rollout-2025-03-07T09-15-02-5f1c.jsonl") << true;
        QTest::newRow("dots inside") << QStringLiteral("rollout-a.b.jsonl") << true;
        // Nothing is required between the prefix and the extension, so the shortest accepted name
        // is the two put together.
        QTest::newRow("bare prefix") << QStringLiteral("rollout-.jsonl") << true;
        QTest::newRow("other prefix") << QStringLiteral("session-1.jsonl") << false;
        QTest::newRow("prefix not at start") << QStringLiteral("old-rollout-1.jsonl") << false;
        QTest::newRow("upper-case extension") << QStringLiteral("rollout-1.JSONL") << false;
        QTest::newRow("json") << QStringLiteral("rollout-1.json") << false;
        QTest::newRow("backup") << QStringLiteral("rollout-1.jsonl.bak") << false;
        QTest::newRow("no extension") << QStringLiteral("rollout-jsonl") << false;
    }
    void rolloutFileNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, rollout);
        QCOMPARE(isRolloutFileName(name), rollout);
    }

    // The marker is what a compact writer produces for an assistant line.
    void assistantMarkerMatchesCompactLines()
    {
        // The line is built from the same constants the marker stands for, so changing the key or
        // the type without changing the marker fails here.
        const QJsonObject line { { QStringLiteral("timestamp"), QStringLiteral("2025-03-07T09:15:02.123Z") },
            { QString::fromLatin1(ClaudeKey::type.data(), ClaudeKey::type.size()),
                QString::fromLatin1(claudeAssistantType.data(), claudeAssistantType.size()) } };
        const QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact);
        QVERIFY(bytes.contains(QByteArrayView(claudeAssistantMarker.data(), claudeAssistantMarker.size())));
        // With a space after the colon the marker does not match: it is a plain byte search, not
        // JSON parsing.
        QVERIFY(!QByteArray(R"({"type": "assistant"})")
                     .contains(QByteArrayView(claudeAssistantMarker.data(), claudeAssistantMarker.size())));
    }

    // When a rollout began: the first "timestamp" key of its first line,
    // wherever it stands in it; a quoted word in a text is no key, and the
    // lines after the first say nothing.
    void rolloutStart_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qint64>("startMs"); // -1: not known
        const qint64 at = 1735891200000; // 2025-01-03T08:00:00Z
        // The second line is a day later, so taking the last timestamp instead of the first would
        // give a different number.
        QTest::newRow("session line") << QByteArray(
            "{\"timestamp\":\"2025-01-03T08:00:00.000Z\",\"type\":\"session_meta\",\"payload\":{}}"
            "\n{\"timestamp\":\"2025-01-04T08:00:00Z\"}\n")
                                      << at;
        // 09:00 at +01:00 is 08:00 UTC, so the offset must be applied to arrive at the same
        // instant.
        QTest::newRow("spaces and an offset")
            << QByteArray("{\"type\": \"session_meta\", \"timestamp\" : \"2025-01-03T09:00:00+01:00\"}") << at;
        QTest::newRow("key inside the payload") << QByteArray(
            "{\"type\":\"session_meta\",\"payload\":{\"id\":\"a\",\"timestamp\":\"2025-01-03T08:00:00Z\"}}")
                                                << at;
        // The text holds escaped quotes around the word, followed by a colon and 1999; a bare
        // search for the word would stop there and miss the real key behind it.
        QTest::newRow("quoted word in a text first")
            << QByteArray("{\"payload\":{\"text\":\"\\\"timestamp\\\": 1999\",\"timestamp\":\"2025-01-03T08:00:00Z\"}}")
            << at;
        QTest::newRow("only on the second line")
            << QByteArray("{\"type\":\"session_meta\"}\n{\"timestamp\":\"2025-01-03T08:00:00Z\"}\n") << qint64(-1);
        QTest::newRow("a number, not a time") << QByteArray("{\"timestamp\":1735891200}") << qint64(-1);
        // The head may end in the middle of a line; an incomplete time must give no result rather
        // than a guessed one.
        QTest::newRow("cut inside the time") << QByteArray("{\"timestamp\":\"2025-01-03T08:0") << qint64(-1);
        QTest::newRow("empty") << QByteArray() << qint64(-1);
    }
    void rolloutStart()
    {
        QFETCH(QByteArray, head);
        QFETCH(qint64, startMs);
        // An absent result is mapped to -1 so that one integer column can hold both outcomes.
        QCOMPARE(AgentLogFormat::rolloutStartMs(head).value_or(-1), startMs);
    }

    void continuingStopReasons_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("continues");
        QTest::newRow("tool use") << QStringLiteral("tool_use") << true;
        QTest::newRow("max tokens") << QStringLiteral("max_tokens") << true;
        QTest::newRow("end turn") << QStringLiteral("end_turn") << false;
        // A null string stands for a message that carries no stop reason, which does not continue.
        QTest::newRow("none") << QString() << false;
        QTest::newRow("case differs") << QStringLiteral("Tool_Use") << false;
    }
    void continuingStopReasons()
    {
        QFETCH(QString, reason);
        QFETCH(bool, continues);
        QCOMPARE(isContinuingStopReason(reason), continues);
    }
};

QTEST_GUILESS_MAIN(TestAgentLogFormat)
#include "tst_agentlogformat.moc"
