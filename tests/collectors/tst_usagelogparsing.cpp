/*
 * Checks how transcript lines become per-model and per-hour token totals for one local day, from
 * splitting a buffer at its line feeds to pricing the result. The line tests take every table row
 * along three paths: straight into the parser, through a sieving file reader, and in place in that
 * reader's buffer. All three must give the same totals. Other tests compare totals across
 * processor limits, and merged partial days against one accumulator that saw every reply. The
 * local time zone has to be set before a row builds its dates.
 */
#include "collectors/logfilereader.h"
#include "collectors/parallelfilescan.h"
#include "collectors/usagelineparser.h"
#include "collectors/usagelogparsing.h"
#include "models/tokencost.h"
#include "support/usagelogfixtures.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace UsageLogParsing;
using namespace UsageLogFixtures;

using ModelTotals = QMap<QString, TokenBucket>;
// Test columns pass through Qt's meta-type system, so the bucket carried inside ModelTotals is
// declared to it.
Q_DECLARE_METATYPE(TokenBucket)

namespace {

// The largest count a bucket field can hold. Rows use it to show that this value is still
// accepted, while a larger figure makes the parser drop the line.
constexpr qint64 maxCount = std::numeric_limits<qint64>::max();

// 7 March 2025 in the suite's zone (Europe/Berlin, UTC+1).
QDateTime local(int hour, int minute = 0, int day = 7, int month = 3)
{
    // No zone is given, so the result follows the process's local zone. Called before
    // initTestCase() has set that zone, the same arguments could mean another instant.
    return QDateTime(QDate(2025, month, day), QTime(hour, minute));
}

// Built on each call rather than held in a constant, because a static would be initialised before
// the zone is set. In Berlin the day runs from 2025-03-06T23:00Z up to, but not including,
// 2025-03-07T23:00Z.
DayRange march7() { return DayRange::containing(local(12)); }

// The order of the arguments is the order of the aggregate's fields. A change to the order of
// TokenBucket's first five members would silently shift the expected figures in every table.
TokenBucket bucket(qint64 input, qint64 output, qint64 cacheRead = 0, qint64 cacheWrite = 0, qint64 reasoning = 0)
{
    return TokenBucket { input, output, cacheRead, cacheWrite, reasoning };
}

// One parser and one accumulator serve the whole list, so copies of a reply on different lines
// meet each other. A fresh accumulator per line would count each copy.
ModelTotals claudeTotals(const QList<QByteArray>& lines, const DayRange& range = march7())
{
    UsageLineParser parser;
    ClaudeDayUsage usage;
    for (const QByteArray& line : lines)
        parser.mergeClaudeLine(line, range, usage);
    return usage.totals().byModelMap();
}

// The lines a reader gives the parser: those of the sieve, read from a file
// in chunks far shorter than a line, so lines straddle them.
QList<QByteArray> sievedLines(const QList<QByteArray>& lines, const LineSieve& sieve, bool firstLine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.jsonl"));
    QByteArray bytes;
    // Each line gets its feed, the last one included, so none is left as an unfinished tail.
    for (const QByteArray& line : lines)
        bytes += line + '\n';
    writeFile(path, bytes);
    QList<QByteArray> given;
    LogFileReader reader(path, 64);
    // The view points into the reader's buffer, which is reused as reading goes on, so each line
    // is copied before the callback returns.
    reader.forEachLineHolding(0, sieve, firstLine, [&](QByteArrayView line) { given.append(line.toByteArray()); });
    return given;
}

QByteArray raw(const char* text) { return QByteArray(text); }

// The totals of `lines` as the day's scan gets them: each line parsed where
// it lies in the reader's buffer, the next line's bytes right after it.
template <typename Merge>
void mergeInPlace(const QList<QByteArray>& lines, const LineSieve& sieve, bool firstLine, Merge merge)
{
    // The directory and its file vanish when this function returns, so merge has to finish with
    // each view during its own call.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.jsonl"));
    QByteArray bytes;
    for (const QByteArray& line : lines)
        bytes += line + '\n';
    writeFile(path, bytes);
    LogFileReader reader(path, 64);
    // Unlike sievedLines(), nothing is copied here. The parser sees the bytes of the following
    // line behind the current one, which is what the rows with a reply cut in two rely on.
    reader.forEachLineHolding(0, sieve, firstLine, merge);
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. QFETCH looks columns up by name and type, so a renamed column must change in both
// slots.
class TestUsageLogParsing final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Runs before all other slots, data slots included. tzset() makes the C library take up
        // the changed variable, and only then do local() and DayRange::containing() agree with the
        // UTC stamps written out in the rows.
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    void completeLines_data()
    {
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<quint64>("next");
        // The test passes 100 as the buffer's starting offset. Here the last feed is at index 4,
        // so the next read starts at 100 + 5 = 105, on the unfinished "c". The empty line is not
        // returned, yet its byte is counted.
        QTest::newRow("unfinished tail stays")
            << QByteArray("a\n\nb\nc") << QList<QByteArray> { "a", "b" } << quint64(105);
        // Without a feed nothing is consumed, so the offset stays at 100 and the same bytes can be
        // read again once the line is finished.
        QTest::newRow("no feed") << QByteArray("abc") << QList<QByteArray> {} << quint64(100);
        QTest::newRow("empty") << QByteArray() << QList<QByteArray> {} << quint64(100);
        // Two empty lines give nothing to parse but still move the offset by two. Otherwise a
        // reader would meet the same feeds again on each pass.
        QTest::newRow("only feeds") << QByteArray("\n\n") << QList<QByteArray> {} << quint64(102);
        QTest::newRow("carriage return kept") << QByteArray("x\r\n") << QList<QByteArray> { "x\r" } << quint64(103);
    }
    void completeLines()
    {
        QFETCH(QByteArray, buffer);
        QFETCH(QList<QByteArray>, lines);
        QFETCH(quint64, next);
        // The returned lines are views, so buffer has to outlive result. They are copied below so
        // that they can be compared with the expected arrays.
        const CompleteLines result = UsageLogParsing::completeLines(buffer, 100);
        QList<QByteArray> got;
        for (QByteArrayView line : result.lines)
            got.append(line.toByteArray());
        QCOMPARE(got, lines);
        QCOMPARE(result.next, next);
    }

    void internetDateTime_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("epochMs"); // -1: not a date-time
        QTest::newRow("utc with millis") << QByteArray("2025-03-07T09:15:02.123Z") << qint64(1741338902123);
        QTest::newRow("utc whole seconds") << QByteArray("2025-03-07T09:15:02Z") << qint64(1741338902000);
        // Digits past the milliseconds are cut off, not rounded: .1239999 gives 123, where
        // rounding would give 124.
        QTest::newRow("long fraction") << QByteArray("2025-03-07T09:15:02.1239999Z") << qint64(1741338902123);
        // The offset is subtracted to reach UTC: 10:15:02 at +01:00 is 09:15:02Z. The next row
        // adds five hours to 04:15:02 and arrives at the same instant.
        QTest::newRow("positive offset") << QByteArray("2025-03-07T10:15:02+01:00") << qint64(1741338902000);
        QTest::newRow("negative offset") << QByteArray("2025-03-07T04:15:02-05:00") << qint64(1741338902000);
        QTest::newRow("leap day") << QByteArray("2024-02-29T00:00:00Z") << qint64(1709164800000);
        // A time without a zone is refused rather than taken as local or UTC, since either reading
        // could put a line into the wrong day.
        QTest::newRow("no zone") << QByteArray("2025-03-07T09:15:02") << qint64(-1);
        QTest::newRow("fraction without zone") << QByteArray("2025-03-07T09:15:02.5") << qint64(-1);
        QTest::newRow("space separator") << QByteArray("2025-03-07 09:15:02Z") << qint64(1741338902000);
        QTest::newRow("offset without colon") << QByteArray("2025-03-07T10:15:02+0100") << qint64(1741338902000);
        QTest::newRow("lower-case z") << QByteArray("2025-03-07T09:15:02.5z") << qint64(1741338902500);
        QTest::newRow("cut offset") << QByteArray("2025-03-07T09:15:02+01") << qint64(-1);
        // This time would be -1000 ms, so the expected -1 shows that the parser refuses it and
        // does not return a negative instant.
        QTest::newRow("before 1970") << QByteArray("1969-12-31T23:59:59Z") << qint64(-1);
        // The day is checked against the length of its month in that year. A parser that let it
        // roll over would return 1 March here and 1 May in the next row.
        QTest::newRow("not a leap year") << QByteArray("2025-02-29T00:00:00Z") << qint64(-1);
        QTest::newRow("april 31") << QByteArray("2025-04-31T00:00:00Z") << qint64(-1);
        QTest::newRow("hour 24") << QByteArray("2025-03-07T24:00:00Z") << qint64(-1);
        QTest::newRow("trailing bytes") << QByteArray("2025-03-07T09:15:02Zjunk") << qint64(-1);
        QTest::newRow("empty fraction") << QByteArray("2025-03-07T09:15:02.Z") << qint64(-1);
    }
    void internetDateTime()
    {
        QFETCH(QByteArray, text);
        QFETCH(qint64, epochMs);
        // The text goes in with its explicit length, so the parser has to stop at that length and
        // cannot count on a terminating zero.
        const std::optional<qint64> parsed = internetDateTimeMs(std::string_view(text.constData(), text.size()));
        QCOMPARE(parsed.value_or(-1), epochMs);
    }

    void claudeLines_data()
    {
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<ModelTotals>("expected");
        const QString sonnet = QStringLiteral("claude-sonnet-4-5");
        const QString opus = QStringLiteral("claude-opus-4-1");

        QTest::newRow("one reply") << QList { claudeLine(local(10), sonnet, 100, 20, 3000, 400) }
                                   << ModelTotals { { sonnet, bucket(100, 20, 3000, 400) } };
        QTest::newRow("not an assistant line") << QList {
            raw(R"({"type":"user","timestamp":"2025-03-07T09:00:00Z","message":{"usage":{"input_tokens":5}}})")
        } << ModelTotals {};
        // The escaped quotes put the type marker inside a string. A search for the bare word would
        // find it, but the line's own type is "user", so its five tokens stay out.
        QTest::newRow("the word inside a user's text")
            << QList { QByteArray("{\"type\":\"user\",\"timestamp\":\"2025-03-07T09:00:00Z\",\"message\":{\"content\":"
                                  "\"was \\\"type\\\":\\\"assistant\\\" there?\",\"usage\":{\"input_tokens\":5}}}") }
            << ModelTotals {};
        QTest::newRow("no usage object") << QList {
            raw(R"({"type":"assistant","timestamp":"2025-03-07T09:00:00Z","message":{"model":"m"}})")
        } << ModelTotals {};
        // 23:30 on 6 March in Berlin is 22:30Z, half an hour before the range opens. This row and
        // the next two fix the range as closed at its start and open at its end.
        QTest::newRow("previous local day")
            << QList { claudeLine(local(23, 30, 6), sonnet, 100, 20) } << ModelTotals {};
        QTest::newRow("next local midnight is outside")
            << QList { claudeLine(local(0, 0, 8), sonnet, 100, 20) } << ModelTotals {};
        QTest::newRow("local midnight is inside")
            << QList { claudeLine(local(0, 0), sonnet, 1, 2) } << ModelTotals { { sonnet, bucket(1, 2) } };
        QTest::newRow("no fractional seconds") << QList { raw(
            R"({"type":"assistant","timestamp":"2025-03-07T09:00:00Z","message":{"model":"m","usage":{"input_tokens":5}}})") }
                                               << ModelTotals { { QStringLiteral("m"), bucket(5, 0) } };
        // A fractional figure is truncated, 12.9 to 12, and a figure written as a string counts as
        // zero. Neither makes the parser drop the line.
        QTest::newRow("fraction truncated, numeric string ignored") << QList {
            raw(R"({"type":"assistant","timestamp":"2025-03-07T09:00:00Z","message":{"model":"m","usage":{"input_tokens":12.9,"output_tokens":"7"}}})")
        } << ModelTotals { { QStringLiteral("m"), bucket(12, 0) } };
        QTest::newRow("no model counts as unknown") << QList { claudeLine(local(10), std::nullopt, 5, 1) }
                                                    << ModelTotals { { QStringLiteral("unknown"), bucket(5, 1) } };
        // An empty name is a name of its own and must not be merged into "unknown", which is kept
        // for lines that lack the member.
        QTest::newRow("empty model name kept") << QList { raw(
            R"({"type":"assistant","timestamp":"2025-03-07T09:00:00Z","message":{"model":"","usage":{"output_tokens":3}}})") }
                                               << ModelTotals { { QString(), bucket(0, 3) } };
        // The first line lacks its last brace, the second is an array, the third is no JSON, and
        // the fourth has a stray byte after a complete object. If one were accepted, its usage
        // would show up under some model and the empty expectation would fail.
        QTest::newRow("malformed lines skipped") << QList {
            raw(R"({"type":"assistant","timestamp":"2025-03-07T09:00:00Z","message":{"usage":{"input_tokens":5}})"),
            raw(R"(["assistant"])"), raw("not json"),
            raw(R"({"type":"assistant","timestamp":"2025-03-07T09:00:00Z","message":{"usage":{"input_tokens":5}}} x)")
        } << ModelTotals {};
        QTest::newRow("type spelled with an escape")
            << QList { QByteArray("{\"type\":\"\\u0061ssistant\",\"timestamp\":\"2025-03-07T09:00:00Z\",\"message\":{"
                                  "\"model\":\"m\",\"usage\":{\"input_tokens\":5}}}") }
            << ModelTotals { { QStringLiteral("m"), bucket(5, 0) } };
        QTest::newRow("trailing carriage return")
            << QList { raw("{\"type\":\"assistant\",\"timestamp\":\"2025-03-07T09:00:00Z\",\"message\":{\"model\":"
                           "\"m\",\"usage\":{\"input_tokens\":5}}}\r") }
            << ModelTotals { { QStringLiteral("m"), bucket(5, 0) } };

        // Lines of other days are passed over by their bytes before any parse;
        // only the line's own top-level timestamp decides.
        QTest::newRow("a nested timestamp of another day") << QList {
            raw(R"({"type":"assistant","message":{"model":"m","timestamp":"2025-03-06T09:00:00Z","usage":{"input_tokens":5}},"timestamp":"2025-03-07T09:00:00Z"})")
        } << ModelTotals { { QStringLiteral("m"), bucket(5, 0) } };
        // The nested stamp is inside the day, so a filter that looks at bytes may let the line
        // through. The parse must then still reject it by the top-level stamp.
        QTest::newRow("a nested timestamp of the day, the line's of another") << QList {
            raw(R"({"type":"assistant","message":{"model":"m","timestamp":"2025-03-07T09:00:00Z","usage":{"input_tokens":5}},"timestamp":"2025-03-06T09:00:00Z"})")
        } << ModelTotals {};
        QTest::newRow("the word timestamp inside a text")
            << QList { raw("{\"type\":\"assistant\",\"message\":{\"model\":\"m\",\"content\":\"\\\"timestamp\\\":"
                           "\\\"2025-03-06T09:00:00Z\\\"\",\"usage\":{\"input_tokens\":5}},\"timestamp\":"
                           "\"2025-03-07T09:00:00Z\"}") }
            << ModelTotals { { QStringLiteral("m"), bucket(5, 0) } };
        QTest::newRow("white space around the colon") << QList { raw(
            "{\"type\":\"assistant\",\"timestamp\" :\t\"2025-03-07T09:00:00Z\",\"message\":{\"model\":\"m\","
            "\"usage\":{\"input_tokens\":5}}}") } << ModelTotals { { QStringLiteral("m"), bucket(5, 0) } };
        QTest::newRow("timestamp key spelled with an escape") << QList {
            raw(R"({"type":"assistant","\u0074imestamp":"2025-03-07T09:00:00Z","message":{"model":"m","usage":{"input_tokens":5}}})")
        } << ModelTotals { { QStringLiteral("m"), bucket(5, 0) } };
        QTest::newRow("timestamp value with an escape") << QList {
            raw(R"({"type":"assistant","timestamp":"2025-03-07T09:00:00\u005A","message":{"model":"m","usage":{"input_tokens":5}}})")
        } << ModelTotals { { QStringLiteral("m"), bucket(5, 0) } };
        // The first line opens with a stamp of 6 March and is left out, while the second opens
        // with one of 7 March and counts. Only its 7 tokens remain; a parser that took the last
        // key would report 5.
        QTest::newRow("timestamp key twice, the first decides") << QList {
            raw(R"({"type":"assistant","timestamp":"2025-03-06T09:00:00Z","timestamp":"2025-03-07T09:00:00Z","message":{"model":"m","usage":{"input_tokens":5}}})"),
            raw(R"({"type":"assistant","timestamp":"2025-03-07T10:00:00Z","timestamp":"2025-03-06T09:00:00Z","message":{"model":"m","usage":{"input_tokens":7}}})")
        } << ModelTotals { { QStringLiteral("m"), bucket(7, 0) } };

        // One reply, written once per content block and streamed with growing output.
        QTest::newRow("repeated reply counted once with its largest usage") << QList {
            claudeLine(local(10), sonnet, 100, 5, 3000, 400, QStringLiteral("msg_1"), QStringLiteral("req_1")),
            claudeLine(local(10), sonnet, 100, 40, 3000, 400, QStringLiteral("msg_1"), QStringLiteral("req_1")),
            claudeLine(local(10), sonnet, 100, 40, 3000, 400, QStringLiteral("msg_1"), QStringLiteral("req_1")),
            claudeLine(local(10), sonnet, 100, 12, 3000, 400, QStringLiteral("msg_1"), QStringLiteral("req_1"))
        } << ModelTotals { { sonnet, bucket(100, 40, 3000, 400) } };
        QTest::newRow("larger later copy replaces model and figures")
            << QList { claudeLine(local(10), sonnet, 10, 1, 0, 0, QStringLiteral("msg_1"), QStringLiteral("req_1")),
                   claudeLine(local(10), opus, 10, 9, 0, 0, QStringLiteral("msg_1"), QStringLiteral("req_1")) }
            << ModelTotals { { opus, bucket(10, 9) } };
        // The key joins message id and request id. With two different request ids these are two
        // replies, 10 + 10 input and 1 + 1 output.
        QTest::newRow("same message, other request counts again")
            << QList { claudeLine(local(10), sonnet, 10, 1, 0, 0, QStringLiteral("msg_1"), QStringLiteral("req_1")),
                   claudeLine(local(10), sonnet, 10, 1, 0, 0, QStringLiteral("msg_1"), QStringLiteral("req_2")) }
            << ModelTotals { { sonnet, bucket(20, 2) } };
        // Without a request id the message id alone identifies a reply. The two copies of msg_1
        // become one with output 3, and msg_2 adds 10 and 1, which makes 20 and 4.
        QTest::newRow("message id alone without request id")
            << QList { claudeLine(local(10), sonnet, 10, 1, 0, 0, QStringLiteral("msg_1")),
                   claudeLine(local(11), sonnet, 10, 3, 0, 0, QStringLiteral("msg_1")),
                   claudeLine(local(11), sonnet, 10, 1, 0, 0, QStringLiteral("msg_2")) }
            << ModelTotals { { sonnet, bucket(20, 4) } };
        // Identical lines cannot be told apart from repeats without an id, so each is added and no
        // key is made up for them.
        QTest::newRow("lines without message id all count") << QList { claudeLine(local(10), sonnet, 10, 1),
            claudeLine(local(10), sonnet, 10, 1) } << ModelTotals { { sonnet, bucket(20, 2) } };

        // A figure no count of tokens can be skips its line; the largest count is one.
        QTest::newRow("counters beyond the 64-bit range skip their line") << QList {
            raw(R"({"type":"assistant","timestamp":"2025-03-07T09:00:00Z","message":{"model":"m","usage":{"input_tokens":18446744073709551615,"output_tokens":1e300,"cache_read_input_tokens":-1e300}}})"),
            raw(R"({"type":"assistant","timestamp":"2025-03-07T09:00:00Z","message":{"model":"m","usage":{"input_tokens":9223372036854775807,"output_tokens":5}}})")
        } << ModelTotals { { QStringLiteral("m"), bucket(maxCount, 5, 0) } };
        // Four of the five lines hold a figure that is too large or negative, once inside the
        // nested cache_creation object. One such figure is enough to drop its line, good figures
        // included, so only the last line's 3 and 12 remain.
        QTest::newRow("figures beyond any number type skip their line too") << QList {
            raw(R"({"type":"assistant","timestamp":"2025-03-07T09:00:00Z","message":{"model":"m","usage":{"input_tokens":1e999,"output_tokens":123456789012345678901234567890,"cache_read_input_tokens":-99999999999999999999,"cache_creation_input_tokens":7}}})"),
            raw(R"({"type":"assistant","timestamp":"2025-03-07T09:00:00Z","message":{"model":"m","usage":{"input_tokens":1,"output_tokens":1e400}}})"),
            raw(R"({"type":"assistant","timestamp":"2025-03-07T09:00:00Z","message":{"model":"m","usage":{"input_tokens":1,"output_tokens":-2}}})"),
            raw(R"({"type":"assistant","timestamp":"2025-03-07T09:00:00Z","message":{"model":"m","usage":{"input_tokens":1,"output_tokens":2,"cache_creation":{"ephemeral_1h_input_tokens":-1e999}}}})"),
            raw(R"({"type":"assistant","timestamp":"2025-03-07T09:00:00Z","message":{"model":"m","usage":{"input_tokens":3,"output_tokens":12.9}}})")
        } << ModelTotals { { QStringLiteral("m"), bucket(3, 12) } };
        // Read in place, the bytes behind the line are a feed and the missing brace, and JSON
        // allows white space between them. A parser that ran past the line's end would accept the
        // reply, so the end has to be enforced apart from the syntax.
        QTest::newRow("a reply cut before its closing brace, the brace on the next line") << QList {
            raw(R"({"type":"assistant","timestamp":"2025-03-07T09:00:00Z","message":{"model":"m","usage":{"input_tokens":1}})"),
            QByteArray("}")
        } << ModelTotals {};
        // The same trap inside a string: the closing quote and brace stand on the next line. The
        // parser has to notice that the string is still open where the line ends.
        QTest::newRow("a reply cut inside a string, the rest on the next line") << QList {
            QByteArray("{\"type\":\"assistant\",\"timestamp\":\"2025-03-07T09:00:00Z\",\"message\":{\"model\":\"m\","
                       "\"usage\":{\"input_tokens\":1}},\"x\":\"ab"),
            QByteArray("c\"}")
        } << ModelTotals {};
        // Two things are wrong at once, a number out of range and a missing brace. Special
        // handling of the number must not rescue a line that is not complete JSON.
        QTest::newRow("an unreadable number in a malformed line still skips it") << QList {
            raw(R"({"type":"assistant","timestamp":"2025-03-07T09:00:00Z","message":{"model":"m","usage":{"input_tokens":1e999}})")
        } << ModelTotals {};
    }
    void claudeLines()
    {
        QFETCH(QList<QByteArray>, lines);
        QFETCH(ModelTotals, expected);
        QCOMPARE(claudeTotals(lines), expected);
        // Lines the reader skips unparsed could never have counted.
        QCOMPARE(claudeTotals(sievedLines(lines, UsageLineParser::claudeSieve(), false)), expected);
        UsageLineParser parser;
        ClaudeDayUsage inPlace;
        // The views have readable bytes behind them, and readableAfterLine tells the parser how
        // many it may touch. Those bytes may be loaded but must not influence the result. The
        // parser is reused from line to line, so nothing may carry over either.
        mergeInPlace(lines, UsageLineParser::claudeSieve(), false, [&](QByteArrayView line) {
            parser.mergeClaudeLine(line, march7(), inPlace, LogFileReader::readableAfterLine);
        });
        QCOMPARE(inPlace.totals().byModelMap(), expected);
    }

    // The transcript sieve lets through every line that may be a reply and
    // passes over a tool's output, whatever escapes it is full of, so that a
    // huge one is never gathered and parsed.
    void claudeSieveKeepsOnlyPossibleReplies_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("kept");
        QTest::newRow("a reply") << QByteArray("{\"type\":\"assistant\",\"message\":{}}") << true;
        QTest::newRow("spaced") << QByteArray("{\"type\" : \"assistant\"}") << true;
        QTest::newRow("an escaped letter") << QByteArray("{\"type\":\"\\u0061ssistant\"}") << true;
        QTest::newRow("an escaped last letter") << QByteArray("{\"type\":\"assistan\\u0074\"}") << true;
        QTest::newRow("upper-case hex") << QByteArray("{\"type\":\"assista\\u006Et\"}") << true;
        // The escapes here are a control character and an accented letter, neither of which can
        // stand for a letter of "assistant". The quoted word in the text has a backslash before
        // its closing quote, which sets it apart from a plain string value.
        QTest::newRow("a tool's coloured output")
            << QByteArray("{\"type\":\"user\",\"message\":{\"content\":[{\"type\":\"tool_result\",\"content\":"
                          "\"\\u001b[1mok\\u001b[0m \\u00e9t\\u00e9 the assistant said \\\"assistant\\\"\"}]}}")
            << false;
    }
    void claudeSieveKeepsOnlyPossibleReplies()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, kept);
        QCOMPARE(
            UsageLineParser::claudeSieve().holdsAny(std::string_view(line.constData(), size_t(line.size()))), kept);
    }

    // The day filter in front of the transcript parse answers a line that
    // ends with its timestamp without a pass over the whole line; it must
    // answer every line as that pass does.
    void dayFilterOnTheLineEnd_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("mayBeInside");
        // Holds everything of a reply but its timestamp, so the rows that append one exercise the
        // look at the line's end.
        const QByteArray head = R"({"type":"assistant","message":{"model":"m","usage":{"input_tokens":5}},)";
        QTest::newRow("of the day") << head + R"("timestamp":"2025-03-07T09:00:00.000Z"})" << true;
        QTest::newRow("of the day before") << head + R"("timestamp":"2025-03-06T09:00:00.000Z"})" << false;
        // 23:00Z on 6 March is 00:00 in Berlin on 7 March. The UTC date in the text is the day
        // before, so comparing date strings would give the wrong answer.
        QTest::newRow("local midnight is the day's first instant")
            << head + R"("timestamp":"2025-03-06T23:00:00.000Z"})" << true;
        QTest::newRow("just before local midnight") << head + R"("timestamp":"2025-03-06T22:59:59.999Z"})" << false;
        QTest::newRow("next local midnight") << head + R"("timestamp":"2025-03-07T23:00:00.000Z"})" << false;
        QTest::newRow("local midnight written with an offset")
            << head + R"("timestamp":"2025-03-07T00:00:00+01:00"})" << true;
        QTest::newRow("white space and a carriage return after it")
            << head + "\"timestamp\":\"2025-03-07T09:00:00Z\" } \r" << true;
        QTest::newRow("white space around the colon") << head + "\"timestamp\" : \"2025-03-07T09:00:00Z\"}" << true;
        QTest::newRow("no timestamp") << head + R"("uuid":"2025-03-07T09:00:00Z"})" << false;
        // The value looks right, but there is too little in front of it to hold the key. A look
        // backwards from the value has to stop at the start of the line.
        QTest::newRow("no timestamp, a short line") << QByteArray("\":\"2025-03-07T09:00:00Z\"}") << false;
        QTest::newRow("a lone closing brace") << QByteArray("\"}") << false;
        // The filter says yes if a timestamp of the day occurs anywhere in the line, even when the
        // last one is of another day. Answering from the end alone would lose this line, whose
        // first timestamp is the one that counts.
        QTest::newRow("the last timestamp of another day, an earlier one of the day")
            << QByteArray(R"({"timestamp":"2025-03-07T09:00:00Z","message":{},"timestamp":"2025-03-06T09:00:00Z"})")
            << true;
        // A yes only means that the line gets parsed. The top-level stamp is of 6 March, so the
        // parse will leave the line out; the filter may err in this direction but not in the
        // other.
        QTest::newRow("a nested timestamp of the day at the end")
            << QByteArray(R"({"timestamp":"2025-03-06T09:00:00Z","message":{"timestamp":"2025-03-07T09:00:00Z"}})")
            << true;
        QTest::newRow("the word timestamp inside a text at the end") << QByteArray(
            "{\"timestamp\":\"2025-03-06T09:00:00Z\",\"note\":\"said \\\"timestamp\\\":\\\"2025-03-07T09:00:00Z\"}")
                                                                     << false;
        QTest::newRow("a text at the end that ends like a timestamp") << QByteArray(
            "{\"timestamp\":\"2025-03-06T09:00:00Z\",\"note\":\"timestamp\\\":\\\"2025-03-07T09:00:00Z\"}")
                                                                      << false;
        // The key has to match from its opening quote. Comparing only the letters before the colon
        // would take first_timestamp for the real member.
        QTest::newRow("a member whose name ends in timestamp at the end")
            << QByteArray(R"({"timestamp":"2025-03-06T09:00:00Z","first_timestamp":"2025-03-07T09:00:00Z"})") << false;
        QTest::newRow("the timestamp spelled with an escape")
            << head + R"("timestamp":"2025-03-06T09:00:00\u005A"})" << true;
        QTest::newRow("an escape elsewhere, another day at the end")
            << QByteArray(R"({"note":"\u0041","timestamp":"2025-03-06T09:00:00Z"})") << true;
        QTest::newRow("a value too long to be a time")
            << head + "\"timestamp\":\"2025-03-07T09:00:00Z" + QByteArray(80, ' ') + "\"}" << false;
    }
    void dayFilterOnTheLineEnd()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, mayBeInside);
        // The full scan is the reference and the shortcut must match it. Checking both against the
        // same expected value shows which of the two has drifted.
        QCOMPARE(UsageLineParser::mayBeDatedInsideByScan(line, march7()), mayBeInside);
        QCOMPARE(UsageLineParser::mayBeDatedInside(line, march7()), mayBeInside);
    }

    // A one-hour cache write is listed at twice the input rate, a
    // five-minute one at the table's cache-write rate; the counters shown
    // keep the writes' sum.
    void cacheWritesArePricedByTheirKind_data()
    {
        QTest::addColumn<QByteArray>("cacheCreation"); // the usage members after cache_creation_input_tokens
        QTest::addColumn<double>("cost"); // a request below the long-request mark
        // Rates are per million tokens: 60,000 at 3.75 is 0.225 and 40,000 at 6.0 is 0.24,
        // together 0.465. The 6.0 is twice the model's input rate of 3.
        QTest::newRow("both kinds") << QByteArray(
            R"(,"cache_creation":{"ephemeral_5m_input_tokens":60000,"ephemeral_1h_input_tokens":40000})")
                                    << 0.06 * 3.75 + 0.04 * 6.0;
        QTest::newRow("one hour only") << QByteArray(
            R"(,"cache_creation":{"ephemeral_5m_input_tokens":0,"ephemeral_1h_input_tokens":100000})")
                                       << 0.6;
        QTest::newRow("five minutes only")
            << QByteArray(R"(,"cache_creation":{"ephemeral_5m_input_tokens":100000,"ephemeral_1h_input_tokens":0})")
            << 0.375;
        // Without a breakdown all 100,000 writes take the table's rate, 0.1 * 3.75 = 0.375, the
        // same as when all are marked as five-minute writes.
        QTest::newRow("no breakdown") << QByteArray() << 0.375;
    }
    void cacheWritesArePricedByTheirKind()
    {
        QFETCH(QByteArray, cacheCreation);
        QFETCH(double, cost);
        // The row's text is spliced in right after a member of usage, so it has to begin with its
        // own comma or be empty.
        const QByteArray line
            = R"({"type":"assistant","timestamp":"2025-03-07T09:00:00.000Z","requestId":"req_1","message":{"id":"msg_1","model":"claude-sonnet-4-5-20250929","usage":{"input_tokens":0,"cache_creation_input_tokens":100000,"cache_read_input_tokens":0)"
            + cacheCreation + R"(,"output_tokens":0,"service_tier":"standard"}}})";
        const ModelTotals totals = claudeTotals({ line });
        const TokenBucket tokens = totals.value(QStringLiteral("claude-sonnet-4-5-20250929"));
        // The split by kind affects the price alone. Both the counter and the billable total stay
        // at 100,000, so the one-hour part is not added a second time.
        QCOMPARE(tokens.cacheWrite, 100'000);
        QCOMPARE(tokens.billableTotal(AgentPlatform::Claude), 100'000);
        const std::optional<double> priced
            = TokenCost::estimatedCostUSD(AgentPlatform::Claude, QStringLiteral("claude-sonnet-4-5-20250929"), tokens);
        QVERIFY(priced);
        // QCOMPARE compares doubles with a relative tolerance, so the sum of two products need not
        // match to the last bit.
        QCOMPARE(*priced, cost);
    }

    void claudeHoursFollowTheLocalClock()
    {
        // 27 October 2024: Berlin's clocks go back, so 02:00-03:00 happens twice.
        const QDateTime day(QDate(2024, 10, 27), QTime(12, 0));
        const DayRange range = DayRange::containing(day);
        // The day the clocks go back has 25 hours. Code that assumed 24 equal hours would put the
        // late ones into the wrong slot.
        QCOMPARE(range.hourStartsMs.size(), 25);
        const QDateTime firstTwo
            = QDateTime::fromString(QStringLiteral("2024-10-27T00:30:00Z"), Qt::ISODate); // 02:30 CEST
        const QDateTime secondTwo
            = QDateTime::fromString(QStringLiteral("2024-10-27T01:30:00Z"), Qt::ISODate); // 02:30 CET
        UsageLineParser parser;
        ClaudeDayUsage usage;
        parser.mergeClaudeLine(claudeLine(firstTwo, QStringLiteral("m"), 1, 0), range, usage);
        parser.mergeClaudeLine(claudeLine(secondTwo, QStringLiteral("m"), 2, 0), range, usage);
        // Twenty minutes later is 01:50Z, still in the second 02:00 hour, so it joins the 2
        // already there and makes 6.
        parser.mergeClaudeLine(claudeLine(secondTwo.addSecs(1200), QStringLiteral("m"), 4, 0), range, usage);
        const QMap<QDateTime, TokenBucket> hours = usage.totals().hourlyMap().value(QStringLiteral("m"));
        // The keys are instants in UTC. Both hours read 02:00 on a Berlin clock, so keys built
        // from the local reading would fold the two into one entry of 7. QDateTime compares
        // instants, so UTC keys match local ones.
        const QMap<QDateTime, TokenBucket> expected {
            { QDateTime::fromString(QStringLiteral("2024-10-27T00:00:00Z"), Qt::ISODate), bucket(1, 0) },
            { QDateTime::fromString(QStringLiteral("2024-10-27T01:00:00Z"), Qt::ISODate), bucket(6, 0) },
        };
        QCOMPARE(hours, expected);
    }

    void claudeTotalsAreTheSameOnOneCoreAndMany_data()
    {
        QTest::addColumn<int>("replies");
        QTest::addColumn<qint64>("input");
        QTest::newRow("a few replies, added up on the caller's core") << 300 << qint64(7);
        QTest::newRow("a busy day, added up part by part on all cores") << 20'000 << qint64(7);
        // Each of the five models gets 1,200 replies of about a thousandth of the maximum, so its
        // input would reach some 1.2 times the largest count. The result must not depend on how
        // the additions were split up.
        QTest::newRow("counters that saturate") << 6'000 << maxCount / 1000;
    }
    void claudeTotalsAreTheSameOnOneCoreAndMany()
    {
        QFETCH(int, replies);
        QFETCH(qint64, input);
        const DayRange range = march7();
        ClaudeDayUsage usage;
        QMap<QString, TokenBucket> byModel;
        QMap<QString, QMap<QDateTime, TokenBucket>> hourly;
        // Builds the expected maps by plain repeated adding in one thread, with the same
        // TokenBucket::add, so that a limit on the sums applies on both sides.
        const auto expect = [&](const QString& model, qint64 hourMs, const TokenBucket& tokens) {
            byModel[model].add(tokens);
            hourly[model][QDateTime::fromMSecsSinceEpoch(hourMs)].add(tokens);
        };
        for (int i = 0; i < replies; ++i) {
            const QString model = QStringLiteral("claude-model-%1").arg(i % 5);
            const qint64 hourMs = range.hourStartsMs.at(i % 24);
            // The figures differ from reply to reply, so a reply that is lost, doubled or filed
            // under another model or hour changes a total.
            const TokenBucket tokens = bucket(input + i, i % 13, i % 7, i % 3, 0);
            // The number in the message id makes every key unique, so no reply replaces another
            // and the expectation can be a plain sum.
            usage.add(ClaudeDayUsage::replyKey(QStringLiteral("msg_%1").arg(i).toStdString(), "req"),
                model.toStdString(), hourMs, hourMs, tokens);
            expect(model, hourMs, tokens);
        }
        const TokenBucket unkeyed = bucket(1, 2, 3, 4, 0);
        // Replies without a key are kept apart from the keyed ones. One of them makes sure that
        // the totals take in both kinds.
        usage.add(std::nullopt, "claude-model-0", range.hourStartsMs.front(), range.hourStartsMs.front(), unkeyed);
        expect(QStringLiteral("claude-model-0"), range.hourStartsMs.front(), unkeyed);
        // A failed QCOMPARE leaves the function at once. The guard puts the limit back to 0 on
        // that path too, so later tests do not inherit the last count tried here.
        const auto unlimited = qScopeGuard([] { ParallelFileScan::setProcessorLimit(0); });
        for (const int processors : { 1, 3, 8 }) {
            ParallelFileScan::setProcessorLimit(processors);
            // Asked for three times on the same accumulator, so adding up must not consume or
            // alter the replies.
            const DayTotals totals = usage.totals();
            QCOMPARE(totals.byModelMap(), byModel);
            QCOMPARE(totals.hourlyMap(), hourly);
        }
    }

    // The readers' parts are merged as the scan does it, part by part, the
    // readers then dropped; the merged day keeps taking lines (today's later
    // readings). Of every reply the heaviest copy counts, between equal ones
    // that of the lowest rank, as when one reader meets every copy.
    void mergedPartsKeepTheHeaviestCopyOfEveryReply_data()
    {
        QTest::addColumn<int>("readers");
        QTest::addColumn<int>("repliesPerReader");
        QTest::addColumn<bool>("mergeMerged");
        QTest::addColumn<bool>("intoItself");
        QTest::newRow("a few replies") << 3 << 40 << false << false;
        QTest::newRow("readers holding many blocks of replies") << 4 << 9'000 << false << false;
        QTest::newRow("merged days merged again") << 4 << 3'000 << true << false;
        QTest::newRow("a merged day merged into itself") << 3 << 3'000 << true << true;
    }
    void mergedPartsKeepTheHeaviestCopyOfEveryReply()
    {
        QFETCH(int, readers);
        QFETCH(int, repliesPerReader);
        QFETCH(bool, mergeMerged);
        QFETCH(bool, intoItself);
        const DayRange range = march7();
        ClaudeDayUsage whole;
        std::vector<std::unique_ptr<ClaudeDayUsage>> parts;
        // Each reader's replies: its own, one in three shared with the next
        // reader (heavier there every other time, else of equal weight, so
        // the lower rank decides), and the model names are the reader's own strings.
        const auto offer = [&](ClaudeDayUsage& usage, qint64 rank, int reply, qint64 input) {
            const std::string model = "claude-model-" + std::to_string(reply % 3);
            const qint64 hourMs = range.hourStartsMs.at(reply % 24);
            const TokenBucket tokens = bucket(input, reply % 11);
            const std::string key = ClaudeDayUsage::replyKey("msg_" + std::to_string(reply), "req");
            usage.rank = rank;
            usage.add(key, model, hourMs, hourMs, tokens);
            whole.rank = rank;
            whole.add(key, model, hourMs, hourMs, tokens);
        };
        for (int r = 0; r < readers; ++r) {
            auto& usage = *parts.emplace_back(std::make_unique<ClaudeDayUsage>());
            for (int i = 0; i < repliesPerReader; ++i) {
                const int reply = r * repliesPerReader + i;
                offer(usage, r, reply, 10 + reply);
                // With 40 replies per reader, reader 0 at reply 3 also offers reply 43 with input
                // 10 + 43 + 1 = 54, while reader 1 offers it with 53. At reply 6 the extra is 0
                // and both copies of reply 46 weigh the same. The last reader has no successor and
                // shares nothing.
                if (reply % 3 == 0 && r + 1 < readers)
                    offer(usage, r, reply + repliesPerReader, 10 + reply + repliesPerReader + (reply % 2));
            }
        }
        // Takes one part from all sources before going on to the next, and the unkeyed replies
        // once per source at the end. Clearing the vector destroys the sources, so a merged day
        // that still pointed into them would fail in the later steps.
        const auto merged = [](std::vector<std::unique_ptr<ClaudeDayUsage>>& from) {
            auto into = std::make_unique<ClaudeDayUsage>();
            for (size_t part = 0; part < ClaudeDayUsage::partCount; ++part) {
                for (const auto& usage : from)
                    into->mergePart(*usage, part);
            }
            for (const auto& usage : from)
                into->mergeUnkeyed(*usage);
            from.clear();
            return into;
        };
        std::unique_ptr<ClaudeDayUsage> day;
        if (mergeMerged) {
            std::vector<std::unique_ptr<ClaudeDayUsage>> firstHalf;
            for (int r = 0; r < readers / 2; ++r)
                firstHalf.push_back(std::move(parts[size_t(r)]));
            // The moved-from pointers at the front are null and have to go, since merged()
            // dereferences every entry. With three readers the halves hold one and two.
            parts.erase(parts.begin(), parts.begin() + readers / 2);
            std::vector<std::unique_ptr<ClaudeDayUsage>> halves;
            halves.push_back(merged(firstHalf));
            halves.push_back(merged(parts));
            day = merged(halves);
        } else {
            day = merged(parts);
        }
        if (intoItself) {
            const auto unkeyed = [&](ClaudeDayUsage& usage) {
                usage.add(std::nullopt, "claude-model-0", range.hourStartsMs.front(), range.hourStartsMs.front(),
                    bucket(1, 2));
            };
            unkeyed(*day);
            unkeyed(whole);
            // Source and target are the same object, so each part is read while it may be written.
            // The keyed replies must come out unchanged.
            for (size_t part = 0; part < ClaudeDayUsage::partCount; ++part)
                day->mergePart(*day, part);
            // The unkeyed reply has no key that would reveal it as a repeat. whole holds it once,
            // so a merge of a day into itself must not double it.
            day->mergeUnkeyed(*day);
        }
        // Later lines: copies of merged replies, lighter and heavier, and new replies.
        const qint64 later = std::numeric_limits<qint64>::max();
        const int total = readers * repliesPerReader;
        // Every seventh reply comes again. Odd ones carry an input of 1, below the 10 or more
        // already held, and must change nothing; even ones carry 100,000 more than their number
        // and must replace the merged copy.
        for (int reply = 0; reply < total; reply += 7)
            offer(*day, later, reply, reply % 2 ? 1 : 100'000 + reply);
        for (int reply = total; reply < total + 1'500; ++reply)
            offer(*day, later, reply, 5 + reply);

        size_t count = 0;
        size_t wholeCount = 0;
        for (size_t part = 0; part < ClaudeDayUsage::partCount; ++part) {
            count += day->replies[part].size();
            wholeCount += whole.replies[part].size();
        }
        // Readers share replies only within the numbers 0 to total - 1, and later copies reuse
        // those numbers, so the distinct replies are exactly total plus the 1,500 new ones.
        // Comparing sizes catches duplicates before the totals are compared.
        QCOMPARE(count, size_t(total + 1'500));
        QCOMPARE(count, wholeCount);
        const DayTotals totals = day->totals();
        const DayTotals expected = whole.totals();
        QCOMPARE(totals.byModelMap(), expected.byModelMap());
        QCOMPARE(totals.hourlyMap(), expected.hourlyMap());
    }

    void zevevLines_data()
    {
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<ModelTotals>("expected");
        const QString gpt = QStringLiteral("gpt-5.1-zevev");

        QTest::newRow("turn context names the model")
            << QList { zevevTurnContext(local(9), gpt), zevevTokenCount(local(10), 1000, 50, 800, 0, 30) }
            << ModelTotals { { gpt, bucket(1000, 50, 800, 0, 30) } };
        // An empty name does not overwrite the model taken from the session line, unlike in the
        // Claude rows, where an empty name is counted under itself.
        QTest::newRow("empty model keeps the current one") << QList { zevevSessionMeta(local(9), gpt),
            zevevTurnContext(local(9), QString()), zevevTokenCount(local(10), 1, 2) }
                                                           << ModelTotals { { gpt, bucket(1, 2) } };
        // The day limits token figures, not model names. The 5 and 5 of 6 March are dropped, but
        // the name set that evening still applies to the next morning's figures.
        QTest::newRow("model line of the previous day still counts") << QList { zevevTurnContext(local(22, 0, 6), gpt),
            zevevTokenCount(local(22, 5, 6), 5, 5), zevevTokenCount(local(10), 1, 2) }
                                                                     << ModelTotals { { gpt, bucket(1, 2) } };
        QTest::newRow("no model yet") << QList { zevevTokenCount(local(10), 1, 2) }
                                      << ModelTotals { { QStringLiteral("start"), bucket(1, 2) } };
        // A null info leaves an entry with zero tokens under the current model. An empty map would
        // fail here, since the comparison looks at the keys as well.
        QTest::newRow("info null records a zero bucket") << QList { raw(
            R"({"type":"event_msg","timestamp":"2025-03-07T09:00:00Z","payload":{"type":"token_count","info":null}})") }
                                                         << ModelTotals { { QStringLiteral("start"), bucket(0, 0) } };
        QTest::newRow("token figures on any line kind") << QList {
            raw(R"({"type":"other","timestamp":"2025-03-07T09:00:00Z","payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":4}}}})")
        } << ModelTotals { { QStringLiteral("start"), bucket(4, 0) } };
        QTest::newRow("kinds spelled with escapes")
            << QList { QByteArray("{\"type\":\"turn_\\u0063ontext\",\"timestamp\":\"2025-03-07T08:00:00Z\",\"payload\":"
                                  "{\"model\":\"x\"}}"),
                   QByteArray("{\"type\":\"event_msg\",\"timestamp\":\"2025-03-07T09:00:00Z\",\"payload\":{\"type\":"
                              "\"token_\\u0063ount\",\"info\":{\"last_token_usage\":{\"input_tokens\":4}}}}") }
            << ModelTotals { { QStringLiteral("x"), bucket(4, 0) } };
        QTest::newRow("lines of another day skipped")
            << QList { zevevTokenCount(local(1, 0, 8), 1, 2) } << ModelTotals {};
        // The first line names a model and has figures, but its payload type is "message", so
        // neither is used: the 4 tokens are missing from the total and the model is still "start",
        // not "y".
        QTest::newRow("the words inside a message's text") << QList {
            raw(R"({"type":"response_item","timestamp":"2025-03-07T09:00:00Z","payload":{"type":"message","text":"turn_context token_count","model":"y","info":{"last_token_usage":{"input_tokens":4}}}})"),
            zevevTokenCount(local(10), 1, 2)
        } << ModelTotals { { QStringLiteral("start"), bucket(1, 2) } };
    }
    void zevevLines()
    {
        QFETCH(QList<QByteArray>, lines);
        QFETCH(ModelTotals, expected);
        UsageLineParser parser;
        DayTotals totals;
        ZevevRequests::FileState file;
        // The model is state that belongs to one file and is carried from line to line. Lines must
        // be merged in file order, and each of the three passes below starts with its own state so
        // that none sees a model left by another.
        file.model = "start";
        for (const QByteArray& line : lines)
            parser.mergeZevevLine(line, march7(), file, totals);
        QCOMPARE(totals.byModelMap(), expected);
        // Lines the reader skips unparsed could never have counted.
        DayTotals sieved;
        ZevevRequests::FileState sievedFile;
        sievedFile.model = "start";
        for (const QByteArray& line : sievedLines(lines, UsageLineParser::zevevSieve(), true))
            parser.mergeZevevLine(line, march7(), sievedFile, sieved);
        // The sieve has to let lines that name a model through as well as those with figures. If
        // it dropped one, the figures after it would be filed under the wrong name.
        QCOMPARE(sieved.byModelMap(), expected);
        DayTotals inPlace;
        ZevevRequests::FileState inPlaceFile;
        inPlaceFile.model = "start";
        mergeInPlace(lines, UsageLineParser::zevevSieve(), true, [&](QByteArrayView line) {
            parser.mergeZevevLine(line, march7(), inPlaceFile, inPlace, nullptr, LogFileReader::readableAfterLine);
        });
        QCOMPARE(inPlace.byModelMap(), expected);
    }

    void peekModel_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("model"); // null: nothing found
        const QByteArray meta = zevevSessionMeta(local(9), QStringLiteral("gpt-5.4"));
        QTest::newRow("session meta") << lines({ raw(R"({"type":"event_msg"})"), meta }) << QStringLiteral("gpt-5.4");
        // An empty name ends the search: the session line after it has a name, but it is not
        // consulted.
        QTest::newRow("empty name is an answer")
            << lines({ raw(R"({"type":"turn_context","payload":{"model":""}})"), meta }) << QStringLiteral("");
        QTest::newRow("nothing") << lines({ raw(R"({"type":"event_msg"})") }) << QString();
        QByteArray longMeta = meta;
        // The padding goes in right after the opening brace and is as long as the whole peek, so
        // the model name lies beyond the limit. The line is valid JSON, and only its length keeps
        // the name from being found.
        longMeta.insert(1, "\"pad\":\"" + QByteArray(UsageLineParser::peekBytes, 'x') + "\",");
        QTest::newRow("line cut by the peek limit") << lines({ longMeta }) << QString();
        // The content is the bare line without a feed. It may still be in the middle of being
        // written, so it gives no answer even though its JSON is complete.
        QTest::newRow("unfinished line") << meta << QString();
    }
    void peekModel()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, model);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rollout-1.jsonl"));
        writeFile(path, content);
        UsageLineParser parser;
        const std::optional<std::string> found = parser.peekModel(path);
        // A null QString stands for no answer and an empty one for an empty name, so the test asks
        // isNull() and not isEmpty(), which is true for both.
        QCOMPARE(found.has_value(), !model.isNull());
        if (found)
            QCOMPARE(QString::fromStdString(*found), model);
        // A file that cannot be opened gives no answer, the same result as a file without a model
        // line.
        QVERIFY(!parser.peekModel(dir.filePath(QStringLiteral("missing.jsonl"))));
    }
};

// Runs the tests with a core application and no GUI. The class is declared in a source file, so
// the generated meta-object code has to be included after it.
QTEST_GUILESS_MAIN(TestUsageLogParsing)
#include "tst_usagelogparsing.moc"
