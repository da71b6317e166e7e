/*
 * Checks the plain functions that decide how chat blocks look: the tone of a diff line, the
 * one-line summary of a list of actions, the symbol, tone and label of a tool call or changed
 * file, and the name shown for a path. Qt Test pairs a slot with the slot of the same name ending
 * in _data: the data slot fills a table, then the test slot runs once per row and fetches the
 * columns by name. A row holds input and expected output, so the tables read as the rules
 * themselves.
 */
#include "ui/chat/chatblockstyle.h"

#include <QTest>

using namespace ChatBlockStyle;

// Table columns store their values by metatype, so Tone is registered before addColumn<Tone> and
// QFETCH use it. The macro specialises a Qt template and has to stay at global scope, ahead of the
// class.
Q_DECLARE_METATYPE(ChatBlockStyle::Tone)

class TestChatBlockStyle final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void diffLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<Tone>("tone");
        QTest::newRow("added") << QStringLiteral("+int x;") << Tone::Green;
        QTest::newRow("lone plus") << QStringLiteral("+") << Tone::Green;
        // A second plus is still code: the added line "+i;" with its marker reads "++i;". The
        // header in the next row starts with a plus as well, so it has to be told apart before a
        // lone plus is matched.
        QTest::newRow("two pluses") << QStringLiteral("++i;") << Tone::Green;
        QTest::newRow("new file header") << QStringLiteral("+++ b/main.cpp") << Tone::Secondary;
        QTest::newRow("removed") << QStringLiteral("-int x;") << Tone::Red;
        QTest::newRow("lone minus") << QStringLiteral("-") << Tone::Red;
        // Begins with a minus like a removed line, yet gets the neutral tone: the longer prefix
        // wins over the shorter one.
        QTest::newRow("old file header") << QStringLiteral("--- a/main.cpp") << Tone::Secondary;
        QTest::newRow("hunk") << QStringLiteral("@@ -1,3 +1,4 @@") << Tone::Accent;
        QTest::newRow("context") << QStringLiteral(" unchanged") << Tone::Secondary;
        // A null string has no first character to look at; it takes the same neutral tone as
        // context.
        QTest::newRow("empty") << QString() << Tone::Secondary;
        QTest::newRow("git header") << QStringLiteral("diff --git a/x b/x") << Tone::Secondary;
    }
    void diffLines()
    {
        QFETCH(QString, line);
        QFETCH(Tone, tone);
        QCOMPARE(diffLineTone(line), tone);
    }

    void activitySummaries_data()
    {
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QString>("summary");
        const QString dot = QStringLiteral(" \u00b7 ");
        QTest::newRow("none") << QStringList {} << QString();
        QTest::newRow("fixed order, not input order") << QStringList { QStringLiteral("Ran commands"),
            QStringLiteral("Edited files") } << QStringLiteral("Edited files") + dot + QStringLiteral("Ran commands");
        QTest::newRow("three have no count") << QStringList { QStringLiteral("Searched the web"),
            QStringLiteral("Updated the plan"), QStringLiteral("Edited files") }
                                             << QStringLiteral("Edited files") + dot
                + QStringLiteral("Updated the plan") + dot + QStringLiteral("Searched the web");
        // Sorting comes before cutting. "Waited for background work" is first in the input but
        // last in the fixed order, so it is the one that turns into "+1 more" while the other
        // three are named.
        QTest::newRow("four count one more")
            << QStringList { QStringLiteral("Waited for background work"), QStringLiteral("Inspected the app"),
                   QStringLiteral("Ran commands"), QStringLiteral("Inspected an image") }
            << QStringLiteral("Ran commands") + dot + QStringLiteral("Inspected the app") + dot
                + QStringLiteral("Inspected an image") + dot + QStringLiteral("+1 more");
        // Actions outside the fixed order keep their input order: Zebra stays before Alpha, so an
        // alphabetical sort would fail here.
        QTest::newRow("unlisted after listed, in their order")
            << QStringList { QStringLiteral("Zebra"), QStringLiteral("Alpha"), QStringLiteral("Ran commands") }
            << QStringLiteral("Ran commands") + dot + QStringLiteral("Zebra") + dot + QStringLiteral("Alpha");
        // Equal actions end up next to each other but are not merged, so the two "Ran commands"
        // use up two of the three named places.
        QTest::newRow("repeats kept side by side") << QStringList { QStringLiteral("Ran commands"),
            QStringLiteral("Edited files"), QStringLiteral("Ran commands") }
                                                   << QStringLiteral("Edited files") + dot
                + QStringLiteral("Ran commands") + dot + QStringLiteral("Ran commands");
    }
    void activitySummaries()
    {
        QFETCH(QStringList, actions);
        QFETCH(QString, summary);
        QCOMPARE(activitySummary(actions), summary);
    }

    // The same status can read differently once live is false: Pending goes from "Pending" to "Not
    // run" and Running to "Stopped", both neutral, while Completed keeps its look.
    void toolStatuses_data()
    {
        QTest::addColumn<ToolCallStatus>("status");
        QTest::addColumn<bool>("live"); // its turn still runs
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<Tone>("tone");
        QTest::addColumn<QString>("label");
        QTest::newRow("pending") << ToolCallStatus::Pending << true << QStringLiteral("clock") << Tone::Secondary
                                 << QStringLiteral("Pending");
        QTest::newRow("approved") << ToolCallStatus::Approved << true << QStringLiteral("checkmark") << Tone::Green
                                  << QStringLiteral("Approved");
        QTest::newRow("denied is red") << ToolCallStatus::Denied << true << QStringLiteral("xmark") << Tone::Red
                                       << QStringLiteral("Denied");
        QTest::newRow("running") << ToolCallStatus::Running << true << QStringLiteral("arrow.triangle.2.circlepath")
                                 << Tone::Working << QStringLiteral("Running");
        QTest::newRow("completed reads Done")
            << ToolCallStatus::Completed << true << QStringLiteral("checkmark.circle.fill") << Tone::Green
            << QStringLiteral("Done");
        QTest::newRow("failed") << ToolCallStatus::Failed << true << QStringLiteral("exclamationmark.triangle.fill")
                                << Tone::Red << QStringLiteral("Failed");
        // Once the turn is over nothing waits or runs any more.
        QTest::newRow("never approved, turn over")
            << ToolCallStatus::Pending << false << QStringLiteral("minus.circle.fill") << Tone::Secondary
            << QStringLiteral("Not run");
        QTest::newRow("no result, turn over") << ToolCallStatus::Running << false << QStringLiteral("stop.fill")
                                              << Tone::Secondary << QStringLiteral("Stopped");
        QTest::newRow("done stays done") << ToolCallStatus::Completed << false
                                         << QStringLiteral("checkmark.circle.fill") << Tone::Green
                                         << QStringLiteral("Done");
    }
    void toolStatuses()
    {
        QFETCH(ToolCallStatus, status);
        QFETCH(bool, live);
        QFETCH(QString, symbol);
        QFETCH(Tone, tone);
        QFETCH(QString, label);
        // StatusLook is compared as a whole, so a wrong symbol, tone or label fails the row. The
        // parentheses are needed: braces do not group for the preprocessor, which would split the
        // macro's arguments at the commas inside them.
        QCOMPARE(toolStatus(status, live), (StatusLook { symbol, tone, label }));
    }

    void fileStatuses_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<Tone>("tone");
        QTest::addColumn<QString>("label");
        QTest::newRow("created") << QStringLiteral("created") << QStringLiteral("plus.circle.fill") << Tone::Green
                                 << QStringLiteral("Created");
        // The word is matched whatever its case, and the label does not echo the input: CREATED
        // reads "Created".
        QTest::newRow("CREATED in capitals") << QStringLiteral("CREATED") << QStringLiteral("plus.circle.fill")
                                             << Tone::Green << QStringLiteral("Created");
        QTest::newRow("deleted") << QStringLiteral("Deleted") << QStringLiteral("minus.circle.fill") << Tone::Red
                                 << QStringLiteral("Deleted");
        QTest::newRow("modified") << QStringLiteral("modified") << QStringLiteral("pencil.circle.fill") << Tone::Accent
                                  << QStringLiteral("Modified");
        // An unknown word borrows the symbol and tone of a modification but keeps its own text,
        // with each word capitalised.
        QTest::newRow("unknown words look modified")
            << QStringLiteral("renamed over") << QStringLiteral("pencil.circle.fill") << Tone::Accent
            << QStringLiteral("Renamed Over");
    }
    void fileStatuses()
    {
        QFETCH(QString, word);
        QFETCH(QString, symbol);
        QFETCH(Tone, tone);
        QFETCH(QString, label);
        QCOMPARE(fileStatus(word), (StatusLook { symbol, tone, label }));
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("absolute") << QStringLiteral("/home/me/p/src/main.cpp") << QStringLiteral("main.cpp");
        QTest::newRow("relative") << QStringLiteral("src/app.ts") << QStringLiteral("app.ts");
        QTest::newRow("bare") << QStringLiteral("README.md") << QStringLiteral("README.md");
        // The trailing slash leaves an empty last part, so the name is the last part that is not
        // empty.
        QTest::newRow("folder with slash") << QStringLiteral("src/lib/") << QStringLiteral("lib");
    }
    void fileNames()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(fileName(path), name);
    }
};

// Generates the main function that runs the slots. The .moc include after it is needed because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestChatBlockStyle)
#include "tst_chatblockstyle.moc"
