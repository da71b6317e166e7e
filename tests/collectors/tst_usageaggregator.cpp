#include "collectors/logfilereader.h"
#include "collectors/parallelfilescan.h"
#include "collectors/profiletrendscanner.h"
#include "collectors/usageaggregator.h"
#include "collectors/zstdstream.h"
#include "models/usagenotes.h"
#include "support/usagelogfixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace UsageLogFixtures;

namespace {

// While it lives, the calling thread reads only what file modes allow, even
// as root (which otherwise reads any file): it drops the capabilities that
// override them from its effective set, and takes them back at the end.
class FileModesObeyed final {
public:
    FileModesObeyed()
    {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = { m_saved[0], m_saved[1] };
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_lowered = ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~FileModesObeyed()
    {
        if (m_lowered)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    FileModesObeyed(const FileModesObeyed&) = delete;
    FileModesObeyed& operator=(const FileModesObeyed&) = delete;

private:
    __user_cap_header_struct m_header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct m_saved[2] {};
    bool m_lowered = false;
};

QDateTime at(int day, int hour, int minute = 0) { return QDateTime(QDate(2025, 3, day), QTime(hour, minute)); }

TokenBucket bucket(qint64 input, qint64 output, qint64 cacheRead = 0, qint64 cacheWrite = 0, qint64 reasoning = 0)
{
    return TokenBucket { input, output, cacheRead, cacheWrite, reasoning };
}

const QString sonnet = QStringLiteral("claude-sonnet-4-5");
const QString gpt = QStringLiteral("gpt-5.1-zevev");

AgentSession cursorRow()
{
    AgentSession row;
    row.id = QStringLiteral("cursor:abc");
    row.platform = AgentPlatform::Cursor;
    row.name = QStringLiteral("Refactor");
    row.contextUsed = 1200;
    row.contextLimit = 200000;
    return row;
}

} // namespace

class TestUsageAggregator final : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    std::shared_ptr<QDateTime> m_now;
    std::unique_ptr<UsageAggregator> m_aggregator;

    QString transcript(const QString& name) const
    {
        return m_home->path() + QStringLiteral("/.claude/projects/-work-shop/") + name + QStringLiteral(".jsonl");
    }
    QString rollout(const QString& name) const
    {
        return m_home->path() + QStringLiteral("/.zevev/sessions/2025/03/06/rollout-") + name
            + QStringLiteral(".jsonl");
    }
    QList<UsageSlice> today() { return m_aggregator->collect(*m_now, { cursorRow() }); }
    QMap<QString, TokenBucket> claudeToday() { return today().at(0).byModel; }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        qputenv("HOME", m_home->path().toUtf8());
        m_now = std::make_shared<QDateTime>(at(7, 15));
        m_aggregator = std::make_unique<UsageAggregator>([now = m_now] { return *now; });
    }

    void cleanup()
    {
        ParallelFileScan::setProcessorLimit(0);
        ZstdStream::setPlainByteLimit(0);
        m_aggregator.reset();
        m_home.reset();
    }

    void withoutLogsEveryDayHasThreeEmptySlices()
    {
        const QList<UsageSlice> slices = today();
        QCOMPARE(slices.size(), 3);
        QCOMPARE(slices[0].platform, AgentPlatform::Claude);
        QCOMPARE(slices[1].platform, AgentPlatform::Zevev);
        QCOMPARE(slices[2].platform, AgentPlatform::Cursor);
        QCOMPARE(slices[0].fidelity, UsageFidelity::Billable);
        QCOMPARE(slices[1].fidelity, UsageFidelity::Billable);
        QCOMPARE(slices[2].fidelity, UsageFidelity::ContextOnly);
        QVERIFY(slices[0].byModel.isEmpty() && slices[1].byModel.isEmpty() && slices[2].byModel.isEmpty());
        QCOMPARE(slices[2].contextRows, QList { cursorRow() });

        const QList<UsageSlice> past = m_aggregator->collect(at(3, 12), { cursorRow() });
        QCOMPARE(past.size(), 3);
        QVERIFY(past[2].contextRows.isEmpty());
    }

    // Cursor's rows may be found while the logs are read: they are asked for
    // once, after the day's figures are in, and only for today.
    void cursorRowsAreAskedForAfterTheScan()
    {
        writeFile(transcript(QStringLiteral("s1")), lines({ claudeLine(at(7, 9, 10), sonnet, 100, 20, 3000, 400) }));
        int asked = 0;
        qint64 readWhenAsked = 0;
        const auto rows = [&] {
            ++asked;
            readWhenAsked = m_aggregator->lastTodayBytesRead();
            return QList { cursorRow() };
        };
        const QList<UsageSlice> slices = m_aggregator->collectThenAsk(*m_now, rows);
        QCOMPARE(asked, 1);
        QCOMPARE(readWhenAsked, QFileInfo(transcript(QStringLiteral("s1"))).size());
        QCOMPARE(slices.at(0).byModel.value(sonnet), bucket(100, 20, 3000, 400));
        QCOMPARE(slices.at(2).contextRows, QList { cursorRow() });

        const QList<UsageSlice> past = m_aggregator->collectThenAsk(at(3, 12), rows);
        QCOMPARE(asked, 1);
        QCOMPARE(past.size(), 3);
        QVERIFY(past.at(2).contextRows.isEmpty());
    }

    void todayIsReadIncrementally()
    {
        const QString path = transcript(QStringLiteral("s1"));
        writeFile(path, lines({ claudeLine(at(7, 9, 10), sonnet, 100, 20, 3000, 400) }));
        QCOMPARE(claudeToday(), (QMap<QString, TokenBucket> { { sonnet, bucket(100, 20, 3000, 400) } }));
        QCOMPARE(today().at(0).hourlyByModel.value(sonnet),
            (QMap<QDateTime, TokenBucket> { { at(7, 9), bucket(100, 20, 3000, 400) } }));

        // A line still being written is not counted, and is counted once when done.
        appendFile(path, claudeLine(at(7, 11), sonnet, 1, 2));
        QCOMPARE(claudeToday(), (QMap<QString, TokenBucket> { { sonnet, bucket(100, 20, 3000, 400) } }));
        appendFile(path, "\n");
        QCOMPARE(claudeToday(), (QMap<QString, TokenBucket> { { sonnet, bucket(101, 22, 3000, 400) } }));
        QVERIFY(m_aggregator->lastTodayBytesRead() > 0);

        QCOMPARE(claudeToday(), (QMap<QString, TokenBucket> { { sonnet, bucket(101, 22, 3000, 400) } }));
        QCOMPARE(m_aggregator->lastTodayBytesRead(), 0);
    }

    void repliesCountOnceAcrossCollectionsAndFiles()
    {
        const QString first = transcript(QStringLiteral("s1"));
        writeFile(first,
            lines({ claudeLine(at(7, 9), sonnet, 100, 5, 0, 0, QStringLiteral("msg_1"), QStringLiteral("req_1")) }));
        QCOMPARE(claudeToday().value(sonnet), bucket(100, 5));
        // The streamed copy with the final output count replaces the earlier figures.
        appendFile(first,
            lines({ claudeLine(at(7, 9), sonnet, 100, 40, 0, 0, QStringLiteral("msg_1"), QStringLiteral("req_1")) }));
        QCOMPARE(claudeToday().value(sonnet), bucket(100, 40));
        // A resumed session copies the earlier reply into its own file.
        writeFile(transcript(QStringLiteral("s2")),
            lines({ claudeLine(at(7, 9), sonnet, 100, 40, 0, 0, QStringLiteral("msg_1"), QStringLiteral("req_1")),
                claudeLine(at(7, 10), sonnet, 7, 3, 0, 0, QStringLiteral("msg_2"), QStringLiteral("req_2")) }));
        QCOMPARE(claudeToday().value(sonnet), bucket(107, 43));
        // A past day read in full counts the same way.
        *m_now = at(8, 9);
        QCOMPARE(m_aggregator->collect(at(7, 12), {}).at(0).byModel.value(sonnet), bucket(107, 43));
    }

    // Files read in parallel, larger first, give the figures of files read one
    // after another in path order: of two equal copies of a reply, the one in
    // the earlier file counts, whichever worker met it first.
    void oneWorkerAndManyGiveTheSameFigures_data()
    {
        QTest::addColumn<bool>("pastDay");
        QTest::newRow("today's first reading") << false;
        QTest::newRow("a past day") << true;
    }
    void oneWorkerAndManyGiveTheSameFigures()
    {
        QFETCH(bool, pastDay);
        const QString opus = QStringLiteral("claude-opus-4-1");
        for (int i = 0; i < 24; ++i) {
            QList<QByteArray> content;
            // Later files are larger, so the parallel reading starts with them.
            for (int n = 0; n <= i; ++n)
                content.append(claudeLine(at(7, 8 + n % 10), sonnet, 10 + n, 1, 0, 0,
                    QStringLiteral("msg_%1_%2").arg(i).arg(n), QStringLiteral("req")));
            // The same reply at the same time with equal counts under another model in every file.
            content.append(claudeLine(
                at(7, 6), i == 0 ? opus : sonnet, 500, 50, 0, 0, QStringLiteral("msg_shared"), QStringLiteral("req")));
            QByteArray bytes;
            for (const QByteArray& line : std::as_const(content))
                bytes += line + '\n';
            writeFile(transcript(QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0'))), bytes);
            writeFile(rollout(QStringLiteral("r%1").arg(i)),
                lines({ zevevSessionMeta(at(6, 23), gpt), zevevTokenCount(at(7, 10), 100 + i, 7, 3, 1) }));
        }
        if (pastDay)
            *m_now = at(8, 9);
        const auto read = [&](int processors) {
            ParallelFileScan::setProcessorLimit(processors);
            UsageAggregator aggregator([now = m_now] { return *now; });
            return aggregator.collect(at(7, 12), {});
        };
        const QList<UsageSlice> one = read(1);
        QCOMPARE(one.at(0).byModel.value(opus), bucket(500, 50));
        QCOMPARE(one.at(0).hourlyByModel.value(opus).firstKey(), at(7, 6));
        for (const int processors : { 2, 3, 8 }) {
            const QList<UsageSlice> many = read(processors);
            QCOMPARE(many.at(0).byModel, one.at(0).byModel);
            QCOMPARE(many.at(0).hourlyByModel, one.at(0).hourlyByModel);
            QCOMPARE(many.at(1).byModel, one.at(1).byModel);
            QCOMPARE(many.at(1).hourlyByModel, one.at(1).hourlyByModel);
        }
    }

    // Each agent's day is the same whether the other agent's folders are
    // there or not, today and on a past day.
    void eachAgentIsReadWithOrWithoutTheOther_data()
    {
        QTest::addColumn<bool>("claude");
        QTest::addColumn<QString>("zevevFolder");
        QTest::newRow("Claude alone") << true << QString();
        QTest::newRow("Zevev alone") << false << QStringLiteral("sessions");
        QTest::newRow("Zevev's archive alone") << false << QStringLiteral("archived_sessions");
        QTest::newRow("both") << true << QStringLiteral("sessions");
        QTest::newRow("Claude and Zevev's archive") << true << QStringLiteral("archived_sessions");
    }
    void eachAgentIsReadWithOrWithoutTheOther()
    {
        QFETCH(bool, claude);
        QFETCH(QString, zevevFolder);
        if (claude)
            writeFile(transcript(QStringLiteral("s1")), lines({ claudeLine(at(7, 9), sonnet, 100, 20) }));
        if (!zevevFolder.isEmpty()) {
            writeFile(m_home->path() + QStringLiteral("/.zevev/") + zevevFolder
                    + QStringLiteral("/2025/03/07/rollout-2025-03-07T09-00-00-z1.jsonl"),
                lines({ zevevSessionMeta(at(7, 9), gpt), zevevTokenCount(at(7, 10), 300, 30, 0, 0) }));
        }
        const QMap<QString, TokenBucket> noClaude;
        const QMap<QString, TokenBucket> noZevev;
        const auto expectClaude = claude ? QMap<QString, TokenBucket> { { sonnet, bucket(100, 20) } } : noClaude;
        const auto expectZevev
            = zevevFolder.isEmpty() ? noZevev : QMap<QString, TokenBucket> { { gpt, bucket(300, 30) } };
        const QList<UsageSlice> slices = today();
        QCOMPARE(slices.at(0).byModel, expectClaude);
        QCOMPARE(slices.at(1).byModel, expectZevev);
        *m_now = at(8, 9);
        const QList<UsageSlice> past = m_aggregator->collect(at(7, 12), {});
        QCOMPARE(past.at(0).byModel, expectClaude);
        QCOMPARE(past.at(1).byModel, expectZevev);
    }

    void shrunkFileRebuildsToday()
    {
        const QString a = transcript(QStringLiteral("a"));
        writeFile(a, lines({ claudeLine(at(7, 9), sonnet, 1, 0), claudeLine(at(7, 10), sonnet, 10, 0) }));
        writeFile(transcript(QStringLiteral("b")), lines({ claudeLine(at(7, 9), sonnet, 100, 0) }));
        QCOMPARE(claudeToday().value(sonnet), bucket(111, 0));
        writeFile(a, lines({ claudeLine(at(7, 9), sonnet, 1, 0) }));
        QCOMPARE(claudeToday().value(sonnet), bucket(101, 0));
    }

    // A transcript emptied and written again in place (the same file) past
    // the length read before is another text: it is read from its start,
    // not on from the old offset. Lines only appended are read on.
    void fileRewrittenInPlaceIsReadFromItsStart_data()
    {
        QTest::addColumn<bool>("rewritten");
        QTest::addColumn<bool>("sameFirstLine");
        QTest::newRow("rewritten past its old length") << true << false;
        QTest::newRow("rewritten past its old length, the same first line") << true << true;
        QTest::newRow("appended to") << false << true;
    }
    void fileRewrittenInPlaceIsReadFromItsStart()
    {
        QFETCH(bool, rewritten);
        QFETCH(bool, sameFirstLine);
        const QString path = transcript(QStringLiteral("s1"));
        const QByteArray first = claudeLine(at(7, 8), sonnet, 1, 0, 0, 0, QStringLiteral("msg_0"));
        writeFile(path, lines({ first, claudeLine(at(7, 9), sonnet, 10, 0, 0, 0, QStringLiteral("msg_1")) }));
        QCOMPARE(claudeToday().value(sonnet), bucket(11, 0));
        const qint64 oldSize = QFileInfo(path).size();
        QByteArray after = sameFirstLine ? first + '\n' : QByteArray();
        after += lines({ claudeLine(at(7, 10), sonnet, 100, 0, 0, 0, QStringLiteral("msg_2_with_a_longer_id")),
            claudeLine(at(7, 11), sonnet, 1000, 0, 0, 0, QStringLiteral("msg_3")) });
        qint64 expected = 1111;
        if (rewritten) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
            QCOMPARE(file.write(after), after.size());
            file.close();
            QVERIFY(QFileInfo(path).size() > oldSize);
            expected = sameFirstLine ? 1101 : 1100;
        } else {
            appendFile(path, after); // msg_0 again: a copy
        }
        QCOMPARE(claudeToday().value(sonnet), bucket(expected, 0));
        if (!rewritten)
            QVERIFY(m_aggregator->lastTodayBytesRead() < QFileInfo(path).size());
        QCOMPARE(claudeToday().value(sonnet), bucket(expected, 0));
    }

    void replacedFileIsReadFromItsStart()
    {
        const QString path = transcript(QStringLiteral("s1"));
        writeFile(path, lines({ claudeLine(at(7, 9), sonnet, 10, 0) }));
        QCOMPARE(claudeToday().value(sonnet), bucket(10, 0));
        // Another file, larger, takes the old one's place (as an atomic save does).
        const QString replacement = path + QStringLiteral(".new");
        writeFile(replacement,
            lines(
                { claudeLine(at(7, 10), sonnet, 100, 0, 0, 0, QStringLiteral("msg_long_enough_to_pass_the_old_offset")),
                    claudeLine(at(7, 11), sonnet, 1000, 0) }));
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(replacement, path));
        QCOMPARE(claudeToday().value(sonnet), bucket(1100, 0));
    }

    void rolloutStartedYesterdayCountsTodaysLines()
    {
        const QString path = rollout(QStringLiteral("x"));
        writeFile(path,
            lines({ zevevTurnContext(at(6, 22), gpt), zevevTokenCount(at(6, 22, 5), 500, 50),
                zevevTokenCount(at(7, 9), 1000, 100, 800, 0, 30) }));
        const QList<UsageSlice> slices = today();
        QCOMPARE(slices[1].byModel, (QMap<QString, TokenBucket> { { gpt, bucket(1000, 100, 800, 0, 30) } }));
        // The model stays known for lines appended later.
        appendFile(path, lines({ zevevTokenCount(at(7, 10), 1, 1) }));
        QCOMPARE(today().at(1).byModel.value(gpt), bucket(1001, 101, 800, 0, 30));
    }

    void midnightStartsANewDayAndKeepsTheLastOneWhole()
    {
        const QString path = transcript(QStringLiteral("s1"));
        *m_now = at(7, 23, 50);
        writeFile(path, lines({ claudeLine(at(7, 23, 40), sonnet, 1, 0) }));
        QCOMPARE(claudeToday().value(sonnet), bucket(1, 0));
        // Written after the day's last collection, before midnight.
        appendFile(path, lines({ claudeLine(at(7, 23, 55), sonnet, 10, 0) }));
        *m_now = at(8, 0, 10);
        appendFile(path, lines({ claudeLine(at(8, 0, 5), sonnet, 100, 0) }));
        QCOMPARE(claudeToday(), (QMap<QString, TokenBucket> { { sonnet, bucket(100, 0) } }));
        QCOMPARE(m_aggregator->collect(at(7, 12), {}).at(0).byModel.value(sonnet), bucket(11, 0));
    }

    void pastDayIsScannedOnce()
    {
        const QString path = transcript(QStringLiteral("s1"));
        writeFile(path, lines({ claudeLine(at(5, 9), sonnet, 5, 0), claudeLine(at(6, 9), sonnet, 6, 0) }));
        QCOMPARE(m_aggregator->collect(at(5, 12), {}).at(0).byModel.value(sonnet), bucket(5, 0));
        appendFile(path, lines({ claudeLine(at(5, 10), sonnet, 50, 0) }));
        QCOMPARE(m_aggregator->collect(at(5, 1), {}).at(0).byModel.value(sonnet), bucket(5, 0));
        QCOMPARE(m_aggregator->collectAsync(at(5, 1), {}).result().at(0).byModel.value(sonnet), bucket(5, 0));
    }

    void transcriptOlderThanThePastDayIsNotRead()
    {
        const QString path = transcript(QStringLiteral("s1"));
        writeFile(path, lines({ claudeLine(at(5, 9), sonnet, 5, 0) }));
        touch(path, at(4, 23));
        QVERIFY(m_aggregator->collect(at(5, 12), {}).at(0).byModel.isEmpty());
    }

    // Forks and sub-agents replay their parent's requests and the agent
    // repeats a total without a request: each request counts once, on its
    // own day, archived threads included.
    void zevevRequestsCountOnce_data()
    {
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("processors");
        QTest::addColumn<qint64>("billable");
        QTest::newRow("yesterday") << 6 << 0 << ZevevLineageHome::yesterday;
        QTest::newRow("today") << 7 << 0 << ZevevLineageHome::today;
        QTest::newRow("today, one file at a time") << 7 << 1 << ZevevLineageHome::today;
    }
    void zevevRequestsCountOnce()
    {
        QFETCH(int, day);
        QFETCH(int, processors);
        QFETCH(qint64, billable);
        ParallelFileScan::setProcessorLimit(processors);
        writeZevevLineageHome(m_home->path(), gpt);
        const QList<UsageSlice> slices = m_aggregator->collect(at(day, 12), {});
        QCOMPARE(slices.at(1).billableTotal(), billable);
        QCOMPARE(slices.at(1).byModel.keys(), QList { gpt });
    }

    void zevevRequestsAppendedLaterCountOnce()
    {
        const ZevevLineageHome home = writeZevevLineageHome(m_home->path(), gpt);
        QCOMPARE(today().at(1).billableTotal(), ZevevLineageHome::today);
        const QDateTime later = at(7, 14);
        // The total stands: no request.
        appendFile(home.fork, lines({ zevevRequestLine(later, { 80, 40, 11, 0 }, { 530, 370, 83, 14 }) }));
        QCOMPARE(today().at(1).billableTotal(), ZevevLineageHome::today);
        appendFile(home.fork, lines({ zevevRequestLine(later, { 9, 0, 1, 0 }, { 539, 370, 84, 14 }) }));
        QCOMPARE(today().at(1).billableTotal(), ZevevLineageHome::today + 10);
        // A fork made now replays everything the fork did.
        QByteArray refork = zevevMetaLine(later, QStringLiteral("0199a1b2-0000-7000-8000-00000000000e"), "\"cli\"",
                                QStringLiteral("0199a1b2-0000-7000-8000-00000000000b"))
            + '\n';
        QFile fork(home.fork);
        QVERIFY(fork.open(QIODevice::ReadOnly));
        for (const QByteArray& line : fork.readAll().split('\n').mid(1))
            refork += line.isEmpty() ? QByteArray() : line + '\n';
        writeFile(QFileInfo(home.fork).path()
                + QStringLiteral("/rollout-2025-03-07T14-00-00-0199a1b2-0000-7000-8000-"
                                 "00000000000e.jsonl"),
            refork);
        QCOMPARE(today().at(1).billableTotal(), ZevevLineageHome::today + 10);
    }

    void archivedRolloutKeepsItsDaysAndCountsOnce()
    {
        const ZevevLineageHome home = writeZevevLineageHome(m_home->path(), gpt);
        QCOMPARE(today().at(1).billableTotal(), ZevevLineageHome::today);
        // Archiving moves the parent's rollout while the app runs.
        const QString moved
            = m_home->path() + QStringLiteral("/.zevev/archived_sessions/") + QFileInfo(home.parent).fileName();
        QVERIFY(QFile::rename(home.parent, moved));
        QCOMPARE(today().at(1).billableTotal(), ZevevLineageHome::today);
        QCOMPARE(m_aggregator->collect(at(6, 12), {}).at(1).billableTotal(), ZevevLineageHome::yesterday);
    }

    // Each Claude reply and each Zevev model call is one request: one whose
    // prompt is above its model's long-request mark is billed whole at that
    // rate, whatever else the day holds, and a Claude reply written at fast
    // speed at its model's multiple.
    void longRequestsArePricedApart_data()
    {
        QTest::addColumn<int>("platform");
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<double>("cost");
        const QString sol = QStringLiteral("gpt-5.6-sol");
        QTest::newRow("zevev sol above 272K")
            << 1
            << lines({ zevevSessionMeta(at(7, 8), sol), zevevTokenCount(at(7, 9), 300'000, 10'000),
                   zevevTokenCount(at(7, 10), 100'000, 1'000, 80'000) })
            << 3.45 + (20'000 * 5 + 80'000 * 0.5 + 1'000 * 30) / 1e6;
        QTest::newRow("zevev sol at 272K")
            << 1 << lines({ zevevSessionMeta(at(7, 8), sol), zevevTokenCount(at(7, 9), 272'000, 10'000) }) << 1.66;
        QTest::newRow("claude sonnet 4.5 prompt above 200K")
            << 0
            << lines({ claudeLine(at(7, 9), sonnet, 1'000, 10'000, 190'000, 10'000, QStringLiteral("msg_1"),
                           QStringLiteral("req_1")),
                   claudeLine(
                       at(7, 10), sonnet, 1'000, 1'000, 0, 0, QStringLiteral("msg_2"), QStringLiteral("req_2")) })
            << (1'000 * 6 + 10'000 * 22.5 + 190'000 * 0.6 + 10'000 * 7.5 + 1'000 * 3 + 1'000 * 15) / 1e6;
        const QString opus46 = QStringLiteral("claude-opus-4-6");
        const QByteArray fast46 = atSpeed(
            claudeLine(at(7, 9), opus46, 100'000, 10'000, 0, 0, QStringLiteral("msg_f"), QStringLiteral("req_f")),
            "fast");
        const QByteArray standard46 = atSpeed(
            claudeLine(at(7, 10), opus46, 100'000, 10'000, 0, 0, QStringLiteral("msg_s"), QStringLiteral("req_s")),
            "standard");
        // Streamed copies of the fast reply repeat its usage; it counts once.
        QTest::newRow("claude opus 4.6 fast reply beside a standard one")
            << 0 << lines({ fast46, fast46, standard46 }) << 6 * 0.75 + 0.75;
        QTest::newRow("claude opus 5 fast reply")
            << 0 << lines({ atSpeed(claudeLine(at(7, 9), QStringLiteral("claude-opus-5"), 1'000'000, 0), "fast") })
            << 10.0;
        QTest::newRow("claude haiku 5.5 prompt above 100K")
            << 0
            << lines({ claudeLine(at(7, 9), QStringLiteral("claude-haiku-5-5"), 100'001, 0, 0, 0,
                   QStringLiteral("msg_h"), QStringLiteral("req_h")) })
            << 100'001 * 0.5 / 1e6;
        QTest::newRow("zevev astra 6.2 above 272K")
            << 1
            << lines({ zevevSessionMeta(at(7, 8), QStringLiteral("gpt-6.2-astra")),
                   zevevTokenCount(at(7, 9), 300'000, 10'000) })
            << (300'000 * 16.0 + 10'000 * 60.0) / 1e6;
    }
    void longRequestsArePricedApart()
    {
        QFETCH(int, platform);
        QFETCH(QByteArray, log);
        QFETCH(double, cost);
        writeFile(platform == 0 ? transcript(QStringLiteral("s1")) : rollout(QStringLiteral("long")), log);
        for (const QDateTime& day : { *m_now, at(6, 12) }) {
            if (day != *m_now)
                *m_now = at(8, 9); // the same day read in full once it has ended
            const std::optional<double> estimate
                = m_aggregator->collect(at(7, 12), {}).at(platform).estimatedRawCostUSD();
            QVERIFY(estimate);
            QCOMPARE(qRound64(*estimate * 1e6), qRound64(cost * 1e6));
        }
    }

    // Claude writes under CLAUDE_CONFIG_DIR and Zevev under ZEVEV_HOME when
    // they are set; the folders in HOME are then not theirs.
    void movedHomesAreRead_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QString>("file"); // below the moved folder
        QTest::addColumn<int>("platform");
        QTest::newRow("CLAUDE_CONFIG_DIR")
            << QByteArray("CLAUDE_CONFIG_DIR") << QStringLiteral("projects/-work-shop/s1.jsonl") << 0;
        QTest::newRow("ZEVEV_HOME") << QByteArray("ZEVEV_HOME")
                                    << QStringLiteral("sessions/2025/03/07/rollout-2025-03-07T09-00-00-a.jsonl") << 1;
        QTest::newRow("ZEVEV_HOME archive")
            << QByteArray("ZEVEV_HOME") << QStringLiteral("archived_sessions/rollout-2025-03-07T09-00-00-a.jsonl") << 1;
    }
    void movedHomesAreRead()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QString, file);
        QFETCH(int, platform);
        const QString moved = m_home->path() + QStringLiteral("/elsewhere/agent");
        qputenv(variable.constData(), moved.toUtf8());
        const QByteArray log = platform == 0
            ? lines({ claudeLine(at(7, 9), sonnet, 100, 20) })
            : lines({ zevevSessionMeta(at(7, 9), gpt), zevevTokenCount(at(7, 9), 100, 20) });
        writeFile(moved + u'/' + file, log);
        // What lies in the usual folder is no longer the agent's.
        writeFile(platform == 0 ? transcript(QStringLiteral("old")) : rollout(QStringLiteral("old")),
            platform == 0 ? lines({ claudeLine(at(7, 9), sonnet, 7, 3) })
                          : lines({ zevevSessionMeta(at(7, 9), gpt), zevevTokenCount(at(7, 9), 7, 3) }));
        const qint64 todays = today().at(platform).billableTotal();
        *m_now = at(8, 9);
        const qint64 pastDay = m_aggregator->collect(at(7, 12), {}).at(platform).billableTotal();
        qunsetenv(variable.constData());
        QCOMPARE(todays, 120);
        QCOMPARE(pastDay, 120);
    }

    // A moved folder that cannot be read says why: not there, or a file.
    void movedHomeThatIsNoFolderIsSaid_data()
    {
        QTest::addColumn<bool>("file");
        QTest::addColumn<QString>("why");
        QTest::newRow("not there") << false << QStringLiteral(" does not exist (CLAUDE_CONFIG_DIR)");
        QTest::newRow("a file") << true << QStringLiteral(" is no folder (CLAUDE_CONFIG_DIR)");
    }
    void movedHomeThatIsNoFolderIsSaid()
    {
        QFETCH(bool, file);
        QFETCH(QString, why);
        const QString moved = m_home->path() + QStringLiteral("/elsewhere/claude");
        if (file)
            writeFile(moved, "{}\n");
        qputenv("CLAUDE_CONFIG_DIR", moved.toUtf8());
        const QString note = today().at(0).homeNote;
        qunsetenv("CLAUDE_CONFIG_DIR");
        QCOMPARE(note, moved + why);
    }

    // Zevev compresses idle rollouts to "….jsonl.zst" and deletes the plain
    // file; the figures stay what they were, forks included.
    void compressedRolloutsAreRead_data()
    {
        QTest::addColumn<bool>("keepPlain"); // compression caught half-way
        QTest::addColumn<int>("day");
        QTest::newRow("yesterday") << false << 6;
        QTest::newRow("today") << false << 7;
        QTest::newRow("plain file still there") << true << 7;
    }
    void compressedRolloutsAreRead()
    {
        QFETCH(bool, keepPlain);
        QFETCH(int, day);
        const ZevevLineageHome home = writeZevevLineageHome(m_home->path(), gpt);
        const qint64 expected = day == 6 ? ZevevLineageHome::yesterday : ZevevLineageHome::today;
        for (const QString& path : { home.parent, home.archived }) {
            QFile plain(path);
            QVERIFY(plain.open(QIODevice::ReadOnly));
            writeCompressed(path + QStringLiteral(".zst"), plain.readAll(), 97);
            plain.close();
            if (!keepPlain)
                QVERIFY(QFile::remove(path));
        }
        const QList<UsageSlice> slices = m_aggregator->collect(at(day, 12), {});
        QCOMPARE(slices.at(1).billableTotal(), expected);
        QCOMPARE(slices.at(1).byModel.keys(), QList { gpt });
    }

    // A rollout read today as a plain file and compressed while the app runs
    // counts what it held, once.
    void rolloutCompressedWhileRunningCountsOnce()
    {
        const QString path = rollout(QStringLiteral("2025-03-07T09-00-00-c"));
        const QByteArray log = lines(
            { zevevSessionMeta(at(7, 9), gpt), zevevTokenCount(at(7, 9), 100, 20), zevevTokenCount(at(7, 10), 50, 5) });
        writeFile(path, log);
        QCOMPARE(today().at(1).billableTotal(), 175);
        writeCompressed(path + QStringLiteral(".zst"), log);
        QCOMPARE(today().at(1).billableTotal(), 175);
        QVERIFY(QFile::remove(path));
        QCOMPARE(today().at(1).billableTotal(), 175);
        QCOMPARE(today().at(1).billableTotal(), 175);
    }

    // A compressed rollout that expands past the reader's bound counts what
    // lies before the bound and names itself on the slice; the rest of the
    // day still counts, and a later refresh neither reads it again nor
    // forgets it.
    void compressedRolloutPastTheBoundCountsItsStart_data()
    {
        QTest::addColumn<int>("day"); // 7: read live; 6: a past day
        QTest::newRow("today") << 7;
        QTest::newRow("a past day") << 6;
    }
    void compressedRolloutPastTheBoundCountsItsStart()
    {
        QFETCH(int, day);
        ZstdStream::setPlainByteLimit(64 << 10);
        const QString bomb = rollout(QStringLiteral("2025-03-06T09-00-00-b")) + QStringLiteral(".zst");
        writeCompressed(bomb,
            lines({ zevevSessionMeta(at(day, 8), gpt), zevevTokenCount(at(day, 9), 100, 20) })
                + QByteArray(8 << 20, '\n') + lines({ zevevTokenCount(at(day, 10), 1'000'000, 1) }));
        writeFile(rollout(QStringLiteral("2025-03-06T09-00-00-p")),
            lines({ zevevSessionMeta(at(day, 8), gpt), zevevTokenCount(at(day, 9), 5, 2) }));
        *m_now = at(7, 15);
        for (int pass = 0; pass < 2; ++pass) {
            const UsageSlice zevev = m_aggregator->collect(at(day, 12), {}).at(1);
            QCOMPARE(zevev.billableTotal(), 127);
            QCOMPARE(zevev.cutFiles, QStringList { bomb });
            QVERIFY(m_aggregator->collect(at(day, 12), {}).at(0).cutFiles.isEmpty());
        }
        ZstdStream::setPlainByteLimit(0);
    }

    // A compressed rollout that ends inside its data (copied or written only
    // in part), with no plain file beside it, counts what decodes and names
    // itself; one that ends whole is not named.
    void compressedRolloutCutShortCountsWhatDecodes_data()
    {
        QTest::addColumn<int>("day"); // 7: read live; 6: a past day
        QTest::addColumn<qsizetype>("cutBytes");
        QTest::newRow("today, cut inside its last block") << 7 << qsizetype(8);
        QTest::newRow("a past day, cut inside its last block") << 6 << qsizetype(8);
        QTest::newRow("today, whole") << 7 << qsizetype(0);
    }
    void compressedRolloutCutShortCountsWhatDecodes()
    {
        QFETCH(int, day);
        QFETCH(qsizetype, cutBytes);
        const QString cut = rollout(QStringLiteral("2025-03-06T09-00-00-c")) + QStringLiteral(".zst");
        writeCompressed(cut,
            lines({ zevevSessionMeta(at(day, 8), gpt), zevevTokenCount(at(day, 9), 100, 20) })
                + QByteArray(1 << 20, '\n') + lines({ zevevTokenCount(at(day, 10), 1'000'000, 1) }));
        QFile file(cut);
        QVERIFY(file.resize(file.size() - cutBytes));
        *m_now = at(7, 15);
        for (int pass = 0; pass < 2; ++pass) {
            const UsageSlice zevev = m_aggregator->collect(at(day, 12), {}).at(1);
            QCOMPARE(zevev.billableTotal(), cutBytes > 0 ? 120 : 1'000'121);
            QCOMPARE(zevev.truncatedFiles, cutBytes > 0 ? QStringList { cut } : QStringList {});
            QVERIFY(zevev.cutFiles.isEmpty());
        }
    }

    // The floor that compressed rollouts may decode whatever their ratio is
    // handed out for the day's files together, not for each: many small
    // files that each expand a lot cost no more than the allowance. It goes
    // to the files in their order, so the same ones are read in part, and
    // named, on every core count and in every run.
    void compressedRolloutsPastTheDayBoundAreNamed_data()
    {
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("processors");
        QTest::newRow("today") << 7 << 0;
        QTest::newRow("a past day") << 6 << 0;
        QTest::newRow("a past day, on one core") << 6 << 1;
    }
    void compressedRolloutsPastTheDayBoundAreNamed()
    {
        QFETCH(int, day);
        QFETCH(int, processors);
        ParallelFileScan::setProcessorLimit(processors);
        ZstdStream::setDayByteLimit(2 << 20);
        const auto unbounded = qScopeGuard([] { ZstdStream::setDayByteLimit(0); });
        // Each expands to 1 MiB, its figures at its end, far past its ratio:
        // the first takes the allowance, the others are read in part.
        QStringList bombs;
        for (int i = 0; i < 5; ++i) {
            bombs << rollout(QStringLiteral("2025-03-06T09-00-0%1-b").arg(i)) + QStringLiteral(".zst");
            writeCompressed(bombs.last(),
                lines({ zevevSessionMeta(at(day, 8), gpt) }) + QByteArray(1 << 20, '\n')
                    + lines({ zevevTokenCount(at(day, 10), 10, 1) }));
        }
        writeFile(rollout(QStringLiteral("2025-03-06T09-00-00-p")),
            lines({ zevevSessionMeta(at(day, 8), gpt), zevevTokenCount(at(day, 9), 5, 2) }));
        *m_now = at(7, 15);
        for (int run = 0; run < 3; ++run) {
            m_aggregator = std::make_unique<UsageAggregator>([now = m_now] { return *now; });
            const UsageSlice zevev = m_aggregator->collect(at(day, 12), {}).at(1);
            QCOMPARE(zevev.overDayBoundFiles, bombs.mid(1));
            QCOMPARE(zevev.billableTotal(), 7 + 11);
            QVERIFY(zevev.cutFiles.isEmpty());
            const QString notes = UsageNotes::all(zevev).join(u'\n');
            QVERIFY2(notes.contains(bombs.at(1) + QStringLiteral(" was not read to its end")), qPrintable(notes));
        }
    }

    // Rollouts made to cost a reader dear (a frame that asks for a 128 MiB
    // window; noise, then a flood of line feeds) are read no further than
    // the bound and named, today and for a past day; the figures before the
    // flood count, and a real compressed rollout beside them reads whole.
    void hostileCompressedRolloutsAreBoundedAndNamed_data()
    {
        QTest::addColumn<int>("day");
        QTest::addColumn<bool>("wideWindow");
        QTest::newRow("today, a wide window") << 7 << true;
        QTest::newRow("a past day, a wide window") << 6 << true;
        QTest::newRow("today, noise and a flood") << 7 << false;
        QTest::newRow("a past day, noise and a flood") << 6 << false;
    }
    void hostileCompressedRolloutsAreBoundedAndNamed()
    {
        QFETCH(int, day);
        QFETCH(bool, wideWindow);
        QStringList hostile;
        for (int i = 0; i < 3; ++i) {
            hostile << rollout(QStringLiteral("2025-03-06T09-00-0%1-h").arg(i)) + QStringLiteral(".zst");
            const QByteArray head = lines({ zevevSessionMeta(at(day, 8), gpt), zevevTokenCount(at(day, 9), 100, 20) });
            const QByteArray tail = lines({ zevevTokenCount(at(day, 10), 1'000'000, 1) });
            if (wideWindow)
                writeFile(hostile.last(), compressedWithWindow(head + tail, 28));
            else
                writeCompressed(hostile.last(),
                    head + noise(64 << 10, quint32(i)) + '\n'
                        + QByteArray(qsizetype(ZstdStream::defaultStretchLimit) + (8 << 20), '\n') + tail,
                    4 << 20);
        }
        const QString real = rollout(QStringLiteral("2025-03-06T09-00-00-r")) + QStringLiteral(".zst");
        writeCompressed(real, lines({ zevevSessionMeta(at(day, 8), gpt), zevevTokenCount(at(day, 9), 5, 2) }));
        *m_now = at(7, 15);
        for (int pass = 0; pass < 2; ++pass) {
            const UsageSlice zevev = m_aggregator->collect(at(day, 12), {}).at(1);
            QCOMPARE(zevev.billableTotal(), wideWindow ? 7 : 7 + 3 * 120);
            if (wideWindow) {
                QCOMPARE(zevev.unreadableFiles.keys(), hostile);
                QCOMPARE(zevev.unreadableFiles.value(hostile.first()),
                    QStringLiteral("compressed with a window over 128 MiB"));
            } else {
                QCOMPARE(zevev.cutFiles, hostile);
            }
            QVERIFY(zevev.truncatedFiles.isEmpty() && zevev.overDayBoundFiles.isEmpty());
        }
    }

    // A past day's rollouts are read whole however much the compressed
    // rollouts of the days after it hold: those begun after the day are not
    // read for it (their first line says when they began), and no bound
    // meant for files made to expand cuts a real day. Each rollout holds
    // 100,000 + 3,000 tokens at its start and 50,000 at its end, filler
    // without usage between; the figures are the same in every run.
    void pastDayIsReadWholeBesideCompressedRollouts_data()
    {
        QTest::addColumn<int>("dayFiles"); // rollouts begun on the day
        QTest::addColumn<int>("dayFileMiB"); // plain size of each
        QTest::addColumn<int>("laterDays"); // days after it with rollouts, up to yesterday
        QTest::addColumn<int>("perLaterDay");
        QTest::addColumn<int>("laterFileMiB");
        QTest::addColumn<qint64>("expected");
        // Text in each rollout that hardly compresses, as messages and most tool output.
        QTest::addColumn<int>("variedKiB");
        QTest::newRow("other days compressed and large") << 2 << 1 << 3 << 14 << 16 << qint64(306'000) << 0;
        QTest::newRow("a steady month") << 3 << 8 << 24 << 3 << 8 << qint64(459'000) << 0;
        QTest::newRow("one heavy day") << 40 << 8 << 10 << 3 << 8 << qint64(6'120'000) << 0;
        QTest::newRow("one heavy day of long sessions") << 40 << 8 << 0 << 0 << 8 << qint64(6'120'000) << 256;
        // Sessions that read the same tool output again and again.
        QTest::newRow("long sessions of repeated output") << 3 << 48 << 0 << 0 << 8 << qint64(459'000) << 256;
    }
    void pastDayIsReadWholeBesideCompressedRollouts()
    {
        QFETCH(int, dayFiles);
        QFETCH(int, dayFileMiB);
        QFETCH(int, laterDays);
        QFETCH(int, perLaterDay);
        QFETCH(int, laterFileMiB);
        QFETCH(qint64, expected);
        QFETCH(int, variedKiB);
        const QDate first(2025, 1, 3);
        // Text without usage, much repeated as tool output is: one frame, shared.
        QHash<int, QByteArray> filler;
        const auto fillerOf = [&filler](int mib) {
            if (!filler.contains(mib)) {
                const QByteArray line = "{\"timestamp\":\"2025-01-03T10:00:00.000Z\",\"type\":\"response_item\","
                                        "\"payload\":{\"type\":\"function_call_output\",\"output\":\""
                    + QByteArray(4000, 'x') + "\"}}\n";
                filler.insert(mib, compressed(line.repeated((mib << 20) / line.size())));
            }
            return filler.value(mib);
        };
        const auto write = [&](QDate day, int index, int mib) {
            const QDateTime start(day, QTime(8, 0).addSecs(index * 60));
            const QString stamp = start.toString(QStringLiteral("yyyy-MM-ddTHH-mm-ss"));
            const QString path = m_home->path() + QStringLiteral("/.zevev/sessions/")
                + day.toString(QStringLiteral("yyyy/MM/dd")) + QStringLiteral("/rollout-") + stamp
                + QStringLiteral("-%1.jsonl.zst").arg(index);
            const QByteArray varied = variedKiB > 0
                ? compressed("{\"type\":\"response_item\",\"payload\":{\"type\":\"message\",\"text\":\""
                    + noise(qsizetype(variedKiB) << 9, quint32(index + 1000 * day.day())).toHex() + "\"}}\n")
                : QByteArray();
            writeFile(path,
                compressed(lines({ zevevSessionMeta(start, gpt), zevevTokenCount(start.addSecs(30), 100'000, 3'000) }))
                    + varied + fillerOf(mib) + compressed(lines({ zevevTokenCount(start.addSecs(3600), 50'000, 0) })));
            touch(path, start.addSecs(4000));
        };
        for (int i = 0; i < dayFiles; ++i)
            write(first, i, dayFileMiB);
        for (int d = 1; d <= laterDays; ++d) {
            for (int i = 0; i < perLaterDay; ++i)
                write(first.addDays(d), i, laterFileMiB);
        }
        *m_now = QDateTime(first.addDays(laterDays + 1), QTime(15, 0));
        for (int run = 0; run < 3; ++run) {
            m_aggregator = std::make_unique<UsageAggregator>([now = m_now] { return *now; });
            const UsageSlice zevev = m_aggregator->collect(QDateTime(first, QTime(12, 0)), {}).at(1);
            QCOMPARE(zevev.billableTotal(), expected);
            QCOMPARE(UsageNotes::all(zevev), QStringList {});
        }
    }

    // A line whose counter no count of tokens can be (beyond 64 bits, not
    // finite, negative) is skipped and said, as read today and for a past
    // day; the day's other lines count as they are.
    void counterOutOfRangeSkipsItsLine_data()
    {
        QTest::addColumn<int>("day");
        QTest::addColumn<QByteArray>("figure");
        for (const int day : { 7, 6 }) {
            const char* when = day == 7 ? "today" : "a past day";
            QTest::addRow("%s, 1e400", when) << day << QByteArray("1e400");
            QTest::addRow("%s, beyond 64 bits", when) << day << QByteArray("9223372036854775808");
            QTest::addRow("%s, negative", when) << day << QByteArray("-3");
            QTest::addRow("%s, large double", when) << day << QByteArray("1e300");
        }
    }
    void counterOutOfRangeSkipsItsLine()
    {
        QFETCH(int, day);
        QFETCH(QByteArray, figure);
        const QString path = transcript(QStringLiteral("range"));
        QByteArray bad = claudeLine(at(day, 10), sonnet, 5, 7);
        bad.replace("\"output_tokens\":7", QByteArray("\"output_tokens\":" + figure));
        QVERIFY(bad.contains(figure));
        writeFile(path, lines({ claudeLine(at(day, 9), sonnet, 100, 20), bad }));
        const QString other = rollout(QStringLiteral("2025-03-06T09-00-00-r"));
        QByteArray badZevev = zevevTokenCount(at(day, 10), 3, 4);
        badZevev.replace("\"input_tokens\":3", QByteArray("\"input_tokens\":" + figure));
        QVERIFY(badZevev.contains(figure));
        writeFile(other, lines({ zevevSessionMeta(at(day, 8), gpt), zevevTokenCount(at(day, 9), 5, 2), badZevev }));
        *m_now = at(7, 15);
        const QList<UsageSlice> slices = m_aggregator->collect(at(day, 12), {});
        QCOMPARE(slices.at(0).byModel.value(sonnet), bucket(100, 20));
        QCOMPARE(slices.at(0).skippedLines, (QMap<QString, qint64> { { path, 1 } }));
        QCOMPARE(slices.at(1).billableTotal(), 7);
        QCOMPARE(slices.at(1).skippedLines, (QMap<QString, qint64> { { other, 1 } }));
        QVERIFY(UsageNotes::all(slices.at(0))
                    .contains(path + QStringLiteral(": 1 line with a counter out of range was skipped")));
        if (day == 7) {
            // Read on as appended: the note stays and counts the new line too.
            appendFile(path, lines({ bad }));
            QCOMPARE(today().at(0).skippedLines, (QMap<QString, qint64> { { path, 2 } }));
            QCOMPARE(today().at(0).byModel.value(sonnet), bucket(100, 20));
        }
    }

    // A reply line longer than a reader holds is left out and said, as read
    // today and for a past day; the lines around it count.
    void overlongReplyIsNamed_data()
    {
        QTest::addColumn<int>("day");
        QTest::newRow("today") << 7;
        QTest::newRow("a past day") << 6;
    }
    void overlongReplyIsNamed()
    {
        QFETCH(int, day);
        const QString path = transcript(QStringLiteral("long"));
        QByteArray huge = claudeLine(at(day, 10), sonnet, 5, 7);
        huge.insert(
            huge.lastIndexOf('}'), ",\"pad\":\"" + QByteArray(LogFileReader::maxLineBytes + (8 << 20), 'x') + '"');
        writeFile(
            path, lines({ claudeLine(at(day, 9), sonnet, 100, 20), huge, claudeLine(at(day, 11), sonnet, 1, 2) }));
        huge.clear();
        *m_now = at(7, 15);
        const UsageSlice claude = m_aggregator->collect(at(day, 12), {}).at(0);
        QCOMPARE(claude.byModel.value(sonnet), bucket(101, 22));
        QCOMPARE(claude.overlongLines, (QMap<QString, qint64> { { path, 1 } }));
        QVERIFY(
            UsageNotes::all(claude).contains(path + QStringLiteral(": 1 line with usage over 64 MiB was left out")));
    }

    // A transcript the user cannot read is left out with a note naming it,
    // for as long as it cannot be read; once it can, it counts.
    void unreadableTranscriptIsNamed_data()
    {
        QTest::addColumn<int>("day");
        QTest::newRow("today") << 7;
        QTest::newRow("a past day") << 6;
    }
    void unreadableTranscriptIsNamed()
    {
        QFETCH(int, day);
        const QString locked = transcript(QStringLiteral("locked"));
        writeFile(locked, lines({ claudeLine(at(day, 9), sonnet, 100, 20) }));
        writeFile(transcript(QStringLiteral("open")), lines({ claudeLine(at(day, 10), sonnet, 1, 2) }));
        QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions {}));
        const auto readable
            = qScopeGuard([&] { QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner); });
        // Root reads files of any mode: this thread gives up that power while
        // it collects, and the scan stays on this thread.
        const FileModesObeyed obeyed;
        ParallelFileScan::setProcessorLimit(1);
        QVERIFY2(!QFile(locked).open(QIODevice::ReadOnly), "a file of mode 000 is still readable");
        *m_now = at(7, 15);
        for (int pass = 0; pass < 2; ++pass) {
            const UsageSlice claude = m_aggregator->collect(at(day, 12), {}).at(0);
            QCOMPARE(claude.billableTotal(), 3);
            QCOMPARE(claude.unreadableFiles.keys(), QStringList { locked });
            QVERIFY2(UsageNotes::all(claude).join(u'\n').contains(locked + QStringLiteral(" could not be read (")),
                qPrintable(UsageNotes::all(claude).join(u'\n')));
        }
        if (day == 7) {
            QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            const UsageSlice claude = today().at(0);
            QCOMPARE(claude.billableTotal(), 123);
            QVERIFY(claude.unreadableFiles.isEmpty());
        }
    }

    // Copies of one reply (same message and request) a moment apart on
    // either side of midnight are one reply: it counts once, on the day of
    // the copy that is kept (the later, even when it is the smaller), in the
    // day views and the trend.
    void replyStraddlingMidnightCountsOnce_data()
    {
        QTest::addColumn<qint64>("mondayOutput");
        QTest::addColumn<qint64>("tuesdayOutput");
        QTest::addColumn<int>("today"); // 7: Tuesday is read live; 8: both days have ended
        QTest::newRow("later copy larger, Tuesday live") << qint64(0) << qint64(500) << 7;
        QTest::newRow("later copy larger, both ended") << qint64(0) << qint64(500) << 8;
        QTest::newRow("earlier copy larger, Tuesday live") << qint64(500) << qint64(0) << 7;
        QTest::newRow("earlier copy larger, both ended") << qint64(500) << qint64(0) << 8;
    }
    void replyStraddlingMidnightCountsOnce()
    {
        QFETCH(qint64, mondayOutput);
        QFETCH(qint64, tuesdayOutput);
        QFETCH(int, today);
        const QDateTime before(QDate(2025, 3, 6), QTime(23, 59, 59, 900));
        const QDateTime after(QDate(2025, 3, 7), QTime(0, 0, 0, 400));
        const QString id = QStringLiteral("msg_midnight");
        const QString request = QStringLiteral("req_midnight");
        writeFile(transcript(QStringLiteral("s1")),
            lines({ claudeLine(before, sonnet, 2'000, 90'000 + mondayOutput, 0, 0, id, request),
                claudeLine(after, sonnet, 2'000, 90'000 + tuesdayOutput, 0, 0, id, request) }));
        *m_now = at(today, 15);
        const qint64 monday = 0;
        const qint64 tuesday = 92'000 + tuesdayOutput;
        // Tuesday first, so a live Tuesday has read its file before Monday is asked for.
        const QList<UsageSlice> tuesdaySlices = m_aggregator->collect(at(7, 12), {});
        QCOMPARE(tuesdaySlices.at(0).billableTotal(), tuesday);
        QCOMPARE(m_aggregator->collect(at(6, 12), {}).at(0).billableTotal(), monday);
        qint64 hourly = 0;
        for (const TokenBucket& hour : tuesdaySlices.at(0).hourlyByModel.value(sonnet))
            hourly += hour.billableTotal(AgentPlatform::Claude);
        QCOMPARE(hourly, tuesday);
        const QList<DailyUsagePoint> trend = ProfileTrendScanner::collectLocalProfileTrend(
            { QDateTime(QDate(2025, 3, 6), QTime(0, 0)), QDateTime(QDate(2025, 3, 7), QTime(0, 0)) });
        QCOMPARE(trend.at(0).claude, monday);
        QCOMPARE(trend.at(1).claude, tuesday);
    }

    // One reply (one message id and request id) streams its lines across
    // midnight, however long apart: it counts once, on the day of the copy
    // that is kept (the latest), in today's live figures, on a past day and
    // in the trend, in any zone; also when its first copies lie in a file
    // left before midnight, which the later day does not read, and when its
    // last copy comes today in another file after the first day was read.
    void replyAcrossMidnightCountsOnceWhateverTheGap_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<int>("gapMinutes");
        QTest::addColumn<QList<qint64>>("outputs"); // of the reply's copies, first to last
        QTest::addColumn<QString>("reading");
        const QList<std::pair<const char*, QList<qint64>>> weights {
            { "later heavier", { 10, 20'000, 30'000 } },
            { "later lighter", { 30'000, 20'000, 10 } },
            { "all equal", { 20'000, 20'000, 20'000 } },
        };
        for (const char* zone : { "UTC", "America/Los_Angeles", "Pacific/Auckland" }) {
            for (const int gap : { 4, 11, 33, 90 }) {
                for (const auto& [name, outputs] : weights) {
                    for (const char* reading : { "both days past", "today live", "today live, last copy later",
                             "both days past, first copy in a file left that day",
                             "today live, first copy in a file left that day",
                             "today live, last copy later in another file" }) {
                        QTest::addRow("%s, %d min, %s, %s", zone, gap, name, reading)
                            << QByteArray(zone) << gap << outputs << QString::fromLatin1(reading);
                    }
                }
            }
        }
    }
    void replyAcrossMidnightCountsOnceWhateverTheGap()
    {
        QFETCH(QByteArray, zone);
        QFETCH(int, gapMinutes);
        QFETCH(QList<qint64>, outputs);
        QFETCH(QString, reading);
        qputenv("TZ", zone);
        tzset();
        const auto restoreZone = qScopeGuard([] {
            qputenv("TZ", "Europe/Berlin");
            tzset();
        });
        const QDate first(2025, 12, 10);
        const QDate second = first.addDays(1);
        const QDateTime start(first, QTime(23, 56));
        struct Copy {
            QDateTime at;
            qint64 output;
        };
        QList<Copy> copies;
        for (int i = 0; i < outputs.size(); ++i)
            copies.append({ start.addSecs(qint64(gapMinutes) * 60 * i / (outputs.size() - 1)), outputs[i] });
        const auto copyLine = [&](const Copy& copy) {
            return claudeLine(copy.at, sonnet, 2'000, copy.output, 150'000, 0, QStringLiteral("msg_long"),
                QStringLiteral("req_long"));
        };
        // The independent total: each reply once, with its latest copy, on that copy's day.
        QMap<QDate, qint64> expected { { first, 0 }, { second, 0 } };
        const Copy* kept = &copies.front();
        for (const Copy& copy : std::as_const(copies)) {
            if (copy.at >= kept->at)
                kept = &copy;
        }
        expected[kept->at.date()] += 152'000 + kept->output;
        expected[first] += 11;
        expected[second] += 22 + 33;

        const QString path = transcript(QStringLiteral("s1"));
        const bool later = reading.startsWith(QStringLiteral("today live, last copy later"));
        const bool laterElsewhere = reading == QStringLiteral("today live, last copy later in another file");
        // The first copies (all but the last when it comes later elsewhere)
        // in a file last written just after them, before midnight when they are.
        const qsizetype left = laterElsewhere                                        ? copies.size() - 1
            : reading.endsWith(QStringLiteral("first copy in a file left that day")) ? 1
                                                                                     : 0;
        QByteArray bytes = claudeLine(QDateTime(first, QTime(12, 0)), sonnet, 10, 1, 0, 0, QStringLiteral("msg_a"),
                               QStringLiteral("req_a"))
            + '\n';
        for (qsizetype i = left; i < copies.size() - (later ? 1 : 0); ++i)
            bytes += copyLine(copies[i]) + '\n';
        writeFile(path, bytes);
        if (left > 0) {
            const QString leftPath = transcript(QStringLiteral("s0"));
            QByteArray leftBytes;
            for (qsizetype i = 0; i < left; ++i)
                leftBytes += copyLine(copies[i]) + '\n';
            writeFile(leftPath, leftBytes);
            QFile file(leftPath);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(copies[left - 1].at.addSecs(60), QFileDevice::FileModificationTime));
        }
        // A session resumed the next day copies the reply's first line into its own file.
        writeFile(transcript(QStringLiteral("s2")),
            (left > 0 ? QByteArray() : copyLine(copies.front()) + '\n')
                + lines({ claudeLine(QDateTime(second, QTime(9, 0)), sonnet, 20, 2, 0, 0, QStringLiteral("msg_c"),
                    QStringLiteral("req_c")) }));
        *m_now = QDateTime(
            reading.startsWith(QStringLiteral("both days past")) ? second.addDays(1) : second, QTime(12, 0));
        const auto dayTotal = [&](const QDate& day) {
            return m_aggregator->collect(QDateTime(day, QTime(12, 0)), {}).at(0).billableTotal();
        };
        if (later) {
            dayTotal(second);
            if (laterElsewhere) {
                // The first day is read, and kept, before the last copy comes.
                dayTotal(first);
                writeFile(transcript(QStringLiteral("s3")), lines({ copyLine(copies.back()) }));
            } else {
                appendFile(path, lines({ copyLine(copies.back()) }));
            }
        }
        appendFile(path,
            lines({ claudeLine(QDateTime(second, QTime(12, 0)), sonnet, 30, 3, 0, 0, QStringLiteral("msg_b"),
                QStringLiteral("req_b")) }));
        const qint64 secondTotal = dayTotal(second);
        const qint64 firstTotal = dayTotal(first);
        QCOMPARE(firstTotal + secondTotal, expected[first] + expected[second]);
        QCOMPARE(firstTotal, expected[first]);
        QCOMPARE(secondTotal, expected[second]);
        // A second reading of today changes nothing.
        QCOMPARE(dayTotal(second), expected[second]);
        const QList<DailyUsagePoint> trend
            = ProfileTrendScanner::collectLocalProfileTrend({ first.startOfDay(), second.startOfDay() });
        QCOMPARE(trend.at(0).claude, expected[first]);
        QCOMPARE(trend.at(1).claude, expected[second]);
    }

    // A reply without a request id is one reply across midnight too, also
    // when a copy's content names a request of its own (a tool's input).
    void replyWithoutRequestCountsOnceWhateverItsContent_data()
    {
        QTest::addColumn<int>("nestedIn"); // the copy whose tool input holds a "requestId": -1 none, 0, 1
        QTest::addColumn<bool>("live");
        for (const bool live : { false, true }) {
            const char* reading = live ? "today live" : "both days past";
            QTest::addRow("no request in the content, %s", reading) << -1 << live;
            QTest::addRow("a request in the earlier copy's content, %s", reading) << 0 << live;
            QTest::addRow("a request in the later copy's content, %s", reading) << 1 << live;
        }
    }
    void replyWithoutRequestCountsOnceWhateverItsContent()
    {
        QFETCH(int, nestedIn);
        QFETCH(bool, live);
        const QDate first(2025, 3, 6);
        const QDate second = first.addDays(1);
        QList<QByteArray> copies {
            claudeLine(QDateTime(first, QTime(23, 56)), sonnet, 2'000, 30'000, 0, 0, QStringLiteral("msg_n")),
            claudeLine(QDateTime(second, QTime(0, 11)), sonnet, 2'000, 1'000, 0, 0, QStringLiteral("msg_n")),
        };
        if (nestedIn >= 0) {
            QByteArray& copy = copies[nestedIn];
            QVERIFY(copy.contains("\"command\":"));
            copy.replace("\"command\":", "\"requestId\":\"req_tool\",\"command\":");
        }
        writeFile(transcript(QStringLiteral("s1")), lines({ copies[0], copies[1] }));
        *m_now = QDateTime(live ? second : second.addDays(1), QTime(12, 0));
        const auto dayTotal = [&](const QDate& day) {
            return m_aggregator->collect(QDateTime(day, QTime(12, 0)), {}).at(0).billableTotal();
        };
        // The later copy is kept.
        QCOMPARE(dayTotal(second), 3'000);
        QCOMPARE(dayTotal(first), 0);
    }

    void asyncTodayMatchesTheSynchronousCall()
    {
        writeFile(transcript(QStringLiteral("s1")), lines({ claudeLine(at(7, 9), sonnet, 5, 1) }));
        const QList<UsageSlice> viaFuture = m_aggregator->collectAsync(*m_now, { cursorRow() }).result();
        QCOMPARE(viaFuture, today());
    }
};

QTEST_GUILESS_MAIN(TestUsageAggregator)
#include "tst_usageaggregator.moc"
