/*
 * Sends snapshots and the smaller model types through JSON and back, pins the form they take on
 * the wire, and checks that bad input is refused with an error naming type and field. richSnapshot
 * supplies values that are easily lost on the way, and throughText makes them cross real JSON
 * text. The decoders return a Result, so a test checks ok() before it reads the value, because a
 * failed QVERIFY leaves the test at once.
 */
#include "models/agentsnapshot.h"
#include "models/modeljsonreader.h"
#include "models/profileusagehistory.h"
#include "models/workingsample.h"

#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>

#include <limits>

namespace {

// Far above 2^53, up to which a double holds each whole number, so a counter that passes through a
// double on the way comes back changed.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();

// Through text, as a store or cache writes and reads it.
QJsonObject throughText(const QJsonObject& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QJsonDocument(json).toJson(), &error);
    // QVERIFY returns without a value and cannot be used in a function with a result, so a failure
    // here ends the whole test program.
    if (error.error != QJsonParseError::NoError)
        qFatal("JSON did not parse back: %s", qPrintable(error.errorString()));
    return document.object();
}

QDateTime berlin(int year, int month, int day, int hour, int minute = 0, int msec = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, 0, msec), QTimeZone("Europe/Berlin"));
}

// Order matters to the callers: agents holds full, then bare, and usage holds the Claude slice
// first and Cursor second. wireForm and nestedFailuresReachTheTop pick them by index.
AgentSnapshot richSnapshot()
{
    AgentSnapshot snapshot;
    AgentSession full;
    full.id = QStringLiteral("claude:0d6c");
    full.platform = AgentPlatform::Claude;
    full.name = QStringLiteral("vantrel — ünïcode \"quoted\"");
    full.cwd = QStringLiteral("/home/dev/vantrel");
    full.model = QStringLiteral("claude-opus-4-5-20251101");
    full.status = AgentStatus::Working;
    full.startedAt = berlin(2025, 3, 30, 3, 15, 123); // just after the spring-forward gap
    full.contextUsed = kMax;
    full.contextLimit = 0;
    full.detail = QString();
    AgentSession bare;
    bare.id = QStringLiteral("zevev-rollout:rollout-2025");
    bare.platform = AgentPlatform::Zevev;
    bare.status = AgentStatus::Unknown;
    snapshot.agents = { full, bare };
    snapshot.openCounts = { { AgentPlatform::Claude, 3 }, { AgentPlatform::Cursor, 0 } };

    UsageSlice claude;
    claude.platform = AgentPlatform::Claude;
    claude.byModel = { { QStringLiteral("claude-opus-4-5"), { kMax, 2, 3, 4, 5 } },
        { QStringLiteral("<synthetic>"), { 1, 0, 0, 0, 0 } } };
    // On 26 October 2025 the clock in Berlin shows 02:00 twice. addSecs counts elapsed seconds, so
    // the two entries are separate instants and must stay apart, whatever the wall clock says. A
    // model with no hours at all has to survive too.
    claude.hourlyByModel = { { QStringLiteral("claude-opus-4-5"),
                                 { { berlin(2025, 10, 26, 2), { 1, 1, 1, 1, 1 } },
                                     { berlin(2025, 10, 26, 2).addSecs(3600), { 2, 0, 0, 0, 0 } } } },
        { QStringLiteral("empty-hours"), {} } };
    // Parts priced apart and what the reader says of its files travel too.
    TokenBucket fast { 100, 10, 0, 0, 0, 0 };
    // Marked before the next line adds ordinary usage, so the bucket holds a fast part and a plain
    // part together.
    fast.markFastRequest();
    fast.add(TokenBucket { 7, 0, 0, 0, 0 });
    claude.byModel.insert(QStringLiteral("claude-opus-4-6"), fast);
    // Each list from here on names a different file, so a value read back into the wrong field
    // would show.
    claude.cutFiles = { QStringLiteral("/home/dev/.zevev/sessions/rollout-a.jsonl.zst") };
    claude.homeNote = QStringLiteral("/home/dev/moved does not exist (CLAUDE_CONFIG_DIR)");
    claude.truncatedFiles = { QStringLiteral("/home/dev/.zevev/sessions/rollout-b.jsonl.zst") };
    claude.overDayBoundFiles = { QStringLiteral("/home/dev/.zevev/sessions/rollout-c.jsonl.zst") };
    claude.unreadableFiles
        = { { QStringLiteral("/home/dev/.claude/projects/p/a.jsonl"), QStringLiteral("Permission denied") } };
    claude.skippedLines = { { QStringLiteral("/home/dev/.claude/projects/p/b.jsonl"), 3 } };
    claude.overlongLines = { { QStringLiteral("/home/dev/.claude/projects/p/c.jsonl"), 1 } };
    UsageSlice cursor;
    cursor.platform = AgentPlatform::Cursor;
    cursor.fidelity = UsageFidelity::ContextOnly;
    cursor.contextRows = { bare };
    // 0.1 + 0.2 is 0.30000000000000004 and needs 17 significant digits; it changes if fewer are
    // written. 5e-324 is the smallest positive double and is lost if tiny values become zero.
    cursor.reportedRawCostUSDByModel = { { QStringLiteral("auto"), 0.1 + 0.2 }, { QStringLiteral("tiny"), 5e-324 } };
    cursor.reportedRawCostIsComplete = true;
    snapshot.usage = { claude, cursor, UsageSlice {} };
    // An absent meter and one at 0.0 are different readings and must stay different.
    snapshot.planMeters = PlanMeters { 42.5, std::nullopt, 0.0 };
    snapshot.cursorPlanMeters = CursorPlanMeters { std::nullopt, QStringLiteral(""), -1, kMax, std::nullopt };
    // Given in a zone 5:30 ahead of UTC; decoding must keep the instant but return it in UTC.
    snapshot.refreshedAt = QDateTime::fromMSecsSinceEpoch(1743300000123, QTimeZone("Asia/Kolkata"));
    return snapshot;
}

} // namespace

class TestModelJson final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void snapshotRoundTrips()
    {
        const AgentSnapshot original = richSnapshot();
        const Result<AgentSnapshot> decoded = AgentSnapshot::fromJson(throughText(original.toJson()));
        QVERIFY2(decoded.ok(), qPrintable(decoded.error()));
        QVERIFY(decoded->sameContent(original));
        QCOMPARE(decoded->refreshedAt, original.refreshedAt);
        QCOMPARE(decoded->refreshedAt.timeSpec(), Qt::UTC);
        // Encoding the decoded value gives the same document again.
        QCOMPARE(decoded->toJson(), original.toJson());

        const AgentSnapshot empty = AgentSnapshot::empty();
        const Result<AgentSnapshot> emptyBack = AgentSnapshot::fromJson(throughText(empty.toJson()));
        QVERIFY(emptyBack.ok());
        QCOMPARE(emptyBack->refreshedAt, AgentSnapshot::distantPast());
        QVERIFY(emptyBack->sameContent(empty));
    }

    // A round trip would still pass if encoder and decoder changed together, while text stored
    // earlier could no longer be read. These checks fix the key names, spellings and units
    // themselves.
    void wireForm()
    {
        const QJsonObject json = richSnapshot().toJson();
        const QJsonObject agent = json.value(QStringLiteral("agents")).toArray().at(0).toObject();
        QCOMPARE(agent.value(QStringLiteral("platform")).toString(), QStringLiteral("claude"));
        QCOMPARE(agent.value(QStringLiteral("status")).toString(), QStringLiteral("working"));
        // Dates are seconds since 1970 in UTC, with milliseconds as the fraction: 03:15:00.123 in
        // Berlin is 01:15:00.123 UTC that day.
        QCOMPARE(agent.value(QStringLiteral("startedAt")).toDouble(), 1743297300.123);
        const QJsonObject bare = json.value(QStringLiteral("agents")).toArray().at(1).toObject();
        QVERIFY(!bare.contains(QStringLiteral("cwd")) && !bare.contains(QStringLiteral("startedAt")));
        QCOMPARE(json.value(QStringLiteral("refreshedAt")).toDouble(), 1743300000.123);
        QCOMPARE(AgentSnapshot::empty().toJson().value(QStringLiteral("refreshedAt")).toDouble(), -62135596800.0);
        QCOMPARE(json.value(QStringLiteral("openCounts")).toObject().value(QStringLiteral("claude")).toInteger(), 3);
        const QJsonObject cursor = json.value(QStringLiteral("usage")).toArray().at(1).toObject();
        QCOMPARE(cursor.value(QStringLiteral("fidelity")).toString(), QStringLiteral("contextOnly"));
        // The largest counter must appear digit for digit; as a double it would be written
        // rounded.
        QVERIFY(QJsonDocument(json).toJson().contains("9223372036854775807"));
    }

    void smallTypesRoundTrip()
    {
        const DailyUsagePoint point { berlin(2025, 3, 30, 0), 1, kMax, 3 };
        const Result<DailyUsagePoint> pointBack = DailyUsagePoint::fromJson(throughText(point.toJson()));
        QVERIFY(pointBack.ok());
        QCOMPARE(*pointBack, point);

        // 02:30 falls in the hour that Berlin repeats that night, so the instant has to be stored
        // and not the wall clock.
        const WorkingSample sample { berlin(2025, 10, 26, 2, 30), 4, 1, 2, 1 };
        const Result<WorkingSample> sampleBack = WorkingSample::fromJson(throughText(sample.toJson()));
        QVERIFY(sampleBack.ok());
        QCOMPARE(*sampleBack, sample);

        const ProfileUsageHistory history { { point, DailyUsagePoint { berlin(2025, 3, 31, 0), 0, 0, 0 } }, true };
        const Result<ProfileUsageHistory> historyBack = ProfileUsageHistory::fromJson(throughText(history.toJson()));
        QVERIFY(historyBack.ok());
        QCOMPARE(historyBack->points, history.points);
        QCOMPARE(historyBack->includesCursor, true);

        const ModelUsage usage { QStringLiteral("gpt-5.4"), { 1, 2, 3, 4, 5 } };
        const Result<ModelUsage> usageBack = ModelUsage::fromJson(throughText(usage.toJson()));
        QVERIFY(usageBack.ok());
        QCOMPARE(*usageBack, usage);
    }

    // Errors have the form Type.field: cause and are compared in full. No counter is coerced: 1.5
    // is not rounded, the string "1" is not converted, and 1e19 is refused because a signed 64-bit
    // integer ends near 9.22e18. Platform names must match exactly, capitals included.
    void badInputFailsWithItsCause_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("cause");
        QTest::newRow("missing counter") << QByteArray(R"({"input":1,"output":2,"cacheRead":3,"cacheWrite":4})")
                                         << QStringLiteral("TokenBucket.reasoning: missing");
        QTest::newRow("fractional counter")
            << QByteArray(R"({"input":1.5,"output":2,"cacheRead":3,"cacheWrite":4,"reasoning":0})")
            << QStringLiteral("TokenBucket.input: expected an integer");
        QTest::newRow("numeric string counter")
            << QByteArray(R"({"input":"1","output":2,"cacheRead":3,"cacheWrite":4,"reasoning":0})")
            << QStringLiteral("TokenBucket.input: expected an integer");
        QTest::newRow("counter beyond 64 bits")
            << QByteArray(R"({"input":1e19,"output":2,"cacheRead":3,"cacheWrite":4,"reasoning":0})")
            << QStringLiteral("TokenBucket.input: expected an integer");
        QTest::newRow("capitalised platform")
            << QByteArray(R"({"id":"x","platform":"Claude","name":"n","status":"idle"})")
            << QStringLiteral("AgentSession.platform: unknown value \"Claude\"");
        QTest::newRow("unknown status") << QByteArray(R"({"id":"x","platform":"zevev","name":"n","status":"busy"})")
                                        << QStringLiteral("AgentSession.status: unknown value \"busy\"");
        QTest::newRow("date as text") << QByteArray(
            R"({"id":"x","platform":"zevev","name":"n","status":"idle","startedAt":"2025-01-01"})")
                                      << QStringLiteral("AgentSession.startedAt: expected a number");
    }
    void badInputFailsWithItsCause()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, cause);
        const QJsonObject object = QJsonDocument::fromJson(json).object();
        // The id key is found only in the session rows, so it picks the decoder. A row for another
        // type would need a branch of its own.
        const QString error = object.contains(QStringLiteral("id")) ? AgentSession::fromJson(object).error()
                                                                    : TokenBucket::fromJson(object).error();
        QCOMPARE(error, cause);
    }

    void nestedFailuresReachTheTop()
    {
        QJsonObject json = richSnapshot().toJson();
        // Qt's JSON values are copies, so a change deep down does not reach json by itself. Each
        // changed level is put back into its parent: hourly into slice, slice into usage, usage
        // into json.
        QJsonArray usage = json.value(QStringLiteral("usage")).toArray();
        QJsonObject slice = usage.at(0).toObject();
        QJsonObject hourly = slice.value(QStringLiteral("hourlyByModel")).toObject();
        // Where an hour entry should be, this puts an array with a single number and no counters.
        hourly.insert(QStringLiteral("claude-opus-4-5"), QJsonArray { QJsonArray { 1.0 } });
        slice.insert(QStringLiteral("hourlyByModel"), hourly);
        usage.replace(0, slice);
        json.insert(QStringLiteral("usage"), usage);
        const Result<AgentSnapshot> decoded = AgentSnapshot::fromJson(json);
        QVERIFY(!decoded.ok());
        // Each level puts its own Type.field in front of the error from below. Only this path is
        // compared, so the wording after it may change.
        QVERIFY2(decoded.error().startsWith(QStringLiteral("AgentSnapshot.usage: UsageSlice.hourlyByModel")),
            qPrintable(decoded.error()));

        QJsonObject counts = richSnapshot().toJson();
        // An unknown platform key fails the whole decode; it is not skipped.
        counts.insert(QStringLiteral("openCounts"), QJsonObject { { QStringLiteral("copilot"), 1 } });
        QVERIFY(!AgentSnapshot::fromJson(counts).ok());
        // An object without its keys is an error, not an empty snapshot.
        QVERIFY(!AgentSnapshot::fromJson(QJsonObject {}).ok());
    }
};

QTEST_GUILESS_MAIN(TestModelJson)
#include "tst_modeljsonreader.moc"
