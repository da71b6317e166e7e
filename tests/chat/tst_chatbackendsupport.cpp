/*
 * Checks the text helpers of ChatBackendSupport on their own, with no agent program or event loop
 * involved. Each pair of slots is table driven: Qt Test runs the slot ending in _data first, then
 * calls its partner once for each row, and the partner fetches its columns by name. The rows pin
 * down exact output, so a change to the wording of the omission note or to the arrow in a summary
 * has to be made here too.
 */
#include "chat/chatbackendsupport.h"

#include <QJsonDocument>
#include <QTest>

using ChatBackendSupport::compact;
using ChatBackendSupport::summarizeTool;

class TestChatBackendSupport final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void compact_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QString>("expected");
        QTest::newRow("exactly the maximum") << QStringLiteral("abcd") << 4 << QStringLiteral("abcd");
        // The maximum is split between both ends: 4 keeps two characters from the start and two
        // from the end, and the note counts the other 10 - 4 = 6.
        QTest::newRow("ten over four") << QStringLiteral("0123456789") << 4
                                       << QStringLiteral("01\n\u2026 6 characters omitted \u2026\n89");
        QTest::newRow("odd maximum") << QStringLiteral("abcdefg") << 5
                                     << QStringLiteral("ab\n\u2026 2 characters omitted \u2026\nfg");
        // Flags and combined accents are one character each; none is cut in two.
        QTest::newRow("grapheme clusters count once")
            << QStringLiteral("\U0001F1E9\U0001F1EAe\u0301\U0001F1EB\U0001F1F7") << 3
            << QStringLiteral("\U0001F1E9\U0001F1EAe\u0301\U0001F1EB\U0001F1F7");
        // Five clusters (flag, x, y, z, accented e) against a maximum of 2: one stays at each end
        // and three are counted as omitted, however many UTF-16 units each takes.
        QTest::newRow("clusters kept whole when cut")
            << QStringLiteral("\U0001F1E9\U0001F1EAxyze\u0301") << 2
            << QStringLiteral("\U0001F1E9\U0001F1EA\n\u2026 3 characters omitted \u2026\ne\u0301");
    }
    void compact()
    {
        QFETCH(QString, text);
        QFETCH(int, maximum);
        // The leading :: is needed because this slot has the same name and hides the helper inside
        // the class.
        QTEST(::compact(text, maximum), "expected");
    }

    void summarize_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // A command stands for the whole call, so neither the tool's name nor the description
        // appears.
        QTest::newRow("command alone") << QStringLiteral("Bash")
                                       << QStringLiteral(R"({"command":"npm test","description":"run"})")
                                       << QStringLiteral("npm test");
        QTest::newRow("cmd") << QStringLiteral("exec") << QStringLiteral(R"({"cmd":"ls"})") << QStringLiteral("ls");
        QTest::newRow("file path") << QStringLiteral("Read") << QStringLiteral(R"({"file_path":"/tmp/a.txt"})")
                                   << QStringLiteral("Read \u2192 /tmp/a.txt");
        // With both keys present the path wins and the pattern is dropped.
        QTest::newRow("path before pattern")
            << QStringLiteral("Grep") << QStringLiteral(R"({"pattern":"foo","path":"src"})")
            << QStringLiteral("Grep \u2192 src");
        QTest::newRow("pattern") << QStringLiteral("Glob") << QStringLiteral(R"({"pattern":"*.swift"})")
                                 << QStringLiteral("Glob \u2192 /*.swift/");
        QTest::newRow("query") << QStringLiteral("WebSearch") << QStringLiteral(R"({"query":"qt 6"})")
                               << QStringLiteral("WebSearch \u2192 qt 6");
        // Without a known key, only the names of the keys are listed, not their values.
        QTest::newRow("other keys sorted")
            << QStringLiteral("Task") << QStringLiteral(R"({"prompt":"p","description":"d"})")
            << QStringLiteral("Task (description, prompt)");
        QTest::newRow("empty input") << QStringLiteral("Task") << QStringLiteral("{}") << QStringLiteral("Task");
        // An array does not count as a command; the summary falls through to the path.
        QTest::newRow("command that is not a string")
            << QStringLiteral("Bash") << QStringLiteral(R"({"command":["ls","-l"],"path":"/x"})")
            << QStringLiteral("Bash \u2192 /x");
    }
    void summarize()
    {
        QFETCH(QString, name);
        QFETCH(QString, input);
        // Input that fails to parse becomes an empty object, so a typo in a row's JSON would act
        // like the empty input row.
        QTEST(summarizeTool(name, QJsonDocument::fromJson(input.toUtf8()).object()), "expected");
    }

    void longCommandIsBounded()
    {
        const QString command(5000, u'x');
        const QString summary = summarizeTool(QStringLiteral("Bash"), { { QStringLiteral("command"), command } });
        QVERIFY(summary.contains(QStringLiteral("1000 characters omitted")));
        // 4000 kept characters plus a note of about 30 stay below this bound.
        QVERIFY(summary.size() < 4100);
    }

    // A giant value keeps its first and last halves; the note counts what
    // was left out in characters, and no character is cut in two.
    void giantValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kept");
        const qsizetype half = ChatBackendSupport::giantValueLimit / 2;
        const QString atLimit(ChatBackendSupport::giantValueLimit, u'a');
        QTest::newRow("at the limit") << atLimit << atLimit;
        QTest::newRow("over the limit") << QString(half, u'h') + QString(7, u'm') + QString(half, u't')
                                        << QString(half, u'h')
                + QStringLiteral("\n\u2026 7 characters omitted \u2026\n") + QString(half, u't');
        const QString pair = QStringLiteral("\U0001F600");
        // Each cut would fall between the two UTF-16 halves of an emoji, so both emoji are left
        // out whole: 1 + 4 + 1 = 6 characters, though they take 8 units.
        QTest::newRow("pairs at both cuts")
            << QString(half - 1, u'h') + pair + QString(4, u'm') + pair + QString(half - 1, u't')
            << QString(half - 1, u'h') + QStringLiteral("\n\u2026 6 characters omitted \u2026\n")
                + QString(half - 1, u't');
    }
    void giantValues()
    {
        QFETCH(QString, text);
        QFETCH(QString, kept);
        QVERIFY(ChatBackendSupport::boundGiant(text) == kept);
    }
};

QTEST_GUILESS_MAIN(TestChatBackendSupport)
#include "tst_chatbackendsupport.moc"
