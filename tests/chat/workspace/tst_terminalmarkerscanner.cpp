/*
 * Checks the scanner that finds the end of a shell command in its output. Armed with a token, it
 * takes the reads chunk by chunk, passes on what may be shown and leaves out the marker, whose
 * number becomes the exit code. A read can end in the middle of a marker, so a match has to carry
 * over from one feed to the next. Once it has completed, the scanner is no longer armed and lets
 * bytes through unchanged.
 */
#include "chat/workspace/terminalmarkerscanner.h"

#include <QTest>

namespace {

const QByteArray token = QByteArrayLiteral("0123456789ABCDEF0123456789ABCDEF");

// Built by the scanner's own function, so the rows follow its format, except where one spells out
// the first characters of the marker.
QByteArray marker() { return TerminalMarkerScanner::markerFor(token); }

} // namespace

class TestTerminalMarkerScanner final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each chunk list is what the shell's reads deliver after a command was sent.
    void findsTheMarker_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QByteArray>("shown");
        QTest::addColumn<int>("completedAfter"); // index of the chunk that completes, -1 never
        QTest::addColumn<std::optional<int>>("exitCode");

        const QByteArray m = marker();
        QTest::newRow("whole, status 0") << QList<QByteArray> { QByteArray("a\n\n" + m + "0\n") } << QByteArray("a\n\n") << 0
                                         << std::optional<int>(0);
        QTest::newRow("status 127") << QList<QByteArray> { QByteArray("x: not found\n\n" + m + "127\n") }
                                    << QByteArray("x: not found\n\n") << 0 << std::optional<int>(127);
        QTest::newRow("negative and padded status")
            << QList<QByteArray> { QByteArray("\n" + m + " -3 \n") } << QByteArray("\n") << 0 << std::optional<int>(-3);
        // The marker still completes the command when its status cannot be read as an int; only
        // the exit code stays empty.
        QTest::newRow("non-numeric status")
            << QList<QByteArray> { QByteArray("\n" + m + "12a\n") } << QByteArray("\n") << 0 << std::optional<int>();
        QTest::newRow("empty status") << QList<QByteArray> { QByteArray("\n" + m + "\n") } << QByteArray("\n") << 0
                                      << std::optional<int>();
        // One more than the largest 32-bit int, 2147483647.
        QTest::newRow("out of range status")
            << QList<QByteArray> { QByteArray("\n" + m + "2147483648\n") } << QByteArray("\n") << 0 << std::optional<int>();
        QTest::newRow("output without trailing newline")
            << QList<QByteArray> { QByteArray("abc\n" + m + "0\n") } << QByteArray("abc\n") << 0 << std::optional<int>(0);
        QTest::newRow("split inside the token") << QList<QByteArray> { QByteArray("out\n" + m.left(25)), QByteArray(m.mid(25) + "0\n") }
                                                << QByteArray("out\n") << 1 << std::optional<int>(0);
        // __VAN stands for the first 5 bytes of the marker, so mid(5) carries on exactly where it
        // stopped.
        QTest::newRow("split inside the prefix") << QList<QByteArray> { QByteArray("out\n__VAN"), QByteArray(m.mid(5) + "1\n") }
                                                 << QByteArray("out\n") << 1 << std::optional<int>(1);
        // 42 could still be the start of a longer number, so completion waits for the newline.
        // That newline belongs to the marker and is not shown; the one in the result comes from
        // before it.
        QTest::newRow("split before the newline") << QList<QByteArray> { QByteArray("\n" + m + "42"), QByteArray("\nafter") }
                                                  << QByteArray("\nafter") << 1 << std::optional<int>(42);
        QTest::newRow("split in three") << QList<QByteArray> { QByteArray("\n"), m.left(3), QByteArray(m.mid(3) + "5"), QByteArray("\n") }
                                        << QByteArray("\n") << 3 << std::optional<int>(5);
        QTest::newRow("look-alike is shown") << QList<QByteArray> { QByteArray("__VANTREL_DONE_x\n"), QByteArray("more") }
                                             << QByteArray("__VANTREL_DONE_x\nmore") << -1 << std::optional<int>();
        QTest::newRow("another token is shown")
            << QList<QByteArray> { QByteArray(TerminalMarkerScanner::markerFor("FFFF") + "0\n") }
            << QByteArray(TerminalMarkerScanner::markerFor("FFFF") + "0\n") << -1 << std::optional<int>();
    }

    void findsTheMarker()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QByteArray, shown);
        QFETCH(int, completedAfter);
        QFETCH(std::optional<int>, exitCode);

        TerminalMarkerScanner scanner;
        scanner.arm(token);
        QByteArray display;
        int completed = -1;
        for (int i = 0; i < chunks.size(); ++i) {
            const auto result = scanner.feed(chunks.at(i));
            display += result.display;
            if (result.completed) {
                QCOMPARE(completed, -1);
                completed = i;
                QCOMPARE(result.exitCode, exitCode);
            }
            // The scanner disarms itself in the very feed that completes.
            QCOMPARE(scanner.isArmed(), completed < 0);
        }
        // Bytes still held back as a possible marker are handed over by disarm; without it they
        // would be missing from display.
        if (completed < 0)
            display += scanner.disarm();
        QCOMPARE(display, shown);
        QCOMPARE(completed, completedAfter);
    }

    void passesEverythingWhenNotArmed()
    {
        TerminalMarkerScanner scanner;
        const QByteArray bytes = "text " + marker() + "0\n";
        QCOMPARE(scanner.feed(bytes).display, bytes);
        scanner.arm(token);
        // Output after the marker's newline in the same read is shown right behind what came
        // before the marker.
        const auto result = scanner.feed("a\n" + marker() + "0\nlate output\n");
        QVERIFY(result.completed);
        QCOMPARE(result.display, QByteArray("a\nlate output\n"));
        // One arm call is good for one marker: a further one, even with no newline, is passed
        // through at once.
        QCOMPARE(scanner.feed(marker()).display, marker());
    }
};

QTEST_GUILESS_MAIN(TestTerminalMarkerScanner)
#include "tst_terminalmarkerscanner.moc"
