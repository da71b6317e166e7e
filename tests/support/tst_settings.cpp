#include "support/settings.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestSettings final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A settings file that cannot be written loses every change at exit:
    // that is said once, however many changes follow; a writable one says
    // nothing and keeps them.
    void aFileThatCannotBeWrittenIsReportedOnce_data()
    {
        QTest::addColumn<bool>("writable");
        QTest::newRow("writable folder") << true;
        QTest::newRow("folder that cannot be made") << false;
    }
    void aFileThatCannotBeWrittenIsReportedOnce()
    {
        QFETCH(bool, writable);
        QTemporaryDir dir;
        // A file where the folder should be stops it even for root.
        if (!writable) {
            QFile blocker(dir.filePath(u"config"_s));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        const QString file = dir.filePath(u"config/kalvor/Vantrel.conf"_s);
        {
            Settings settings(file, nullptr);
            QSignalSpy failed(&settings, &Settings::saveFailed);
            settings.setValue(u"a"_s, 1);
            settings.setValue(u"b"_s, 2);
            if (!writable) {
                QTRY_COMPARE(failed.count(), 1);
                QCOMPARE(failed.at(0).at(0).toString(), file);
            }
            settings.remove(u"a"_s);
            settings.setValue(u"c"_s, 3);
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            QCOMPARE(failed.count(), writable ? 0 : 1);
        }
        QCOMPARE(QFile::exists(file), writable);
        if (writable)
            QCOMPARE(Settings(file, nullptr).value(u"c"_s).toInt(), 3);
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
