#include "chat/appevents.h"
#include "chat/workspace/chatbrowsermodel.h"
#include "support/localhttpserver.h"
#include "ui/chat/workspace/workspacepanes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

pid_t xvfbPid = 0;

// True once our X server `pid` accepts connections on `display`; false when
// it ended, did not answer in time, or the number belongs to another server.
bool serverAnswers(pid_t pid, const std::string& display)
{
    const std::string path = "/tmp/.X11-unix/X" + display;
    // Up to 15 s: a server starts in a moment, but a busy machine can delay it.
    for (int i = 0; i < 300; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return false;
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
        const bool connected = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        // Another test's server may hold the number: only our own child counts.
        ucred peer {};
        socklen_t length = sizeof(peer);
        const bool ours = connected && getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.pid == pid;
        if (fd >= 0)
            close(fd);
        if (ours)
            return true;
        if (connected)
            return false;
        usleep(50 * 1000);
    }
    return false;
}

// One try at a private Xvfb. Two servers starting at once can race for the
// same display number, and the loser ends; the caller tries again.
bool tryStartXvfb()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        // The server ends with this test, even when the test itself is killed.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() == 1)
            _exit(127);
        close(fds[0]);
        const int writeEnd = fcntl(fds[1], F_DUPFD, 3); // without close-on-exec
        const std::string fd = std::to_string(writeEnd);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x900x24", "-nolisten", "tcp",
            static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    // The server writes the number and the newline apart: read up to the
    // newline, and keep the pipe open while the server runs, since a write
    // into a closed pipe ends it.
    std::string number;
    char c = 0;
    for (;;) {
        const ssize_t n = read(fds[0], &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n')
            break;
        number += c;
    }
    const std::string display = QByteArray::fromStdString(number).trimmed().toStdString();
    if (display.empty() || !serverAnswers(pid, display)) {
        close(fds[0]);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return false;
    }
    xvfbPid = pid; // the read end stays open until the process ends
    qputenv("DISPLAY", QByteArray(":") + display.c_str());
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

// The real web engine needs a display: a private Xvfb, when there is one.
bool startXvfb()
{
    for (int attempt = 0; attempt < 3; ++attempt)
        if (tryStartXvfb())
            return true;
    return false;
}

LocalHttpServer::Reply html(const QByteArray& body, int status = 200)
{
    LocalHttpServer::Reply reply;
    reply.status = status;
    reply.body = body;
    reply.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "text/html; charset=utf-8"));
    return reply;
}

// Closes any application-modal window a page opened, and says whether one did.
class ModalWatch final : public QObject {
public:
    ModalWatch()
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                seen = true;
                modal->close();
            }
            ++ticks;
        });
        m_timer.start();
    }
    bool seen = false;
    int ticks = 0;

private:
    QTimer m_timer;
};

std::unique_ptr<QWidget> shownBrowserPane(ChatBrowserModel& model)
{
    std::unique_ptr<QWidget> pane(WorkspacePanes::createBrowserPane(model, nullptr, {}, nullptr));
    pane->resize(800, 600);
    pane->show();
    return pane;
}

} // namespace

class TestWorkspaceBrowserEngine final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loadsALocalPageAndAttachesACapture()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const LocalHttpServer::Request&) {
            LocalHttpServer::Reply reply;
            reply.body = "<!doctype html><html><head><title>  Engine check  </title></head>"
                         "<body style='margin:0;background:#ff0000'><h1>Hello</h1></body></html>";
            reply.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "text/html; charset=utf-8"));
            return reply;
        });

        QTemporaryDir captures;
        ChatBrowserModel model;
        model.setCaptureFolder(captures.path());
        std::unique_ptr<QWidget> pane(WorkspacePanes::createBrowserPane(model, nullptr, {}, nullptr));
        pane->resize(800, 600);
        pane->show();
        QVERIFY(QTest::qWaitForWindowExposed(pane.get()));

        model.navigate(server.url());
        QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"Engine check"_s, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isLoading(), 30000);
        QCOMPARE(model.currentURL().host(), u"127.0.0.1"_s);
        const auto showsThePage = [](const QImage& image) {
            int red = 0;
            for (int y = 0; y < image.height(); y += 8)
                for (int x = 0; x < image.width(); x += 8)
                    red += image.pixelColor(x, y) == QColor(255, 0, 0) ? 1 : 0;
            return red > 100;
        };
        // A loaded page is drawn a little later; much later on a busy machine.
        auto* web = pane->findChild<QWebEngineView*>();
        QVERIFY(web);
        QTRY_VERIFY_WITH_TIMEOUT(showsThePage(web->grab().toImage()), 30000);

        QSignalSpy attached(&AppEvents::instance(), &AppEvents::chatAttachFile);
        model.captureAndAttach();
        QTRY_COMPARE_WITH_TIMEOUT(attached.size(), 1, 30000);
        const QImage image(attached.at(0).at(0).toUrl().toLocalFile());
        QVERIFY(!image.isNull());
        QVERIFY2(showsThePage(image), "the capture shows the page");
        QVERIFY(!model.errorMessage());
    }

    // Stopping a page that never answers is the user's choice, not an error;
    // a page that fails is named, with the cause.
    void stopIsNoErrorAndFailuresSayWhy()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const LocalHttpServer::Request&) {
            LocalHttpServer::Reply reply;
            reply.body = "<!doctype html><title>Two</title><p>two</p>";
            reply.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "text/html; charset=utf-8"));
            return reply;
        });
        // Takes connections and never answers.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QList<QTcpSocket*> held;
        connect(&silent, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket* socket = silent.nextPendingConnection())
                held.append(socket);
        });
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 refusedPort = closed.serverPort();
        closed.close();

        ChatBrowserModel model;
        std::unique_ptr<QWidget> pane(WorkspacePanes::createBrowserPane(model, nullptr, {}, nullptr));
        pane->resize(800, 600);
        pane->show();
        QVERIFY(QTest::qWaitForWindowExposed(pane.get()));

        const QUrl two = server.url().resolved(QUrl(u"/two"_s));
        model.navigate(two);
        QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"Two"_s, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isLoading(), 30000);

        model.navigate(QUrl(u"http://127.0.0.1:%1/slow"_s.arg(silent.serverPort())));
        QTRY_VERIFY_WITH_TIMEOUT(model.isLoading() && !held.isEmpty(), 30000);
        model.refreshOrStop();
        QTRY_VERIFY_WITH_TIMEOUT(!model.isLoading(), 30000);
        QTest::qWait(500);
        QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));

        const QUrl refused(u"http://127.0.0.1:%1/"_s.arg(refusedPort));
        model.navigate(refused);
        QTRY_VERIFY_WITH_TIMEOUT(model.errorMessage().has_value(), 30000);
        QCOMPARE(*model.errorMessage(), refused.toString() + u" could not be loaded: the connection was refused."_s);
        qDeleteAll(held);
    }

    // A page that loops alert() and asks confirm(): its words show inside the
    // pane, no window box opens, the app goes on, the pane offers to block the
    // page's dialogs after the second, and another page loads at once.
    void pageDialogsStayInThePane()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const LocalHttpServer::Request& request) {
            if (request.path == "/calm")
                return html("<!doctype html><title>Calm</title><p>calm</p>");
            return html("<!doctype html><title>Loop</title><script>"
                        "document.title = 'confirm ' + confirm('Delete everything?');"
                        "let n = 0; setInterval(() => alert('Hello ' + n++), 0);</script>");
        });
        ModalWatch modal;
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
        model.navigate(server.url().resolved(QUrl(u"/loop"_s)));
        // The confirm() is cancelled at once, without a box of its own.
        QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"confirm false"_s, 60000);
        QVERIFY(!modal.seen);
        auto* notice = pane->findChild<QWidget*>(u"pageNotice"_s);
        QVERIFY(notice);
        QTRY_VERIFY_WITH_TIMEOUT(notice->isVisible(), 30000);
        QLabel* text = notice->findChild<QLabel*>();
        QTRY_VERIFY_WITH_TIMEOUT(text->text().contains(u"Hello"_s), 30000);
        QVERIFY(text->text().startsWith(u"127.0.0.1 says:"_s));
        QAbstractButton* block = nullptr;
        for (QAbstractButton* button : notice->findChildren<QAbstractButton*>())
            if (button->text() == u"Block dialogs from this page"_s)
                block = button;
        QVERIFY(block);
        QTRY_VERIFY(block->isVisible());
        const int ticks = modal.ticks;
        QTRY_VERIFY(modal.ticks > ticks + 5); // the event loop is ours
        block->click();
        QVERIFY(!notice->isVisible());
        QTest::qWait(300);
        QVERIFY(!notice->isVisible());

        model.navigate(server.url().resolved(QUrl(u"/calm"_s)));
        QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"Calm"_s, 30000);
        QVERIFY(!modal.seen);
        QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));
    }

    // A status page with a body is the server's answer: shown, not an error.
    void statusPagesWithABodyAreShown_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("404") << 404;
        QTest::newRow("500") << 500;
    }
    void statusPagesWithABodyAreShown()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        QFETCH(int, status);
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([status](const LocalHttpServer::Request&) {
            return html("<!doctype html><title>Server says</title><p>" + QByteArray::number(status) + "</p>", status);
        });
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        model.navigate(server.url().resolved(QUrl(u"/missing"_s)));
        QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"Server says"_s, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isLoading(), 30000);
        QTest::qWait(300);
        QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));
    }

    // Links that ask for a new window and window.open() open here, after
    // the page they came from, so Back returns to it.
    void newWindowsOpenAfterThePage_data()
    {
        QTest::addColumn<QString>("open");
        QTest::newRow("target blank") << u"document.getElementById('two').click()"_s;
        QTest::newRow("window.open") << u"window.open('/two')"_s;
    }
    void newWindowsOpenAfterThePage()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        QFETCH(QString, open);
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const LocalHttpServer::Request& request) {
            if (request.path == "/two")
                return html("<!doctype html><title>Two</title><p>two</p>");
            return html("<!doctype html><title>One</title><a id=two href='/two' target='_blank'>two</a>");
        });
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        model.navigate(server.url().resolved(QUrl(u"/one"_s)));
        QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"One"_s, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isLoading(), 30000);
        pane->findChild<QWebEngineView*>()->page()->runJavaScript(open);
        QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"Two"_s, 30000);
        QTRY_VERIFY(model.canGoBack());
        model.goBack();
        QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"One"_s, 30000);
    }

    // A server that asks for a sign-in gets it from a form in the pane; a
    // refused one asks again, saying so.
    void basicSignInIsAskedInThePane()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const LocalHttpServer::Request& request) {
            if (request.headers.value("authorization") == "Basic " + QByteArray("ada:secret").toBase64())
                return html("<!doctype html><title>Signed in</title><p>hello</p>");
            LocalHttpServer::Reply reply = html("<!doctype html><title>Locked</title><p>sign in</p>", 401);
            reply.headers.append(std::pair<QByteArray, QByteArray>("WWW-Authenticate", "Basic realm=\"Shop\""));
            return reply;
        });
        ModalWatch modal;
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        model.navigate(server.url().resolved(QUrl(u"/admin"_s)));
        auto* form = pane->findChild<QWidget*>(u"signIn"_s);
        QVERIFY(form);
        QTRY_VERIFY_WITH_TIMEOUT(form->isVisible(), 60000);
        QLineEdit* user = nullptr;
        QLineEdit* password = nullptr;
        for (QLineEdit* field : form->findChildren<QLineEdit*>()) {
            if (field->accessibleName() == u"User name"_s)
                user = field;
            if (field->accessibleName() == u"Password"_s)
                password = field;
        }
        QVERIFY(user && password);
        QVERIFY(form->findChild<QLabel*>()->text().contains(u"127.0.0.1 asks you to sign in (Shop)"_s));
        user->setText(u"ada"_s);
        password->setText(u"wrong"_s);
        Q_EMIT password->returnPressed();
        QTRY_VERIFY_WITH_TIMEOUT(form->isVisible(), 30000);
        QTRY_VERIFY2(form->findChild<QLabel*>()->text().startsWith(u"The sign-in was refused."_s),
            qPrintable(form->findChild<QLabel*>()->text() + u" / "_s + model.title()));
        password->setText(u"secret"_s);
        Q_EMIT password->returnPressed();
        QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"Signed in"_s, 30000);
        QVERIFY(!form->isVisible());
        QVERIFY(!modal.seen);
        QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));
    }

    // A download is saved beside the user's downloads under a name no file
    // has yet, and its progress shows in the pane; nothing asks in a box.
    void downloadsShowInThePane()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        QVERIFY(!folder.isEmpty());
        QVERIFY(QDir().mkpath(folder));
        QFile existing(QDir(folder).filePath(u"report.txt"_s));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("earlier");
        existing.close();
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const LocalHttpServer::Request&) {
            LocalHttpServer::Reply reply;
            reply.body = "the report";
            reply.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/octet-stream"));
            reply.headers.append(
                std::pair<QByteArray, QByteArray>("Content-Disposition", "attachment; filename=\"report.txt\""));
            return reply;
        });
        ModalWatch modal;
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        model.navigate(server.url().resolved(QUrl(u"/report"_s)));
        auto* bar = pane->findChild<QWidget*>(u"download"_s);
        QVERIFY(bar);
        QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), 60000);
        QTRY_VERIFY2_WITH_TIMEOUT(bar->findChild<QLabel*>()->text().startsWith(u"Downloaded report"_s),
            qPrintable(bar->findChild<QLabel*>()->text()), 30000);
        const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
        QCOMPARE(files.size(), 2);
        QFile saved(QDir(folder).filePath(files.at(0) == u"report.txt"_s ? files.at(1) : files.at(0)));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("the report"));
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), QByteArray("earlier"));
        QVERIFY(!modal.seen);
    }

    // A page behind another pane is frozen: it runs no timers and paints
    // nothing until it is shown again.
    void aHiddenPageIsFrozen()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const LocalHttpServer::Request&) {
            return html("<!doctype html><title>Field</title><input autofocus>");
        });
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        model.navigate(server.url());
        QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"Field"_s, 60000);
        QWebEnginePage* page = pane->findChild<QWebEngineView*>()->page();
        QCOMPARE(page->lifecycleState(), QWebEnginePage::LifecycleState::Active);
        pane->hide();
        QTRY_COMPARE(page->lifecycleState(), QWebEnginePage::LifecycleState::Frozen);
        pane->show();
        QTRY_COMPARE(page->lifecycleState(), QWebEnginePage::LifecycleState::Active);
        QTRY_VERIFY(page->isVisible());
    }
};

int main(int argc, char** argv)
{
    const bool ownDisplay = startXvfb();
    int status = 0;
    {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        QApplication app(argc, argv);
        TestWorkspaceBrowserEngine test;
        status = QTest::qExec(&test, argc, argv);
    }
    if (ownDisplay && xvfbPid > 0)
        kill(xvfbPid, SIGTERM);
    return status;
}

#include "tst_workspacebrowserengine.moc"
