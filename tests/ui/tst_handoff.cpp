/*
 * Sends addresses and files to other programs through HandOff while a fake gio is told by
 * environment variables to fail, and checks the banner that reports it. init() sets up the failure
 * before each row. The outcome may arrive later, so the test polls for the banner, then follows it
 * through a resize, a replacement, a dismissal and, where possible, a success.
 */
#include "ui/components/errorbanner.h"
#include "ui/components/handoff.h"
#include "ui/components/qvsymbolbutton.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

// Every hand-off to another program goes through one path that says when it
// fails: here with gio failing as it does when nothing handles an address,
// and no file manager on the session bus.
class TestHandOff final : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void init()
    {
        qputenv("VANTREL_TOOL_GIO", VANTREL_FAKES_DIR "/gio");
        qputenv("VANTREL_FAKE_GIO_LOG", m_dir.filePath(u"gio.log"_s).toLocal8Bit());
        qputenv("VANTREL_FAKE_GIO_FAIL", "No application is registered as handling this file");
        // Opening for writing creates the file, empty, so that revealing and opening it have
        // something real to point at.
        QFile file(m_dir.filePath(u"notes.txt"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    void cleanup()
    {
        qunsetenv("VANTREL_TOOL_GIO");
        qunsetenv("VANTREL_FAKE_GIO_FAIL");
    }

    void aFailedHandOffIsSaidInTheWindow_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("said"); // the banner's start
        QTest::newRow("web address") << 0 << u"No web browser could open https://example.com/docs."_s;
        QTest::newRow("reveal") << 1 << u"No file manager could show "_s;
        QTest::newRow("open a file") << 2 << u"No application could open "_s;
        // Refused for its scheme: this row never expects gio's own words and does not depend on
        // gio failing.
        QTest::newRow("not a web address") << 3 << u"No web browser could open "_s;
    }
    void aFailedHandOffIsSaidInTheWindow()
    {
        QFETCH(int, kind);
        QFETCH(QString, said);
        QWidget window;
        window.resize(640, 400);
        // Hand-offs are given a nested widget, yet the banner is looked up on the window around
        // it.
        auto* inner = new QWidget(&window);
        window.show();
        const QString file = m_dir.filePath(u"notes.txt"_s);
        const auto handOff = [&] {
            switch (kind) {
            case 0:
                return HandOff::openUrl(QUrl(u"https://example.com/docs"_s), inner);
            case 1:
                return HandOff::reveal(file, inner);
            case 2:
                return HandOff::open(QUrl::fromLocalFile(file), inner);
            default:
                return HandOff::openUrl(QUrl(u"javascript:alert(1)"_s), inner);
            }
        };
        handOff();
        ErrorBanner* banner = nullptr;
        // The assignment is repeated at each poll, so the pointer is set by the time the wait
        // succeeds.
        QTRY_VERIFY_WITH_TIMEOUT((banner = qobject_cast<ErrorBanner*>(HandOff::banner(&window))), 20'000);
        QVERIFY2(banner->message().startsWith(said), qPrintable(banner->message()));
        // The reason given by the fake gio must reach the user, after the sentence that names what
        // failed.
        if (kind != 3)
            QVERIFY2(banner->message().contains(u"No application is registered"_s), qPrintable(banner->message()));
        QVERIFY(banner->isVisible());
        QVERIFY(banner->geometry().top() >= 0 && window.rect().contains(banner->geometry()));
        window.resize(400, 300);
        // The banner has to follow the smaller window at once, without another hand-off.
        QVERIFY(window.rect().contains(banner->geometry()));

        // A second failure replaces the first; dismissing removes it.
        handOff();
        // The old pointer is only compared, not followed, as the first banner may already be
        // deleted.
        QTRY_VERIFY_WITH_TIMEOUT(HandOff::banner(&window) && HandOff::banner(&window) != banner, 20'000);
        QCOMPARE(window.findChildren<ErrorBanner*>(u"handOffBanner"_s).size(), 1);
        qobject_cast<ErrorBanner*>(HandOff::banner(&window))->dismissButton()->click();
        // Dismissal takes effect within the click, so there is no wait here.
        QVERIFY(!HandOff::banner(&window));

        // A hand-off that works takes a banner away.
        handOff();
        QTRY_VERIFY_WITH_TIMEOUT(HandOff::banner(&window), 20'000);
        // The javascript address fails whatever gio does, so it has no working case to try.
        if (kind != 3) {
            // Without this variable the fake gio succeeds.
            qunsetenv("VANTREL_FAKE_GIO_FAIL");
            handOff();
            QTRY_VERIFY_WITH_TIMEOUT(!HandOff::banner(&window), 20'000);
        }
    }
};

QTEST_MAIN(TestHandOff)
#include "tst_handoff.moc"
