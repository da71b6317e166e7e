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
        const QJsonObject line { { QStringLiteral("timestamp"), QStringLiteral("2025-03-07T09:15:02.123Z") },
            { QString::fromLatin1(ClaudeKey::type.data(), ClaudeKey::type.size()),
                QString::fromLatin1(claudeAssistantType.data(), claudeAssistantType.size()) } };
        const QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact);
        QVERIFY(bytes.contains(QByteArrayView(claudeAssistantMarker.data(), claudeAssistantMarker.size())));
        QVERIFY(!QByteArray(R"({"type": "assistant"})")
                     .contains(QByteArrayView(claudeAssistantMarker.data(), claudeAssistantMarker.size())));
    }

    void continuingStopReasons_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("continues");
        QTest::newRow("tool use") << QStringLiteral("tool_use") << true;
        QTest::newRow("max tokens") << QStringLiteral("max_tokens") << true;
        QTest::newRow("end turn") << QStringLiteral("end_turn") << false;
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
