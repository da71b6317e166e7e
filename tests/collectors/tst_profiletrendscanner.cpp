/*
 * Checks the daily token trend from the byte searches at its base up to the finished history. The
 * first tests feed short texts to the time, number and range helpers, the next ones read lines
 * from files, and the rest write logs of both agents below a temporary home and compare the totals
 * per local day. Several run the day views' aggregator on the same logs, because both readers must
 * reach the same sum. Time zone and home directory come from the environment, so they have to be
 * set before anything is collected.
 */
#include "collectors/profiletrendscanner.h"
#include "collectors/usageaggregator.h"
#include "collectors/zstdstream.h"
#include "support/usagelogfixtures.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <random>

using namespace ProfileByteScan;
using namespace UsageLogFixtures;

namespace {

// Local time, so the instant depends on the zone set in initTestCase: at(6, 0, 30) is 23:30 UTC on
// 5 March. The month comes last because nearly all the tests stay in March.
QDateTime at(int day, int hour, int minute = 0, int month = 3)
{
    return QDateTime(QDate(2025, month, day), QTime(hour, minute));
}

// The first moment of the local day, which is the key by which the trend is asked for days and
// labels its points.
QDateTime dayStart(int day, int month = 3) { return QDate(2025, month, day).startOfDay(); }

// Borrows the bytes without copying them, so the array has to outlive the view and the ranges used
// with it.
std::string_view view(const QByteArray& bytes) { return std::string_view(bytes.constData(), size_t(bytes.size())); }
Range whole(const QByteArray& bytes) { return Range { 0, size_t(bytes.size()) }; }

// Collects the lines that forEachLine reports, in file order. Each one is copied out of the data
// passed to the callback, so the result doesn't depend on how long that data lives.
QList<QByteArray> matchingLines(const QString& path, std::string_view needle)
{
    QList<QByteArray> found;
    forEachLine(path, needle, [&](std::string_view data, Range line) {
        found.append(QByteArray(data.data() + line.begin, qsizetype(line.size())));
    });
    return found;
}

const QString sonnet = QStringLiteral("claude-sonnet-4-5");

} // namespace

class TestProfileTrendScanner final : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;

    QString transcript(const QString& name) const
    {
        return m_home->path() + QStringLiteral("/.claude/projects/-work-shop/") + name + QStringLiteral(".jsonl");
    }
    // The folder's date is fixed at 5 March whatever the events inside say. Tests put events of
    // later days in it, and those must be counted by their own timestamps.
    QString rollout(const QString& name) const
    {
        return m_home->path() + QStringLiteral("/.zevev/sessions/2025/03/05/rollout-") + name
            + QStringLiteral(".jsonl");
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Berlin is ahead of UTC and changes its clocks in March, so a mix-up of UTC days and
        // local days shows in the totals. The C library takes up the changed variable through
        // tzset.
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    // Qt calls this before each test function and again for each data row. Replacing the pointer
    // deletes the previous directory, so no logs leak from one row into the next, and HOME must
    // then be pointed at the new one.
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        qputenv("HOME", m_home->path().toUtf8());
    }

    void iso8601Epoch_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("epoch"); // -1: no time
        QTest::newRow("Z") << QByteArray("2025-03-07T09:15:02Z") << qint64(1741338902);
        QTest::newRow("lower-case z") << QByteArray("2025-03-07T09:15:02z") << qint64(1741338902);
        QTest::newRow("fraction ignored") << QByteArray("2025-03-07T09:15:02.987Z") << qint64(1741338902);
        QTest::newRow("space separator") << QByteArray("2025-03-07 09:15:02Z") << qint64(1741338902);
        // An offset is subtracted to reach UTC: 10:15:02 at +01:00 and, in the next row, 04:15:02
        // at -0500 are both 09:15:02Z, hence the same epoch.
        QTest::newRow("+hh:mm") << QByteArray("2025-03-07T10:15:02+01:00") << qint64(1741338902);
        QTest::newRow("-hhmm") << QByteArray("2025-03-07T04:15:02-0500") << qint64(1741338902);
        QTest::newRow("bytes after the zone") << QByteArray("2025-03-07T09:15:02Zxyz") << qint64(-1);
        QTest::newRow("empty fraction") << QByteArray("2025-03-07T09:15:02.Z") << qint64(-1);
        QTest::newRow("no zone") << QByteArray("2025-03-07T09:15:02") << qint64(-1);
        QTest::newRow("fraction without zone") << QByteArray("2025-03-07T09:15:02.123") << qint64(-1);
        QTest::newRow("before 1970") << QByteArray("1969-12-31T23:59:59Z") << qint64(-1);
        QTest::newRow("February 29 of 2025") << QByteArray("2025-02-29T00:00:00Z") << qint64(-1);
        // 2000 is a leap year because it divides by 400, whereas 2025 has no 29 February. A day
        // its month lacks is refused, not carried over into the next month.
        QTest::newRow("February 29 of 2000") << QByteArray("2000-02-29T00:00:00Z") << qint64(951782400);
        QTest::newRow("April 31") << QByteArray("2025-04-31T00:00:00Z") << qint64(-1);
        QTest::newRow("zone hour 24") << QByteArray("2025-03-07T09:15:02+24:00") << qint64(-1);
        QTest::newRow("cut zone") << QByteArray("2025-03-07T09:15:02+01") << qint64(-1);
    }
    void iso8601Epoch()
    {
        QFETCH(QByteArray, text);
        QFETCH(qint64, epoch);
        QCOMPARE(ProfileByteScan::iso8601Epoch(whole(text), view(text)).value_or(-1), epoch);
    }

    // The texts have no outer braces, since the function searches the inside of an object, the
    // same kind of range that jsonObjectRange returns. A key that isn't there, a quoted number and
    // a negative one all give 0, a fraction is cut off, and a number too large for 64 bits stops
    // at the largest value.
    void jsonInt_data()
    {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<qint64>("value");
        QTest::newRow("plain") << QByteArray(R"("input_tokens":42,"x":1)") << qint64(42);
        QTest::newRow("space after colon") << QByteArray(R"("input_tokens": 42)") << qint64(42);
        QTest::newRow("first occurrence") << QByteArray(R"("input_tokens":1,"input_tokens":2)") << qint64(1);
        QTest::newRow("not inside a longer key") << QByteArray(R"("cached_input_tokens":9)") << qint64(0);
        QTest::newRow("quoted") << QByteArray(R"("input_tokens":"42")") << qint64(0);
        QTest::newRow("negative") << QByteArray(R"("input_tokens":-42)") << qint64(0);
        QTest::newRow("fraction") << QByteArray(R"("input_tokens":42.9)") << qint64(42);
        QTest::newRow("saturates") << QByteArray(R"("input_tokens":99999999999999999999999)")
                                   << std::numeric_limits<qint64>::max();
    }
    void jsonInt()
    {
        QFETCH(QByteArray, object);
        QFETCH(qint64, value);
        QCOMPARE(ProfileByteScan::jsonInt(inputTokensKey, whole(object), view(object)), value);
    }

    void searchAgreesWithAPlainSearch()
    {
        // Haystacks from a small alphabet, so that partial matches abound.
        std::mt19937 random(7);
        // Five characters that also make up the short needles. The generator has a fixed seed, so
        // a failing round comes back on the next run.
        const std::string_view alphabet = "\"a:ty";
        const std::string_view needles[]
            = { "\"type\":\"a", "ty", "a", "\"\"", "y:\"ta", std::string_view(claudeAssistantNeedle) };
        for (int round = 0; round < 400; ++round) {
            std::string haystack(size_t(random() % 80), ' ');
            for (char& c : haystack)
                c = alphabet[random() % alphabet.size()];
            // Random text of fewer than 80 characters would hardly ever contain the long needle,
            // so every fifth round plants it. The remainder by size + 1 allows the position after
            // the last character and also works for an empty haystack.
            if (round % 5 == 0)
                haystack.insert(random() % (haystack.size() + 1), claudeAssistantNeedle);
            for (const std::string_view needle : needles) {
                // The empty haystack is handled apart because a remainder by zero is undefined.
                const size_t from = haystack.empty() ? 0 : random() % haystack.size();
                const size_t expected = std::string_view(haystack).find(needle, from);
                const std::optional<size_t> found = find(haystack, Range { from, haystack.size() }, needle);
                QCOMPARE(found.value_or(std::string_view::npos), expected);
                // Here the search runs on a shortened copy of the view, so its positions count
                // from there, while findLast reports positions in the whole haystack. With from at
                // 10, a match at 4 in the shortened view must be reported as 14; npos has to stay
                // as it is.
                const size_t expectedLast = std::string_view(haystack).substr(from).rfind(needle);
                const std::optional<size_t> foundLast = findLast(haystack, Range { from, haystack.size() }, needle);
                QCOMPARE(foundLast.value_or(std::string_view::npos),
                    expectedLast == std::string_view::npos ? expectedLast : expectedLast + from);
            }
        }
    }

    void objectAndStringRanges()
    {
        // The key "usage" occurs three times: as a first object, as escaped text inside a string,
        // and as the object that is wanted. That last one holds braces and an escaped quote within
        // a string, which must not count towards its nesting.
        const QByteArray line = "{\"usage\":{\"a\":1},\"x\":\"\\\"usage\\\":{\",\"usage\": "
                                "{\"b\":\"}\\\"{\",\"c\":{\"d\":2}},\"timestamp\":\"t\\\"1\"}";
        const std::optional<Range> usage = jsonObjectRange(usageKey, whole(line), view(line));
        QVERIFY(usage);
        // The range leaves out the object's own braces, and the string range below leaves out its
        // quotes. Escapes stay as written, so the timestamp still has its backslash.
        QCOMPARE(line.mid(qsizetype(usage->begin), qsizetype(usage->size())),
            QByteArray("\"b\":\"}\\\"{\",\"c\":{\"d\":2}"));
        const std::optional<Range> time = jsonStringRange(timestampKey, whole(line), view(line));
        QVERIFY(time);
        QCOMPARE(line.mid(qsizetype(time->begin), qsizetype(time->size())), QByteArray("t\\\"1"));
        // Three braces open and one closes, which ends the object "a" but not "usage". An object
        // cut off like this gives no range.
        const QByteArray open = R"({"usage":{"a":{"b":1})";
        QVERIFY(!jsonObjectRange(usageKey, whole(open), view(open)));

        // Only members of the object itself match, never keys nested deeper.
        const QByteArray message
            = "\"content\":[{\"id\":\"toolu_1\"}],\"meta\":{\"id\":\"x\"},\"id\" : \"msg_1\",\"s\":\"\\\"id\\\":\"";
        // Earlier "id" keys sit in an array's object and in "meta", and a later one is escaped
        // text in a string. The member itself is found despite the blanks around its colon, and
        // its value comes without quotes.
        const std::optional<Range> id = topLevelMember("id", whole(message), view(message));
        QVERIFY(id);
        QCOMPARE(message.mid(qsizetype(id->begin), qsizetype(id->size())), QByteArray("msg_1"));
        QVERIFY(!topLevelMember("missing", whole(message), view(message)));
    }

    void linesAreFoundAcrossChunks()
    {
        const QString path = m_home->filePath(QStringLiteral("big.jsonl"));
        // The needle of the second line straddles the 1 MiB chunk boundary.
        const QByteArray needle = "NEEDLE";
        // With its line feed the filler takes chunkBytes - 19 bytes. After 17 more the needle
        // starts two bytes before the boundary, so "NE" ends one chunk and "EDLE" begins the next.
        QByteArray filler(chunkBytes - 20, 'x');
        filler += '\n';
        const QByteArray wanted = QByteArray(17, 'a') + needle + "tail";
        // A line holding the needle twice must be reported once, and a last line without a line
        // feed is reported as well.
        writeFile(path, filler + wanted + "\nno match\n" + "twice NEEDLE NEEDLE\n" + "last NEEDLE without feed");
        QCOMPARE(matchingLines(path, view(needle)),
            (QList<QByteArray> { wanted, "twice NEEDLE NEEDLE", "last NEEDLE without feed" }));

        writeFile(path, "NEEDLE one\nunfinished tail");
        QCOMPARE(matchingLines(path, view(needle)), QList<QByteArray> { "NEEDLE one" });
        // A file that can't be opened yields no lines and no error.
        QVERIFY(matchingLines(m_home->filePath(QStringLiteral("missing")), view(needle)).isEmpty());
    }

    void overlongLinesArePassedOver()
    {
        const QString path = m_home->filePath(QStringLiteral("long.jsonl"));
        // One chunk longer than the limit. The needle replaces six bytes and leaves the length
        // alone, so the line would match if it weren't for its size. Reading must pick up again
        // right after it, at "NEEDLE after".
        QByteArray huge(qsizetype(maxLineBytes) + chunkBytes, 'x');
        huge.replace(0, 6, "NEEDLE");
        writeFile(path, "NEEDLE first\n" + huge + "\nNEEDLE after\n");
        QCOMPARE(matchingLines(path, "NEEDLE"), (QList<QByteArray> { "NEEDLE first", "NEEDLE after" }));
    }

    // Counts a period of three days, 5 to 7 March, with events placed on its edges. Its end is the
    // start of 8 March, which no longer belongs to it, so the 7 tokens there must not show up.
    void dailyTotalsFromBothAgents()
    {
        const QString copy = QStringLiteral("msg_1");
        writeFile(transcript(QStringLiteral("a")),
            lines({
                claudeLine(at(5, 0, 0), sonnet, 1, 2, 3, 4), // start of the first day
                claudeLine(at(5, 10), sonnet, 100, 5, 0, 0, copy, QStringLiteral("req_1")),
                claudeLine(at(5, 10), sonnet, 100, 40, 0, 0, copy, QStringLiteral("req_1")),
                claudeLine(at(6, 0, 30), sonnet, 1000, 0), // 23:30 UTC on the 5th
                claudeLine(at(8, 0, 0), sonnet, 7, 0), // the end of the period
                R"({"type": "assistant","timestamp":"2025-03-06T10:00:00Z","message":{"usage":{"input_tokens":5}}})",
            }));
        // A resumed session repeats the reply; it still counts once.
        writeFile(transcript(QStringLiteral("b")),
            lines({ claudeLine(at(5, 10), sonnet, 100, 40, 0, 0, copy, QStringLiteral("req_1")),
                claudeLine(at(7, 9), sonnet, 20000, 0) }));
        const QString old = transcript(QStringLiteral("old"));
        writeFile(old, lines({ claudeLine(at(5, 9), sonnet, 3, 0) }));
        // The file was last changed before the period began, so it is left out although its line
        // is dated the 5th; otherwise that day would come to 153 instead of 150. The time has to
        // be set after writing, which would change it again.
        touch(old, at(4, 23));
        writeFile(rollout(QStringLiteral("z")),
            lines({ zevevTurnContext(at(5, 9), QStringLiteral("gpt-5.1")),
                zevevTokenCount(at(6, 9), 300, 30, 250, 10, 5), zevevTokenCount(at(7, 23, 59), 1, 1) }));

        const QList<DailyUsagePoint> points
            = ProfileTrendScanner::collectLocalProfileTrend({ dayStart(5), dayStart(6), dayStart(7) });
        // The columns are the day, then the tokens of claude, zevev and cursor. For zevev on the
        // 6th, 300 + 30 make 330; the other three numbers of that token count add nothing.
        const QList<DailyUsagePoint> expected {
            { dayStart(5), 1 + 2 + 3 + 4 + 140, 0, 0 },
            { dayStart(6), 1000 + 5, 330, 0 }, // the spaced type line counts too
            { dayStart(7), 20000, 2, 0 },
        };
        QCOMPARE(points, expected);
    }

    void zevevRequestsCountOnce_data()
    {
        QTest::addColumn<bool>("compressed");
        QTest::newRow("plain rollouts") << false;
        // Zevev compressed the idle parent and archived thread.
        QTest::newRow("compressed rollouts") << true;
    }
    void zevevRequestsCountOnce()
    {
        QFETCH(bool, compressed);
        const ZevevLineageHome home = writeZevevLineageHome(m_home->path(), QStringLiteral("gpt-5.1-zevev"));
        for (const QString& path : { home.parent, home.archived }) {
            if (!compressed)
                break;
            QFile plain(path);
            QVERIFY(plain.open(QIODevice::ReadOnly));
            // The content is read before the plain file goes away, and the plain file must go so
            // that the compressed form is the one left to read. The expected totals are the same
            // for both rows.
            writeCompressed(path + QStringLiteral(".zst"), plain.readAll(), 61);
            QVERIFY(plain.remove());
        }
        const QList<DailyUsagePoint> points
            = ProfileTrendScanner::collectLocalProfileTrend({ dayStart(6), dayStart(7) });
        const QList<DailyUsagePoint> expected {
            { dayStart(6), 0, ZevevLineageHome::yesterday, 0 },
            { dayStart(7), 0, ZevevLineageHome::today, 0 },
        };
        QCOMPARE(points, expected);
    }

    // The trend reads compressed rollouts by the day views' rule: small files
    // that expand far past their ratio share one allowance, handed out in
    // their order, so that at each start they cost no more than a few; the
    // day view counts the same.
    void compressedBombsShareTheDaysBound()
    {
        ZstdStream::setDayByteLimit(4 << 20);
        // The limit belongs to the whole process, so it is put back even when a failed comparison
        // leaves the function early; later tests would otherwise read under it.
        const auto unbounded = qScopeGuard([] { ZstdStream::setDayByteLimit(0); });
        const QString model = QStringLiteral("gpt-5.1");
        for (int i = 0; i < 6; ++i) {
            // Each file expands to slightly more than 2 MiB, nearly all of it empty lines, and its
            // token count comes after them. It is therefore reached only if the whole file is
            // read.
            writeCompressed(rollout(QStringLiteral("b%1").arg(i)) + QStringLiteral(".zst"),
                lines({ zevevSessionMeta(at(5, 8), model) }) + QByteArray(2 << 20, '\n')
                    + lines({ zevevTokenCount(at(5, 10), 10, 1) }));
        }
        writeFile(rollout(QStringLiteral("p")),
            lines({ zevevSessionMeta(at(5, 8), model), zevevTokenCount(at(5, 9), 5, 2) }));
        // The plain rollout gives 5 + 2 = 7. Two of the compressed files together would exceed 4
        // MiB, so one of the six is counted, with 10 + 1 = 11. The second run must give the same,
        // which shows that the first leaves no used-up allowance behind.
        const QList<DailyUsagePoint> expected { { dayStart(5), 0, 7 + 11, 0 }, { dayStart(6), 0, 0, 0 } };
        for (int run = 0; run < 2; ++run)
            QCOMPARE(ProfileTrendScanner::collectLocalProfileTrend({ dayStart(5), dayStart(6) }), expected);
        UsageAggregator aggregator([] { return at(7, 12); });
        QCOMPARE(aggregator.collect(at(5, 12), {}).at(1).billableTotal(), 7 + 11);
    }

    // A fortnight of long sessions, each with much text that hardly
    // compresses and a long stretch of repeated tool output that compresses
    // far past the ratio, is counted whole on every day of the trend, as the
    // day view counts it.
    void fortnightOfLongCompressedSessionsIsReadWhole()
    {
        const QString model = QStringLiteral("gpt-5.1");
        const QByteArray line = "{\"timestamp\":\"2025-03-10T10:00:00.000Z\",\"type\":\"response_item\","
                                "\"payload\":{\"type\":\"function_call_output\",\"output\":\""
            + QByteArray(4000, 'x') + "\"}}\n";
        // About 4 MiB of one repeated line that carries no tokens. It is compressed once and
        // shared by all the sessions.
        const QByteArray filler = compressed(line.repeated((4 << 20) / line.size()));
        QList<QDateTime> days;
        QList<DailyUsagePoint> expected;
        for (int day = 10; day < 24; ++day) {
            days << dayStart(day);
            // Two sessions a day, each with 100,000 + 3,000 tokens near its start and 50,000 near
            // its end.
            expected << DailyUsagePoint { dayStart(day), 0, 2 * 153'000, 0 };
            for (int i = 0; i < 2; ++i) {
                const QDateTime start = at(day, 8 + i);
                // The folder and the file name both come from the start time, for example
                // 2025/03/10/rollout-2025-03-10T08-00-00-0.jsonl.zst. The word is quoted in the
                // format because a bare "t" stands for the time zone.
                const QString path = m_home->path() + QStringLiteral("/.zevev/sessions/")
                    + start.toString(QStringLiteral("yyyy/MM/dd/'rollout-'yyyy-MM-ddTHH-mm-ss"))
                    + QStringLiteral("-%1.jsonl.zst").arg(i);
                // Three separately compressed pieces follow one another in one file. The last
                // token count lies behind the filler, so a reader that gave up on the way would
                // find 103,000 instead of 153,000. The noise gets a different seed for each
                // session, from 20 for the first to 47 for the last.
                writeFile(path,
                    compressed(
                        lines({ zevevSessionMeta(start, model), zevevTokenCount(start.addSecs(30), 100'000, 3'000),
                            "{\"type\":\"response_item\",\"text\":\"" + noise(128 << 10, quint32(day * 2 + i)).toHex()
                                + "\"}" }))
                        + filler + compressed(lines({ zevevTokenCount(start.addSecs(3600), 50'000, 0) })));
                touch(path, start.addSecs(4000));
            }
        }
        QCOMPARE(ProfileTrendScanner::collectLocalProfileTrend(days), expected);
        UsageAggregator aggregator([] { return at(24, 12); });
        QCOMPARE(aggregator.collect(at(23, 12), {}).at(1).billableTotal(), 2 * 153'000);
    }

    // The day views parse each line as JSON, the trend and the heatmap scan
    // its bytes: for every line both count the same.
    void bothReadersAgree_data()
    {
        QTest::addColumn<bool>("claude");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<qint64>("billable");
        // Builds a transcript line around the given time and usage. The last argument lands after
        // the message object but still inside the line, which lets a row add members that must not
        // be mistaken for the message's own.
        const auto assistant
            = [](const char* time, const char* usage, const QByteArray& around = QByteArray()) -> QByteArray {
            return QByteArray("{\"parentUuid\":\"u0\",\"type\":\"assistant\",\"timestamp\":\"") + time
                + "\",\"message\":{\"id\":\"msg_1\",\"model\":\"claude-opus-4-6\",\"role\":\"assistant\",\"content\":[]"
                  ",\"stop_reason\":null,\"usage\":"
                + usage + "}" + around + "}";
        };
        const char* plain = "{\"input_tokens\":5,\"output_tokens\":2}";
        QTest::newRow("compact") << true << assistant("2025-03-07T09:00:00.000Z", plain) << qint64(7);
        QTest::newRow("spaces after colons")
            << true
            << QByteArray(
                   "{\"type\": \"assistant\", \"timestamp\": \"2025-03-07T09:00:00Z\", \"message\": {\"model\": \"m\", "
                   "\"usage\": {\"input_tokens\": 5, \"output_tokens\": 2}}}")
            << qint64(7);
        QTest::newRow("space for the T") << true << assistant("2025-03-07 09:00:00Z", plain) << qint64(7);
        QTest::newRow("lower-case z") << true << assistant("2025-03-07T09:00:00.5z", plain) << qint64(7);
        QTest::newRow("offset without colon") << true << assistant("2025-03-07T10:00:00+0100", plain) << qint64(7);
        QTest::newRow("bytes after the zone") << true << assistant("2025-03-07T09:00:00Zjunk", plain) << qint64(0);
        // A counter no count of tokens can be skips its line.
        QTest::newRow("negative counter")
            << true << assistant("2025-03-07T09:00:00Z", "{\"input_tokens\":-5,\"output_tokens\":2}") << qint64(0);
        QTest::newRow("counter beyond any number")
            << true << assistant("2025-03-07T09:00:00Z", "{\"input_tokens\":5,\"output_tokens\":1e400}") << qint64(0);
        // One more than the largest signed 64-bit number. Unlike jsonInt, which would stop at the
        // maximum, both readers drop the line, so its 2 output tokens don't count either.
        QTest::newRow("counter beyond 64 bits")
            << true << assistant("2025-03-07T09:00:00Z", "{\"input_tokens\":9223372036854775808,\"output_tokens\":2}")
            << qint64(0);
        QTest::newRow("one-hour writes out of range")
            << true
            << assistant("2025-03-07T09:00:00Z",
                   "{\"input_tokens\":5,\"output_tokens\":2,\"cache_creation\":{\"ephemeral_1h_input_tokens\":-1}}")
            << qint64(0);
        // Cut to a whole number, -0.5 becomes 0, so the line stays valid and its output still
        // counts, in contrast to the -5 above.
        QTest::newRow("a negative fraction counts 0")
            << true << assistant("2025-03-07T09:00:00Z", "{\"input_tokens\":-0.5,\"output_tokens\":2}") << qint64(2);
        QTest::newRow("exponent") << true
                                  << assistant("2025-03-07T09:00:00Z", "{\"input_tokens\":1e3,\"output_tokens\":2}")
                                  << qint64(1002);
        // The nested 50 comes first in the text, yet the counter of the usage object itself is the
        // one that counts: 5 + 2. The one-hour writes are valid here and add nothing to the sum.
        QTest::newRow("counter of a nested object first")
            << true
            << assistant("2025-03-07T09:00:00Z",
                   "{\"server_tool_use\":{\"input_tokens\":50},\"input_tokens\":5,\"output_tokens\":2,\"cache_"
                   "creation\":{\"ephemeral_1h_input_tokens\":9}}")
            << qint64(7);
        QTest::newRow("usage of a tool result after the message")
            << true << assistant("2025-03-07T09:00:00Z", plain, ",\"toolUseResult\":{\"usage\":{\"input_tokens\":900}}")
            << qint64(7);
        // The assistant reply is nested inside "data", and the line's own type is "progress", so
        // its 5 tokens must not be counted.
        QTest::newRow("a sub-agent's reply inside a progress line")
            << true
            << QByteArray("{\"type\":\"progress\",\"timestamp\":\"2025-03-07T09:00:00Z\",\"data\":{\"message\":{"
                          "\"type\":\"assistant\",\"timestamp\":\"2025-03-07T09:00:00Z\",\"message\":{\"model\":\"m\","
                          "\"usage\":{\"input_tokens\":5}}}}}")
            << qint64(0);

        const auto tokenCount = [](const char* time, const char* last) -> QByteArray {
            return QByteArray("{\"timestamp\":\"") + time
                + "\",\"type\":\"event_msg\",\"payload\":{\"type\":\"token_count\",\"info\":{\"last_token_usage\":"
                + last + ",\"model_context_window\":272000},\"rate_limits\":null}}";
        };
        QTest::newRow("rollout, compact") << false << tokenCount("2025-03-07T09:00:00.000Z", plain) << qint64(7);
        QTest::newRow("rollout, spaces after colons")
            << false
            << QByteArray(
                   "{\"timestamp\": \"2025-03-07T09:00:00Z\", \"type\": \"event_msg\", \"payload\": {\"type\": "
                   "\"token_count\", \"info\": {\"last_token_usage\": {\"input_tokens\": 5, \"output_tokens\": 2}}}}")
            << qint64(7);
        QTest::newRow("rollout, space for the T") << false << tokenCount("2025-03-07 09:00:00Z", plain) << qint64(7);
        QTest::newRow("rollout, offset without colon")
            << false << tokenCount("2025-03-07T10:00:00+0100", plain) << qint64(7);
        QTest::newRow("rollout, negative counter")
            << false << tokenCount("2025-03-07T09:00:00Z", "{\"input_tokens\":-5,\"output_tokens\":2}") << qint64(0);
        // Reasoning tokens are not needed for the sum of 7, but an impossible value there still
        // drops the line.
        QTest::newRow("rollout, reasoning beyond any number")
            << false
            << tokenCount(
                   "2025-03-07T09:00:00Z", "{\"input_tokens\":5,\"output_tokens\":2,\"reasoning_output_tokens\":1e400}")
            << qint64(0);
        QTest::newRow("rollout, exponent")
            << false << tokenCount("2025-03-07T09:00:00Z", "{\"input_tokens\":1.5e2,\"output_tokens\":2}")
            << qint64(152);
    }
    void bothReadersAgree()
    {
        QFETCH(bool, claude);
        QFETCH(QByteArray, line);
        QFETCH(qint64, billable);
        writeFile(claude ? transcript(QStringLiteral("a")) : rollout(QStringLiteral("a")), line + '\n');
        UsageAggregator aggregator([] { return at(8, 12); });
        // The clock stands at noon on the 8th, so the 7th is a finished day. Slice 0 belongs to
        // claude and slice 1 to zevev.
        const UsageSlice slice = aggregator.collect(at(7, 12), {}).at(claude ? 0 : 1);
        const DailyUsagePoint point = ProfileTrendScanner::collectLocalProfileTrend({ dayStart(7) }).constFirst();
        // Both readers are held against the expected number instead of against each other, so a
        // mistake they share is noticed too.
        QCOMPARE(slice.billableTotal(), billable);
        QCOMPARE(claude ? point.claude : point.zevev, billable);
    }

    void daysFollowTheLocalCalendarOverAClockChange()
    {
        // Berlin moves from UTC+1 to UTC+2 on 30 March 2025: a 23-hour day.
        writeFile(transcript(QStringLiteral("a")),
            lines({ claudeLine(at(30, 23, 30, 3), sonnet, 1, 0), claudeLine(at(31, 0, 10, 3), sonnet, 10, 0),
                claudeLine(at(30, 0, 10, 3), sonnet, 100, 0) }));
        const QList<DailyUsagePoint> points
            = ProfileTrendScanner::collectLocalProfileTrend({ dayStart(30), dayStart(31) });
        QCOMPARE(points.size(), 2);
        QCOMPARE(points[0].claude, 101);
        QCOMPARE(points[1].claude, 10);
    }

    // The smaller of files and processors, but at least one, so that a processor count of 0 still
    // leaves a worker to do the scan.
    void workerCount_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("processors");
        QTest::addColumn<int>("workers");
        QTest::newRow("one file") << 1 << 16 << 1;
        QTest::newRow("one processor") << 20 << 1 << 1;
        QTest::newRow("every processor") << 20 << 16 << 16;
        QTest::newRow("no more than the files") << 3 << 16 << 3;
        QTest::newRow("no processor count") << 20 << 0 << 1;
    }
    void workerCount()
    {
        QFETCH(int, files);
        QFETCH(int, processors);
        QFETCH(int, workers);
        QCOMPARE(ProfileTrendScanner::workerCount(files, processors), workers);
    }

    void cursorTotalsJoinTheLocalPoints()
    {
        writeFile(transcript(QStringLiteral("a")), lines({ claudeLine(at(6, 9), sonnet, 5, 0) }));
        UsageAggregator aggregator([] { return at(7, 15); });

        // An empty function means there is no account: the history then holds the local points
        // alone and says so through includesCursor.
        ProfileTrendScanner withoutAccount(aggregator, {});
        // Three days back from the aggregator's clock, today included, are the 5th, 6th and 7th.
        // Calling result() waits for the scan to finish.
        const ProfileUsageHistory local = withoutAccount.collectProfileTrendAsync(3).result();
        QCOMPARE(local.points.size(), 3);
        QCOMPARE(local.points[0].day, dayStart(5));
        QCOMPARE(local.points[1].claude, 5);
        QVERIFY(!local.includesCursor);

        ProfileTrendScanner withAccount(aggregator, [](const QDateTime& from, const QDateTime& through) {
            // The account is asked for exactly the period.
            const bool period = from == dayStart(5) && through == dayStart(7);
            // A wrong period gets an empty map, so the 900 tokens checked below would be missing.
            // The end passed in is the start of the last day, not the moment the day is over.
            return QtFuture::makeReadyFuture(std::optional<QMap<QDateTime, qint64>>(
                period ? QMap<QDateTime, qint64> { { dayStart(7), 900 } } : QMap<QDateTime, qint64> {}));
        });
        const ProfileUsageHistory merged = withAccount.collectProfileTrendAsync(3).result();
        QVERIFY(merged.includesCursor);
        // A day the account doesn't mention counts as 0, and the local numbers stay untouched by
        // the merge.
        QCOMPARE(merged.points[0].cursor, 0);
        QCOMPARE(merged.points[2].cursor, 900);
        QCOMPARE(merged.points[1].claude, 5);

        // No value at all means that the account gave no answer. That differs from an empty map,
        // and the history must not claim to include its tokens.
        ProfileTrendScanner accountDown(aggregator, [](const QDateTime&, const QDateTime&) {
            return QtFuture::makeReadyFuture(std::optional<QMap<QDateTime, qint64>>());
        });
        QVERIFY(!accountDown.collectProfileTrendAsync(3).result().includesCursor);
    }
};

QTEST_GUILESS_MAIN(TestProfileTrendScanner)
#include "tst_profiletrendscanner.moc"
