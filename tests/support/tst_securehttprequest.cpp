/*
 * Sends requests through SecureHttpRequest to two local servers and checks both the result and
 * what the servers recorded. The servers listen on different ports, which makes them separate
 * origins although both are on loopback. Most cases set a handler, build a request with options()
 * and pass it to run(), which waits for the end and returns the result. The main rule under test
 * is where the bearer token may travel: to https or loopback only, and no longer once a redirect
 * has left the first origin.
 */
#include "support/localhttpserver.h"
#include "support/securehttprequest.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

namespace {

using Reply = LocalHttpServer::Reply;

// The caller chooses the status because 302, 307 and 308 are all tried. The target is sent in its
// encoded form, as a Location header needs.
Reply redirectTo(int status, const QUrl& target)
{
    Reply reply;
    reply.status = status;
    reply.headers.emplaceBack("Location", target.toEncoded());
    return reply;
}

} // namespace

class TestSecureHttpRequest final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test function and each data row, so the request logs start empty and no
    // handler is carried over. The counts and first() or last() lookups below rely on that.
    void init()
    {
        m_a = std::make_unique<LocalHttpServer>();
        m_b = std::make_unique<LocalHttpServer>();
        QVERIFY(m_a->listen());
        QVERIFY(m_b->listen());
    }

    void destinations_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << QStringLiteral("https://api.example.com/x") << true;
        QTest::newRow("http loopback v4") << QStringLiteral("http://127.0.0.1:8080/x") << true;
        QTest::newRow("http loopback range") << QStringLiteral("http://127.1.2.3/x") << true;
        QTest::newRow("http loopback v6") << QStringLiteral("http://[::1]:9/x") << true;
        // Host names ignore case, and QUrl turns the host into lower case.
        QTest::newRow("http localhost") << QStringLiteral("http://LOCALHOST/x") << true;
        QTest::newRow("http remote") << QStringLiteral("http://api.example.com/x") << false;
        QTest::newRow("http lan") << QStringLiteral("http://192.168.1.2/x") << false;
        // Catches a check that only looks at how the host name begins.
        QTest::newRow("http localhost lookalike") << QStringLiteral("http://localhost.example.com/") << false;
        // A loopback host is not enough by itself; the scheme has to be http or https as well.
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/x") << false;
        QTest::newRow("user info") << QStringLiteral("https://u:p@api.example.com/") << false;
        QTest::newRow("no host") << QStringLiteral("https:///x") << false;
    }
    void destinations()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(SecureHttpRequest::mayCarrySecret(QUrl(url)), allowed);
    }

    void sendsMethodHeadersTokenAndBody()
    {
        m_a->setHandler([](const LocalHttpServer::Request&) { return Reply::json("{\"ok\":true}", 201); });
        const auto result = run(options(m_a->url()));
        QVERIFY2(result.ok(), qPrintable(result.error()));
        QCOMPARE(result->status, 201);
        QCOMPARE(result->body, QByteArray("{\"ok\":true}"));
        QCOMPARE(m_a->requests().size(), 1);
        const LocalHttpServer::Request request = m_a->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/rpc"));
        // The server's log is looked up by lower-case header names, so "X-Test" from options() is
        // found as "x-test" below.
        QCOMPARE(request.headers.value("authorization"), QByteArray("Bearer s3cret"));
        QCOMPARE(request.headers.value("x-test"), QByteArray("1"));
        QCOMPARE(request.body, QByteArray("{\"a\":1}"));
    }

    void errorStatusesAreResponses_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("401") << 401;
        QTest::newRow("404") << 404;
        QTest::newRow("500") << 500;
    }
    void errorStatusesAreResponses()
    {
        QFETCH(int, status);
        // QNetworkReply reports 4xx and 5xx as errors. Here ok() means that an answer arrived, and
        // the caller reads the status to judge it.
        m_a->setHandler([status](const LocalHttpServer::Request&) { return Reply::json("{}", status); });
        const auto result = run(options(m_a->url()));
        QVERIFY2(result.ok(), qPrintable(result.error()));
        QCOMPARE(result->status, status);
    }

    void redirects_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("crossOrigin");
        QTest::newRow("307 same origin keeps token") << 307 << false;
        QTest::newRow("308 same origin keeps token") << 308 << false;
        QTest::newRow("307 other origin drops token") << 307 << true;
        QTest::newRow("302 other origin drops token") << 302 << true;
    }
    void redirects()
    {
        QFETCH(int, status);
        QFETCH(bool, crossOrigin);
        // For the same origin, the first server plays both parts: it redirects /rpc and then
        // answers /moved itself. Otherwise the second server gets the final request.
        LocalHttpServer* target = crossOrigin ? m_b.get() : m_a.get();
        QUrl targetUrl = target->url();
        targetUrl.setPath(QStringLiteral("/moved"));
        m_a->setHandler([&](const LocalHttpServer::Request& request) {
            return request.path == "/moved" ? Reply::json("{}") : redirectTo(status, targetUrl);
        });
        m_b->setHandler([](const LocalHttpServer::Request&) { return Reply::json("{}"); });
        const auto result = run(options(m_a->url()));
        QVERIFY2(result.ok(), qPrintable(result.error()));
        QCOMPARE(result->status, 200);
        const LocalHttpServer::Request last = target->requests().last();
        QCOMPARE(last.path, QByteArray("/moved"));
        // Only the token depends on the origin; the ordinary X-Test header must arrive in both
        // cases.
        QCOMPARE(last.headers.contains("authorization"), !crossOrigin);
        QCOMPARE(last.headers.value("x-test"), QByteArray("1"));
    }

    void tokenStaysBehindAfterLeavingTheOrigin()
    {
        // The path is /rpc on the first server, then the second server, then /back on the first.
        // Coming home does not restore the token: once dropped, it stays dropped for the rest of
        // the chain.
        QUrl back = m_a->url();
        back.setPath(QStringLiteral("/back"));
        m_a->setHandler([&](const LocalHttpServer::Request& request) {
            return request.path == "/back" ? Reply::json("{}") : redirectTo(307, m_b->url());
        });
        m_b->setHandler([&](const LocalHttpServer::Request&) { return redirectTo(307, back); });
        const auto result = run(options(m_a->url()));
        QVERIFY(result.ok());
        // Counts /rpc and /back, which proves that the last request below really is the one after
        // the detour.
        QCOMPARE(m_a->requests().size(), 2);
        QVERIFY(!m_a->requests().last().headers.contains("authorization"));
        QVERIFY(!m_b->requests().first().headers.contains("authorization"));
    }

    void refusesInsecureDestinations()
    {
        // A redirect that would leave https or loopback is refused before sending.
        m_a->setHandler([](const LocalHttpServer::Request&) {
            return redirectTo(307, QUrl(QStringLiteral("http://192.0.2.1/x")));
        });
        const auto redirected = run(options(m_a->url()));
        QVERIFY(!redirected.ok());
        // The error text may end up in a log or on screen, so it must not contain the token.
        QVERIFY(!redirected.error().contains(QLatin1String("s3cret")));

        // The same rule holds for the very first address, not just for redirect targets.
        const auto direct = run(options(QUrl(QStringLiteral("http://192.0.2.1/rpc"))));
        QVERIFY(!direct.ok());
    }

    void redirectLoopEnds()
    {
        m_a->setHandler([&](const LocalHttpServer::Request&) { return redirectTo(307, m_a->url()); });
        const auto result = run(options(m_a->url()));
        QVERIFY(!result.ok());
        // Six requests are the first one plus five followed redirects; the next redirect is
        // refused.
        QCOMPARE(m_a->requests().size(), 6);
    }

    void slowAnswerTimesOut()
    {
        m_a->setHandler([](const LocalHttpServer::Request&) {
            Reply reply = Reply::json("{}");
            // Longer than both the 200 ms limit set below and the 30 s that run() waits. If the
            // request's own limit did not work, run() would return "no answer" and the text
            // comparison would fail.
            reply.delayMs = 60'000;
            return reply;
        });
        SecureHttpRequest::Options opts = options(m_a->url());
        opts.timeoutMs = 200;
        const auto result = run(opts);
        QVERIFY(!result.ok());
        QCOMPARE(result.error(), QStringLiteral("The server did not answer in time."));
    }

    void abortFinishesOnce()
    {
        m_a->setHandler([](const LocalHttpServer::Request&) {
            Reply reply = Reply::json("{}");
            reply.delayMs = 60'000;
            return reply;
        });
        QNetworkAccessManager manager;
        SecureHttpRequest request(&manager, options(m_a->url()));
        QSignalSpy finished(&request, &SecureHttpRequest::finished);
        request.start();
        // Waits until the server has seen the request, so that abort() meets one in flight. The
        // delayed reply keeps it from finishing first.
        QTRY_COMPARE(m_a->requests().size(), 1);
        request.abort();
        // A second abort must not emit finished again. The count is checked without returning to
        // the event loop, so the first abort has to emit it directly.
        request.abort();
        QCOMPARE(finished.size(), 1);
        QVERIFY(!request.result().ok());
    }

private:
    // Replaces any path in the given URL with /rpc, so callers really choose just the scheme, host
    // and port.
    static SecureHttpRequest::Options options(QUrl url)
    {
        url.setPath(QStringLiteral("/rpc"));
        SecureHttpRequest::Options options;
        options.url = url;
        options.headers = { { "Content-Type", "application/json" }, { "X-Test", "1" } };
        options.bearerToken = "s3cret";
        options.body = "{\"a\":1}";
        return options;
    }

    // Blocks in a nested event loop until the request ends. The manager is declared before the
    // request, so it is destroyed after it and outlives its use.
    static Result<SecureHttpRequest::Response> run(const SecureHttpRequest::Options& options)
    {
        QNetworkAccessManager manager;
        SecureHttpRequest request(&manager, options);
        QSignalSpy finished(&request, &SecureHttpRequest::finished);
        request.start();
        // A request can finish inside start(), for example when its destination is refused.
        // Waiting for a signal that has already come would then use up the full 30 s.
        if (finished.isEmpty())
            finished.wait(30'000);
        if (!request.isFinished())
            return Result<SecureHttpRequest::Response>::failure(QStringLiteral("no answer"));
        return request.result();
    }

    // Receives the first request in the tests that use run() with a local address; m_b serves as
    // the other origin.
    std::unique_ptr<LocalHttpServer> m_a;
    std::unique_ptr<LocalHttpServer> m_b;
};

QTEST_GUILESS_MAIN(TestSecureHttpRequest)
#include "tst_securehttprequest.moc"
