/*
 * Checks the JSON form of a usage row: which keys it carries with and without the optional
 * fidelity, and that large counters keep their exact digits. Each data row builds one
 * SyncUsageDayRow, which is written as compact JSON and then checked both as text and parsed back.
 */
#include "sync/syncusagedayrow.h"

#include <QJsonDocument>
#include <QTest>

class TestSyncUsageDayRow final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void wireForm_data()
    {
        QTest::addColumn<std::optional<QString>>("fidelity");
        QTest::addColumn<QStringList>("keys");
        // QJsonObject::keys() returns sorted keys, so these lists must stay alphabetical;
        // "fidelity" therefore goes in at index 4, after "day" and before "input".
        const QStringList base { QStringLiteral("billable"), QStringLiteral("cacheRead"), QStringLiteral("cacheWrite"),
            QStringLiteral("day"), QStringLiteral("input"), QStringLiteral("model"), QStringLiteral("output"),
            QStringLiteral("platform"), QStringLiteral("reasoning") };
        QStringList withFidelity = base;
        withFidelity.insert(4, QStringLiteral("fidelity"));
        QTest::newRow("without fidelity") << std::optional<QString>() << base;
        QTest::newRow("with fidelity") << std::optional<QString>(QStringLiteral("billable")) << withFidelity;
    }
    void wireForm()
    {
        QFETCH(std::optional<QString>, fidelity);
        QFETCH(QStringList, keys);
        // 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992, so a
        // detour through floating point changes the digits searched for below.
        const SyncUsageDayRow row { QStringLiteral("2024-03-31"), QStringLiteral("claude"),
            QStringLiteral("<synthetic>"), 9007199254740993LL, 2, 3, 4, 5, 9007199254741007LL, fidelity };
        const QByteArray json = QJsonDocument(row.toJson()).toJson(QJsonDocument::Compact);
        const QJsonObject back = QJsonDocument::fromJson(json).object();
        QCOMPARE(back.keys(), keys);
        // Counters beyond 2^53 must reach the service exactly.
        QVERIFY(json.contains("\"input\":9007199254740993"));
        QVERIFY(json.contains("\"billable\":9007199254741007"));
        QCOMPARE(back.value(QStringLiteral("model")).toString(), QStringLiteral("<synthetic>"));
        if (fidelity)
            QCOMPARE(back.value(QStringLiteral("fidelity")).toString(), *fidelity);
    }
};

QTEST_GUILESS_MAIN(TestSyncUsageDayRow)
#include "tst_syncusagedayrow.moc"
