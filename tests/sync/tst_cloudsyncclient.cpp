/*
 * Drives CloudSyncClient against an HTTP server running in the same process and checks both the
 * bytes that reach the server and the result handed to the completion. Qt Test runs init() before
 * each test function and each data row, which gives every case a signed-in account, a listening
 * server and a client whose row builder serves m_rows. A test then picks the server's answer,
 * starts an upload and spins the event loop until the completion has run. Failure cases compare
 * the error text, and many of them also check that the token is absent from it or that no request
 * arrived.
 */
#include "support/fakesecretstore.h"
#include "support/keyringwait.h"
#include "support/localhttpserver.h"
#include "support/settings.h"
#include "sync/cloudaccount.h"
#include "sync/cloudsyncclient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using Reply = LocalHttpServer::Reply;
using SyncError = CloudSyncClient::SyncError;

using namespace Qt::StringLiterals;

// Qt Test keeps column values by meta type, so Reply must be declared as one before
// answersThatAreNotTheService_data() can use it as a column and QFETCH can read it back.
Q_DECLARE_METATYPE(LocalHttpServer::Reply)

class TestCloudSyncClient final : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Members are destroyed in reverse order of declaration: the client goes first, and the
    // account goes before the keyring and settings it was constructed with. Keep that order when
    // adding members.
    std::unique_ptr<Settings> m_settings;
    // init() does not rebuild the keyring, so a stored token outlives the account object.
    // theDefaultAddressGetsNothingUntilChosen() depends on this: its second account finds the
    // token there.
    FakeSecretStore m_keyring;
    std::unique_ptr<CloudAccount> m_account;
    std::unique_ptr<LocalHttpServer> m_server;
    std::unique_ptr<CloudSyncClient> m_client;
    // The day counts the row builder was called with. An empty list proves that an upload was
    // refused before any rows were built.
    QList<int> m_rowRequests;
    // The builder reads this when it is called, not when the client is made, so a test may still
    // change the rows after init() and before upload().
    QList<SyncUsageDayRow> m_rows;
    // The rows "500 echoing the token" and "not http" in brokenOrSlowService_data() spell this
    // value out inside their bodies. Change all of them together, or those rows stop testing that
    // the token is kept out of errors.
    const QString m_token = QStringLiteral("tok-9c2e71");

    // Runs one upload to its end and returns its result. The optional is empty when no completion
    // came within 30 seconds, so callers check it before looking inside. A completion that ran
    // more than once is turned into a failure.
    std::optional<Result<CloudSyncClient::SyncResult>> upload()
    {
        std::optional<Result<CloudSyncClient::SyncResult>> outcome;
        int calls = 0;
        m_client->upload(*m_account, 14, this, [&](const Result<CloudSyncClient::SyncResult>& r) {
            ++calls;
            outcome.emplace(r);
        });
        // On failure the QTRY macro executes a bare return, which does not compile in a function
        // that returns a value. The lambda gives it a void function to leave; after a timeout the
        // failure is recorded and upload() goes on to return the empty optional.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 30'000); }();
        // One more turn of the event loop lets a second completion that is already queued run and
        // be counted before the check below.
        QTest::qWait(0);
        if (calls > 1)
            return Result<CloudSyncClient::SyncResult>::failure(QStringLiteral("completion ran twice"));
        return outcome;
    }

    static Reply html()
    {
        Reply page;
        page.body = "<html><body>Sign in</body></html>";
        page.headers = { { "Content-Type", "text/html" } };
        return page;
    }

    // Gives the same reply to every request, whatever its path. A later call replaces the handler,
    // which lets one test change the answer between two uploads.
    void serve(Reply reply)
    {
        m_server->setHandler([reply](const LocalHttpServer::Request&) { return reply; });
    }

private Q_SLOTS:
    // A QVERIFY that fails in here makes Qt Test skip the test function itself, so the tests may
    // take a stored token and a listening server for granted.
    void init()
    {
        m_settings = std::make_unique<Settings>(m_dir.filePath(QStringLiteral("s.conf")), nullptr);
        m_account = std::make_unique<CloudAccount>(*m_settings, m_keyring);
        QVERIFY(KeyringWait::tokenRead(*m_account));
        // The blank and the newline are there on purpose: sendsTheUsageAndReadsTheCount() expects
        // the bare token in the Authorization header, so the padding has to be gone by then.
        QVERIFY(KeyringWait::setAccessToken(*m_account, QStringLiteral(" ") + m_token + QStringLiteral("\n")));
        m_server = std::make_unique<LocalHttpServer>();
        QVERIFY(m_server->listen());
        // Blanks in front and slashes and a newline behind must not leak into the request. The
        // path the server sees is still compared with exactly /api/sync/usage.
        m_account->setApiBaseURL(QStringLiteral("  ") + m_server->url().toString() + QStringLiteral("//\n"));
        m_rowRequests.clear();
        // Two rows, so that order and count can both be checked. The second has no value in its
        // last field, which covers the optional case of toJson().
        m_rows = {
            { QStringLiteral("2024-03-30"), QStringLiteral("claude"), QStringLiteral("opus"), 10, 5, 100, 50, 0, 165,
                QStringLiteral("billable") },
            { QStringLiteral("2024-03-31"), QStringLiteral("zevev"), QStringLiteral("gpt"), 100, 20, 80, 0, 7, 120,
                std::nullopt },
        };
        // The future is already finished when the client receives it, so the building of rows
        // takes no time here. The sign-out test swaps in a client whose rows arrive later.
        m_client = std::make_unique<CloudSyncClient>([this](int days) {
            m_rowRequests.append(days);
            return QtFuture::makeReadyFuture(m_rows);
        });
    }

    void sendsTheUsageAndReadsTheCount_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("upserted");
        QTest::newRow("count") << 200 << QByteArray("{\"upserted\":2}") << qint64(2);
        QTest::newRow("created") << 201 << QByteArray("{\"upserted\":2}") << qint64(2);
        // JSON has one number type, so 2.0 is the whole number 2 and must be accepted, while 2.5
        // is refused in answersThatAreNotTheService_data().
        QTest::newRow("count as a whole float") << 200 << QByteArray("{\"upserted\":2.0}") << qint64(2);
        // Fewer is an answer the caller tells apart; it is not a failure of the exchange.
        QTest::newRow("fewer than sent") << 200 << QByteArray("{\"upserted\":1}") << qint64(1);
        QTest::newRow("none stored") << 201 << QByteArray("{\"upserted\":0}") << qint64(0);
    }
    void sendsTheUsageAndReadsTheCount()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(qint64, upserted);
        serve(Reply::json(body, status));
        const auto outcome = upload();
        QVERIFY(outcome);
        QVERIFY2(outcome->ok(), qPrintable(outcome->error()));
        QCOMPARE(outcome->value().upserted, upserted);
        // rowsSent counts what went out and stays 2 in the rows where the server reports 1 or 0
        // stored. The difference between the two numbers is how a caller notices a partial store.
        QCOMPARE(outcome->value().rowsSent, 2);
        QCOMPARE(m_rowRequests, QList<int> { 14 });

        QCOMPARE(m_server->requests().size(), 1);
        const LocalHttpServer::Request request = m_server->requests().constFirst();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/api/sync/usage"));
        // The test server's header names are looked up in lower case.
        QCOMPARE(request.headers.value("authorization"), "Bearer " + m_token.toUtf8());
        QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
        const QJsonObject sent = QJsonDocument::fromJson(request.body).object();
        QCOMPARE(sent.value(QStringLiteral("deviceId")).toString(), m_account->deviceId());
        QVERIFY(!sent.value(QStringLiteral("deviceLabel")).toString().isEmpty());
        // The value depends on the clock, so its shape is what gets checked: whole seconds and a
        // closing Z, such as 2024-03-31T08:05:09Z. Milliseconds or an offset like +02:00 would
        // fail.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                    .match(sent.value(QStringLiteral("cursor")).toString())
                    .hasMatch());
        const QJsonArray days = sent.value(QStringLiteral("days")).toArray();
        QCOMPARE(days.size(), 2);
        QCOMPARE(days.at(0).toObject(), m_rows.at(0).toJson());
        QCOMPARE(days.at(1).toObject(), m_rows.at(1).toJson());
    }

    // Only the service's own JSON answer with a count of stored rows is a
    // success; whatever else answers is named, and the token stays at home.
    void answersThatAreNotTheService_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("error"); // its start
        const QString noCount = SyncError::noCount();
        const QByteArray page("<!DOCTYPE html>\n<html><body><div id=\"root\"></div></body></html>");
        Reply html;
        html.body = page;
        html.headers = { { "Content-Type", "text/html; charset=utf-8" } };
        QTest::newRow("web page") << html << SyncError::webPage();
        // The same page without a content type set, so the client has to recognise it by its body.
        Reply untypedHtml;
        untypedHtml.body = page;
        QTest::newRow("web page without a type") << untypedHtml << SyncError::webPage();
        QTest::newRow("json without a count") << Reply::json("{\"ok\":true}") << noCount;
        QTest::newRow("count as text") << Reply::json("{\"upserted\":\"12\"}") << noCount;
        QTest::newRow("negative count") << Reply::json("{\"upserted\":-7}") << noCount;
        QTest::newRow("fractional count") << Reply::json("{\"upserted\":2.5}") << noCount;
        // 1e300 is positive and whole but far beyond qint64, and converting such a double is
        // undefined behaviour. The range has to be tested on the double first, and the answer
        // counts as having no count, not as more rows than were sent.
        QTest::newRow("count too large") << Reply::json("{\"upserted\":1e300}") << noCount;
        QTest::newRow("json array") << Reply::json("[{\"upserted\":3}]") << noCount;
        // Two rows go out; a service that stored more is not counting this upload.
        QTest::newRow("more than sent") << Reply::json("{\"upserted\":12}")
                                        << QStringLiteral("The server reported 12 rows stored, but 2 were sent.");
        QTest::newRow("one more than sent")
            << Reply::json("{\"upserted\":3}") << QStringLiteral("The server reported 3 rows stored, but 2 were sent.");
        QTest::newRow("plain text") << Reply::json("stored") << noCount;
        // 204 is a success status, yet without a body there is no count, so it must not pass for
        // an upload.
        QTest::newRow("no content") << Reply::json(QByteArray(), 204) << noCount;
        Reply toLogin = Reply::json("see /login", 302);
        toLogin.headers = { { "Location", "/login?next=%2Fapi" } };
        // The server's port differs from run to run, so the expected text stops just before it.
        // This is why the test compares with startsWith().
        QTest::newRow("redirect to a login page")
            << toLogin << QStringLiteral("The server sent the upload on to http://127.0.0.1:");
        Reply garbage;
        garbage.raw = "garbage\r\n\r\n";
        QTest::newRow("not http") << garbage << QStringLiteral("No HTTP answer from http://127.0.0.1:");
    }
    void answersThatAreNotTheService()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, error);
        // A client that followed the redirect would get a web page from /login. It would then
        // report a different error and leave a second request behind, and the checks below catch
        // both.
        m_server->setHandler([reply, page = html()](const LocalHttpServer::Request& request) {
            return request.path.startsWith("/login") ? page : reply;
        });
        const auto outcome = upload();
        QVERIFY(outcome);
        QVERIFY2(!outcome->ok(), "reported as uploaded");
        QVERIFY2(outcome->error().startsWith(error), qPrintable(outcome->error()));
        QVERIFY(!outcome->error().contains(m_token));
        // The redirect row is the one whose first header is Location. Its error must also name
        // where the server pointed, so that the user can see a login page was in the way.
        if (!reply.headers.isEmpty() && reply.headers.constFirst().first == "Location")
            QVERIFY2(outcome->error().contains(QLatin1String("/login")), qPrintable(outcome->error()));
        // One request, never followed elsewhere, never repeated.
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->requests().constFirst().path, QByteArray("/api/sync/usage"));
    }

    void tlsFailureInPlainWords()
    {
        // Whatever answers the handshake here speaks no TLS.
        QTcpServer plain;
        QVERIFY(plain.listen(QHostAddress::LocalHost));
        // Answers as soon as a client connects, in plain HTTP, so the client reads bytes that are
        // no TLS record in the middle of its handshake.
        connect(&plain, &QTcpServer::newConnection, this, [&plain] {
            while (QTcpSocket* socket = plain.nextPendingConnection()) {
                socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
                socket->disconnectFromHost();
            }
        });
        QUrl base;
        base.setScheme(QStringLiteral("https"));
        base.setHost(QStringLiteral("127.0.0.1"));
        base.setPort(plain.serverPort());
        m_account->setApiBaseURL(base.toString());
        const auto outcome = upload();
        QVERIFY(outcome);
        QVERIFY(!outcome->ok());
        const QStringList lines = outcome->error().split(QLatin1Char('\n'));
        // No certificate was involved, and the words do not say there was.
        QCOMPARE(lines.constFirst(),
            u"The server at 127.0.0.1:%1 did not answer in TLS: it is no https server. Check whether its address "
            u"starts with http://."_s.arg(plain.serverPort()));
        QVERIFY2(!outcome->error().contains(u"certificate"_s), qPrintable(outcome->error()));
        // The message has exactly two lines: the plain words compared above, then a detail whose
        // wording is left open but which must not be blank.
        QVERIFY2(lines.size() == 2 && !lines.at(1).trimmed().isEmpty(), qPrintable(outcome->error()));
        QVERIFY(!outcome->error().contains(m_token));
    }

    void noUsageStillUploads()
    {
        m_rows.clear();
        serve(Reply::json("{\"upserted\":0}"));
        const auto outcome = upload();
        QVERIFY(outcome && outcome->ok());
        QCOMPARE(outcome->value().upserted, 0);
        const QJsonObject sent = QJsonDocument::fromJson(m_server->requests().constFirst().body).object();
        // toArray() on a missing key also gives an empty array, so the size check alone would
        // accept a body without "days". The key must be there and hold an array.
        QVERIFY(sent.value(QStringLiteral("days")).isArray());
        QCOMPARE(sent.value(QStringLiteral("days")).toArray().size(), 0);
    }

    void serviceFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // For 401 the body is ignored and a fixed text is reported. The other rows take their text
        // from the body where it is usable.
        QTest::newRow("401") << 401 << QByteArray("{\"error\":\"expired\"}") << SyncError::unauthorized();
        QTest::newRow("500 with text") << 500 << QByteArray("database down\n") << QStringLiteral("database down");
        QTest::newRow("503 empty") << 503 << QByteArray() << QStringLiteral("HTTP 503");
        // These bytes are not valid UTF-8, so the message falls back to the bare status, just as
        // it does for an empty body.
        QTest::newRow("500 not utf-8") << 500 << QByteArray("\xff\xfe\xfd") << QStringLiteral("HTTP 500");
        QTest::newRow("404") << 404 << QByteArray("no such route") << QStringLiteral("no such route");
        // A server may repeat the token in its error text. The message keeps the text but puts
        // [token] in its place.
        QTest::newRow("500 echoing the token")
            << 500 << QByteArray("bad token tok-9c2e71") << QStringLiteral("bad token [token]");
        // Markup must not reach the user: the whole page shrinks to one line with the status and
        // the words Bad Gateway.
        QTest::newRow("502 page of a proxy") << 502
                                             << QByteArray("<!DOCTYPE html>\n<html><head><title>502</title></head>"
                                                           "<body><h1>Bad Gateway</h1></body></html>")
                                             << QStringLiteral("HTTP 502 Bad Gateway");
    }
    void serviceFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        Reply reply;
        reply.status = status;
        reply.body = body;
        serve(reply);
        const auto outcome = upload();
        QVERIFY(outcome);
        QVERIFY(!outcome->ok());
        // The comparison is exact, so stray whitespace counts: the newline after "database down"
        // has to be trimmed.
        QCOMPARE(outcome->error(), message);
    }

    // Every upload ends, whatever the server does: quiet too long, trickling
    // its answer without end, or sending more than is ever read.
    void brokenOrSlowService_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("trickleMs");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("streamedBytes");
        QTest::addColumn<QString>("error"); // its start; none when the upload succeeds
        const QString late = QStringLiteral("The server did not answer in time.");
        QTest::newRow("not http") << QByteArray("garbage tok-9c2e71\r\n\r\n") << 0 << 60'000 << 0 << 200 << qint64(0)
                                  << QStringLiteral("No HTTP answer from http://127.0.0.1:");
        // The 300 ms delay stays below both the 60 s timeout and the 1500 ms deadline that the
        // test sets for every row.
        QTest::newRow("slow but in time") << QByteArray() << 300 << 60'000 << 0 << 200 << qint64(0) << QString();
        // Here the timeout ends the upload: 200 ms of silence pass long before the 1500 ms
        // deadline.
        QTest::newRow("too slow") << QByteArray() << 60'000 << 200 << 0 << 200 << qint64(0) << late;
        // A piece of the answer every 100 ms never leaves the 60 s timeout enough silence to fire.
        // The overall deadline of 1500 ms has to end this one, with the same message.
        QTest::newRow("answer trickling without end") << QByteArray() << 0 << 60'000 << 100 << 200 << qint64(0) << late;
        // 256 MiB are on offer, and the test allows the server to write less than 32 MiB, an
        // eighth of that. The client must stop reading early and still report the start of the
        // text.
        QTest::newRow("error with a giant body")
            << QByteArray() << 0 << 60'000 << 0 << 500 << qint64(256) * 1024 * 1024 << QStringLiteral("database down");
    }
    void brokenOrSlowService()
    {
        QFETCH(QByteArray, raw);
        QFETCH(int, delayMs);
        QFETCH(int, timeoutMs);
        QFETCH(int, trickleMs);
        QFETCH(int, status);
        QFETCH(qint64, streamedBytes);
        QFETCH(QString, error);
        Reply reply = Reply::json(status == 200 ? "{\"upserted\":2}" : "database down ", status);
        // An empty raw leaves the normal HTTP reply in force; bytes in it are sent in place of
        // that reply.
        reply.raw = raw;
        reply.delayMs = delayMs;
        reply.trickleMs = trickleMs;
        reply.streamedBytes = streamedBytes;
        serve(reply);
        m_client->setTimeout(timeoutMs);
        m_client->setDeadline(1500);
        const auto outcome = upload();
        QVERIFY(outcome);
        // A null error marks the row that should succeed. Write QString() for it, because an empty
        // but non-null string would count as an expected failure.
        QCOMPARE(outcome->ok(), error.isNull());
        if (error.isNull()) {
            QCOMPARE(outcome->value().upserted, 2);
        } else {
            QVERIFY2(outcome->error().startsWith(error), qPrintable(outcome->error()));
            // Bounds the message itself, so a huge body cannot end up in what the user is shown.
            QVERIFY(outcome->error().size() < 2100);
            QVERIFY(!outcome->error().contains(m_token));
        }
        // What was never read stayed with the server (and the kernel's buffers).
        QVERIFY2(
            m_server->bodyBytesWritten() < 32 * 1024 * 1024, qPrintable(QString::number(m_server->bodyBytesWritten())));
    }

    void cancelEndsAnUploadUnderWay()
    {
        Reply reply = Reply::json("{\"upserted\":2}");
        // Trickling keeps the answer unfinished, so the upload is still running when cancel() is
        // called.
        reply.trickleMs = 100;
        serve(reply);
        std::optional<Result<CloudSyncClient::SyncResult>> outcome;
        m_client->upload(
            *m_account, 14, this, [&](const Result<CloudSyncClient::SyncResult>& r) { outcome.emplace(r); });
        // Waiting for the request to reach the server makes this a cancel in mid-exchange and not
        // one before sending. The check that follows confirms that no result has come in yet.
        QTRY_COMPARE(m_server->requests().size(), 1);
        QVERIFY(!outcome);
        m_client->cancel();
        QTRY_VERIFY(outcome.has_value());
        QVERIFY(!outcome->ok());
        QCOMPARE(outcome->error(), SyncError::cancelled());

        // The next upload is not affected.
        serve(Reply::json("{\"upserted\":2}"));
        // Uses the same client again, so a cancelled state left over from the first upload would
        // show up here.
        const auto next = upload();
        QVERIFY(next && next->ok());
    }

    // The rows are built before anything is sent: a sign-out meanwhile means
    // the token goes nowhere.
    void aTokenSignedOutOfWhileTheRowsAreBuiltIsNotSent()
    {
        // Holds the rows back until the test finishes the promise, which opens a gap between the
        // call to upload() and the sending.
        QPromise<QList<SyncUsageDayRow>> rows;
        m_client = std::make_unique<CloudSyncClient>([&rows](int) { return rows.future(); });
        rows.start();
        serve(Reply::json("{\"upserted\":2}"));
        std::optional<Result<CloudSyncClient::SyncResult>> outcome;
        m_client->upload(
            *m_account, 14, this, [&](const Result<CloudSyncClient::SyncResult>& r) { outcome.emplace(r); });
        // The order matters: the upload began with a token present, and the sign-out comes before
        // the rows are delivered. The client therefore has to look at the account again once the
        // rows are there.
        m_account->signOut();
        rows.addResult(m_rows);
        rows.finish();
        QTRY_VERIFY(outcome.has_value());
        QVERIFY(!outcome->ok());
        QCOMPARE(outcome->error(), SyncError::notSignedIn());
        QVERIFY(m_server->requests().isEmpty());
    }

    // Nothing is built or sent when the account cannot upload safely.
    void refusedBeforeSending_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("message");
        // A token made of blanks counts as no token. The null base leaves the working server
        // address from init() in place, so the missing token is the one reason to refuse.
        QTest::newRow("no token") << QStringLiteral(" \n") << QString() << SyncError::notSignedIn();
        QTest::newRow("not an address") << m_token << QStringLiteral("  ") << SyncError::invalidURL();
        QTest::newRow("no scheme") << m_token << QStringLiteral("sync.example.com") << SyncError::invalidURL();
        // Plain http is accepted for the loopback address that init() sets, but not for another
        // host, where the token would cross the network unencrypted.
        QTest::newRow("plain http to another host")
            << m_token << QStringLiteral("http://sync.example.com") << SyncError::insecureURL();
        // The host is the loopback address, so it is the scheme alone that gets this refused.
        QTest::newRow("ftp") << m_token << QStringLiteral("ftp://127.0.0.1") << SyncError::insecureURL();
    }
    void refusedBeforeSending()
    {
        QFETCH(QString, token);
        QFETCH(QString, base);
        QFETCH(QString, message);
        QVERIFY(KeyringWait::setAccessToken(*m_account, token));
        // Null means keep the address from init(). The "  " row is not null, so it is set and
        // tested as a bad address.
        if (!base.isNull())
            m_account->setApiBaseURL(base);
        serve(Reply::json("{}"));
        const auto outcome = upload();
        QVERIFY(outcome);
        QVERIFY(!outcome->ok());
        QCOMPARE(outcome->error(), message);
        QVERIFY(m_rowRequests.isEmpty());
        QVERIFY(m_server->requests().isEmpty());
    }

    // Whatever listens on the default address's local port (any local user's
    // process may) gets nothing until the user has set or confirmed an address.
    void theDefaultAddressGetsNothingUntilChosen()
    {
        const QUrl fallback(CloudAccount::defaultApiBaseURL);
        // Where the port is free, the test stands in for whoever may take it.
        QTcpServer squatter;
        // The result of listen() is not checked because the port may be taken already. The test
        // then goes on without a listener of its own, and the checks on the outcome still apply.
        squatter.listen(QHostAddress::Any, quint16(fallback.port()));
        QByteArray received;
        connect(&squatter, &QTcpServer::newConnection, this, [&squatter, &received] {
            while (QTcpSocket* socket = squatter.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket, &received] { received += socket->readAll(); });
                // The body is exactly 14 bytes and reports both rows as stored. An upload that did
                // go out would thus look like a success and fail the test.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 14\r\n\r\n"
                              "{\"upserted\":2}");
            }
        });
        // A separate settings file holds no address yet, while the shared keyring already has the
        // token from init(). That gives an account that is signed in but has not chosen an
        // address.
        Settings fresh(m_dir.filePath(u"fresh.conf"_s), nullptr);
        CloudAccount account(fresh, m_keyring);
        QVERIFY(KeyringWait::tokenRead(account));
        QVERIFY(account.isSignedIn());
        QCOMPARE(account.apiBaseURL(), CloudAccount::defaultApiBaseURL);
        QVERIFY(!account.isApiBaseURLChosen());
        m_client->setDeadline(5'000);
        std::optional<Result<CloudSyncClient::SyncResult>> outcome;
        m_client->upload(account, 14, this, [&](const Result<CloudSyncClient::SyncResult>& r) { outcome.emplace(r); });
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 30'000);
        QVERIFY(!outcome->ok());
        QCOMPARE(outcome->error(), SyncError::addressNotChosen());
        QVERIFY(m_rowRequests.isEmpty());
        // Gives a connection that is still on its way one more turn of the event loop before the
        // received bytes are examined.
        QTest::qWait(0);
        QVERIFY2(!received.contains(m_token.toUtf8()), received.constData());
        QVERIFY(!squatter.hasPendingConnections());

        // Confirmed, the same address is the user's choice, and it stays one.
        account.confirmApiBaseURL();
        QVERIFY(account.isApiBaseURLChosen());
        // Confirming writes the default address into the settings. Its presence there, not its
        // value, tells a choice from the fallback, so a new account over the same settings sees it
        // as chosen too.
        QCOMPARE(fresh.value(u"apiBaseURL"_s).toString(), CloudAccount::defaultApiBaseURL);
        QVERIFY(CloudAccount(fresh, m_keyring).isApiBaseURLChosen());
    }

    void endpoint_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringLiteral("https://sync.example.com")
                               << QStringLiteral("https://sync.example.com/api/sync/usage");
        // Slashes and blanks are stripped at both ends, including a slash in front of the scheme.
        QTest::newRow("slashes and blanks") << QStringLiteral(" \n/https://sync.example.com///\t")
                                            << QStringLiteral("https://sync.example.com/api/sync/usage");
        // A path in the base is kept and the endpoint is appended after it, with a single slash
        // between them.
        QTest::newRow("with a path") << QStringLiteral("http://localhost:3000/v2/")
                                     << QStringLiteral("http://localhost:3000/v2/api/sync/usage");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("only slashes") << QStringLiteral("///") << QString();
        // Ports end at 65535, so QUrl finds this address invalid and no endpoint comes back.
        QTest::newRow("bad port") << QStringLiteral("https://sync.example.com:99999") << QString();
    }
    void endpoint()
    {
        QFETCH(QString, base);
        QFETCH(QString, expected);
        const auto url = CloudSyncClient::endpoint(base);
        // An empty expected string stands for no URL at all: a missing result is mapped to an
        // empty string so that both kinds of row fit one comparison.
        QCOMPARE(url ? url->toString() : QString(), expected);
    }
};

// Provides main() with a core application, whose event loop the sockets and timers need, and
// without any GUI. The moc output is included after it because the Q_OBJECT class is defined in a
// source file, not in a header.
QTEST_GUILESS_MAIN(TestCloudSyncClient)
#include "tst_cloudsyncclient.moc"
