/*
 * Tests the browser pane's model without a web engine: a fake view records what it is asked to do
 * and shows whatever page a test puts into it. Static functions, such as those for address
 * parsing, failure messages and link lists, are checked directly. The other tests attach a fake
 * view, change its state, emit its signals and compare what the model then reports. Prompts and
 * attachments leave the model through the shared AppEvents object, so they are watched with signal
 * spies.
 */
#include "chat/appevents.h"
#include "chat/workspace/browserwebview.h"
#include "chat/workspace/chatbrowsermodel.h"
#include "models/localport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Loading, stopping and reloading are only recorded and never change the page or the loading flag.
// A test plays the engine's part itself by setting the fields and then emitting stateChanged,
// mostly through show().
class FakeWebView final : public BrowserWebView {
public:
    QUrl shown;
    QString pageTitle;
    bool loading = false;
    QList<QUrl> loads;
    int stops = 0;
    int reloads = 0;
    // Not a real picture, which is enough here because the capture test checks only that files are
    // written.
    QByteArray png = "\x89PNG fake"_ba;
    QString snapshotError;

    QUrl url() const override { return shown; }
    QString title() const override { return pageTitle; }
    bool canGoBack() const override { return false; }
    bool canGoForward() const override { return false; }
    bool isLoading() const override { return loading; }
    // Stays at 0.5 for as long as a load runs, so to the model a loading fake is a page that makes
    // no progress.
    double progress() const override { return loading ? 0.5 : 1; }
    void load(const QUrl& url) override { loads.append(url); }
    void back() override { }
    void forward() override { }
    void reload() override { ++reloads; }
    void stop() override { ++stops; }
    void snapshot(SnapshotHandler handler) override
    {
        // The handler is called before snapshot() returns, with either the bytes or the error
        // filled in and the other one empty.
        handler(snapshotError.isEmpty() ? png : QByteArray(), snapshotError);
    }

    void show(const QUrl& url, const QString& title)
    {
        shown = url;
        pageTitle = title;
        // Emitted after both fields are set, so a listener that reads the view back sees the
        // address and title of the same page.
        Q_EMIT stateChanged();
    }
};

LocalPort port(qint64 number, const QString& cwd)
{
    LocalPort p;
    p.port = number;
    // Derived from the port so that each entry gets its own process id, for example 3100 for port
    // 3000.
    p.pid = 100 + int(number);
    p.command = u"node"_s;
    p.address = u"127.0.0.1"_s;
    p.cwd = cwd;
    return p;
}

} // namespace

class TestChatBrowserModel final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void normalizesAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // empty: refused

        QTest::newRow("dotted name over https") << u"example.com/docs?x=1"_s << u"https://example.com/docs?x=1"_s;
        // Read naively as a URL, this text has the scheme "localhost"; it has to be taken as host
        // and port instead. Local hosts get http, while other names such as devbox.lan get https
        // even with a port.
        QTest::newRow("localhost with port") << u"localhost:3000"_s << u"http://localhost:3000"_s;
        // Blanks and line ends around the text are removed before it is judged.
        QTest::newRow("localhost alone") << u"  localhost\n"_s << u"http://localhost"_s;
        QTest::newRow("loopback v4 with path") << u"127.0.0.1:8080/x"_s << u"http://127.0.0.1:8080/x"_s;
        QTest::newRow("loopback v6") << u"[::1]:5173"_s << u"http://[::1]:5173"_s;
        QTest::newRow("other host with port") << u"devbox.lan:8443/a"_s << u"https://devbox.lan:8443/a"_s;
        // The whole host name has to match, so a name that merely begins with localhost is treated
        // like any other domain.
        QTest::newRow("localhost prefix of a domain")
            << u"localhost.example.com"_s << u"https://localhost.example.com"_s;
        QTest::newRow("http kept") << u"http://example.com"_s << u"http://example.com"_s;
        QTest::newRow("about blank") << u"about:blank"_s << u"about:blank"_s;
        // The host is compared without regard to case and comes out in lower case, as the
        // mixed-case row also shows.
        QTest::newRow("capital LOCALHOST is local") << u"LOCALHOST"_s << u"http://localhost"_s;
        QTest::newRow("capital LOCALHOST with port") << u"LOCALHOST:5173"_s << u"http://localhost:5173"_s;
        QTest::newRow("mixed-case localhost with path") << u"LocalHost/admin"_s << u"http://localhost/admin"_s;
        QTest::newRow("any address with port") << u"0.0.0.0:3000"_s << u"http://0.0.0.0:3000"_s;
        QTest::newRow("any address alone") << u"0.0.0.0"_s << u"http://0.0.0.0"_s;
        QTest::newRow("loopback range") << u"127.4.5.6:8000/x"_s << u"http://127.4.5.6:8000/x"_s;
        QTest::newRow("loopback v6 alone") << u"[::1]"_s << u"http://[::1]"_s;
        QTest::newRow("private 10 with port") << u"10.0.0.5:8080"_s << u"http://10.0.0.5:8080"_s;
        QTest::newRow("private 172.16-31 with port") << u"172.20.1.1:3000/"_s << u"http://172.20.1.1:3000/"_s;
        // The private block is 172.16 to 172.31: 20 in the row above lies inside it and 32 just
        // outside, so this one gets https in spite of its port.
        QTest::newRow("172.32 is not private") << u"172.32.0.1:3000"_s << u"https://172.32.0.1:3000"_s;
        QTest::newRow("private 192.168 with port") << u"192.168.1.20:5173"_s << u"http://192.168.1.20:5173"_s;
        QTest::newRow("private without port") << u"192.168.1.20"_s << u"https://192.168.1.20"_s;
        QTest::newRow("public address with port") << u"8.8.8.8:8080"_s << u"https://8.8.8.8:8080"_s;
        // A blank inside the text decides for a search before the dot can make it look like a host
        // name.
        QTest::newRow("blank makes a search")
            << u"qt docs.html"_s << u"https://www.google.com/search?q=qt%20docs.html"_s;
        // No dot, no port and not localhost: nothing marks this word as a host, so it goes to the
        // search page.
        QTest::newRow("single word searches") << u"vantrel"_s << u"https://www.google.com/search?q=vantrel"_s;
        // A refused address yields no URL but must come with an error text, which the empty
        // expected column stands for.
        QTest::newRow("javascript refused") << u"javascript:alert(1)"_s << QString();
        QTest::newRow("file refused") << u"file:///etc/passwd"_s << QString();
        QTest::newRow("data refused") << u"data:text/html,<b>x</b>"_s << QString();
        QTest::newRow("custom scheme refused") << u"vscode://open"_s << QString();
        QTest::newRow("only blanks") << u"  \n\t "_s << QString();
    }
    void normalizesAddresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const auto address = ChatBrowserModel::normalizedAddress(text);
        if (expected.isEmpty()) {
            QVERIFY(!address.url);
            QVERIFY(!address.error.isEmpty());
        } else {
            // Checked before the URL is used below, and the refusal text is printed if there is
            // none.
            QVERIFY2(address.url, qPrintable(address.error));
            // The fully encoded form keeps %20 as it is; a decoded form would show a blank and not
            // match the expected search address.
            QCOMPARE(address.url->toString(QUrl::FullyEncoded), expected);
        }
    }

    void loadFailuresNameThePageAndTheCause_data()
    {
        using Domain = BrowserWebView::LoadError::Domain;
        QTest::addColumn<QUrl>("url");
        // The enum is passed through the table as an int and turned back into a Domain in the test
        // body.
        QTest::addColumn<int>("domain");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("engineText");
        QTest::addColumn<QString>("message"); // empty: no error

        const QUrl local(u"http://localhost:5173/two"_s);
        // For a code the model knows, its own wording is used and the engine's text is ignored.
        QTest::newRow("refused") << local << int(Domain::Connection) << -102 << u"ERR_CONNECTION_REFUSED"_s
                                 << u"http://localhost:5173/two could not be loaded: the connection was refused."_s;
        QTest::newRow("name not resolved")
            << QUrl(u"https://nowhere.invalid/"_s) << int(Domain::Connection) << -105 << QString()
            << u"https://nowhere.invalid/ could not be loaded: the name nowhere.invalid could not be resolved."_s;
        QTest::newRow("timed out") << local << int(Domain::Connection) << -118 << QString()
                                   << u"http://localhost:5173/two could not be loaded: the connection timed out."_s;
        QTest::newRow("certificate domain")
            << QUrl(u"https://self-signed.example/"_s) << int(Domain::Certificate) << -202 << QString()
            << u"https://self-signed.example/ could not be loaded: its certificate is not trusted."_s;
        // The same message as in the row above, though the domain is Connection: the code alone is
        // enough to mark a certificate problem.
        QTest::newRow("certificate code")
            << QUrl(u"https://old.example/"_s) << int(Domain::Connection) << -201 << QString()
            << u"https://old.example/ could not be loaded: its certificate is not trusted."_s;
        QTest::newRow("http status")
            << local << int(Domain::Http) << 503 << QString()
            << u"http://localhost:5173/two could not be loaded: the server answered with status 503."_s;
        // For an unknown code the engine's text serves as the cause, and the bare number is used
        // only when there is no such text, as in the next row.
        QTest::newRow("other with engine text") << local << int(Domain::Internal) << -999 << u"Something odd"_s
                                                << u"http://localhost:5173/two could not be loaded: Something odd."_s;
        QTest::newRow("other without text") << local << int(Domain::Other) << -77 << QString()
                                            << u"http://localhost:5173/two could not be loaded: error -77."_s;
        // A stopped load is not a failure, so the message is empty even though the engine supplies
        // a text.
        QTest::newRow("stopped by the user") << local << int(Domain::Connection) << -3 << u"ERR_ABORTED"_s << QString();
    }
    void loadFailuresNameThePageAndTheCause()
    {
        QFETCH(QUrl, url);
        QFETCH(int, domain);
        QFETCH(int, code);
        QFETCH(QString, engineText);
        QFETCH(QString, message);
        const BrowserWebView::LoadError error { BrowserWebView::LoadError::Domain(domain), code, engineText };
        QCOMPARE(ChatBrowserModel::loadFailureMessage(url, error), message);

        // Through an attached view: the failed page is named, not the one
        // still on screen, and a stop leaves no error.
        ChatBrowserModel model;
        FakeWebView view;
        // The page on screen is /one while the failure is reported for another address, so a model
        // that named the view's current page would fail here.
        view.show(QUrl(u"http://localhost:5173/one"_s), u"One"_s);
        model.attach(&view);
        Q_EMIT view.loadFailed(url, error);
        // value_or turns "no error" into an empty string, the same value the table uses for it.
        QCOMPARE(model.errorMessage().value_or(QString()), message);
    }

    // While a new page loads the field shows its address, not the last
    // page's; once the load ends it shows where the view is.
    void addressShowsThePageBeingLoaded()
    {
        ChatBrowserModel model;
        FakeWebView view;
        model.attach(&view);
        const QUrl one(u"http://127.0.0.1:5173/one"_s);
        const QUrl two(u"http://127.0.0.1:5173/two"_s);
        view.show(one, u"One"_s);
        QCOMPARE(model.address(), one.toString());
        model.navigate(two);
        // Set by hand because the fake's load() only records the request; show() then announces it
        // with the old page still in place.
        view.loading = true;
        view.show(one, u"One"_s); // the engine reports the start, the old page still committed
        QCOMPARE(model.address(), two.toString());
        view.loading = false;
        view.show(two, u"Two"_s);
        // With the load over, the address comes from the view again, which now shows the page that
        // was asked for.
        QCOMPARE(model.address(), two.toString());
        view.show(QUrl(u"http://127.0.0.1:5173/three"_s), u"Three"_s); // the page moved on by itself
        QCOMPARE(model.address(), u"http://127.0.0.1:5173/three"_s);
    }

    // A page that never answers is stopped after the limit and named; one
    // that keeps making progress is not.
    void aPageThatNeverAnswersIsStopped()
    {
        ChatBrowserModel model;
        FakeWebView view;
        model.attach(&view);
        // Set before navigate(), so that the limit is in force when the load begins.
        model.setLoadTimeLimit(std::chrono::seconds(1));
        // Nothing contacts this address: the fake only notes the load and goes on reporting the
        // same progress until the limit runs out.
        const QUrl slow(u"http://127.0.0.1:9/slow"_s);
        model.navigate(slow);
        view.loading = true;
        Q_EMIT view.stateChanged();
        // Waits up to the macro's default of five seconds, well beyond the one-second limit.
        QTRY_COMPARE(view.stops, 1);
        QCOMPARE(model.errorMessage().value_or(QString()),
            slow.toString() + u" could not be loaded: the server did not answer within 1 second."_s);
        // The fake's stop() does not end the load, so the test reports that end itself.
        view.loading = false;
        Q_EMIT view.stateChanged();
        QVERIFY(!model.isLoading());
    }

    void refusedTextSetsErrorAndLoadsNothing()
    {
        ChatBrowserModel model;
        FakeWebView view;
        model.attach(&view);
        model.navigate(u"javascript:alert(1)"_s);
        QVERIFY(model.errorMessage());
        QVERIFY(view.loads.isEmpty());
        // The refused text does not stay behind as the page's address either.
        QVERIFY(model.address().isEmpty());
    }

    void mirrorsTheViewAndReloadsTheLastPageInANewView()
    {
        ChatBrowserModel model;
        auto view = std::make_unique<FakeWebView>();
        model.attach(view.get());
        model.navigate(u"localhost:3000"_s);
        // The list holds exactly one entry, so attaching a view to a model without a page loads
        // nothing by itself.
        QCOMPARE(view->loads, QList<QUrl> { QUrl(u"http://localhost:3000"_s) });
        // A title made only of blanks counts as none, so the model falls back to "Browser". The
        // address gains its trailing slash from the view, and currentURL() follows the view rather
        // than the typed text.
        view->show(QUrl(u"http://localhost:3000/"_s), u"   "_s);
        QCOMPARE(model.title(), u"Browser"_s);
        QCOMPARE(model.currentURL(), QUrl(u"http://localhost:3000/"_s));
        model.attach(view.get());
        QCOMPARE(view->loads.size(), 1); // the same view again loads nothing

        // The view is destroyed while still attached; the model has to notice and report no view
        // instead of keeping a dangling pointer.
        view.reset(); // the pane is hidden
        QVERIFY(!model.webView());
        FakeWebView next;
        model.attach(&next);
        // The new view gets the address the old one last showed, with its slash, not the one
        // passed to navigate().
        QCOMPARE(next.loads, QList<QUrl> { QUrl(u"http://localhost:3000/"_s) });
    }

    void navigationWhileHiddenIsLoadedWhenShown()
    {
        ChatBrowserModel model;
        {
            FakeWebView first;
            model.attach(&first);
            first.show(QUrl(u"https://a.example/"_s), u"A"_s);
        }
        // No view exists at this point, since the first one ended with its block. The model has to
        // remember the address and already show it.
        model.navigate(QUrl(u"https://b.example/page"_s));
        QCOMPARE(model.address(), u"https://b.example/page"_s);
        FakeWebView next;
        model.attach(&next);
        QCOMPARE(next.loads, QList<QUrl> { QUrl(u"https://b.example/page"_s) });
        FakeWebView third; // the pending address was used once
        next.show(QUrl(u"https://b.example/page"_s), u"B"_s);
        // Here the earlier view is still alive, so this is a change of view; the third one loads
        // the page that `next` reported.
        model.attach(&third);
        QCOMPARE(third.loads, QList<QUrl> { QUrl(u"https://b.example/page"_s) });
    }

    void refreshOrStopAsksTheView()
    {
        ChatBrowserModel model;
        model.refreshOrStop(); // no view: nothing
        FakeWebView view;
        model.attach(&view);
        // Changed without emitting stateChanged, so the model has to ask the view at the moment of
        // the call instead of relying on a remembered state.
        view.loading = true;
        model.refreshOrStop();
        view.loading = false;
        model.refreshOrStop();
        QCOMPARE(view.stops, 1);
        QCOMPARE(view.reloads, 1);
    }

    void sendsPageAndOpensOnlyWebPages()
    {
        ChatBrowserModel model;
        QList<QUrl> opened;
        // Takes the place of the real opener, so the test can record addresses without starting a
        // browser.
        model.setExternalOpener([&](const QUrl& url) { opened.append(url); });
        // AppEvents is shared by the whole process, but a spy counts only the signals sent after
        // it was created.
        QSignalSpy prompts(&AppEvents::instance(), &AppEvents::chatInsertPrompt);
        model.sendPageToChat();
        model.openExternally();
        QCOMPARE(prompts.size(), 0);
        QVERIFY(opened.isEmpty());

        FakeWebView view;
        model.attach(&view);
        // A page is shown now, but about:blank is not a web page, so it must not reach the opener.
        view.show(QUrl(u"about:blank"_s), {});
        model.openExternally();
        QVERIFY(opened.isEmpty());
        view.show(QUrl(u"https://example.com/x"_s), u"X"_s);
        model.openExternally();
        model.sendPageToChat();
        QCOMPARE(opened, QList<QUrl> { QUrl(u"https://example.com/x"_s) });
        // value() returns an empty default when the index is out of range, so a missing prompt
        // fails the comparison instead of stopping the program.
        QCOMPARE(prompts.value(0).value(0).toString(), u"Inspect this page in the browser: https://example.com/x"_s);
    }

    void captureWritesNewFilesAndAttachesThem()
    {
        QTemporaryDir dir;
        ChatBrowserModel model;
        // The folder does not exist yet and has a blank in its name; the file checks below pass
        // only if the capture creates it.
        model.setCaptureFolder(dir.filePath(u"Browser Captures"_s));
        QSignalSpy attached(&AppEvents::instance(), &AppEvents::chatAttachFile);
        model.captureAndAttach(); // no view: nothing
        FakeWebView view;
        model.attach(&view);
        model.captureAndAttach();
        // The attachment is announced later than the call returns, so the test waits for it before
        // it starts the second capture.
        QTRY_COMPARE(attached.size(), 1);
        model.captureAndAttach();
        QTRY_COMPARE(attached.size(), 2);
        const QUrl first = attached.at(0).at(0).toUrl();
        const QUrl second = attached.at(1).at(0).toUrl();
        // Two captures of the same page in quick succession need different file names, or the
        // second would replace the first.
        QVERIFY(first != second);
        QVERIFY(QFileInfo::exists(first.toLocalFile()));
        QVERIFY(QFileInfo::exists(second.toLocalFile()));
        QVERIFY(!model.isCapturing());

        view.snapshotError = u"no snapshot"_s;
        model.captureAndAttach();
        // No wait is needed: the fake hands over the error during the call, and the model passes
        // the text on unchanged.
        QCOMPARE(model.errorMessage().value_or(QString()), u"no snapshot"_s);
        QCOMPARE(attached.size(), 2);
    }

    void quickLinks()
    {
        const QList<LocalPort> ports { port(3000, u"/home/u/shop"_s), port(5173, u"/home/u/blog"_s) };
        const QList<QUrl> detected { QUrl(u"http://localhost:3000///"_s), QUrl(u"https://docs.example.com/"_s),
            QUrl(u"https://docs.example.com//"_s), QUrl(u"https://docs.example.com/guide"_s) };
        const auto links = ChatBrowserModel::quickLinks(ports, detected);
        QCOMPARE(links.size(), 4);
        QCOMPARE(links.at(0).subtitle, u":3000"_s);
        QCOMPARE(links.at(0).icon, u"network"_s);
        // Links from ports come first, so the detected ones start at index 2. The root page has no
        // path worth showing and gets an empty subtitle.
        QCOMPARE(links.at(2).title, u"docs.example.com"_s);
        QVERIFY(links.at(2).subtitle.isEmpty());
        QCOMPARE(links.at(3).subtitle, u"/guide"_s);
        QCOMPARE(links.at(3).icon, u"link"_s);

        QList<QUrl> many;
        for (int i = 0; i < 9; ++i)
            many.append(QUrl(u"https://site%1.example/"_s.arg(i)));
        // Nine different sites give only six links, so the list is capped.
        QCOMPARE(ChatBrowserModel::quickLinks({}, many).size(), 6);
        QVERIFY(ChatBrowserModel::quickLinks({}, {}).isEmpty());
    }

    // The project's own servers lead, whatever ports other people's servers
    // hold; everything else keeps the scan's order.
    void projectPortsFirst_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QList<qint64>>("expected");
        // Ports 3000 (/w/shop-admin), 4000 (no folder), 5000 (/w), 6000 (/w/shop/web), 7000 (/w/shop).
        QTest::newRow("the folder and below") << u"/w/shop"_s << QList<qint64> { 6000, 7000, 3000, 4000, 5000 };
        // Shows the rule of whole folder names: /w/shop-admin begins with the same letters as
        // /w/shop but is not inside it, so port 3000 stays behind 6000 and 7000. Both groups keep
        // the order of the scan.
        QTest::newRow("named with a trailing slash") << u"/w/shop/"_s << QList<qint64> { 6000, 7000, 3000, 4000, 5000 };
        // Port 4000 has no folder and so cannot belong to the project; it moves behind the other
        // four.
        QTest::newRow("a folder above holds them all") << u"/w"_s << QList<qint64> { 3000, 5000, 6000, 7000, 4000 };
        QTest::newRow("no server of its own") << u"/elsewhere"_s << QList<qint64> { 3000, 4000, 5000, 6000, 7000 };
        QTest::newRow("no project") << QString() << QList<qint64> { 3000, 4000, 5000, 6000, 7000 };
    }
    void projectPortsFirst()
    {
        QFETCH(QString, folder);
        QFETCH(QList<qint64>, expected);
        LocalPort bare = port(4000, QString());
        // port() always stores a string, so the folder is removed here to get a server with none
        // at all rather than an empty one.
        bare.cwd.reset();
        const QList<LocalPort> ports { port(3000, u"/w/shop-admin"_s), bare, port(5000, u"/w"_s),
            port(6000, u"/w/shop/web"_s), port(7000, u"/w/shop"_s) };
        QList<qint64> numbers;
        for (const LocalPort& p : ChatBrowserModel::projectPortsFirst(ports, folder))
            numbers.append(p.port);
        QCOMPARE(numbers, expected);
    }
};

// A core application without a display is enough, because the view is a fake; its event loop
// drives the time limit and capture tests.
QTEST_GUILESS_MAIN(TestChatBrowserModel)
#include "tst_chatbrowsermodel.moc"
