#include "chat/appevents.h"
#include "chat/workspace/chatbrowsermodel.h"
#include "support/localhttpserver.h"
#include "ui/chat/workspace/workspacepanes.h"

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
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
    for (int i = 0; i < 100; ++i) {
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
        QTest::qWait(500); // the first frame of the page

        QSignalSpy attached(&AppEvents::instance(), &AppEvents::chatAttachFile);
        model.captureAndAttach();
        QTRY_COMPARE_WITH_TIMEOUT(attached.size(), 1, 30000);
        const QImage image(attached.at(0).at(0).toUrl().toLocalFile());
        QVERIFY(!image.isNull());
        int red = 0;
        for (int y = 0; y < image.height(); y += 8)
            for (int x = 0; x < image.width(); x += 8)
                red += image.pixelColor(x, y) == QColor(255, 0, 0) ? 1 : 0;
        QVERIFY2(red > 100, "the capture shows the page");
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
