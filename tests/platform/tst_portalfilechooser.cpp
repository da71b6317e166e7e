/*
 * Checks what PortalFileChooser sends to the desktop's portal and what it makes of the reply. A
 * case sets how the fake portal answers before it calls open(), waits in the event loop for the
 * callback, then reads what the fake recorded. Results have two levels: the optional tells whether
 * the callback ran at all, the Result inside it whether the portal gave an answer. A cancelled
 * dialog is an answer with no files, not a failure.
 */
#include "platform/portalfilechooser.h"
#include "support/fakeportal.h"

#include <QFile>
#include <QTest>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

using Chosen = Result<QList<QUrl>>;

std::optional<Chosen> ask(const PortalFileChooser::Request& request, QObject* context)
{
    std::optional<Chosen> answer;
    PortalFileChooser::open(request, context, [&answer](const Chosen& chosen) { answer = chosen; });
    // Runs the event loop while it polls and returns as soon as the callback has run; the 30
    // seconds are only an upper bound.
    if (!QTest::qWaitFor([&answer] { return answer.has_value(); }, 30000))
        return std::nullopt;
    return answer;
}

} // namespace

class TestPortalFileChooser final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What the portal is asked, and what its answer becomes.
    void theDesktopsChooserAnswers_data()
    {
        QTest::addColumn<bool>("folders");
        QTest::addColumn<uint>("response");
        QTest::addColumn<QStringList>("uris");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QList<QUrl>>("expected");
        const QString folder = u"file:///home/someone/my%20project"_s;
        QTest::newRow("a folder chosen") << true << 0u << QStringList { folder } << true
                                         << QList<QUrl> { QUrl(folder) };
        // %FF has no reading in UTF-8, so the address must stay encoded all the way for the file
        // to be found.
        QTest::newRow("files chosen, one named in bytes that are not UTF-8")
            << false << 0u << QStringList { u"file:///tmp/a.txt"_s, u"file:///tmp/bad%FF.txt"_s } << true
            << QList<QUrl> { QUrl(u"file:///tmp/a.txt"_s), QUrl(u"file:///tmp/bad%FF.txt"_s) };
        // The bracket opened for an IPv6 host is never closed, so QUrl finds the address invalid;
        // the good one beside it is kept.
        QTest::newRow("an answer that is no address is left out")
            << false << 0u << QStringList { u"file:///tmp/a.txt"_s, u"http://[::1"_s } << true
            << QList<QUrl> { QUrl(u"file:///tmp/a.txt"_s) };
        QTest::newRow("cancelled") << true << 1u << QStringList() << true << QList<QUrl>();
        QTest::newRow("ended without an answer") << true << 2u << QStringList() << false << QList<QUrl>();
    }
    void theDesktopsChooserAnswers()
    {
        QFETCH(bool, folders);
        QFETCH(uint, response);
        QFETCH(QStringList, uris);
        QFETCH(bool, answered);
        QFETCH(QList<QUrl>, expected);
        FakePortal portal;
        QVERIFY(portal.registered);
        portal.response = response;
        portal.uris = uris;
        // The é takes two bytes in UTF-8, so a folder sent in another encoding would fail the
        // current_folder check below.
        const QString start = u"/home/someone/caf\u00e9"_s;
        QObject context;
        // The two flags are opposites in each row, so mixing up directory and multiple would show.
        const std::optional<Chosen> chosen = ask(
            { u"Open Project"_s, u"Open"_s, QUrl::fromLocalFile(start), folders, !folders, u"x11:2a"_s }, &context);
        QVERIFY(chosen);
        QCOMPARE(bool(*chosen), answered);
        if (answered)
            QCOMPARE(**chosen, expected);

        QCOMPARE(portal.asked.size(), 1);
        const FakePortal::Asked& asked = portal.asked.first();
        QCOMPARE(asked.title, u"Open Project"_s);
        QCOMPARE(asked.parentWindow, u"x11:2a"_s);
        QCOMPARE(asked.options.value(u"directory"_s).toBool(), folders);
        QCOMPARE(asked.options.value(u"multiple"_s).toBool(), !folders);
        QCOMPARE(asked.options.value(u"accept_label"_s).toString(), u"Open"_s);
        // The folder's own bytes, ending in a NUL, as the portal reads a path.
        QCOMPARE(asked.options.value(u"current_folder"_s).toByteArray(), QFile::encodeName(start) + '\0');
        QVERIFY(!asked.options.value(u"handle_token"_s).toString().isEmpty());
    }

    // A portal that never takes the request leaves the caller to ask another
    // way long before the bus gives up on it, and its chooser is closed.
    void aPortalThatDoesNotAnswerIsLeft()
    {
        FakePortal portal;
        QVERIFY(portal.registered);
        portal.silent = true;
        QObject context;
        std::optional<Chosen> chosen;
        PortalFileChooser::open({ u"Add Files"_s, u"Add"_s, {}, false, true, {} }, &context,
            [&chosen](const Chosen& answer) { chosen = answer; });
        // QtDBus gives up on a call after about 25 seconds by default, so passing within 15 shows
        // a shorter limit at work. ask() would wait too long to tell the two apart.
        QTRY_VERIFY_WITH_TIMEOUT(chosen.has_value(), 15000);
        QVERIFY(!*chosen);
        QCOMPARE(portal.asked.size(), 1);
        QTRY_COMPARE(portal.closed.size(), 1);
        // The portal ends a request's path with the caller's token, so the path to close can be
        // known without a reply.
        QVERIFY(portal.closed.first().endsWith(portal.asked.first().options.value(u"handle_token"_s).toString()));
    }

    // Without a portal on the bus the caller hears so at once and asks another way.
    void withoutAPortalTheCallerIsTold()
    {
        QObject context;
        const std::optional<Chosen> chosen = ask({ u"Open Project"_s, u"Open"_s, {}, true, false, {} }, &context);
        // First that the callback ran, then that it carried a failure: a caller told nothing would
        // wait on.
        QVERIFY(chosen);
        QVERIFY(!*chosen);
    }
};

// Makes a GUI application when built with Qt Gui, so a platform plugin has to load, such as
// offscreen.
QTEST_MAIN(TestPortalFileChooser)
#include "tst_portalfilechooser.moc"
