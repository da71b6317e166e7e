#include "platform/autostartentry.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestAutostartEntry final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void execQuoting_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain path") << u"/usr/bin/vantrel"_s << u"\"/usr/bin/vantrel\""_s;
        QTest::newRow("space") << u"/opt/My Apps/vantrel"_s << u"\"/opt/My Apps/vantrel\""_s;
        // Inside the quotes a backslash becomes \\, which the string escape doubles again.
        QTest::newRow("quote, dollar, backtick, backslash")
            << u"/x/a\"b$c`d\\e"_s << u"\"/x/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e\""_s;
        QTest::newRow("percent is doubled, not a field code") << u"/x/100%u"_s << u"\"/x/100%%u\""_s;
        QTest::newRow("newline") << u"/x/a\nb"_s << u"\"/x/a\\nb\""_s;
    }
    void execQuoting()
    {
        QFETCH(QString, path);
        QFETCH(QString, exec);
        QCOMPARE(AutostartEntry::execArgument(path), exec);
    }

    void writtenThenRemoved()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(u"config/autostart"_s);
        AutostartEntry entry(folder, u"/opt/My Apps/vantrel"_s);
        QVERIFY(!entry.exists());
        QCOMPARE(entry.filePath(), folder + u"/vantrel.desktop"_s);

        QVERIFY(entry.setEnabled(true));
        QVERIFY(entry.exists());
        QFile file(entry.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QVERIFY(text.contains("\nType=Application\n"));
        QVERIFY(text.contains("\nExec=\"/opt/My Apps/vantrel\"\n"));

        // Writing again replaces the entry; removing twice is fine.
        QVERIFY(entry.setEnabled(true));
        QVERIFY(entry.setEnabled(false));
        QVERIFY(!entry.exists());
        QVERIFY(entry.setEnabled(false));
    }

    // A file where the folder should be: refused even for root.
    void unwritableFolderFails()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(u"autostart"_s);
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        AutostartEntry entry(folder, u"/usr/bin/vantrel"_s);
        const Status status = entry.setEnabled(true);
        QVERIFY(!status);
        QVERIFY(status.error().contains(folder));
        QVERIFY(!entry.exists());
    }

    void runningApplicationUsesTheConfigHome()
    {
        QTemporaryDir dir;
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
        const AutostartEntry entry = AutostartEntry::forRunningApplication();
        QCOMPARE(entry.filePath(), dir.path() + u"/autostart/vantrel.desktop"_s);
        QVERIFY(
            entry.contents().contains(AutostartEntry::execArgument(QCoreApplication::applicationFilePath()).toUtf8()));
    }
};

QTEST_GUILESS_MAIN(TestAutostartEntry)
#include "tst_autostartentry.moc"
