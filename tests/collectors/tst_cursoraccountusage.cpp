#include "collectors/cursoraccountusage.h"
#include "collectors/cursorpaths.h"
#include "support/localhttpserver.h"
#include "support/settings.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <sqlite3.h>

namespace {

using Reply = LocalHttpServer::Reply;
using Request = LocalHttpServer::Request;
using DayUsage = CursorAccountUsage::DayUsage;

const QByteArray eventsPath = "/aiserver.v1.DashboardService/GetFilteredUsageEvents";
const QByteArray periodPath = "/aiserver.v1.DashboardService/GetCurrentPeriodUsage";

// 2024-03-10 in the suite's time zone (Europe/Berlin, no clock change that day).
QDateTime dayStart() { return QDateTime(QDate(2024, 3, 10), QTime(0, 0)); }
QDateTime at(int hour, int minute = 0, int second = 0)
{
    return dayStart().addSecs(hour * 3600 + minute * 60 + second);
}
qint64 ms(const QDateTime& date) { return date.toMSecsSinceEpoch(); }

// Writes Cursor's state database with the given token row (none when absent).
void writeStateDatabase(const std::optional<QByteArray>& token)
{
    const QString path = CursorPaths::stateDatabase();
    QDir().mkpath(QFileInfo(path).path());
    QFile::remove(path);
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB)", nullptr,
                 nullptr, nullptr),
        SQLITE_OK);
    if (token) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO ItemTable VALUES('cursorAuth/accessToken', ?)", -1, &statement, nullptr);
        sqlite3_bind_text(statement, 1, token->constData(), int(token->size()), SQLITE_TRANSIENT);
        QCOMPARE(sqlite3_step(statement), SQLITE_DONE);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
}

QJsonObject usageEvent(const QString& model, qint64 input, qint64 output, const QJsonValue& timestamp,
    const QJsonValue& cents = QJsonValue::Undefined)
{
    QJsonObject usage { { QStringLiteral("inputTokens"), input }, { QStringLiteral("outputTokens"), output } };
    if (!cents.isUndefined())
        usage.insert(QStringLiteral("totalCents"), cents);
    return { { QStringLiteral("model"), model }, { QStringLiteral("timestamp"), timestamp },
        { QStringLiteral("tokenUsage"), usage } };
}

QJsonArray manyEvents(int count)
{
    QJsonArray events;
    for (int i = 0; i < count; ++i)
        events.append(usageEvent(QStringLiteral("m"), 1, 0, QString::number(ms(at(12))), 0.5));
    return events;
}

// Answers the usage-events operation page by page from `events`.
LocalHttpServer::Handler pager(const QJsonArray& events, std::optional<qint64> total)
{
    return [events, total](const Request& request) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const int page = body.value(QStringLiteral("page")).toInt();
        const int size = body.value(QStringLiteral("pageSize")).toInt();
        QJsonArray slice;
        for (int i = (page - 1) * size; i < std::min<qsizetype>(events.size(), page * size); ++i)
            slice.append(events.at(i));
        QJsonObject answer { { QStringLiteral("usageEventsDisplay"), slice } };
        if (total)
            answer.insert(QStringLiteral("totalUsageEventsCount"), *total);
        return Reply::json(QJsonDocument(answer).toJson(QJsonDocument::Compact));
    };
}

template <typename T> std::optional<T> await(QFuture<std::optional<T>> future)
{
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, 60'000))
        return std::nullopt;
    return future.result();
}

TokenBucket tokens(qint64 input, qint64 output, qint64 cacheRead = 0, qint64 cacheWrite = 0)
{
    return TokenBucket { input, output, cacheRead, cacheWrite, 0 };
}

} // namespace

class TestCursorAccountUsage final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.listen());
        qputenv("VANTREL_CURSOR_API_BASE", m_server.url().toEncoded() + "/");
    }

    void init()
    {
        m_clock = QDateTime::currentDateTime();
        CursorAccountUsage::resetForTesting({ 30'000, [this] { return m_clock; } });
        m_server.clearRequests();
        m_server.setHandler(pager({}, 0));
        writeStateDatabase(QByteArray(" tok-123\n"));
    }

    void baseAddressFollowsSettingAndEnvironment()
    {
        const QByteArray saved = qgetenv("VANTREL_CURSOR_API_BASE");
        qunsetenv("VANTREL_CURSOR_API_BASE");
        QCOMPARE(CursorAccountUsage::baseAddress(), QStringLiteral("https://api2.cursor.sh"));
        Settings settings;
        settings.setValue(CursorAccountUsage::baseAddressKey(), QStringLiteral("https://usage.example.com/"));
        settings.sync();
        QCOMPARE(CursorAccountUsage::baseAddress(), QStringLiteral("https://usage.example.com"));
        settings.remove(CursorAccountUsage::baseAddressKey());
        settings.sync();
        qputenv("VANTREL_CURSOR_API_BASE", saved);
        QCOMPARE(CursorAccountUsage::baseAddress(), m_server.url().toString());
    }

    void withoutTokenNothingIsSent_data()
    {
        QTest::addColumn<bool>("database");
        QTest::addColumn<QByteArray>("token");
        QTest::newRow("no database") << false << QByteArray();
        QTest::newRow("no token row") << true << QByteArray();
        QTest::newRow("blank token") << true << QByteArray(" \n\t");
    }
    void withoutTokenNothingIsSent()
    {
        QFETCH(bool, database);
        QFETCH(QByteArray, token);
        if (database)
            writeStateDatabase(token.isNull() ? std::nullopt : std::optional(token));
        else
            QFile::remove(CursorPaths::stateDatabase());
        QCOMPARE(await(CursorAccountUsage::fetchDay(at(12))), std::nullopt);
        QCOMPARE(await(CursorAccountUsage::fetchDailyTotals(at(1), at(2))), std::nullopt);
        QCOMPARE(await(CursorAccountUsage::fetchPeriodMeters()), std::nullopt);
        QVERIFY(m_server.requests().isEmpty());
    }

    // A machine without Cursor gets its (empty) answer at once, from the
    // calling thread: a snapshot waits for nothing and leaves no worker behind.
    void withoutDatabaseTheAnswerIsReadyAtOnce()
    {
        QFile::remove(CursorPaths::stateDatabase());
        const auto day = CursorAccountUsage::fetchDay(at(12));
        const auto totals = CursorAccountUsage::fetchDailyTotals(at(1), at(2));
        const auto meters = CursorAccountUsage::fetchPeriodMeters();
        QVERIFY(day.isFinished());
        QVERIFY(totals.isFinished());
        QVERIFY(meters.isFinished());
        QCOMPARE(day.result(), std::nullopt);
        QCOMPARE(totals.result(), std::nullopt);
        QCOMPARE(meters.result(), std::nullopt);
        // Once Cursor has written its database, the next request reads it.
        writeStateDatabase(QByteArray("tok-123"));
        QVERIFY(await(CursorAccountUsage::fetchDay(at(12))));
        QCOMPARE(m_server.requests().size(), 1);
    }

    void requestShape()
    {
        QVERIFY(await(CursorAccountUsage::fetchDay(at(15, 30))));
        QCOMPARE(m_server.requests().size(), 1);
        const Request request = m_server.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, eventsPath);
        QCOMPARE(request.headers.value("authorization"), QByteArray("Bearer tok-123"));
        QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
        QCOMPARE(request.headers.value("connect-protocol-version"), QByteArray("1"));
        QCOMPARE(request.headers.value("user-agent"), QByteArray("Vantrel/0.1"));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        QCOMPARE(body.value(QStringLiteral("page")), QJsonValue(1));
        QCOMPARE(body.value(QStringLiteral("pageSize")), QJsonValue(200));
        QCOMPARE(body.value(QStringLiteral("startDate")), QJsonValue(QString::number(ms(dayStart()))));
        QCOMPARE(body.value(QStringLiteral("endDate")), QJsonValue(QString::number(ms(dayStart().addDays(1)))));

        QVERIFY(await(CursorAccountUsage::fetchPeriodMeters()));
        QCOMPARE(m_server.requests().last().path, periodPath);
        QCOMPARE(m_server.requests().last().body, QByteArray("{}"));
    }

    void dayAggregation()
    {
        QJsonObject textCounters { { QStringLiteral("inputTokens"), QStringLiteral("40") },
            { QStringLiteral("outputTokens"), QStringLiteral("+2") }, { QStringLiteral("cacheReadTokens"), 7.9 },
            { QStringLiteral("cacheWriteTokens"), QStringLiteral("x") },
            { QStringLiteral("totalCents"), QStringLiteral("12.5") } };
        const QJsonArray events {
            usageEvent(QStringLiteral("gpt"), 1000, 0, QString::number(ms(at(9, 15))), 12.5),
            usageEvent(QStringLiteral(" gpt\n"), 10, 5, ms(at(9, 59, 59)) / 1000, 1),
            usageEvent(QStringLiteral("  "), 3, 0, ms(at(0)), 0.25),
            usageEvent(QStringLiteral("gpt"), 100, 0, ms(dayStart()) - 1000, 2),
            usageEvent(QStringLiteral("claude"), 5, 0, QStringLiteral("2024-03-10T10:00:00Z")),
            usageEvent(QStringLiteral("claude"), 0, 0, ms(at(11)), 99),
            QJsonObject { { QStringLiteral("model"), QStringLiteral("text") },
                { QStringLiteral("timestamp"), QStringLiteral("2024-03-10T13:20:00.250+01:00") },
                { QStringLiteral("tokenUsage"), textCounters } },
            QJsonObject { { QStringLiteral("model"), 42 } },
            QJsonValue(QStringLiteral("not an event")),
        };
        m_server.setHandler(pager(events, events.size()));
        const std::optional<DayUsage> usage = await(CursorAccountUsage::fetchDay(at(20)));
        QVERIFY(usage);

        DayUsage expected;
        // The event a second before the day belongs to the day before.
        expected.byModel = { { QStringLiteral("gpt"), tokens(1010, 5) }, { QStringLiteral("unknown"), tokens(3, 0) },
            { QStringLiteral("claude"), tokens(5, 0) }, { QStringLiteral("text"), tokens(40, 2, 7) } };
        expected.hourlyByModel = {
            { QStringLiteral("gpt"), { { at(9), tokens(1010, 5) } } },
            { QStringLiteral("unknown"), { { at(0), tokens(3, 0) } } },
            { QStringLiteral("claude"), { { at(11), tokens(5, 0) } } },
            { QStringLiteral("text"), { { at(13), tokens(40, 2, 7) } } },
        };
        expected.rawCostUSDByModel = { { QStringLiteral("gpt"), 0.125 + 0.01 }, { QStringLiteral("unknown"), 0.0025 },
            { QStringLiteral("text"), 0.125 } };
        expected.rawCostIsComplete = false; // claude's 5 tokens came without a cost
        expected.eventCount = events.size();
        expected.isComplete = true;
        QCOMPARE(usage->byModel, expected.byModel);
        QCOMPARE(usage->hourlyByModel, expected.hourlyByModel);
        QCOMPARE(usage->rawCostUSDByModel.keys(), expected.rawCostUSDByModel.keys());
        for (const QString& model : expected.rawCostUSDByModel.keys())
            QCOMPARE(usage->rawCostUSDByModel.value(model), expected.rawCostUSDByModel.value(model));
        QCOMPARE(usage->rawCostIsComplete, false);
        QCOMPARE(usage->eventCount, expected.eventCount);
        QVERIFY(usage->isComplete);
    }

    // A day is [its start, the next day's start): an event on either edge
    // counts on one day only, in the day's figures and the trend alike, and
    // a model's hours add up to its row.
    void dayEdges_data()
    {
        QTest::addColumn<qint64>("offsetMs"); // from the day's start
        QTest::addColumn<bool>("today");
        const qint64 dayMs = ms(at(0).addDays(1)) - ms(at(0));
        QTest::newRow("a second before the start") << qint64(-1000) << false;
        QTest::newRow("a millisecond before the start") << qint64(-1) << false;
        QTest::newRow("the start") << qint64(0) << true;
        QTest::newRow("the last millisecond") << dayMs - 1 << true;
        QTest::newRow("the next day's start") << dayMs << false;
    }
    void dayEdges()
    {
        QFETCH(qint64, offsetMs);
        QFETCH(bool, today);
        const QJsonArray events { usageEvent(QStringLiteral("m"), 7, 0, ms(dayStart()) + offsetMs, 3),
            usageEvent(QStringLiteral("m"), 1, 0, ms(at(12)), 1) };
        m_server.setHandler(pager(events, events.size()));
        const std::optional<DayUsage> usage = await(CursorAccountUsage::fetchDay(at(12)));
        QVERIFY(usage);
        const TokenBucket row = usage->byModel.value(QStringLiteral("m"));
        TokenBucket hours;
        for (const TokenBucket& hour : usage->hourlyByModel.value(QStringLiteral("m")))
            hours.add(hour);
        QCOMPARE(row, tokens(today ? 8 : 1, 0));
        QCOMPARE(hours, row);
        QCOMPARE(usage->rawCostUSDByModel.value(QStringLiteral("m")), today ? 0.04 : 0.01);

        const auto totals = await(CursorAccountUsage::fetchDailyTotals(at(12).addDays(-1), at(12).addDays(1)));
        QVERIFY(totals);
        QCOMPARE(totals->byDay.value(dayStart()), today ? 8 : 1);
    }

    void timestamps_data()
    {
        QTest::addColumn<QJsonValue>("timestamp");
        QTest::addColumn<bool>("inHour");
        const qint64 noon = ms(at(12, 30));
        QTest::newRow("milliseconds number") << QJsonValue(noon) << true;
        QTest::newRow("milliseconds text") << QJsonValue(QString::number(noon)) << true;
        QTest::newRow("seconds number") << QJsonValue(noon / 1000) << true;
        QTest::newRow("seconds text") << QJsonValue(QString::number(noon / 1000)) << true;
        QTest::newRow("fractional seconds") << QJsonValue(noon / 1000.0) << true;
        QTest::newRow("nine digits") << QJsonValue(999'999'999) << false;
        QTest::newRow("rfc3339 zulu") << QJsonValue(QStringLiteral("2024-03-10T11:30:00Z")) << true;
        QTest::newRow("rfc3339 fraction") << QJsonValue(QStringLiteral("2024-03-10T11:30:00.123456Z")) << true;
        QTest::newRow("rfc3339 offset") << QJsonValue(QStringLiteral("2024-03-10T13:30:00+02:00")) << true;
        QTest::newRow("no zone") << QJsonValue(QStringLiteral("2024-03-10T12:30:00")) << false;
        QTest::newRow("date only") << QJsonValue(QStringLiteral("2024-03-10")) << false;
        QTest::newRow("padded number text") << QJsonValue(QStringLiteral(" 1710070200000")) << false;
        QTest::newRow("bool") << QJsonValue(true) << false;
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << false;
    }
    void timestamps()
    {
        QFETCH(QJsonValue, timestamp);
        QFETCH(bool, inHour);
        QJsonObject one = usageEvent(QStringLiteral("m"), 7, 0, timestamp, 1);
        if (timestamp.isUndefined())
            one.remove(QStringLiteral("timestamp"));
        m_server.setHandler(pager({ one }, 1));
        const std::optional<DayUsage> usage = await(CursorAccountUsage::fetchDay(at(1)));
        QVERIFY(usage);
        QCOMPARE(usage->byModel.value(QStringLiteral("m")), tokens(7, 0));
        const QMap<QDateTime, TokenBucket> hours = usage->hourlyByModel.value(QStringLiteral("m"));
        QCOMPARE(hours.isEmpty(), !inHour);
        if (inHour)
            QCOMPARE(hours.firstKey(), at(12));

        const auto totals = await(CursorAccountUsage::fetchDailyTotals(at(1), at(1)));
        QVERIFY(totals);
        QCOMPARE(totals->byDay.value(dayStart()), inHour ? 7 : 0);
    }

    void paging_data()
    {
        QTest::addColumn<int>("events");
        QTest::addColumn<qint64>("total"); // -1: the service reports none
        QTest::addColumn<int>("dayRequests");
        QTest::addColumn<bool>("dayComplete");
        QTest::addColumn<bool>("totalsPresent");
        QTest::newRow("one short page") << 150 << qint64(150) << 1 << true << true;
        QTest::newRow("short page without total") << 150 << qint64(-1) << 1 << true << true;
        QTest::newRow("fewer than reported") << 150 << qint64(151) << 1 << false << false;
        QTest::newRow("two pages") << 350 << qint64(350) << 2 << true << true;
        QTest::newRow("total reached on a full page") << 400 << qint64(400) << 2 << true << true;
        // Without a total the pages are followed until a short one.
        QTest::newRow("full page without total") << 200 << qint64(-1) << 2 << true << true;
        QTest::newRow("pages without total") << 450 << qint64(-1) << 3 << true << true;
        QTest::newRow("no total beyond the page limit") << 10'050 << qint64(-1) << 50 << false << false;
        QTest::newRow("page limit") << 10'050 << qint64(10'050) << 50 << false << true;
    }
    void paging()
    {
        QFETCH(int, events);
        QFETCH(qint64, total);
        QFETCH(int, dayRequests);
        QFETCH(bool, dayComplete);
        QFETCH(bool, totalsPresent);
        m_server.setHandler(pager(manyEvents(events), total < 0 ? std::nullopt : std::optional(total)));

        const std::optional<DayUsage> usage = await(CursorAccountUsage::fetchDay(at(12)));
        QVERIFY(usage);
        QCOMPARE(m_server.requests().size(), dayRequests);
        QCOMPARE(usage->eventCount, std::min(events, dayRequests * 200));
        QCOMPARE(usage->byModel.value(QStringLiteral("m")).input, usage->eventCount);
        QCOMPARE(usage->isComplete, dayComplete);
        QCOMPARE(usage->rawCostIsComplete, dayComplete);
        for (int page = 0; page < dayRequests; ++page) {
            const QJsonObject body = QJsonDocument::fromJson(m_server.requests().at(page).body).object();
            QCOMPARE(body.value(QStringLiteral("page")).toInt(), page + 1);
        }

        const auto totals = await(CursorAccountUsage::fetchDailyTotals(at(1), at(2)));
        QCOMPARE(totals.has_value(), totalsPresent);
        if (totals) {
            QCOMPARE(totals->eventCount, events);
            QCOMPARE(totals->byDay, (QMap<QDateTime, qint64> { { dayStart(), events } }));
        }
    }

    void failures_data()
    {
        QTest::addColumn<int>("failingPage");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("dayPresent");
        QTest::newRow("401 on the third page") << 3 << 401 << QByteArray("{}") << false;
        QTest::newRow("500 on the first page") << 1 << 500 << QByteArray() << false;
        QTest::newRow("malformed JSON") << 2 << 200 << QByteArray("{\"usageEventsDisplay\": [") << false;
        QTest::newRow("empty body") << 1 << 200 << QByteArray() << false;
        QTest::newRow("array instead of object") << 3 << 200 << QByteArray("[1, 2]") << true;
        QTest::newRow("number instead of object") << 2 << 200 << QByteArray("5") << true;
    }
    void failures()
    {
        QFETCH(int, failingPage);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, dayPresent);
        const auto pages = pager(manyEvents(1000), 1000);
        m_server.setHandler([&](const Request& request) {
            if (request.path == periodPath)
                return Reply::json(body, status);
            const int page = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("page")).toInt();
            return page == failingPage ? Reply::json(body, status) : pages(request);
        });

        const std::optional<DayUsage> usage = await(CursorAccountUsage::fetchDay(at(12)));
        QCOMPARE(m_server.requests().size(), failingPage);
        QCOMPARE(usage.has_value(), dayPresent);
        if (usage) {
            // What came before the bad page, flagged as not whole.
            QCOMPARE(usage->eventCount, (failingPage - 1) * 200);
            QVERIFY(!usage->isComplete);
            QVERIFY(!usage->rawCostIsComplete);
        }
        QCOMPARE(await(CursorAccountUsage::fetchDailyTotals(at(1), at(1))), std::nullopt);
        QCOMPARE(await(CursorAccountUsage::fetchPeriodMeters()), std::nullopt);

        // Nothing was kept of a failed day: the next call asks again.
        m_server.clearRequests();
        m_server.setHandler(pages);
        QVERIFY(await(CursorAccountUsage::fetchDay(at(12))));
        QCOMPARE(m_server.requests().size(), dayPresent ? 0 : 5);
    }

    void slowAnswerGivesNothing()
    {
        CursorAccountUsage::resetForTesting({ 300, [this] { return m_clock; } });
        m_server.setHandler([](const Request&) {
            Reply reply = Reply::json("{}");
            reply.delayMs = 30'000;
            return reply;
        });
        QCOMPARE(await(CursorAccountUsage::fetchDay(at(12))), std::nullopt);
        QCOMPARE(await(CursorAccountUsage::fetchPeriodMeters()), std::nullopt);
        QCOMPARE(await(CursorAccountUsage::fetchDailyTotals(at(1), at(1))), std::nullopt);
    }

    void cancelAllEndsRequestsInFlight()
    {
        m_server.setHandler([](const Request&) {
            Reply reply = Reply::json("{}");
            reply.delayMs = 30'000;
            return reply;
        });
        auto future = CursorAccountUsage::fetchPeriodMeters();
        QTRY_COMPARE(m_server.requests().size(), 1);
        CursorAccountUsage::cancelAll();
        QCOMPARE(await(future), std::nullopt);
    }

    void refusedAddresses_data()
    {
        QTest::addColumn<QByteArray>("base");
        QTest::newRow("plain http to another host") << QByteArray("http://192.0.2.10");
        QTest::newRow("not an address") << QByteArray("https://exa mple.com");
        QTest::newRow("no scheme") << QByteArray("api2.cursor.sh");
    }
    void refusedAddresses()
    {
        QFETCH(QByteArray, base);
        const QByteArray saved = qgetenv("VANTREL_CURSOR_API_BASE");
        qputenv("VANTREL_CURSOR_API_BASE", base);
        const auto meters = await(CursorAccountUsage::fetchPeriodMeters());
        qputenv("VANTREL_CURSOR_API_BASE", saved);
        QCOMPARE(meters, std::nullopt);
    }

    void redirectElsewhereLeavesTokenBehind()
    {
        LocalHttpServer other;
        QVERIFY(other.listen());
        other.setHandler([](const Request&) { return Reply::json("{}", 401); });
        m_server.setHandler([&](const Request& request) {
            Reply reply;
            reply.status = 307;
            reply.headers.emplaceBack("Location", other.url().toEncoded() + request.path);
            return reply;
        });
        QCOMPARE(await(CursorAccountUsage::fetchPeriodMeters()), std::nullopt);
        QCOMPARE(other.requests().size(), 1);
        QVERIFY(!other.requests().first().headers.contains("authorization"));
    }

    void dayCache()
    {
        m_server.setHandler(pager(manyEvents(3), 3));
        const auto first = await(CursorAccountUsage::fetchDay(at(12)));
        QVERIFY(first);
        m_clock = m_clock.addSecs(44);
        QCOMPARE(await(CursorAccountUsage::fetchDay(at(23, 59))), first);
        QCOMPARE(m_server.requests().size(), 1);

        // Another day is its own entry.
        QVERIFY(await(CursorAccountUsage::fetchDay(at(36))));
        QCOMPARE(m_server.requests().size(), 2);

        m_clock = m_clock.addSecs(1);
        m_server.setHandler([](const Request&) { return Reply::json("{}", 503); });
        QCOMPARE(await(CursorAccountUsage::fetchDay(at(12))), std::nullopt);
        QCOMPARE(m_server.requests().size(), 3);

        // The failure left the older entry in place.
        m_clock = m_clock.addSecs(-10);
        QCOMPARE(await(CursorAccountUsage::fetchDay(at(12))), first);
        QCOMPARE(m_server.requests().size(), 3);
    }

    void meters_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<CursorPlanMeters>("expected");
        CursorPlanMeters full { 42.5, QStringLiteral("You've used 42% of your plan"), 1234, 2000, 766 };
        QTest::newRow("full") << QByteArray("{\"planUsage\":{\"totalPercentUsed\":42.5,\"includedSpend\":1234,"
                                            "\"limit\":2000,\"remaining\":766},"
                                            "\"displayMessage\":\"You've used 42% of your plan\"}")
                              << full;
        QTest::newRow("numbers as text") << QByteArray("{\"planUsage\":{\"totalPercentUsed\":\"42.5\","
                                                       "\"includedSpend\":\"1234\",\"limit\":\"2000\","
                                                       "\"remaining\":766.9},"
                                                       "\"displayMessage\":\"You've used 42% of your plan\"}")
                                         << full;
        QTest::newRow("only a message") << QByteArray("{\"displayMessage\":\"Hi\"}")
                                        << CursorPlanMeters { std::nullopt, QStringLiteral("Hi"), std::nullopt,
                                               std::nullopt, std::nullopt };
        QTest::newRow("unreadable values") << QByteArray("{\"planUsage\":{\"totalPercentUsed\":\"lots\","
                                                         "\"limit\":\"2000 cents\",\"remaining\":null},"
                                                         "\"displayMessage\":7}")
                                           << CursorPlanMeters {};
        QTest::newRow("plan usage not an object") << QByteArray("{\"planUsage\":[1]}") << CursorPlanMeters {};
    }
    void meters()
    {
        QFETCH(QByteArray, body);
        QFETCH(CursorPlanMeters, expected);
        m_server.setHandler([body](const Request&) { return Reply::json(body); });
        QCOMPARE(await(CursorAccountUsage::fetchPeriodMeters()), std::optional(expected));
    }

    void metersCache()
    {
        m_server.setHandler([](const Request&) { return Reply::json("{\"displayMessage\":\"a\"}"); });
        const auto first = await(CursorAccountUsage::fetchPeriodMeters());
        QVERIFY(first);
        m_clock = m_clock.addSecs(119);
        m_server.setHandler([](const Request&) { return Reply::json("{\"displayMessage\":\"b\"}"); });
        QCOMPARE(await(CursorAccountUsage::fetchPeriodMeters()), first);
        QCOMPARE(m_server.requests().size(), 1);
        m_clock = m_clock.addSecs(1);
        QCOMPARE(await(CursorAccountUsage::fetchPeriodMeters())->displayMessage, std::optional(QStringLiteral("b")));
        QCOMPARE(m_server.requests().size(), 2);
    }

    void dailyTotalsRange()
    {
        const QJsonArray events {
            usageEvent(QStringLiteral("a"), 10, 0, ms(dayStart()) - 1),
            usageEvent(QStringLiteral("a"), 20, 1, ms(dayStart())),
            usageEvent(QStringLiteral("a"), 0, 0, ms(at(5))),
            usageEvent(QStringLiteral("b"), 30, 0, ms(at(47, 59, 59))),
            usageEvent(QStringLiteral("b"), 40, 0, ms(at(48))),
            usageEvent(QStringLiteral("b"), 50, 0, QStringLiteral("soon")),
        };
        m_server.setHandler(pager(events, events.size()));
        const auto totals = await(CursorAccountUsage::fetchDailyTotals(at(13), at(47)));
        QVERIFY(totals);
        QCOMPARE(totals->eventCount, events.size());
        QCOMPARE(totals->byDay, (QMap<QDateTime, qint64> { { dayStart(), 21 }, { dayStart().addDays(1), 30 } }));
        const QJsonObject body = QJsonDocument::fromJson(m_server.requests().first().body).object();
        QCOMPARE(body.value(QStringLiteral("endDate")), QJsonValue(QString::number(ms(dayStart().addDays(2)))));

        m_server.clearRequests();
        QCOMPARE(await(CursorAccountUsage::fetchDailyTotals(at(30), at(1))), std::nullopt);
        QVERIFY(m_server.requests().isEmpty());
    }

private:
    LocalHttpServer m_server;
    QDateTime m_clock;
};

QTEST_GUILESS_MAIN(TestCursorAccountUsage)
#include "tst_cursoraccountusage.moc"
