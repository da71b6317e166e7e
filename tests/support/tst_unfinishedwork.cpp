#include "support/unfinishedwork.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <thread>

using namespace Qt::StringLiterals;

class TestUnfinishedWork final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Work runs while any copy of its handle is held, from whichever thread
    // lets it go; the wait ends when the last one goes, or at its bound.
    void theWaitEndsWithTheWorkOrAtItsBound()
    {
        UnfinishedWork work;
        QSignalSpy changed(&work, &UnfinishedWork::changed);
        QCOMPARE(work.waitFor(std::chrono::hours(1)), QStringList {});

        UnfinishedWork::Handle commit = work.begin(u"the commit in /a"_s);
        UnfinishedWork::Handle keyring = work.begin(u"the saving of the token"_s);
        UnfinishedWork::Handle copy = commit;
        QCOMPARE(work.running(), (QStringList { u"the commit in /a"_s, u"the saving of the token"_s }));
        commit.reset();
        QCOMPARE(work.running().size(), 2); // a copy still holds it

        // Let go on another thread while the wait runs; the other is left running.
        std::thread worker([copy = std::move(copy)]() mutable { copy.reset(); });
        const QStringList left = work.waitFor(std::chrono::milliseconds(300));
        worker.join();
        QVERIFY(left.contains(u"the saving of the token"_s));
        QCOMPARE(work.running(), QStringList { u"the saving of the token"_s });
        QTRY_VERIFY(changed.size() >= 3);

        QTimer::singleShot(0, &work, [&keyring] { keyring.reset(); });
        QCOMPARE(work.waitFor(std::chrono::hours(1)), QStringList {});
        QCOMPARE(work.running(), QStringList {});
    }

    // A handle may outlive the record (a worker still busy at the very end).
    void aHandleOutlivesTheRecord()
    {
        UnfinishedWork::Handle late;
        {
            UnfinishedWork work;
            late = work.begin(u"the push in /b"_s);
        }
        late.reset();
    }
};

QTEST_GUILESS_MAIN(TestUnfinishedWork)
#include "tst_unfinishedwork.moc"
