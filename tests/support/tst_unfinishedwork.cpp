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
    // lets it go; the wait ends when the last one goes, or at its bound, and
    // answers once, in the event loop, never inside the call.
    void theWaitEndsWithTheWorkOrAtItsBound()
    {
        UnfinishedWork work;
        QObject context;
        QSignalSpy changed(&work, &UnfinishedWork::changed);
        QList<QStringList> answers;
        const auto wait = [&work, &context, &answers](std::chrono::milliseconds bound) {
            answers.clear();
            work.whenFinished(bound, &context, [&answers](const QStringList& left) { answers.append(left); });
            QVERIFY(answers.isEmpty());
        };
        wait(std::chrono::hours(1));
        QTRY_COMPARE(answers, QList<QStringList> { QStringList {} });

        UnfinishedWork::Handle commit = work.begin(u"the commit in /a"_s);
        UnfinishedWork::Handle keyring = work.begin(u"the saving of the token"_s);
        UnfinishedWork::Handle copy = commit;
        QCOMPARE(work.running(), (QStringList { u"the commit in /a"_s, u"the saving of the token"_s }));
        commit.reset();
        QCOMPARE(work.running().size(), 2); // a copy still holds it

        // Let go on another thread while the wait runs; the other is left running.
        wait(std::chrono::milliseconds(300));
        std::thread worker([copy = std::move(copy)]() mutable { copy.reset(); });
        worker.join();
        QTRY_COMPARE(answers, QList<QStringList> { QStringList { u"the saving of the token"_s } });
        QCOMPARE(work.running(), QStringList { u"the saving of the token"_s });
        QTRY_VERIFY(changed.size() >= 3);

        wait(std::chrono::hours(1));
        QTimer::singleShot(0, &work, [&keyring] { keyring.reset(); });
        QTRY_COMPARE(answers, QList<QStringList> { QStringList {} });
        QTest::qWait(0);
        QCOMPARE(answers.size(), 1);
        QCOMPARE(work.running(), QStringList {});
    }

    // A wait whose receiver has gone answers nobody.
    void aWaitForAReceiverThatWentAnswersNobody()
    {
        UnfinishedWork work;
        UnfinishedWork::Handle commit = work.begin(u"the commit in /a"_s);
        bool answered = false;
        {
            QObject context;
            work.whenFinished(std::chrono::milliseconds(1), &context, [&answered](const QStringList&) { answered = true; });
        }
        commit.reset();
        QSignalSpy changed(&work, &UnfinishedWork::changed);
        QTRY_VERIFY(!changed.isEmpty());
        QTest::qWait(10);
        QVERIFY(!answered);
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
