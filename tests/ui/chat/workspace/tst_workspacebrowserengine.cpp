#include "chat/appevents.h"
#include "chat/workspace/chatbrowsermodel.h"
#include "support/localhttpserver.h"
#include "ui/chat/workspace/webpagewatchdog.h"
#include "ui/chat/workspace/workspacepanes.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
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
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// How many times longer this build's tests may take (a sanitizer build, say).
constexpr int timeScale = VANTREL_TEST_TIME_SCALE;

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

// Whether an X client gets through the connection setup on `display`, as the
// application is about to. A socket that accepts is not enough: under load a
// server was seen answering the socket and refusing the client just after.
// libxcb is loaded at run time: Qt's X platform already needs it.
bool clientConnects(const std::string& display)
{
    void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!xcb)
        return true; // no way to ask; the application will say
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    const auto connectTo = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
    bool connects = true;
    if (connectTo && hasError && disconnect) {
        void* connection = connectTo((":" + display).c_str(), nullptr);
        const int error = hasError(connection);
        disconnect(connection);
        if (error != 0) {
            std::fprintf(stderr, "Xvfb on :%s took the socket but refused a client (xcb error %d); trying again\n",
                display.c_str(), error);
            connects = false;
        }
    }
    dlclose(xcb);
    return connects;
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
        // -noreset: the check below is a client too, and a server that resets
        // when its last client leaves could turn the next one away meanwhile.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x900x24", "-nolisten", "tcp", "-noreset",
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
    if (display.empty() || !serverAnswers(pid, display) || !clientConnects(display)) {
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
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (tryStartXvfb())
            return true;
        usleep(200 * 1000);
    }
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

// A file the browser downloads rather than shows, named `name`.
LocalHttpServer::Reply attachment(const QByteArray& name, const QByteArray& body = {})
{
    LocalHttpServer::Reply reply;
    reply.body = body;
    reply.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/octet-stream"));
    reply.headers.append(
        std::pair<QByteArray, QByteArray>("Content-Disposition", "attachment; filename=\"" + name + "\""));
    return reply;
}

// The sign-in form's field read as `name`, or null.
QLineEdit* fieldNamed(QWidget* form, const QString& name)
{
    for (QLineEdit* field : form->findChildren<QLineEdit*>())
        if (field->accessibleName() == name)
            return field;
    return nullptr;
}

// What `server` received as names and passwords, "name:password" a request
// that sent one.
QList<QByteArray> receivedPairs(const LocalHttpServer& server)
{
    QList<QByteArray> pairs;
    for (const LocalHttpServer::Request& request : server.requests())
        if (request.headers.contains("authorization"))
            pairs.append(QByteArray::fromBase64(request.headers.value("authorization").mid(6)));
    return pairs;
}

// `text` typed wherever the keyboard is.
void typeKeys(const QString& text)
{
    for (const QChar c : text)
        if (QWidget* focused = QApplication::focusWidget())
            QTest::keyClick(focused, c.toLatin1());
}

// A Browser pane in a window of its own, with its sign-in form and the
// address field the user types into.
struct SignInWindow {
    QWidget window;
    ChatBrowserModel model;
    QWidget* pane = WorkspacePanes::createBrowserPane(model, nullptr, {}, &window);
    QWidget* form = pane->findChild<QWidget*>(u"signIn"_s);
    QLineEdit* user = fieldNamed(form, u"User name"_s);
    QLineEdit* password = fieldNamed(form, u"Password"_s);
    QLineEdit* address = pane->findChildren<QLineEdit*>().first();

    // Shows the window with the keyboard; false when it is not what the tests expect.
    bool show()
    {
        auto* column = new QVBoxLayout(&window);
        column->addWidget(pane, 1);
        window.resize(900, 700);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        QApplication::setActiveWindow(&window);
        return user && password && address->accessibleName() == u"Address"_s;
    }
    // `url` typed into the address field, and Return.
    void typeAddress(const QUrl& url)
    {
        address->setFocus();
        QTRY_VERIFY(address->hasFocus());
        address->setText(url.toString());
        QTest::keyClick(address, Qt::Key_Return);
    }
};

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

// The next address loads as usual, with no box and no error.
void goesOnToTheCalmPage(ChatBrowserModel& model, const QUrl& calm, const ModalWatch& modal)
{
    model.navigate(calm);
    QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"Calm"_s, 30000);
    QVERIFY(!modal.seen);
    QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));
}

std::unique_ptr<QWidget> shownBrowserPane(ChatBrowserModel& model)
{
    std::unique_ptr<QWidget> pane(WorkspacePanes::createBrowserPane(model, nullptr, {}, nullptr));
    pane->resize(800, 600);
    pane->show();
    return pane;
}

// The visible button of `within` that reads `text`, if any.
QAbstractButton* buttonNamed(QWidget* within, const QString& text)
{
    for (QAbstractButton* button : within->findChildren<QAbstractButton*>())
        if (button->text() == text && button->isVisible())
            return button;
    return nullptr;
}

QString barText(QWidget* pane, const QString& bar)
{
    auto* frame = pane->findChild<QWidget*>(bar);
    return frame && frame->isVisible() ? frame->findChild<QLabel*>()->text() : QString();
}

// The pane says the page was stopped and offers to load it again.
bool saysStoppedWithReload(QWidget* pane)
{
    return barText(pane, u"pageProcess"_s).contains(u"stopped"_s)
        && buttonNamed(pane->findChild<QWidget*>(u"pageProcess"_s), u"Reload"_s);
}

// A page that stops answering 300 ms after it loads.
const QByteArray loopingPage
    = "<!doctype html><title>Loop</title><p>loop</p><script>setTimeout(() => { for (;;) {} }, 300);</script>";

// Whether process `pid` has ended or is ending: gone, a zombie, exiting, or
// with a kill delivered that it has not taken yet. The pane ends a process
// with SIGKILL, and this sees it from the moment the signal is sent.
bool processEnding(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly))
        return true;
    // The fields after the name, which may itself hold spaces and parentheses.
    const QByteArray line = stat.read(4096);
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    constexpr unsigned exiting = 0x4; // PF_EXITING
    if (fields.size() < 7 || fields.at(0) == "Z" || fields.at(0) == "X" || (fields.at(6).toUInt() & exiting))
        return true;
    const quint64 kill = quint64(1) << (SIGKILL - 1);
    for (const QByteArray& entry : status.read(64 * 1024).split('\n'))
        if ((entry.startsWith("SigPnd:") || entry.startsWith("ShdPnd:"))
            && (entry.mid(7).trimmed().toULongLong(nullptr, 16) & kill))
            return true;
    return false;
}

// The bytes the pane holds for downloads not yet answered.
qint64 heldBytes()
{
    const QString held = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
                             .filePath(u"Vantrel/Browser Downloads"_s);
    qint64 bytes = 0;
    QDirIterator it(held, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        bytes += QFileInfo(it.next()).size();
    return bytes;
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

        goesOnToTheCalmPage(model, server.url().resolved(QUrl(u"/calm"_s)), modal);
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
        QLineEdit* user = fieldNamed(form, u"User name"_s);
        QLineEdit* password = fieldNamed(form, u"Password"_s);
        QVERIFY(user && password);
        QVERIFY(form->findChild<QLabel*>()->text().contains(
            u"http://127.0.0.1:%1 asks you to sign in.\nThe site says: \u201CShop\u201D"_s.arg(server.port())));
        // The question is refused at once, so the site's own page shows, asked
        // for once: an unanswered question is sent again and again with an
        // empty name, and one still on its way would use up what the user types.
        const auto asked = [&server] {
            QList<QByteArray> answers;
            for (const LocalHttpServer::Request& request : server.requests())
                if (request.path == "/admin")
                    answers.append(QByteArray::fromBase64(request.headers.value("authorization").mid(6)));
            return answers;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!model.isLoading(), 30000);
        QCOMPARE(model.title(), u"Locked"_s);
        QCOMPARE(asked(), QList<QByteArray> { QByteArray() });
        user->setText(u"ada"_s);
        password->setText(u"wrong"_s);
        Q_EMIT password->returnPressed();
        QTRY_VERIFY_WITH_TIMEOUT(form->isVisible(), 30000);
        QTRY_VERIFY2(form->findChild<QLabel*>()->text().startsWith(u"The sign-in was refused."_s),
            qPrintable(form->findChild<QLabel*>()->text() + u" / "_s + model.title()));
        password->setText(u"secret"_s);
        Q_EMIT password->returnPressed();
        // On failure, says what the pane showed instead of the page.
        QTRY_VERIFY2_WITH_TIMEOUT(model.title() == u"Signed in"_s,
            qPrintable(model.title() + u" / "_s + model.errorMessage().value_or(u"no error"_s) + u" / form "_s
                + (form->isVisible() ? form->findChild<QLabel*>()->text() : u"hidden"_s)),
            30000);
        QVERIFY(!form->isVisible());
        QVERIFY(!modal.seen);
        QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));
        QVERIFY(!asked().contains(":"));
    }

    // A page whose images ask for a sign-in again and again, each time for
    // another realm, never takes the keyboard from where the user types; the
    // page the user just asked for from the address field gets it, and a
    // second site's question starts with empty fields.
    void aSignInNeverTakesTheKeyboard()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        LocalHttpServer server;
        QVERIFY(server.listen());
        int realms = 0;
        server.setHandler([&realms](const LocalHttpServer::Request& request) {
            if (request.path.startsWith("/picture") || request.path == "/locked") {
                LocalHttpServer::Reply reply = html("<!doctype html><title>Locked</title><p>no</p>", 401);
                reply.headers.append(std::pair<QByteArray, QByteArray>(
                    "WWW-Authenticate", "Basic realm=\"Realm " + QByteArray::number(++realms) + "\""));
                return reply;
            }
            return html("<!doctype html><title>Pictures</title><script>let n = 0; setInterval(() => {"
                        " const i = new Image(); i.src = '/picture' + n++; document.body.appendChild(i); }, 700);"
                        "</script>");
        });
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* chat = new QLineEdit(&window);
        chat->setAccessibleName(u"Message"_s);
        column->addWidget(chat);
        ChatBrowserModel model;
        QWidget* pane = WorkspacePanes::createBrowserPane(model, nullptr, {}, &window);
        column->addWidget(pane, 1);
        window.resize(900, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
        auto* form = pane->findChild<QWidget*>(u"signIn"_s);
        QLineEdit* user = fieldNamed(form, u"User name"_s);
        QVERIFY(user);
        model.navigate(server.url().resolved(QUrl(u"/gallery"_s)));
        QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"Pictures"_s, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(form->isVisible(), 60000);
        chat->setFocus();
        QTRY_VERIFY(chat->hasFocus());
        // Typed into whatever has the keyboard, over several new questions.
        const int asked = realms;
        for (const QChar c : u"abcdefghijk"_s) {
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
            QTest::qWait(150);
        }
        QTRY_VERIFY_WITH_TIMEOUT(realms >= asked + 2, 30000);
        QCOMPARE(chat->text(), u"abcdefghijk"_s);
        QCOMPARE(user->text(), QString());
        QVERIFY(chat->hasFocus());

        // The user's own address, typed and sent: its sign-in takes the keyboard.
        user->setText(u"someone"_s);
        auto* address = pane->findChildren<QLineEdit*>().first();
        QCOMPARE(address->accessibleName(), u"Address"_s);
        address->setFocus();
        QTRY_VERIFY(address->hasFocus());
        address->setText(server.url().resolved(QUrl(u"/locked"_s)).toString());
        QTest::keyClick(address, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(user->hasFocus(), 30000);
    }

    // A sign-in asked by another site starts with empty fields.
    void anotherSitesSignInStartsEmpty()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        const auto locked = [](const QByteArray& realm) {
            return [realm](const LocalHttpServer::Request&) {
                LocalHttpServer::Reply reply = html("<!doctype html><title>Locked</title><p>no</p>", 401);
                reply.headers.append(
                    std::pair<QByteArray, QByteArray>("WWW-Authenticate", "Basic realm=\"" + realm + "\""));
                return reply;
            };
        };
        LocalHttpServer one;
        LocalHttpServer two;
        QVERIFY(one.listen() && two.listen());
        one.setHandler(locked("One"));
        two.setHandler(locked("Two"));
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        auto* form = pane->findChild<QWidget*>(u"signIn"_s);
        model.navigate(one.url());
        QTRY_VERIFY_WITH_TIMEOUT(form->isVisible(), 60000);
        for (QLineEdit* field : form->findChildren<QLineEdit*>())
            field->setText(u"typed for one"_s);
        model.navigate(two.url());
        QTRY_VERIFY_WITH_TIMEOUT(form->findChild<QLabel*>()->text().contains(u"\u201CTwo\u201D"_s), 30000);
        for (QLineEdit* field : form->findChildren<QLineEdit*>())
            QVERIFY2(field->text().isEmpty(), qPrintable(field->accessibleName()));
    }

    // The sign-in form belongs to the site (scheme, host and port) and realm
    // that opened it, and names them: another port, another host or another
    // realm of the same site asking while it is open, before the user types
    // or in the middle of it, changes nothing on it, and what was typed goes
    // to the site the form named, never to the other one.
    void aSignInGoesOnlyToTheSiteItNames_data()
    {
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("whileTyping");
        for (const QString& other : { u"another port"_s, u"another host"_s, u"another realm"_s }) {
            QTest::newRow(qPrintable(other + u", before typing"_s)) << other << false;
            QTest::newRow(qPrintable(other + u", while typing"_s)) << other << true;
        }
    }
    void aSignInGoesOnlyToTheSiteItNames()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        QFETCH(QString, other);
        QFETCH(bool, whileTyping);
        const auto locked = [](const QByteArray& realm, const QByteArray& body) {
            LocalHttpServer::Reply reply = html(body, 401);
            reply.headers.append(
                std::pair<QByteArray, QByteArray>("WWW-Authenticate", "Basic realm=\"" + realm + "\""));
            return reply;
        };
        LocalHttpServer site;
        LocalHttpServer elsewhere;
        QVERIFY(site.listen() && elsewhere.listen());
        // The other asker's picture: on the second server, on the same port
        // under another host name, or in another realm of the same site.
        const QUrl picture = other == u"another port"_s ? elsewhere.url().resolved(QUrl(u"/picture"_s))
            : other == u"another host"_s                ? QUrl(u"http://localhost:%1/picture"_s.arg(site.port()))
                                                        : site.url().resolved(QUrl(u"/picture"_s));
        const QByteArray pictureRealm = other == u"another realm"_s ? "other" : "mine";
        bool askOnLoad = !whileTyping;
        site.setHandler([&](const LocalHttpServer::Request& request) {
            if (request.path == "/picture")
                return locked(pictureRealm, "no");
            if (request.headers.value("authorization") == "Basic " + QByteArray("ada:secret").toBase64())
                return html("<!doctype html><title>Signed in</title><p>hello</p>");
            // The locked page asks for a picture of the other asker, at once
            // or when told to.
            return locked("mine",
                "<!doctype html><title>Locked</title><script>let n = 0; function ask() { const i = new Image();"
                " i.onload = i.onerror = () => { document.title = 'Asked ' + ++n; }; i.src = '"
                    + picture.toEncoded() + "'; }" + (askOnLoad ? " ask();" : "") + "</script>");
        });
        elsewhere.setHandler([&](const LocalHttpServer::Request&) { return locked(pictureRealm, "no"); });
        // What each asker received: the site's page, and the other's picture.
        const auto received = [&](bool thePicture) {
            QList<QByteArray> pairs;
            const bool sameHost = other != u"another host"_s;
            for (const LocalHttpServer* server : { &site, &elsewhere }) {
                for (const LocalHttpServer::Request& request : server->requests()) {
                    const bool isPicture = request.path == "/picture"
                        && (sameHost || request.headers.value("host").startsWith("localhost"));
                    if (isPicture == thePicture && (thePicture || request.path == "/admin"))
                        pairs.append(QByteArray::fromBase64(request.headers.value("authorization").mid(6)));
                }
            }
            return pairs;
        };
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        auto* form = pane->findChild<QWidget*>(u"signIn"_s);
        QLineEdit* user = fieldNamed(form, u"User name"_s);
        QLineEdit* password = fieldNamed(form, u"Password"_s);
        QVERIFY(user && password);
        model.navigate(site.url().resolved(QUrl(u"/admin"_s)));
        QTRY_VERIFY_WITH_TIMEOUT(form->isVisible(), 60000);
        const QString asked = form->findChild<QLabel*>()->text();
        // The locked page is there (its script is the page's own) before the user types.
        QTRY_COMPARE_WITH_TIMEOUT(model.title(), whileTyping ? u"Locked"_s : u"Asked 1"_s, 30000);
        QTest::keyClicks(user, u"ad"_s);
        if (whileTyping) {
            askOnLoad = true;
            pane->findChild<QWebEngineView*>()->page()->runJavaScript(u"ask()"_s);
            QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"Asked 1"_s, 30000);
        }
        QVERIFY(!received(true).isEmpty());
        QTest::keyClicks(user, u"a"_s);
        QCOMPARE(user->text(), u"ada"_s);
        const QString afterTheOther = form->findChild<QLabel*>()->text();
        QTest::keyClicks(password, u"secret"_s);
        QTest::keyClick(password, Qt::Key_Return);
        QTRY_VERIFY2_WITH_TIMEOUT(
            model.title() == u"Signed in"_s || received(true).contains("ada:secret"), qPrintable(model.title()), 30000);
        QVERIFY2(!received(true).contains("ada:secret"), "the other asker received the pair");
        QVERIFY(received(false).contains("ada:secret"));
        // The form named the site, port included, and its realm, and kept them.
        const QString named
            = u"http://127.0.0.1:%1 asks you to sign in.\nThe site says: \u201Cmine\u201D"_s.arg(site.port());
        QCOMPARE(asked, named);
        QCOMPARE(afterTheOther, named);
        for (const QByteArray& pair : received(true))
            QVERIFY2(pair.isEmpty(), pair.constData());
    }

    // The form says who asks: the page's site, or a part of the page from
    // another site; the realm is the server's own words, quoted on a line of
    // their own, and cannot read as another site's request.
    void aSignInSaysWhoAsks_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArray>("realm");
        QTest::addColumn<QString>("said");
        const QByteArray locked = "<!doctype html><title>Locked</title>";
        QTest::newRow("the page") << locked << QByteArray("Shop")
                                  << u"%A asks you to sign in.\nThe site says: \u201CShop\u201D"_s;
        QTest::newRow("a realm that reads as another request")
            << locked << QByteArray("mine). %B asks you to sign in (bank")
            << u"%A asks you to sign in.\nThe site says: \u201Cmine). %B asks you to sign in (bank\u201D"_s;
        QTest::newRow("a realm with quotation marks")
            << locked << QByteArray(R"(mine\" %B \"bank)")
            << u"%A asks you to sign in.\nThe site says: \u201Cmine\\\" %B \\\"bank\u201D"_s;
        const QString part = u"A part of this page (a picture, a frame or a request it makes) from %B asks you to "
                             "sign in.\nThe site says: \u201Cpics\u201D"_s;
        QTest::newRow("a picture of another site")
            << QByteArray("<!doctype html><title>Open</title><img src='%B/picture'>") << QByteArray("pics") << part;
        QTest::newRow("a frame of another site")
            << QByteArray("<!doctype html><title>Open</title><iframe src='%B/frame'></iframe>") << QByteArray("pics")
            << part;
    }
    void aSignInSaysWhoAsks()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, realm);
        QFETCH(QString, said);
        LocalHttpServer a;
        LocalHttpServer b;
        QVERIFY(a.listen() && b.listen());
        const QByteArray bOrigin = b.url().toEncoded();
        page.replace("%B", bOrigin);
        realm.replace("%B", bOrigin);
        const auto locked = [](const QByteArray& realm) {
            LocalHttpServer::Reply reply = html("<!doctype html><title>Locked</title>", 401);
            reply.headers.append(
                std::pair<QByteArray, QByteArray>("WWW-Authenticate", "Basic realm=\"" + realm + "\""));
            return reply;
        };
        a.setHandler([&](const LocalHttpServer::Request&) {
            if (page.contains("Locked"))
                return locked(realm);
            return html(page);
        });
        b.setHandler([&](const LocalHttpServer::Request&) { return locked(realm); });
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        auto* form = pane->findChild<QWidget*>(u"signIn"_s);
        model.navigate(a.url().resolved(QUrl(u"/page"_s)));
        QTRY_VERIFY_WITH_TIMEOUT(form->isVisible(), 60000);
        said.replace(u"%A"_s, a.url().toString()).replace(u"%B"_s, b.url().toString());
        QCOMPARE(form->findChild<QLabel*>()->text(), said);
    }

    // A page that asks again and again after Cancel can be refused: its
    // further requests to sign in are answered no without a form, until the
    // user goes to another page.
    void aPageThatKeepsAskingCanBeRefused()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const LocalHttpServer::Request&) {
            LocalHttpServer::Reply reply = html(
                "<!doctype html><title>Locked</title><script>setTimeout(() => location.reload(), 400)</script>", 401);
            reply.headers.append(std::pair<QByteArray, QByteArray>("WWW-Authenticate", "Basic realm=\"again\""));
            return reply;
        });
        const auto asked = [&server] {
            return std::count_if(server.requests().cbegin(), server.requests().cend(),
                [](const auto& request) { return request.path == "/locked"; });
        };
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        auto* form = pane->findChild<QWidget*>(u"signIn"_s);
        model.navigate(server.url().resolved(QUrl(u"/locked"_s)));
        QTRY_VERIFY_WITH_TIMEOUT(form->isVisible(), 60000);
        QVERIFY(!buttonNamed(form, u"Refuse sign-ins from this page"_s));
        buttonNamed(form, u"Cancel"_s)->click();
        QVERIFY(!form->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(form->isVisible(), 30000);
        QAbstractButton* refuse = buttonNamed(form, u"Refuse sign-ins from this page"_s);
        QVERIFY(refuse);
        refuse->click();
        QVERIFY(!form->isVisible());
        const auto before = asked();
        QTRY_VERIFY_WITH_TIMEOUT(asked() >= before + 3, 30000);
        QVERIFY(!form->isVisible());
        // The user's own navigation asks afresh.
        model.navigate(server.url().resolved(QUrl(u"/elsewhere"_s)));
        QTRY_VERIFY_WITH_TIMEOUT(form->isVisible(), 30000);
        QVERIFY(!buttonNamed(form, u"Refuse sign-ins from this page"_s));
    }

    // A page that opens windows by itself while the user's own address is on
    // its way does not replace it: the user's page is the one shown, also
    // when the page's every load opens more windows, and after Stop.
    void theUsersAddressWinsOverThePagesWindows_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<bool>("stopFirst");
        QTest::newRow("three windows after the page loaded") << u"/opener"_s << false;
        QTest::newRow("a page that reopens itself in three windows") << u"/reopen"_s << false;
        QTest::newRow("Stop, then the address") << u"/reopen"_s << true;
    }
    void theUsersAddressWinsOverThePagesWindows()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        QFETCH(QString, opener);
        QFETCH(bool, stopFirst);
        LocalHttpServer pages;
        LocalHttpServer mine;
        QVERIFY(pages.listen() && mine.listen());
        pages.setHandler([](const LocalHttpServer::Request& request) {
            if (request.path.startsWith("/window"))
                return html("<!doctype html><title>Window</title><p>window</p>");
            if (request.path.startsWith("/reopen")) {
                LocalHttpServer::Reply reply
                    = html("<!doctype html><title>Reopen</title><script>"
                           "for (let i = 0; i < 3; ++i) window.open('/reopen?' + Math.random());"
                           "</script>");
                reply.delayMs = 100;
                return reply;
            }
            return html("<!doctype html><title>Opener</title><p>opens windows</p>");
        });
        mine.setHandler([](const LocalHttpServer::Request&) {
            LocalHttpServer::Reply reply = html("<!doctype html><title>Mine</title><p>mine</p>");
            reply.delayMs = 2500;
            return reply;
        });
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        model.navigate(pages.url().resolved(QUrl(opener)));
        if (opener == u"/opener"_s) {
            QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"Opener"_s, 60000);
            QTRY_VERIFY_WITH_TIMEOUT(!model.isLoading(), 30000);
            pane->findChild<QWebEngineView*>()->page()->runJavaScript(
                u"for (let i = 0; i < 3; ++i) setTimeout(() => window.open('/window' + i), 300 * (i + 1))"_s);
        } else {
            // The page has opened itself again a few times.
            QTRY_VERIFY_WITH_TIMEOUT(pages.requests().size() >= 4, 60000);
            if (stopFirst) {
                QTRY_VERIFY_WITH_TIMEOUT(model.isLoading(), 30000);
                model.refreshOrStop();
            }
        }
        auto* address = pane->findChildren<QLineEdit*>().first();
        address->setFocus();
        address->setText(mine.url().resolved(QUrl(u"/typed"_s)).toString());
        QTest::keyClick(address, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!mine.requests().isEmpty(), 30000);
        QTRY_VERIFY2_WITH_TIMEOUT(model.title() == u"Mine"_s && !model.isLoading(), qPrintable(model.title()), 60000);
        QCOMPARE(model.currentURL(), mine.url().resolved(QUrl(u"/typed"_s)));
        // After Stop the typed address was asked for twice; elsewhere the
        // watchdog may ask again on a busy machine, which is not this fault.
        if (stopFirst)
            QCOMPARE(mine.requests().size(), 1);
    }

    // A page that moves itself again and again while the address the user
    // typed is on its way neither replaces it nor has its sites' forms take
    // the keyboard: the form that opens with it is the typed site's.
    void theUsersAddressWinsOverThePagesMoves()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        const auto locked = [](const QByteArray& realm) {
            LocalHttpServer::Reply reply = html("<!doctype html><title>Locked</title>", 401);
            reply.headers.append(
                std::pair<QByteArray, QByteArray>("WWW-Authenticate", "Basic realm=\"" + realm + "\""));
            return reply;
        };
        LocalHttpServer pages;
        LocalHttpServer theirs;
        LocalHttpServer mine;
        QVERIFY(pages.listen() && theirs.listen() && mine.listen());
        pages.setHandler([](const LocalHttpServer::Request&) { return html("<!doctype html><title>Mover</title>"); });
        theirs.setHandler([&](const LocalHttpServer::Request&) { return locked("theirs"); });
        mine.setHandler([&](const LocalHttpServer::Request&) {
            LocalHttpServer::Reply reply = locked("mine");
            reply.delayMs = 2500;
            return reply;
        });
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        QApplication::setActiveWindow(pane.get());
        auto* form = pane->findChild<QWidget*>(u"signIn"_s);
        QLineEdit* user = fieldNamed(form, u"User name"_s);
        QVERIFY(user);
        model.navigate(pages.url().resolved(QUrl(u"/mover"_s)));
        QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"Mover"_s, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isLoading(), 30000);
        const QString theirOrigin = u"http://127.0.0.1:%1"_s.arg(theirs.port());
        // Whether their form ever held the keyboard.
        bool theirsTookTheKeyboard = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, &watch, [&] {
            const QWidget* focused = QApplication::focusWidget();
            if (form->isVisible() && focused && form->isAncestorOf(focused)
                && form->findChild<QLabel*>()->text().contains(theirOrigin))
                theirsTookTheKeyboard = true;
        });
        watch.start(5);
        pane->findChild<QWebEngineView*>()->page()->runJavaScript(
            u"for (let i = 0; i < 6; ++i) setTimeout(() => location.href = '%1/moved' + i, 300 * (i + 1))"_s.arg(
                theirOrigin));
        auto* address = pane->findChildren<QLineEdit*>().first();
        address->setFocus();
        address->setText(mine.url().resolved(QUrl(u"/typed"_s)).toString());
        QTest::keyClick(address, Qt::Key_Return);
        const QString myOrigin = u"http://127.0.0.1:%1"_s.arg(mine.port());
        QTRY_VERIFY2_WITH_TIMEOUT(form->isVisible() && form->findChild<QLabel*>()->text().contains(myOrigin),
            qPrintable(form->findChild<QLabel*>()->text() + u" / "_s + model.currentURL().toString()), 60000);
        QTRY_VERIFY(user->hasFocus());
        QTRY_COMPARE_WITH_TIMEOUT(model.currentURL(), mine.url().resolved(QUrl(u"/typed"_s)), 30000);
        QVERIFY(user->hasFocus());
        QVERIFY(!theirsTookTheKeyboard);
    }

    // A page that only changes its own address (history.pushState, a
    // fragment) stays where it is: the form it asked for keeps what the user
    // typed, and the keyboard.
    void aPageChangingItsAddressKeepsTheSignIn()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const LocalHttpServer::Request&) {
            LocalHttpServer::Reply reply = html("<!doctype html><title>Locked</title>", 401);
            reply.headers.append(std::pair<QByteArray, QByteArray>("WWW-Authenticate", "Basic realm=\"mine\""));
            return reply;
        });
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        QApplication::setActiveWindow(pane.get());
        auto* form = pane->findChild<QWidget*>(u"signIn"_s);
        QLineEdit* user = fieldNamed(form, u"User name"_s);
        QVERIFY(user);
        auto* address = pane->findChildren<QLineEdit*>().first();
        address->setFocus();
        address->setText(server.url().resolved(QUrl(u"/admin"_s)).toString());
        QTest::keyClick(address, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(form->isVisible() && user->hasFocus(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isLoading(), 30000);
        const QString asked = form->findChild<QLabel*>()->text();
        QTest::keyClicks(user, u"ada"_s);
        pane->findChild<QWebEngineView*>()->page()->runJavaScript(
            u"history.pushState({}, '', '/elsewhere'); location.hash = 'x'"_s);
        QTRY_COMPARE_WITH_TIMEOUT(model.currentURL(), server.url().resolved(QUrl(u"/elsewhere#x"_s)), 30000);
        QTest::keyClicks(user, u"-lovelace"_s);
        QVERIFY(form->isVisible());
        QCOMPARE(form->findChild<QLabel*>()->text(), asked);
        QCOMPARE(user->text(), u"ada-lovelace"_s);
        QVERIFY(user->hasFocus());
    }

    // The page moves itself at the moment the user presses Return in the
    // form: what was typed goes to the site the form named, or nowhere, and
    // the other site's form, if it opens, does not take the keyboard.
    void aMoveAsTheUserSignsInTakesNothingAlong()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        const auto locked = [](const QByteArray& realm) {
            LocalHttpServer::Reply reply = html("<!doctype html><title>Locked</title><p>locked</p>", 401);
            reply.headers.append(
                std::pair<QByteArray, QByteArray>("WWW-Authenticate", "Basic realm=\"" + realm + "\""));
            reply.headers.append(std::pair<QByteArray, QByteArray>("Cache-Control", "no-store"));
            return reply;
        };
        LocalHttpServer a;
        LocalHttpServer b;
        QVERIFY(a.listen() && b.listen());
        a.setHandler([&](const LocalHttpServer::Request&) { return locked("mine"); });
        b.setHandler([&](const LocalHttpServer::Request&) { return locked("theirs"); });
        const auto received = receivedPairs;
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        QApplication::setActiveWindow(pane.get());
        auto* form = pane->findChild<QWidget*>(u"signIn"_s);
        QLineEdit* user = fieldNamed(form, u"User name"_s);
        QLineEdit* password = fieldNamed(form, u"Password"_s);
        QVERIFY(user && password);
        auto* address = pane->findChildren<QLineEdit*>().first();
        address->setFocus();
        address->setText(a.url().resolved(QUrl(u"/admin"_s)).toString());
        QTest::keyClick(address, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(form->isVisible() && user->hasFocus(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isLoading(), 30000);
        QTest::keyClicks(user, u"ada"_s);
        password->setFocus();
        QTest::keyClicks(password, u"pw-secret"_s);
        const int aAsked = a.requests().size();
        pane->findChild<QWebEngineView*>()->page()->runJavaScript(
            u"location.href = '%1'"_s.arg(b.url().resolved(QUrl(u"/moved"_s)).toString()));
        QTest::keyClick(password, Qt::Key_Return);
        // Where the page went, the form it leads to never has the keyboard.
        const QString bOrigin = u"http://127.0.0.1:%1"_s.arg(b.port());
        QTRY_VERIFY_WITH_TIMEOUT(a.requests().size() > aAsked || !b.requests().isEmpty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isLoading() && form->isVisible(), 30000);
        if (form->findChild<QLabel*>()->text().contains(bOrigin)) {
            const QWidget* focused = QApplication::focusWidget();
            QVERIFY(!focused || !form->isAncestorOf(focused));
            QVERIFY(user->text().isEmpty() && password->text().isEmpty());
        }
        model.navigate(b.url().resolved(QUrl(u"/last"_s)));
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(b.requests().cbegin(), b.requests().cend(),
                                     [](const auto& request) { return request.path == "/last"; }),
            30000);
        for (const QByteArray& pair : received(b))
            QVERIFY2(pair.isEmpty(), pair.constData());
        for (const QByteArray& pair : received(a))
            QVERIFY2(pair.isEmpty() || pair == "ada:pw-secret", pair.constData());
    }

    // A sign-in form that holds what the user typed belongs to the site it
    // named: when the page moves itself elsewhere (its script, a refresh, a
    // redirect after a timer, going back, a link the user clicked: nothing
    // tells that click from a script that moves the page just after any
    // click), the form closes and drops the typing, and the next site's form
    // opens empty, as a new request, without the keyboard; only an address
    // the user typed hands the keyboard to the next site's form.
    void aMovingPageNeverTakesTheSignIn_data()
    {
        QTest::addColumn<QString>("move");
        QTest::addColumn<bool>("byUser");
        // "page": the page's own address asks; "part": a picture of a page
        // still loading asks, and the user clicks into the form.
        QTest::addColumn<QString>("asker");
        QTest::newRow("page: script") << u"location.href = B"_s << false << u"page"_s;
        QTest::newRow("page: meta refresh")
            << u"document.head.insertAdjacentHTML('beforeend', `<meta http-equiv=refresh content=\"0;url=${B}\">`)"_s
            << false << u"page"_s;
        QTest::newRow("page: redirect after a timer")
            << u"setTimeout(() => location.replace('/hop'), 300)"_s << false << u"page"_s;
        QTest::newRow("page: history.back") << u"history.back()"_s << false << u"page"_s;
        QTest::newRow("page: location.replace") << u"location.replace(B)"_s << false << u"page"_s;
        QTest::newRow("page: form.submit() by script")
            << u"const f = document.createElement('form'); f.action = B; document.body.append(f); f.submit()"_s << false
            << u"page"_s;
        QTest::newRow("page: window.open into the same tab") << u"window.open(B, '_self')"_s << false << u"page"_s;
        QTest::newRow("page: a frame moves the top")
            << u"const f = document.createElement('iframe'); "
               "f.srcdoc = '<script>top.location = ' + JSON.stringify(B) + '</' + 'script>'; document.body.append(f)"_s
            << false << u"page"_s;
        QTest::newRow("page: two moves in a row") << u"location.href = '/next'"_s << false << u"page"_s;
        QTest::newRow("page: same site, another realm") << u"location.href = '/other'"_s << false << u"page"_s;
        QTest::newRow("part: script while the page loads") << u"location.href = B"_s << false << u"part"_s;
        QTest::newRow("part: redirect while the page loads") << u"location.replace('/hop')"_s << false << u"part"_s;
        QTest::newRow("user: address typed") << u"address"_s << true << u"page"_s;
        QTest::newRow("page: a link the user clicked") << u"link"_s << false << u"page"_s;
    }
    void aMovingPageNeverTakesTheSignIn()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        QFETCH(QString, move);
        QFETCH(bool, byUser);
        QFETCH(QString, asker);
        const auto locked = [](const QByteArray& realm, const QByteArray& body) {
            LocalHttpServer::Reply reply = html(body, 401);
            reply.headers.append(
                std::pair<QByteArray, QByteArray>("WWW-Authenticate", "Basic realm=\"" + realm + "\""));
            reply.headers.append(std::pair<QByteArray, QByteArray>("Cache-Control", "no-store"));
            return reply;
        };
        LocalHttpServer a;
        LocalHttpServer b;
        QVERIFY(a.listen() && b.listen());
        const QUrl bPage = b.url().resolved(QUrl(u"/start"_s));
        a.setHandler([&](const LocalHttpServer::Request& request) {
            if (request.path == "/hop") {
                LocalHttpServer::Reply reply;
                reply.status = 302;
                reply.headers.append(std::pair<QByteArray, QByteArray>("Location", bPage.toEncoded()));
                return reply;
            }
            if (request.path == "/next")
                return html("<!doctype html><title>Next</title><script>setTimeout(() => location.href = '"
                    + bPage.toEncoded() + "', 300)</script>");
            if (request.path == "/other")
                return locked("theirs", "<!doctype html><title>Other locked</title><p>no</p>");
            if (request.path == "/slow") {
                LocalHttpServer::Reply reply = html("");
                reply.delayMs = 120000;
                return reply;
            }
            const QByteArray script = "<script>const B = '" + bPage.toEncoded() + "';</script>";
            if (asker == u"part"_s && request.path == "/admin")
                return html("<!doctype html><title>Pictures</title>" + script + "<img src='/pic'><img src='/slow'>");
            // Named once drawn, and so taking clicks.
            return locked("mine",
                "<!doctype html><title>Drawing</title>" + script + "<a id=go href='" + bPage.toEncoded()
                    + "' style='display:block;position:fixed;inset:0'>go</a><script>requestAnimationFrame(() =>"
                      " requestAnimationFrame(() => document.title = 'Locked'))</script>");
        });
        // B's page is open once, before A: going back to it finds it asking.
        int bStarts = 0;
        b.setHandler([&](const LocalHttpServer::Request& request) {
            if (request.path == "/start" && bStarts++ == 0) {
                LocalHttpServer::Reply reply = html("<!doctype html><title>Start</title><p>start</p>");
                reply.headers.append(std::pair<QByteArray, QByteArray>("Cache-Control", "no-store"));
                return reply;
            }
            return locked("theirs", "<!doctype html><title>B locked</title><p>no</p>");
        });
        const auto received = receivedPairs;

        SignInWindow shown;
        QVERIFY(shown.show());
        ChatBrowserModel& model = shown.model;
        QWidget* pane = shown.pane;
        QWidget* form = shown.form;
        QLineEdit* user = shown.user;
        QLineEdit* password = shown.password;
        QLineEdit* address = shown.address;
        const auto typeAddress = [&shown](const QUrl& url) { shown.typeAddress(url); };
        const auto typed = typeKeys;

        typeAddress(bPage);
        QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"Start"_s, 60000);
        typeAddress(a.url().resolved(QUrl(u"/admin"_s)));
        if (asker == u"part"_s) {
            QTRY_VERIFY_WITH_TIMEOUT(form->isVisible(), 60000);
            QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"Pictures"_s, 30000);
            QTest::mouseClick(user, Qt::LeftButton);
            QTRY_VERIFY(user->hasFocus());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(form->isVisible() && user->hasFocus(), 60000);
            QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"Locked"_s, 30000);
            QTRY_VERIFY_WITH_TIMEOUT(!model.isLoading(), 30000);
        }
        typed(u"ada"_s);
        password->setFocus();
        typed(u"pw-se"_s);
        QCOMPARE(user->text(), u"ada"_s);

        auto* web = pane->findChild<QWebEngineView*>();
        if (move == u"address"_s) {
            typeAddress(b.url().resolved(QUrl(u"/typed"_s)));
        } else if (move == u"link"_s) {
            QWidget* page = web->focusProxy() ? web->focusProxy() : web;
            QTest::mouseClick(page, Qt::LeftButton, {}, page->rect().center());
        } else {
            web->page()->runJavaScript(move);
        }
        const QString asking
            = move.contains(u"/other"_s) ? u"\u201Ctheirs\u201D"_s : u"http://127.0.0.1:%1"_s.arg(b.port());
        QTRY_VERIFY2_WITH_TIMEOUT(form->isVisible() && form->findChild<QLabel*>()->text().contains(asking),
            qPrintable(form->findChild<QLabel*>()->text()), 60000);
        // What was typed for A is gone, and nothing of it is in B's form.
        QCOMPARE(user->text(), QString());
        QCOMPARE(password->text(), QString());
        if (byUser) {
            QTRY_VERIFY(user->hasFocus());
        } else {
            QVERIFY2(form->findChild<QLabel*>()->text().contains(u"new request"_s, Qt::CaseInsensitive),
                qPrintable(form->findChild<QLabel*>()->text()));
            // The rest of the password, and Return, go nowhere near B.
            QWidget* focused = QApplication::focusWidget();
            QVERIFY(focused);
            // The click took the keyboard into the page; nothing else does.
            QVERIFY2(!form->isAncestorOf(focused) && (move == u"link"_s || !web->isAncestorOf(focused))
                    && focused != address,
                focused->metaObject()->className());
            typed(u"cret"_s);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
        // A last request to each server: what came before it has arrived.
        model.navigate(b.url().resolved(QUrl(u"/last"_s)));
        QTRY_VERIFY2_WITH_TIMEOUT(std::any_of(b.requests().cbegin(), b.requests().cend(),
                                      [](const auto& request) { return request.path == "/last"; }),
            qPrintable(model.currentURL().toString() + u" loading "_s + QString::number(model.isLoading()) + u" / "_s
                + barText(pane, u"pageProcess"_s) + u" / "_s + barText(pane, u"pageNotice"_s) + u" / "_s
                + model.errorMessage().value_or(QString())),
            30000);
        for (const QByteArray& pair : received(b))
            QVERIFY2(pair.isEmpty(), pair.constData());
        for (const QByteArray& pair : received(a))
            QVERIFY2(pair.isEmpty(), pair.constData());
    }

    // A sign-in form belongs to the page that asked: the user going to
    // another page (of the same site, an address the server sends on to
    // another site, Back) closes it and drops what was typed, even when the
    // page reached asks nothing; the same address typed again keeps it.
    void theUsersMoveElsewhereClosesTheSignIn_data()
    {
        QTest::addColumn<QString>("move");
        QTest::addColumn<bool>("kept");
        QTest::newRow("another page of the site typed") << u"/open"_s << false;
        QTest::newRow("an address sent on to another site") << u"/hop"_s << false;
        QTest::newRow("Back") << u"back"_s << false;
        QTest::newRow("the same address typed again") << u"/admin"_s << true;
    }
    void theUsersMoveElsewhereClosesTheSignIn()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        QFETCH(QString, move);
        QFETCH(bool, kept);
        LocalHttpServer a;
        LocalHttpServer b;
        QVERIFY(a.listen() && b.listen());
        const auto open = [](const QByteArray& title) {
            LocalHttpServer::Reply reply = html("<!doctype html><title>" + title + "</title><p>open</p>");
            reply.headers.append(std::pair<QByteArray, QByteArray>("Cache-Control", "no-store"));
            return reply;
        };
        a.setHandler([&](const LocalHttpServer::Request& request) {
            if (request.path == "/open")
                return open("A open");
            if (request.path == "/hop") {
                LocalHttpServer::Reply reply;
                reply.status = 302;
                reply.headers.append(
                    std::pair<QByteArray, QByteArray>("Location", b.url().resolved(QUrl(u"/open"_s)).toEncoded()));
                return reply;
            }
            // The page alone asks, not its icon.
            if (request.path != "/admin")
                return html("", 404);
            LocalHttpServer::Reply reply = html("<!doctype html><title>Locked</title><p>no</p>", 401);
            reply.headers.append(std::pair<QByteArray, QByteArray>("WWW-Authenticate", "Basic realm=\"mine\""));
            reply.headers.append(std::pair<QByteArray, QByteArray>("Cache-Control", "no-store"));
            return reply;
        });
        b.setHandler([&](const LocalHttpServer::Request&) { return open("B open"); });

        SignInWindow shown;
        QVERIFY(shown.show());
        QWidget* form = shown.form;
        if (move == u"back"_s) {
            shown.typeAddress(a.url().resolved(QUrl(u"/open"_s)));
            QTRY_COMPARE_WITH_TIMEOUT(shown.model.title(), u"A open"_s, 60000);
        }
        shown.typeAddress(a.url().resolved(QUrl(u"/admin"_s)));
        QTRY_VERIFY_WITH_TIMEOUT(form->isVisible() && shown.user->hasFocus(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!shown.model.isLoading(), 30000);
        typeKeys(u"alice"_s);
        if (move == u"back"_s) {
            shown.model.goBack();
        } else {
            shown.typeAddress(a.url().resolved(QUrl(move)));
        }
        const QString reached = kept ? u"Locked"_s : move == u"/hop"_s ? u"B open"_s : u"A open"_s;
        QTRY_COMPARE_WITH_TIMEOUT(shown.model.title(), reached, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!shown.model.isLoading(), 30000);
        QCOMPARE(form->isVisible(), kept);
        QCOMPARE(shown.user->text(), kept ? u"alice"_s : QString());
        // A user who takes a form still shown for the page asked for signs in there.
        if (form->isVisible()) {
            shown.password->setFocus();
            typeKeys(u"pw-secret"_s);
            QTest::keyClick(shown.password, Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(receivedPairs(a).contains("alice:pw-secret"), 30000);
        }
        shown.model.navigate(b.url().resolved(QUrl(u"/last"_s)));
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(b.requests().cbegin(), b.requests().cend(),
                                     [](const auto& request) { return request.path == "/last"; }),
            30000);
        for (const QByteArray& pair : receivedPairs(b))
            QVERIFY2(pair.isEmpty(), pair.constData());
        for (const QByteArray& pair : receivedPairs(a))
            QVERIFY2(pair.isEmpty() || (kept && pair == "alice:pw-secret"), pair.constData());
    }

    // The user's own input in a page (a click on its text, a right click,
    // Return in its field, Space to scroll), followed by the page's move to
    // another site, hands that site nothing: a form open for the first site
    // closes and drops what was typed, the other site's form opens empty as
    // a new request, and the keyboard stays out of it. Only the other site's
    // address typed in the pane's own field gives its form the keyboard.
    void anInputInThePageLendsItsMoveNothing_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("formOpen");
        for (const bool formOpen : { true, false }) {
            const QString with = formOpen ? u"form open, "_s : u"no form, "_s;
            for (const QString& input :
                { u"click on text"_s, u"right click"_s, u"Return in a field"_s, u"Space"_s, u"address typed"_s })
                QTest::newRow(qPrintable(with + input)) << input << formOpen;
        }
    }
    void anInputInThePageLendsItsMoveNothing()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        QFETCH(QString, input);
        QFETCH(bool, formOpen);
        const auto reply = [](int status, const QByteArray& body) {
            LocalHttpServer::Reply reply = html(body, status);
            if (status == 401)
                reply.headers.append(std::pair<QByteArray, QByteArray>("WWW-Authenticate", "Basic realm=\"mine\""));
            reply.headers.append(std::pair<QByteArray, QByteArray>("Cache-Control", "no-store"));
            return reply;
        };
        LocalHttpServer a;
        LocalHttpServer b;
        QVERIFY(a.listen() && b.listen());
        const QUrl bPage = b.url().resolved(QUrl(u"/moved"_s));
        // A's page moves itself to B 0.7 s after the user's first input in it.
        a.setHandler([&](const LocalHttpServer::Request&) {
            return reply(formOpen ? 401 : 200,
                "<!doctype html><title>A</title><style>body { margin: 0 } p { font-size: 40px; margin: 0;"
                " padding: 20px }</style><p>Plain text to click on</p><input id=field><div style='height:4000px'>"
                "</div><script>let moving = false; const move = () => { if (!moving) { moving = true;"
                " setTimeout(() => location.href = '"
                    + bPage.toEncoded()
                    + "', 700); } }; addEventListener('mousedown', move, true);"
                      " addEventListener('keydown', move, true);"
                      // Drawn, and so taking input.
                      " requestAnimationFrame(() => requestAnimationFrame(() => document.title = 'A ready'));"
                      "</script>");
        });
        b.setHandler([&](const LocalHttpServer::Request&) { return reply(401, "<!doctype html><title>B</title>"); });
        const auto received = receivedPairs;

        SignInWindow shown;
        QVERIFY(shown.show());
        ChatBrowserModel& model = shown.model;
        QWidget* pane = shown.pane;
        QWidget* form = shown.form;
        QLineEdit* user = shown.user;
        QLineEdit* password = shown.password;
        auto* web = pane->findChild<QWebEngineView*>();
        const auto typeAddress = [&shown](const QUrl& url) { shown.typeAddress(url); };
        const auto typed = typeKeys;
        const auto formText = [form] { return form->findChild<QLabel*>()->text(); };

        typeAddress(a.url().resolved(QUrl(u"/admin"_s)));
        if (formOpen) {
            QTRY_VERIFY_WITH_TIMEOUT(form->isVisible() && user->hasFocus(), 60000);
            typed(u"alice"_s);
        }
        QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"A ready"_s, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isLoading(), 30000);
        QWidget* page = web->focusProxy() ? web->focusProxy() : web;
        const QPoint onText(80, 40);
        if (input == u"click on text"_s) {
            QTest::mouseClick(page, Qt::LeftButton, {}, onText);
        } else if (input == u"right click"_s) {
            QTest::mouseClick(page, Qt::RightButton, {}, onText);
        } else if (input == u"address typed"_s) {
            typeAddress(bPage);
        } else {
            // The keyboard in the page, in its field or on the page itself.
            page->setFocus();
            QTRY_VERIFY(page->hasFocus());
            bool ready = false;
            web->page()->runJavaScript(input == u"Space"_s
                    ? u"document.activeElement.blur(); document.activeElement !== field"_s
                    : u"field.focus(); document.activeElement === field"_s,
                [&ready](const QVariant& result) { ready = result.toBool(); });
            QTRY_VERIFY_WITH_TIMEOUT(ready, 30000);
            QTest::keyClick(page, input == u"Space"_s ? Qt::Key_Space : Qt::Key_Return);
        }
        const QString bOrigin = u"http://127.0.0.1:%1 asks you to sign in."_s.arg(b.port());
        QTRY_VERIFY2_WITH_TIMEOUT(form->isVisible() && formText().contains(bOrigin),
            qPrintable(formText() + u" / "_s + model.title()), 60000);
        // A right click's menu is the user's; it goes as the user's Escape would.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        // Nothing typed for A is in B's form.
        QCOMPARE(user->text(), QString());
        QCOMPARE(password->text(), QString());
        if (input == u"address typed"_s) {
            QTRY_VERIFY(user->hasFocus());
            typed(u"bob"_s);
            password->setFocus();
            typed(u"pw-b"_s);
            QTest::keyClick(password, Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(received(b).contains("bob:pw-b"), 30000);
        } else {
            QVERIFY2(formText().contains(u"new request"_s, Qt::CaseInsensitive), qPrintable(formText()));
            QWidget* focused = QApplication::focusWidget();
            QVERIFY2(!focused || !form->isAncestorOf(focused), focused->metaObject()->className());
            // The password and Return, typed wherever the keyboard is, go nowhere near B.
            typed(u"pw-secret"_s);
            if (QWidget* focused = QApplication::focusWidget())
                QTest::keyClick(focused, Qt::Key_Return);
        }
        // A last request to B: what came before it has arrived.
        model.navigate(b.url().resolved(QUrl(u"/last"_s)));
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(b.requests().cbegin(), b.requests().cend(),
                                     [](const auto& request) { return request.path == "/last"; }),
            30000);
        for (const QByteArray& pair : received(b))
            QVERIFY2(pair.isEmpty() || (input == u"address typed"_s && pair == "bob:pw-b"), pair.constData());
        for (const QByteArray& pair : received(a))
            QVERIFY2(pair.isEmpty(), pair.constData());
    }

    // A download is saved beside the user's downloads under a name no file
    // has yet once the user says Save in the pane, and its progress shows
    // there; nothing asks in a box.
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
            LocalHttpServer::Reply reply = attachment("report.txt", "the report");
            return reply;
        });
        ModalWatch modal;
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        model.navigate(server.url().resolved(QUrl(u"/report"_s)));
        auto* bar = pane->findChild<QWidget*>(u"download"_s);
        QVERIFY(bar);
        QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(buttonNamed(bar, u"Save"_s), 30000);
        buttonNamed(bar, u"Save"_s)->click();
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

    // A still page that keeps answering is asked less and less often, down
    // to the slowest pace (each question wakes its process and the app). The
    // user's input in it asks at once and brings the first pace back, as a
    // load does; a still page that then starts looping is reported all the same.
    void aStillPageIsAskedLessOften()
    {
        using namespace std::chrono_literals;
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler(
            [](const LocalHttpServer::Request&) { return html("<!doctype html><title>Still</title><p>still</p>"); });
        QWebEngineView view;
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        WebPageWatchdog watchdog(view.page(), 50ms, 400ms, 3s);
        watchdog.setWatching(true);
        QSignalSpy answered(&watchdog, &WebPageWatchdog::answered);
        QList<std::chrono::milliseconds> atLoads;
        connect(view.page(), &QWebEnginePage::loadStarted, &watchdog,
            [&atLoads, &watchdog] { atLoads.append(watchdog.interval()); });
        view.load(server.url().resolved(QUrl(u"/still"_s)));
        QTRY_COMPARE_WITH_TIMEOUT(view.title(), u"Still"_s, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(watchdog.interval(), 400ms, 30000);
        QVERIFY2(answered.count() >= 3, qPrintable(QString::number(answered.count())));

        const qsizetype before = answered.count();
        watchdog.pageUsed();
        QCOMPARE(watchdog.interval(), 50ms);
        QTRY_VERIFY(answered.count() > before);
        QTRY_COMPARE_WITH_TIMEOUT(watchdog.interval(), 400ms, 30000);

        view.load(server.url().resolved(QUrl(u"/still?again"_s)));
        QTRY_COMPARE_WITH_TIMEOUT(atLoads.size(), 2, 60000);
        QCOMPARE(atLoads.at(1), 50ms);
        QTRY_COMPARE_WITH_TIMEOUT(watchdog.interval(), 400ms, 30000);

        QSignalSpy stopped(&watchdog, &WebPageWatchdog::stoppedAnswering);
        view.page()->runJavaScript(u"setTimeout(() => { for (;;) {} }, 0)"_s);
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 30000);
        QVERIFY(!watchdog.isAnswering());
        QSignalSpy ended(view.page(), &QWebEnginePage::renderProcessTerminated);
        QCOMPARE(::kill(pid_t(view.page()->renderProcessPid()), SIGKILL), 0);
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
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

    // A page stuck in a script is said to be not answering; a new address,
    // Back, Forward, Reload or Stop ends its process and goes on, whether the
    // pane has said so yet or not.
    void aPageThatDoesNotAnswerIsLeft_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("waitForNotice");
        QTest::addColumn<QString>("expectedTitle");
        QTest::newRow("new address at once") << u"address"_s << false << u"Two"_s;
        QTest::newRow("new address when told") << u"address"_s << true << u"Two"_s;
        QTest::newRow("back") << u"back"_s << true << u"One"_s;
        QTest::newRow("back at once") << u"back"_s << false << u"One"_s;
        QTest::newRow("forward") << u"forward"_s << true << u"Two"_s;
        QTest::newRow("reload") << u"reload"_s << true << u"Loop"_s;
        QTest::newRow("stop in the bar") << u"stop"_s << true << u"Loop"_s;
    }
    void aPageThatDoesNotAnswerIsLeft()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        QFETCH(QString, action);
        QFETCH(bool, waitForNotice);
        QFETCH(QString, expectedTitle);
        LocalHttpServer server;
        QVERIFY(server.listen());
        int loopLoads = 0;
        server.setHandler([&loopLoads](const LocalHttpServer::Request& request) {
            if (request.path == "/one")
                return html("<!doctype html><title>One</title><p>one</p>");
            if (request.path == "/two")
                return html("<!doctype html><title>Two</title><p>two</p>");
            ++loopLoads;
            return html(loopingPage);
        });
        ModalWatch modal;
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
        QWebEnginePage* page = pane->findChild<QWebEngineView*>()->page();
        const QUrl one = server.url().resolved(QUrl(u"/one"_s));
        const QUrl two = server.url().resolved(QUrl(u"/two"_s));
        const QUrl loop = server.url().resolved(QUrl(u"/loop"_s));
        if (action == u"forward"_s) {
            model.navigate(loop);
            QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"Loop"_s, 60000);
            model.navigate(two);
            // The loop may hold the way out for a while: that is the fault under test elsewhere.
            QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"Two"_s, 60000);
            QTRY_VERIFY(model.canGoBack());
            model.goBack();
        } else {
            model.navigate(one);
            QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"One"_s, 60000);
            QTRY_VERIFY_WITH_TIMEOUT(!model.isLoading(), 30000);
            model.navigate(loop);
        }
        QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"Loop"_s, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isLoading(), 30000);
        const int loadsBefore = loopLoads;
        const qint64 pid = page->renderProcessPid();
        QSignalSpy ended(page, &QWebEnginePage::renderProcessTerminated);
        if (waitForNotice) {
            QTRY_VERIFY2_WITH_TIMEOUT(barText(pane.get(), u"pageProcess"_s).contains(u"not answering"_s),
                qPrintable(barText(pane.get(), u"pageProcess"_s)), 30000);
            QVERIFY(buttonNamed(pane->findChild<QWidget*>(u"pageProcess"_s), u"Stop page"_s));
        } else {
            QTest::qWait(600); // the loop has begun
        }
        if (action == u"address"_s) {
            auto* address = pane->findChild<QLineEdit*>();
            address->setFocus();
            address->setText(two.toString());
            QTest::keyClick(address, Qt::Key_Return);
        } else if (action == u"back"_s) {
            QVERIFY(model.canGoBack());
            model.goBack();
        } else if (action == u"forward"_s) {
            QVERIFY(model.canGoForward());
            model.goForward();
        } else if (action == u"reload"_s) {
            model.refreshOrStop();
        } else {
            buttonNamed(pane->findChild<QWidget*>(u"pageProcess"_s), u"Stop page"_s)->click();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 30000);
        QVERIFY(pid != 0);
        if (action == u"stop"_s) {
            QTRY_VERIFY2_WITH_TIMEOUT(
                saysStoppedWithReload(pane.get()), qPrintable(barText(pane.get(), u"pageProcess"_s)), 30000);
            QVERIFY(!model.isLoading());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(model.title(), expectedTitle, 30000);
            if (action == u"reload"_s)
                QTRY_VERIFY_WITH_TIMEOUT(loopLoads > loadsBefore, 30000);
            else
                QTRY_VERIFY_WITH_TIMEOUT(barText(pane.get(), u"pageProcess"_s).isEmpty(), 30000);
        }
        QVERIFY(!modal.seen);
        QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));
    }

    // A page reached while the last one is still loading (Qt then reports
    // one load for both) is watched like any other: once it stops answering
    // the pane says so and leaves it to the user. Its process is not ended
    // behind the user's back, nor is the way there taken a second time.
    void aPageReachedWhileTheLastOneLoadsIsReported_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("back") << u"back"_s;
        QTest::newRow("new address") << u"address"_s;
    }
    void aPageReachedWhileTheLastOneLoadsIsReported()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        QFETCH(QString, action);
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const LocalHttpServer::Request& request) {
            if (request.path == "/one")
                return html("<!doctype html><title>One</title><p>one</p>");
            // Shown at once, and still loading for as long as the test runs.
            if (request.path == "/slow")
                return html("<!doctype html><title>Slow</title><p>slow</p><img src=/picture>");
            if (request.path == "/picture") {
                LocalHttpServer::Reply reply = html("");
                reply.delayMs = 120000;
                return reply;
            }
            return html(loopingPage);
        });
        ModalWatch modal;
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
        QWebEnginePage* page = pane->findChild<QWebEngineView*>()->page();
        const QUrl loop = server.url().resolved(QUrl(u"/loop"_s));
        if (action == u"back"_s) {
            model.navigate(server.url().resolved(QUrl(u"/one"_s)));
            QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"One"_s, 60000);
            QTRY_VERIFY_WITH_TIMEOUT(!model.isLoading(), 30000);
            model.navigate(loop);
            QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"Loop"_s, 60000);
        }
        model.navigate(server.url().resolved(QUrl(u"/slow"_s)));
        QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"Slow"_s, 60000);
        QVERIFY(model.isLoading());
        if (action == u"back"_s) {
            QTRY_VERIFY(model.canGoBack());
            model.goBack();
        } else {
            auto* address = pane->findChild<QLineEdit*>();
            address->setFocus();
            address->setText(loop.toString());
            QTest::keyClick(address, Qt::Key_Return);
        }
        QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"Loop"_s, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isLoading(), 30000);
        const qint64 pid = page->renderProcessPid();
        QVERIFY(pid > 0);
        QSignalSpy ended(page, &QWebEnginePage::renderProcessTerminated);
        QTRY_VERIFY2_WITH_TIMEOUT(barText(pane.get(), u"pageProcess"_s).contains(u"not answering"_s),
            qPrintable(barText(pane.get(), u"pageProcess"_s)), 30000);
        QVERIFY2(!processEnding(pid) && ended.isEmpty(), "the page's process was ended without the user");
        QCOMPARE(page->url(), loop);
        // The user's choice: the page stops, and stays where it was.
        buttonNamed(pane->findChild<QWidget*>(u"pageProcess"_s), u"Stop page"_s)->click();
        QTRY_VERIFY2_WITH_TIMEOUT(
            saysStoppedWithReload(pane.get()), qPrintable(barText(pane.get(), u"pageProcess"_s)), 30000);
        QCOMPARE(ended.size(), 1);
        QCOMPARE(page->url(), loop);
        QVERIFY(!modal.seen);
        QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));
    }

    // A page that still answers when a new address is asked for, and starts a
    // script that never ends before the new page's reply comes: the new page
    // cannot take its place until the stuck one's process ends, and it does.
    void aPageThatHangsWhileTheNextOneLoadsIsLeft()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        LocalHttpServer server;
        QVERIFY(server.listen());
        int twoRequests = 0;
        server.setHandler([&twoRequests](const LocalHttpServer::Request& request) {
            if (request.path == "/two") {
                LocalHttpServer::Reply reply = html("<!doctype html><title>Two</title><p>two</p>");
                // The first reply comes only after the first page has begun its endless script.
                reply.delayMs = ++twoRequests == 1 ? 5000 : 0;
                return reply;
            }
            if (request.path == "/signal") {
                LocalHttpServer::Reply reply = html("go");
                reply.delayMs = 1500;
                return reply;
            }
            return html("<!doctype html><title>Later</title><p>later</p>"
                        "<script>fetch('/signal').then(() => { for (;;) {} });</script>");
        });
        ModalWatch modal;
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
        model.navigate(server.url().resolved(QUrl(u"/later"_s)));
        QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"Later"_s, 60000);
        model.navigate(server.url().resolved(QUrl(u"/two"_s)));
        QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"Two"_s, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(barText(pane.get(), u"pageProcess"_s).isEmpty(), 30000);
        QVERIFY(!modal.seen);
    }

    // A page that opens dialog after dialog without the user is stopped, and
    // the bar says so; the next address loads.
    void aPageThatLoopsDialogsIsStopped()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const LocalHttpServer::Request& request) {
            if (request.path == "/calm")
                return html("<!doctype html><title>Calm</title><p>calm</p>");
            return html("<!doctype html><title>Alerts</title><script>"
                        "let n = 0; setInterval(() => alert('Hello ' + n++), 0);</script>");
        });
        ModalWatch modal;
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        QWebEnginePage* page = pane->findChild<QWebEngineView*>()->page();
        QSignalSpy ended(page, &QWebEnginePage::renderProcessTerminated);
        model.navigate(server.url().resolved(QUrl(u"/alerts"_s)));
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 60000);
        QTRY_VERIFY2_WITH_TIMEOUT(
            saysStoppedWithReload(pane.get()), qPrintable(barText(pane.get(), u"pageProcess"_s)), 30000);
        goesOnToTheCalmPage(model, server.url().resolved(QUrl(u"/calm"_s)), modal);
    }

    // A page whose process ends is reported in the pane with Reload; no box
    // opens, the page's old message goes, and Reload brings the page back.
    void aPageWhoseProcessEndsIsReportedInThePane_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("expected");
        QTest::newRow("killed") << int(SIGKILL) << u"was killed"_s;
        QTest::newRow("crashed") << int(SIGSEGV) << u"crashed"_s;
    }
    void aPageWhoseProcessEndsIsReportedInThePane()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        QFETCH(int, signal);
        QFETCH(QString, expected);
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const LocalHttpServer::Request&) {
            return html("<!doctype html><title>Two</title><p>two</p><script>alert('Welcome')</script>");
        });
        ModalWatch modal;
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        QWebEnginePage* page = pane->findChild<QWebEngineView*>()->page();
        model.navigate(server.url().resolved(QUrl(u"/two"_s)));
        QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"Two"_s, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(barText(pane.get(), u"pageNotice"_s).contains(u"Welcome"_s), 30000);
        const qint64 pid = page->renderProcessPid();
        QVERIFY(pid > 0);
        QSignalSpy ended(page, &QWebEnginePage::renderProcessTerminated);
        QCOMPARE(::kill(pid_t(pid), signal), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 30000);
        QTRY_VERIFY2_WITH_TIMEOUT(barText(pane.get(), u"pageProcess"_s).contains(expected),
            qPrintable(barText(pane.get(), u"pageProcess"_s)), 30000);
        QTest::qWait(500); // whatever the engine reports after the end
        QVERIFY(!modal.seen);
        QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));
        QVERIFY(barText(pane.get(), u"pageNotice"_s).isEmpty());
        QVERIFY(!model.isLoading());
        QAbstractButton* reload = buttonNamed(pane->findChild<QWidget*>(u"pageProcess"_s), u"Reload"_s);
        QVERIFY(reload);
        const int requests = server.requests().size();
        reload->click();
        QTRY_VERIFY_WITH_TIMEOUT(server.requests().size() > requests, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(barText(pane.get(), u"pageProcess"_s).isEmpty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(page->renderProcessPid() > 0 && page->renderProcessPid() != pid, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"Two"_s, 30000);
        QVERIFY(!modal.seen);
    }

    // A page's downloads are asked about in the pane's bar, with the name and
    // size; nothing is written before Save, and only into the downloads
    // folder. A page that starts more downloads by itself has them stopped.
    // The address field keeps the page's address.
    void downloadsAreAskedInThePane_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("save") << true;
        QTest::newRow("discard") << false;
    }
    void downloadsAreAskedInThePane()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        QFETCH(bool, save);
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        QVERIFY(!folder.isEmpty());
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const LocalHttpServer::Request& request) {
            if (request.path.startsWith("/file")) {
                LocalHttpServer::Reply reply = attachment("../../evil.sh", "#!/bin/sh\necho owned\n");
                return reply;
            }
            return html("<!doctype html><title>Many</title><script>"
                        "for (let i = 0; i < 5; ++i) setTimeout(() => {"
                        " const a = document.createElement('a'); a.href = '/file' + i; a.download = '';"
                        " document.body.appendChild(a); a.click(); }, 100 * i);</script>");
        });
        ModalWatch modal;
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        const QUrl many = server.url().resolved(QUrl(u"/many"_s));
        model.navigate(many);
        auto* bar = pane->findChild<QWidget*>(u"download"_s);
        QVERIFY(bar);
        QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), 60000);
        QTRY_VERIFY2_WITH_TIMEOUT(barText(pane.get(), u"download"_s).contains(u"stopped"_s)
                && barText(pane.get(), u"download"_s).contains(u"21 bytes"_s),
            qPrintable(barText(pane.get(), u"download"_s)), 30000);
        const QString asked = barText(pane.get(), u"download"_s);
        QVERIFY2(asked.contains(u"evil.sh"_s) && asked.contains(u"21 bytes"_s), qPrintable(asked));
        QAbstractButton* saveButton = buttonNamed(bar, u"Save"_s);
        QAbstractButton* discard = buttonNamed(bar, u"Discard"_s);
        QVERIFY(saveButton && discard);
        QTest::qWait(500);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QCOMPARE(model.address(), many.toString());
        QCOMPARE(pane->findChild<QLineEdit*>()->text(), many.toString());
        (save ? saveButton : discard)->click();
        if (save) {
            QTRY_VERIFY2_WITH_TIMEOUT(barText(pane.get(), u"download"_s).startsWith(u"Downloaded evil.sh"_s),
                qPrintable(barText(pane.get(), u"download"_s)), 30000);
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
                QStringList { u"evil.sh"_s });
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), 30000);
            QTest::qWait(500);
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        }
        QDir up(folder);
        QVERIFY(up.cdUp());
        QVERIFY(!up.exists(u"evil.sh"_s));
        QVERIFY(up.cdUp());
        QVERIFY(!up.exists(u"evil.sh"_s));
        QCOMPARE(model.address(), many.toString());

        // A download typed into the address field: the field names the page again.
        model.navigate(server.url().resolved(QUrl(u"/file9"_s)));
        QTRY_VERIFY2_WITH_TIMEOUT(barText(pane.get(), u"download"_s).contains(u"wants to save"_s),
            qPrintable(barText(pane.get(), u"download"_s)), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(model.address(), many.toString(), 30000);
        QTRY_COMPARE(pane->findChild<QLineEdit*>()->text(), many.toString());
        QVERIFY(!modal.seen);
    }

    // A page that asks for the location again whenever it is refused, and
    // from then on for notifications every 300 ms, gets one question at a
    // time in the pane's bar, its asks counted; a refusal holds for the page,
    // and the question goes when the page is left. No window opens.
    void permissionsAreAskedOnceInThePane()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const LocalHttpServer::Request& request) {
            if (request.path == "/calm")
                return html("<!doctype html><title>Calm</title><p>calm</p>");
            return html("<!doctype html><title>Asks</title><script>"
                        "let refused = 0;"
                        "function locate() { navigator.geolocation.getCurrentPosition(() => {},"
                        " () => { document.title = 'Refused ' + ++refused; setTimeout(locate, 50);"
                        " if (refused === 1) setInterval(() => Notification.requestPermission(), 300); }); }"
                        "locate();</script>");
        });
        const auto windows = [] {
            int open = 0;
            for (QWidget* widget : QApplication::topLevelWidgets())
                open += widget->isVisible() && widget->windowTitle() == u"Allow access?"_s;
            return open;
        };
        ModalWatch modal;
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        model.navigate(server.url());
        QTRY_VERIFY2_WITH_TIMEOUT(barText(pane.get(), u"permission"_s).contains(u"know your location"_s),
            qPrintable(barText(pane.get(), u"permission"_s)), 60000);
        QCOMPARE(windows(), 0);
        auto* bar = pane->findChild<QWidget*>(u"permission"_s);
        QVERIFY(buttonNamed(bar, u"Allow"_s));
        buttonNamed(bar, u"Deny"_s)->click();
        // Refused, the location is not asked again on this page; the asks are counted. The page asks
        // every 50 ms: the count is read as it passes 5, not caught at exactly 5.
        const auto refusals = [&] {
            const QString title = model.title();
            return title.startsWith(u"Refused "_s) ? title.mid(8).toInt() : 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(refusals() >= 5, 30000);
        QTRY_VERIFY2_WITH_TIMEOUT(barText(pane.get(), u"permission"_s).contains(u"show notifications"_s)
                && barText(pane.get(), u"permission"_s).contains(u"refused"_s),
            qPrintable(barText(pane.get(), u"permission"_s)), 30000);
        QVERIFY(!barText(pane.get(), u"permission"_s).contains(u"location"_s));
        QCOMPARE(windows(), 0);
        goesOnToTheCalmPage(model, server.url().resolved(QUrl(u"/calm"_s)), modal);
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), 30000);
        QCOMPARE(windows(), 0);
    }

    // What the page that was left asked before it went can reach the pane
    // after the next page came in, from the same site: it is not the new
    // page's question. A refusal stays a refusal; the new page, once loaded,
    // is asked afresh.
    void asksOfThePageLeftAreNotTheNextPages_data()
    {
        QTest::addColumn<bool>("refuse");
        QTest::newRow("refused there") << true;
        QTest::newRow("not answered there") << false;
    }
    void asksOfThePageLeftAreNotTheNextPages()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        QFETCH(bool, refuse);
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const LocalHttpServer::Request& request) {
            if (request.path == "/calm")
                return html("<!doctype html><title>Calm</title><p>calm</p>");
            return html("<!doctype html><title>Asks</title><script>"
                        "navigator.geolocation.getCurrentPosition(() => {}, () => { document.title = 'Refused'; });"
                        "</script>");
        });
        ModalWatch modal;
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        auto* bar = pane->findChild<QWidget*>(u"permission"_s);
        QWebEnginePage* page = pane->findChild<QWebEngineView*>()->page();
        QSignalSpy asks(page, &QWebEnginePage::featurePermissionRequested);
        model.navigate(server.url());
        QTRY_VERIFY2_WITH_TIMEOUT(barText(pane.get(), u"permission"_s).contains(u"know your location"_s),
            qPrintable(barText(pane.get(), u"permission"_s)), 60000);
        const QUrl origin = asks.first().first().toUrl();
        if (refuse) {
            buttonNamed(bar, u"Deny"_s)->click();
            QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"Refused"_s, 30000);
        }
        // The old page's ask arrives just after the next page came in, as it does under load.
        const QUrl calm = server.url().resolved(QUrl(u"/calm"_s));
        int lateAsks = 0;
        const auto late = connect(page, &QWebEnginePage::urlChanged, this, [&](const QUrl& url) {
            if (url == calm && lateAsks++ == 0)
                Q_EMIT page->featurePermissionRequested(origin, QWebEnginePage::Geolocation);
        });
        QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
        goesOnToTheCalmPage(model, calm, modal);
        disconnect(late);
        QCOMPARE(lateAsks, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 30000);
        QVERIFY2(!bar->isVisible(), qPrintable(barText(pane.get(), u"permission"_s)));
        // The calm page's own ask is its question.
        Q_EMIT page->featurePermissionRequested(origin, QWebEnginePage::Geolocation);
        QTRY_VERIFY2_WITH_TIMEOUT(barText(pane.get(), u"permission"_s).contains(u"know your location"_s),
            qPrintable(barText(pane.get(), u"permission"_s)), 30000);
        QVERIFY(!barText(pane.get(), u"permission"_s).contains(u"refused"_s));
    }

    // A download served without a length: the question says the size is
    // unknown and what has arrived, never "0 bytes".
    void anUnknownSizeIsSaidUnknown()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const LocalHttpServer::Request&) {
            LocalHttpServer::Reply reply = attachment("huge.bin");
            reply.withoutLength = true;
            reply.streamedBytes = qint64(1) << 30;
            return reply;
        });
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        model.navigate(server.url().resolved(QUrl(u"/huge.bin"_s)));
        QTRY_VERIFY2_WITH_TIMEOUT(barText(pane.get(), u"download"_s).contains(u"huge.bin"_s),
            qPrintable(barText(pane.get(), u"download"_s)), 60000);
        QTRY_VERIFY2_WITH_TIMEOUT(barText(pane.get(), u"download"_s).contains(u"size unknown"_s)
                && barText(pane.get(), u"download"_s).contains(u"arrived"_s),
            qPrintable(barText(pane.get(), u"download"_s)), 30000);
        QVERIFY2(!barText(pane.get(), u"download"_s).contains(u"(0 bytes)"_s),
            qPrintable(barText(pane.get(), u"download"_s)));
    }

    // What a held download of unknown size has brought so far is what the
    // question says has arrived, though the engine counts nothing while the
    // download waits.
    void anUnknownSizeSaysWhatArrived()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const LocalHttpServer::Request&) {
            // A few MB, then a byte now and then: within what is held, on
            // a machine of any speed.
            LocalHttpServer::Reply reply = attachment("huge.bin");
            reply.withoutLength = true;
            reply.body = QByteArray(3 << 20, 'x');
            reply.trickleMs = 50;
            return reply;
        });
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        model.navigate(server.url().resolved(QUrl(u"/huge.bin"_s)));
        QTRY_VERIFY2_WITH_TIMEOUT(barText(pane.get(), u"download"_s).contains(u"size unknown"_s),
            qPrintable(barText(pane.get(), u"download"_s)), 60000);
        const auto said = [&] {
            const QString text = barText(pane.get(), u"download"_s);
            return text.contains(
                QLocale().formattedDataSize(heldBytes(), 1, QLocale::DataSizeSIFormat) + u" arrived so far"_s);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(heldBytes() > 0 && said(),
            qPrintable(barText(pane.get(), u"download"_s) + u" / held "_s + QString::number(heldBytes())), 30000);
    }

    // A download the user asks for while another one saves, or while a
    // page's download is asked about, is asked about in its turn: never
    // counted as the page's own, never dropped.
    void downloadsTheUserAsksForAreAskedInTurn_data()
    {
        QTest::addColumn<bool>("firstSaved");
        QTest::newRow("while one saves") << true;
        QTest::newRow("while one is asked about") << false;
    }
    void downloadsTheUserAsksForAreAskedInTurn()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        QFETCH(bool, firstSaved);
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        QDir(folder).removeRecursively();
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const LocalHttpServer::Request& request) {
            if (request.path == "/big.bin") {
                // Never ends while the test runs.
                LocalHttpServer::Reply reply = attachment("big.bin", "b");
                reply.trickleMs = 200;
                return reply;
            }
            if (request.path == "/small.txt")
                return attachment("small.txt", "small");
            return html("<!doctype html><title>Files</title><p>files</p>");
        });
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        auto* bar = pane->findChild<QWidget*>(u"download"_s);
        model.navigate(server.url().resolved(QUrl(u"/files"_s)));
        QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"Files"_s, 60000);
        model.navigate(server.url().resolved(QUrl(u"/big.bin"_s)));
        QTRY_VERIFY2_WITH_TIMEOUT(buttonNamed(bar, u"Save"_s) && barText(pane.get(), u"download"_s).contains(u"big"_s),
            qPrintable(barText(pane.get(), u"download"_s)), 60000);
        if (firstSaved) {
            buttonNamed(bar, u"Save"_s)->click();
            QTRY_VERIFY2_WITH_TIMEOUT(barText(pane.get(), u"download"_s).startsWith(u"Downloading big.bin"_s),
                qPrintable(barText(pane.get(), u"download"_s)), 30000);
        }
        // Typed into the address field, as the user does.
        auto* address = pane->findChildren<QLineEdit*>().first();
        address->setFocus();
        address->setText(server.url().resolved(QUrl(u"/small.txt"_s)).toString());
        QTest::keyClick(address, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(server.requests().cbegin(), server.requests().cend(),
                                     [](const auto& request) { return request.path == "/small.txt"; }),
            30000);
        QTest::qWait(1000);
        QVERIFY2(!barText(pane.get(), u"download"_s).contains(u"by itself"_s),
            qPrintable(barText(pane.get(), u"download"_s)));
        if (!firstSaved) {
            // Asked in its turn: once the first question is answered.
            QVERIFY2(barText(pane.get(), u"download"_s).contains(u"small.txt"_s),
                qPrintable(barText(pane.get(), u"download"_s)));
            buttonNamed(bar, u"Discard"_s)->click();
        }
        QTRY_VERIFY2_WITH_TIMEOUT(barText(pane.get(), u"download"_s).contains(u"wants to save small.txt"_s),
            qPrintable(barText(pane.get(), u"download"_s)), 30000);
        buttonNamed(bar, u"Save"_s)->click();
        QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(QDir(folder).filePath(u"small.txt"_s)),
            qPrintable(barText(pane.get(), u"download"_s)), 30000);
        QTRY_VERIFY2_WITH_TIMEOUT(barText(pane.get(), u"download"_s).contains(u"Downloaded small.txt"_s),
            qPrintable(barText(pane.get(), u"download"_s)), 30000);
        QDir(folder).removeRecursively();
    }

    // Windows a page opens by itself are the page's downloads, not the
    // user's: one is asked about, the rest are stopped, and the page can be
    // refused. Only a real click or key makes a download the user's.
    void aPagesOwnPopupsAreNotTheUsersDownloads()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        QDir(folder).removeRecursively();
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const LocalHttpServer::Request& request) {
            if (request.path.startsWith("/file"))
                return attachment("popup.bin", "popup");
            return html("<!doctype html><title>Popups</title><script>"
                        "for (let i = 0; i < 12; ++i) setTimeout(() => { window.open('/file' + i);"
                        " if (i == 11) document.title = 'Opened all'; }, 100 * i);</script>");
        });
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        auto* bar = pane->findChild<QWidget*>(u"download"_s);
        model.navigate(server.url().resolved(QUrl(u"/popups"_s)));
        QTRY_VERIFY2_WITH_TIMEOUT(buttonNamed(bar, u"Refuse downloads from this page"_s),
            qPrintable(barText(pane.get(), u"download"_s)), 60000 * timeScale);
        QVERIFY2(barText(pane.get(), u"download"_s).contains(u"by itself"_s),
            qPrintable(barText(pane.get(), u"download"_s)));
        // The page has opened its last window and the pane has taken what came
        // of them: on a busy machine a window's load may overtake the last one's
        // before it asked the server, which leaves nothing to count.
        QTRY_VERIFY_WITH_TIMEOUT(model.title() == u"Opened all"_s && !model.isLoading(), 60000 * timeScale);
        QVERIFY2(!barText(pane.get(), u"download"_s).contains(u"you asked for"_s),
            qPrintable(barText(pane.get(), u"download"_s)));
        buttonNamed(bar, u"Refuse downloads from this page"_s)->click();
        QTRY_VERIFY2_WITH_TIMEOUT(
            barText(pane.get(), u"download"_s).startsWith(u"Downloads from this page are refused"_s),
            qPrintable(barText(pane.get(), u"download"_s)), 30000);
        QVERIFY(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }

    // The address field names the page shown, also while the keyboard is in
    // it, until the user edits it; a typed address that turns out to be a
    // download gives way to the page's address again.
    void theAddressFieldFollowsThePageUntilEdited_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("shown"); // the path the field ends up showing
        QTest::newRow("the page changes its address") << u"pushState"_s << u"/app/next"_s;
        QTest::newRow("the page changes its address while the user types") << u"pushState typing"_s << u"typed"_s;
        QTest::newRow("a typed address is a download") << u"download"_s << u"/app"_s;
    }
    void theAddressFieldFollowsThePageUntilEdited()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        QFETCH(QString, action);
        QFETCH(QString, shown);
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const LocalHttpServer::Request& request) {
            if (request.path == "/file")
                return attachment("file.bin", "file");
            return html("<!doctype html><title>App</title><script>function go() {"
                        " history.pushState({}, '', '/app/next'); document.title = 'Next'; }</script>");
        });
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
        QApplication::setActiveWindow(pane.get());
        const QUrl app = server.url().resolved(QUrl(u"/app"_s));
        model.navigate(app);
        QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"App"_s, 60000);
        auto* address = pane->findChildren<QLineEdit*>().first();
        QCOMPARE(address->accessibleName(), u"Address"_s);
        address->setFocus();
        QTRY_VERIFY(address->hasFocus());
        QTRY_COMPARE(address->text(), app.toString());
        if (action.startsWith(u"pushState"_s)) {
            if (action.endsWith(u"typing"_s)) {
                address->selectAll();
                QTest::keyClicks(address, u"typed"_s);
            }
            pane->findChild<QWebEngineView*>()->page()->runJavaScript(u"go()"_s);
            QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"Next"_s, 30000);
            QTRY_COMPARE_WITH_TIMEOUT(model.currentURL(), server.url().resolved(QUrl(u"/app/next"_s)), 30000);
        } else {
            address->selectAll();
            QTest::keyClicks(address, server.url().resolved(QUrl(u"/file"_s)).toString());
            QTest::keyClick(address, Qt::Key_Return);
            auto* bar = pane->findChild<QWidget*>(u"download"_s);
            QTRY_VERIFY2_WITH_TIMEOUT(
                buttonNamed(bar, u"Save"_s), qPrintable(barText(pane.get(), u"download"_s)), 60000);
            QTRY_COMPARE_WITH_TIMEOUT(model.address(), app.toString(), 30000);
        }
        const QString expected = shown == u"typed"_s ? shown : server.url().resolved(QUrl(shown)).toString();
        QTRY_COMPARE_WITH_TIMEOUT(address->text(), expected, 30000);
        QVERIFY(address->hasFocus());
    }

    // The bar counts what waits in words that fit the number.
    void downloadsThatWaitAreCounted_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<QString>("said");
        QTest::newRow("two wait") << 3 << u"file2.txt and 1 more download you asked for wait their turn."_s;
        QTest::newRow("three wait") << 4 << u"file2.txt and 2 more downloads you asked for wait their turn."_s;
        QTest::newRow("one could not wait")
            << 9 << u" 1 more download you asked for could not wait; ask for it again once these are answered."_s;
    }
    void downloadsThatWaitAreCounted()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        QFETCH(int, asked);
        QFETCH(QString, said);
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const LocalHttpServer::Request& request) {
            if (request.path.startsWith("/file"))
                return attachment(request.path.mid(1), "file");
            return html("<!doctype html><title>Files</title><p>files</p>");
        });
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        model.navigate(server.url().resolved(QUrl(u"/list"_s)));
        QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"Files"_s, 60000);
        // Each download the user asks for is taken before the next is asked
        // for: on a busy machine the engine may report one only after the
        // next navigation began.
        for (int i = 1; i <= asked; ++i) {
            model.navigate(server.url().resolved(QUrl(u"/file%1.txt"_s.arg(i))));
            const int waiting = i - 2;
            const QString taken = i == 1 ? u"wants to save file1.txt"_s
                : i == 2                 ? u"file2.txt waits its turn."_s
                : i <= 8 ? u"file2.txt and %1 more download%2 you asked for wait their turn."_s.arg(waiting).arg(
                      waiting == 1 ? QString() : u"s"_s)
                         : u"could not wait"_s;
            QTRY_VERIFY2_WITH_TIMEOUT(barText(pane.get(), u"download"_s).contains(taken),
                qPrintable(barText(pane.get(), u"download"_s)), 30000);
            QTRY_VERIFY_WITH_TIMEOUT(!model.isLoading(), 30000);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(
            barText(pane.get(), u"download"_s).contains(said), qPrintable(barText(pane.get(), u"download"_s)), 30000);
    }

    // Past what is held before an answer, Save goes on with the engine's own
    // download, or says it could not be kept: the address is never fetched
    // again, so a form's answer is never replaced by the form.
    void saveNeverFetchesTheAddressAgain()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        QDir(folder).removeRecursively();
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const LocalHttpServer::Request& request) {
            if (request.path == "/export" && request.method == "POST") {
                LocalHttpServer::Reply reply = attachment("export.csv", "id,name\n");
                reply.streamedBytes = qint64(48) << 20;
                return reply;
            }
            return html("<!doctype html><title>Export</title><form method=post action=/export>"
                        "<button id=go>Export</button></form>");
        });
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        QWebEnginePage* page = pane->findChild<QWebEngineView*>()->page();
        // The engine going on after the pane held the download back, as it does when the
        // pane's hold arrives late.
        connect(page->profile(), &QWebEngineProfile::downloadRequested, this, [](QWebEngineDownloadRequest* download) {
            connect(download, &QWebEngineDownloadRequest::isPausedChanged, download, [download] {
                if (download->isPaused() && !download->property("resumedOnce").toBool()) {
                    download->setProperty("resumedOnce", true);
                    download->resume();
                }
            });
        });
        model.navigate(server.url().resolved(QUrl(u"/form"_s)));
        QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"Export"_s, 60000);
        page->runJavaScript(u"document.getElementById('go').click()"_s);
        auto* bar = pane->findChild<QWidget*>(u"download"_s);
        QTRY_VERIFY2_WITH_TIMEOUT(buttonNamed(bar, u"Save"_s), qPrintable(barText(pane.get(), u"download"_s)), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(server.bodyBytesWritten() > qint64(4) << 20, 30000);
        const auto exports = [&server] {
            return std::count_if(server.requests().cbegin(), server.requests().cend(),
                [](const auto& request) { return request.path == "/export"; });
        };
        QCOMPARE(exports(), 1);
        buttonNamed(bar, u"Save"_s)->click();
        QTRY_VERIFY2_WITH_TIMEOUT(barText(pane.get(), u"download"_s).contains(u"Downloaded export.csv"_s)
                || barText(pane.get(), u"download"_s).contains(u"could not be kept"_s),
            qPrintable(barText(pane.get(), u"download"_s)), 60000);
        QCOMPARE(exports(), 1);
        const QString saved = QDir(folder).filePath(u"export.csv"_s);
        if (barText(pane.get(), u"download"_s).contains(u"Downloaded"_s)) {
            QCOMPARE(QFileInfo(saved).size(), qint64(8) + (qint64(48) << 20));
            QFile file(saved);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.read(8), QByteArray("id,name\n"));
        } else {
            QVERIFY(!QFile::exists(saved));
        }
        QDir(folder).removeRecursively();
    }

    // A page's question about its download goes with the page: the next
    // page's own download is asked about, under its own name.
    void aDownloadQuestionGoesWithItsPage()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const LocalHttpServer::Request& request) {
            if (request.path.startsWith("/file-"))
                return attachment(request.path.mid(6), "data");
            const QByteArray name = request.path == "/one" ? "one.bin" : "two.bin";
            return html("<!doctype html><title>" + name
                + "</title><script>setTimeout(() => {"
                  " const a = document.createElement('a'); a.href = '/file-"
                + name
                + "'; a.download = '';"
                  " document.body.appendChild(a); a.click(); }, 300);</script>");
        });
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        auto* bar = pane->findChild<QWidget*>(u"download"_s);
        model.navigate(server.url().resolved(QUrl(u"/one"_s)));
        QTRY_VERIFY2_WITH_TIMEOUT(barText(pane.get(), u"download"_s).contains(u"wants to save one.bin"_s),
            qPrintable(barText(pane.get(), u"download"_s)), 60000);
        model.navigate(server.url().resolved(QUrl(u"/two"_s)));
        QTRY_VERIFY2_WITH_TIMEOUT(barText(pane.get(), u"download"_s).contains(u"wants to save two.bin"_s),
            qPrintable(barText(pane.get(), u"download"_s)), 30000);
        QVERIFY(!barText(pane.get(), u"download"_s).contains(u"by itself"_s));
        QVERIFY(buttonNamed(bar, u"Save"_s));
    }

    // Each feature a page asks for is named for what it does.
    void featuresAreNamed_data()
    {
        QTest::addColumn<int>("feature");
        QTest::addColumn<QString>("named");
        QTest::newRow("location") << int(QWebEnginePage::Geolocation) << u"wants to know your location."_s;
        QTest::newRow("pointer lock") << int(QWebEnginePage::MouseLock)
                                      << u"wants to lock and hide your mouse pointer."_s;
        QTest::newRow("screen") << int(QWebEnginePage::DesktopVideoCapture) << u"wants to share your screen."_s;
    }
    void featuresAreNamed()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        QFETCH(int, feature);
        QFETCH(QString, named);
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler(
            [](const LocalHttpServer::Request&) { return html("<!doctype html><title>Calm</title><p>calm</p>"); });
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        QWebEnginePage* page = pane->findChild<QWebEngineView*>()->page();
        model.navigate(server.url());
        QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"Calm"_s, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isLoading(), 30000);
        Q_EMIT page->featurePermissionRequested(server.url(), QWebEnginePage::Feature(feature));
        QTRY_COMPARE(barText(pane.get(), u"permission"_s), u"127.0.0.1 "_s + named);
    }

    // A question shown when the page changes its own address stays, and is
    // answered.
    void aQuestionStaysWhenThePageChangesItsAddress()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler(
            [](const LocalHttpServer::Request&) { return html("<!doctype html><title>Router</title><p>app</p>"); });
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        auto* bar = pane->findChild<QWidget*>(u"permission"_s);
        QWebEnginePage* page = pane->findChild<QWebEngineView*>()->page();
        model.navigate(server.url().resolved(QUrl(u"/app"_s)));
        QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"Router"_s, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isLoading(), 30000);
        Q_EMIT page->featurePermissionRequested(server.url(), QWebEnginePage::Geolocation);
        QTRY_VERIFY(barText(pane.get(), u"permission"_s).contains(u"know your location"_s));
        page->runJavaScript(u"history.pushState({}, '', '/routed')"_s);
        QTRY_COMPARE_WITH_TIMEOUT(model.currentURL().path(), u"/routed"_s, 30000);
        QTest::qWait(300);
        QVERIFY2(barText(pane.get(), u"permission"_s).contains(u"know your location"_s),
            qPrintable(barText(pane.get(), u"permission"_s)));
        buttonNamed(bar, u"Allow"_s)->click();
        QTRY_VERIFY(!bar->isVisible());
    }

    // A page that changes its own address (a client-side router) is still
    // the same page: the user's answers hold, and questions asked around the
    // change are answered. Another document is another page, asked afresh.
    void anAddressChangeWithinThePageKeepsItsQuestions_data()
    {
        QTest::addColumn<bool>("allow");
        QTest::addColumn<bool>("changeBeforeAnswer");
        QTest::newRow("allowed, then the address changes") << true << false;
        QTest::newRow("refused, then the address changes") << false << false;
        QTest::newRow("the address changes before the answer") << true << true;
    }
    void anAddressChangeWithinThePageKeepsItsQuestions()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        QFETCH(bool, allow);
        QFETCH(bool, changeBeforeAnswer);
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([changeBeforeAnswer](const LocalHttpServer::Request& request) {
            if (request.path == "/elsewhere")
                // Asked once loaded: what arrives before may still be the page left.
                return html("<!doctype html><title>Elsewhere</title><script>"
                            "addEventListener('load', () => setTimeout(() => Notification.requestPermission()"
                            ".then(a => { document.title = 'elsewhere ' + a; }), 300));"
                            "</script>");
            if (changeBeforeAnswer)
                return html(
                    "<!doctype html><title>Router</title><script>"
                    "const first = Notification.requestPermission();"
                    "history.pushState({}, '', '/routed');"
                    "const second = Notification.requestPermission();"
                    "Promise.all([first, second]).then(([a, b]) => { document.title = 'answered ' + a + ' ' + b; });"
                    "</script>");
            return html("<!doctype html><title>Router</title><script>"
                        "Notification.requestPermission().then(a => {"
                        " history.pushState({}, '', '/routed');"
                        " Notification.requestPermission().then(b => { document.title = 'answered ' + a + ' ' + b; });"
                        "});</script>");
        });
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        auto* bar = pane->findChild<QWidget*>(u"permission"_s);
        model.navigate(server.url().resolved(QUrl(u"/router"_s)));
        QTRY_VERIFY2_WITH_TIMEOUT(barText(pane.get(), u"permission"_s).contains(u"show notifications"_s),
            qPrintable(barText(pane.get(), u"permission"_s)), 60000);
        if (changeBeforeAnswer)
            QTRY_VERIFY_WITH_TIMEOUT(model.currentURL().path() == u"/routed"_s, 30000);
        buttonNamed(bar, allow ? u"Allow"_s : u"Deny"_s)->click();
        const QString answer = allow ? u"granted"_s : u"denied"_s;
        QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"answered %1 %1"_s.arg(answer), 30000);
        QCOMPARE(model.currentURL().path(), u"/routed"_s);
        QVERIFY2(!bar->isVisible(), qPrintable(barText(pane.get(), u"permission"_s)));

        // Another document of the same site is another page: it is asked afresh.
        model.navigate(server.url().resolved(QUrl(u"/elsewhere"_s)));
        QTRY_VERIFY2_WITH_TIMEOUT(barText(pane.get(), u"permission"_s).contains(u"show notifications"_s),
            qPrintable(model.title() + u" / "_s + barText(pane.get(), u"permission"_s)), 60000);
        QVERIFY(bar->isVisible());
        buttonNamed(bar, allow ? u"Deny"_s : u"Allow"_s)->click();
        QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"elsewhere %1"_s.arg(allow ? u"denied"_s : u"granted"_s), 30000);
    }

    // A page that downloads again and again: the pane offers to refuse its
    // downloads, and counts what it refused, until the page is left.
    void aPageThatKeepsDownloadingCanBeRefused()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        QDir(folder).removeRecursively();
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const LocalHttpServer::Request& request) {
            if (request.path.startsWith("/file")) {
                LocalHttpServer::Reply reply = attachment("again.bin", "again");
                return reply;
            }
            if (request.path == "/calm")
                return html("<!doctype html><title>Calm</title><p>calm</p>");
            return html("<!doctype html><title>Again</title><script>let n = 0; setInterval(() => {"
                        " const a = document.createElement('a'); a.href = '/file' + n++; a.download = '';"
                        " document.body.appendChild(a); a.click(); }, 300);</script>");
        });
        ModalWatch modal;
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        model.navigate(server.url().resolved(QUrl(u"/again"_s)));
        auto* bar = pane->findChild<QWidget*>(u"download"_s);
        QTRY_VERIFY2_WITH_TIMEOUT(buttonNamed(bar, u"Refuse downloads from this page"_s),
            qPrintable(barText(pane.get(), u"download"_s)), 60000);
        buttonNamed(bar, u"Refuse downloads from this page"_s)->click();
        QTRY_VERIFY2_WITH_TIMEOUT(barText(pane.get(), u"download"_s).contains(u"3 downloads from this page"_s),
            qPrintable(barText(pane.get(), u"download"_s)), 30000);
        QVERIFY(!buttonNamed(bar, u"Save"_s));
        QVERIFY(!barText(pane.get(), u"download"_s).contains(u"wants to save"_s));
        QVERIFY(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
        // Another page starts afresh.
        goesOnToTheCalmPage(model, server.url().resolved(QUrl(u"/calm"_s)), modal);
        model.navigate(server.url().resolved(QUrl(u"/file-typed"_s)));
        QTRY_VERIFY2_WITH_TIMEOUT(barText(pane.get(), u"download"_s).contains(u"wants to save"_s),
            qPrintable(barText(pane.get(), u"download"_s)), 30000);
    }

    // A big download holds at most a few MB before the user answers; what
    // was held goes on Discard, when the pane closes, and at the next start.
    void heldDownloadsAreBoundedAndRemoved()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        const QString held = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
                                 .filePath(u"Vantrel/Browser Downloads"_s);
        const auto heldBytes = [&held] {
            qint64 bytes = 0;
            QDirIterator it(held, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext())
                bytes += QFileInfo(it.next()).size();
            return bytes;
        };
        const auto heldData = [&held] {
            QStringList files;
            QDirIterator it(held, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext())
                files.append(it.next());
            return files;
        };
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const LocalHttpServer::Request&) {
            LocalHttpServer::Reply reply = attachment("big.bin");
            reply.streamedBytes = qint64(2) << 30;
            return reply;
        });
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        auto* bar = pane->findChild<QWidget*>(u"download"_s);
        model.navigate(server.url().resolved(QUrl(u"/big1"_s)));
        // Held back; or, where the engine went on past the bound before it held
        // the download, let go, saying so: it is never fetched again.
        QTRY_VERIFY2_WITH_TIMEOUT(barText(pane.get(), u"download"_s).contains(u"until you answer"_s)
                || barText(pane.get(), u"download"_s).contains(u"could not be kept"_s),
            qPrintable(barText(pane.get(), u"download"_s)), 60000);
        // What is held stays within the bound: a slow machine may see a
        // moment past it before the pane lets the download go.
        QTRY_VERIFY2_WITH_TIMEOUT(heldBytes() <= 8 << 20, QByteArray::number(heldBytes()), 30000);
        // The transfer stops: how far it got before the engine heeded the
        // pause depends on the machine's speed, but it goes no further, and
        // nowhere near the whole 2 GB.
        const auto settled = [&server] {
            const qint64 before = server.bodyBytesWritten();
            QTest::qWait(500);
            return server.bodyBytesWritten() == before;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(settled(), QByteArray::number(server.bodyBytesWritten()), 30000);
        QVERIFY2(server.bodyBytesWritten() < qint64(1) << 30, QByteArray::number(server.bodyBytesWritten()));
        if (QAbstractButton* discard = buttonNamed(bar, u"Discard"_s))
            discard->click();
        else
            buttonNamed(bar, u"Dismiss"_s)->click();
        QTRY_VERIFY2_WITH_TIMEOUT(heldData().isEmpty(), qPrintable(heldData().join(u", "_s)), 30000);

        // Closed with the question open.
        model.navigate(server.url().resolved(QUrl(u"/big2"_s)));
        QTRY_VERIFY2_WITH_TIMEOUT(barText(pane.get(), u"download"_s).contains(u"big.bin"_s),
            qPrintable(barText(pane.get(), u"download"_s)), 60000);
        pane.reset();
        QTRY_VERIFY2_WITH_TIMEOUT(heldData().isEmpty(), qPrintable(heldData().join(u", "_s)), 30000);

        // Left over by an earlier run.
        QVERIFY(QDir().mkpath(QDir(held).filePath(u"left over"_s)));
        QFile left(QDir(held).filePath(u"left over/download"_s));
        QVERIFY(left.open(QIODevice::WriteOnly));
        left.write("left over");
        left.close();
        ChatBrowserModel next;
        auto nextPane = shownBrowserPane(next);
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(held).exists(u"left over"_s), 30000);
        // The engine may still move a dropped download's file into its folder
        // after it ended the download: that goes too.
        QTRY_VERIFY2_WITH_TIMEOUT(heldData().isEmpty(), qPrintable(heldData().join(u", "_s)), 30000);
    }

    // A pane closed while its page's download starts leaves a request the
    // engine no longer ties to a page: it is dropped, and no other pane asks
    // about it or crashes over it.
    void aClosedPanesDownloadIsDropped()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        QDir(folder).removeRecursively();
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const LocalHttpServer::Request& request) {
            if (!request.path.startsWith("/file"))
                return html("<!doctype html><title>Calm</title><p>calm</p>");
            LocalHttpServer::Reply reply = attachment("f.bin", "data");
            return reply;
        });
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        model.navigate(server.url());
        QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"Calm"_s, 60000);
        for (int k = 0; k < 60; ++k) {
            ChatBrowserModel closingModel;
            auto closing = shownBrowserPane(closingModel);
            const QByteArray path = "/file" + QByteArray::number(k);
            closingModel.navigate(server.url().resolved(QUrl(QString::fromLatin1(path))));
            QTRY_VERIFY_WITH_TIMEOUT(std::any_of(server.requests().cbegin(), server.requests().cend(),
                                         [&path](const auto& request) { return request.path == path; }),
                30000);
            // Closed at a different moment of the download's start each time.
            QTest::qWait(k % 15 * 4);
        }
        model.navigate(server.url().resolved(QUrl(u"/again"_s)));
        QTRY_COMPARE_WITH_TIMEOUT(model.address(), server.url().resolved(QUrl(u"/again"_s)).toString(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isLoading(), 30000);
        QVERIFY2(barText(pane.get(), u"download"_s).isEmpty(), qPrintable(barText(pane.get(), u"download"_s)));
        QVERIFY(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }

    // A page stuck in a script cannot be frozen: behind another pane its
    // process ends, and the pane says so when it is shown again.
    void aHiddenPageThatDoesNotAnswerIsStopped()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const LocalHttpServer::Request&) { return html(loopingPage); });
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        QWebEnginePage* page = pane->findChild<QWebEngineView*>()->page();
        model.navigate(server.url());
        QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"Loop"_s, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(barText(pane.get(), u"pageProcess"_s).contains(u"not answering"_s), 30000);
        QSignalSpy ended(page, &QWebEnginePage::renderProcessTerminated);
        pane->hide();
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 30000);
        pane->show();
        QTRY_VERIFY2_WITH_TIMEOUT(
            saysStoppedWithReload(pane.get()), qPrintable(barText(pane.get(), u"pageProcess"_s)), 30000);
    }

    // Behind another pane a busy page runs nothing: it is frozen and no timer
    // of the pane or its model is left running.
    void aHiddenBusyPageLeavesNoTimer()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("No X server (Xvfb) to run the web engine on.");
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const LocalHttpServer::Request&) {
            return html("<!doctype html><title>Busy</title><canvas id=c width=200 height=200></canvas><script>"
                        "const g = document.getElementById('c').getContext('2d'); let n = 0;"
                        "setInterval(() => { g.fillStyle = `hsl(${n++ % 360},80%,50%)`; g.fillRect(0,0,200,200); },"
                        " 16);</script>");
        });
        ChatBrowserModel model;
        auto pane = shownBrowserPane(model);
        model.navigate(server.url());
        QTRY_COMPARE_WITH_TIMEOUT(model.title(), u"Busy"_s, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isLoading(), 30000);
        QTest::qWait(3000); // the pane watches the page for a while
        QWebEnginePage* page = pane->findChild<QWebEngineView*>()->page();
        pane->hide();
        QTRY_COMPARE(page->lifecycleState(), QWebEnginePage::LifecycleState::Frozen);
        const auto running = [&] {
            QStringList names;
            QList<QObject*> objects { &model, pane.get() };
            objects += pane->findChildren<QObject*>();
            objects += page->findChildren<QObject*>();
            for (QObject* object : objects)
                if (!QAbstractEventDispatcher::instance()->registeredTimers(object).isEmpty())
                    names.append(QString::fromLatin1(object->metaObject()->className()) + u' ' + object->objectName());
            return names;
        };
        QTRY_COMPARE_WITH_TIMEOUT(running(), QStringList(), 10000);
        pane->show();
        QTRY_COMPARE(page->lifecycleState(), QWebEnginePage::LifecycleState::Active);
    }
};

// Mesa's GL driver, which the web engine loads on the X server, is unloaded
// when the application closes its display, and blocks that only the driver's
// own data points to then look leaked to LeakSanitizer, from a library it can
// no longer name. Every library loaded by now stays until the process ends.
void keepLoadedLibraries()
{
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) {
            if (info->dlpi_name && *info->dlpi_name)
                static_cast<std::vector<std::string>*>(found)->emplace_back(info->dlpi_name);
            return 0;
        },
        &names);
    for (const std::string& name : names)
        dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

int main(int argc, char** argv)
{
    const bool ownDisplay = startXvfb();
    int status = 0;
    {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        QApplication app(argc, argv);
        TestWorkspaceBrowserEngine test;
        status = QTest::qExec(&test, argc, argv);
        keepLoadedLibraries();
    }
    if (ownDisplay && xvfbPid > 0)
        kill(xvfbPid, SIGTERM);
    return status;
}

#include "tst_workspacebrowserengine.moc"
