#include "chat/chattoolclassifier.h"

#include <QTest>

class TestChatToolClassifier final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void classify_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("kind");
        auto row = [](const char* tag, const char* name, const QString& summary, const char* kind) {
            QTest::newRow(tag) << QString::fromUtf8(name) << summary << QString::fromLatin1(kind);
        };
        row("git command in a shell", "Bash", QStringLiteral("git status --short"), "git");
        row("xcodebuild with arguments", "Bash", QStringLiteral("xcodebuild -scheme App build"), "run");
        row("bare xcodebuild word", "Bash", QStringLiteral("xcodebuild"), "terminal");
        row("plain shell command", "Bash", QStringLiteral("ls -la"), "terminal");
        row("upper-case shell name", "BASH", QStringLiteral("ls"), "terminal");
        row("computer before browser", "browser_screenshot", QString(), "computer");
        row("path mentioning computer", "Edit", QStringLiteral("/src/ComputerView.swift"), "computer");
        row("todo writer is a file tool", "TodoWrite", QStringLiteral("TodoWrite (todos)"), "files");
        row("git inside a longer name", "digital_ocean", QString(), "git");
        row("browser by web address", "fetch", QStringLiteral("open url https://example.com"), "browser");
        row("nothing matches", "Task", QStringLiteral("plan the work"), "activity");
        row("empty", "", QString(), "activity");
        // The classifier looks at the joined text, so a keyword may span the
        // joining space.
        row("keyword across the join", "build", QStringLiteral("and run"), "run");
        // Canonically equivalent spellings read alike: the accent written apart
        // joins the letter, so neither spelling holds the word "file".
        row("accent written apart", "profile\u0301", QString(), "activity");
        row("accent written on the letter", "profil\u00e9", QString(), "activity");
        // Marks stacked by the ten thousand, in the order that costs the most
        // to sort, around the words that decide.
        QString marks;
        for (int i = 0; i < 10'000; ++i)
            marks += QStringLiteral("\u0301\u0316\u0F73");
        row("long runs of combining marks", "Bash",
            QStringLiteral("a") + marks + QStringLiteral(" git status ") + marks, "git");
    }
    void classify()
    {
        QFETCH(QString, name);
        QFETCH(QString, summary);
        QFETCH(QString, kind);
        QCOMPARE(ChatToolKinds::rawValue(ChatToolClassifier::classify(name, summary)), kind);
    }
};

QTEST_GUILESS_MAIN(TestChatToolClassifier)
#include "tst_chattoolclassifier.moc"
