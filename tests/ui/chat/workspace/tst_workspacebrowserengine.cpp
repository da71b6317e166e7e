#include "chat/appevents.h"
#include "chat/workspace/chatbrowsermodel.h"
#include "support/localhttpserver.h"
#include "ui/chat/workspace/workspacepanes.h"

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

pid_t xvfbPid = 0;

// The real web engine needs a display: a private Xvfb, when there is one.
bool startXvfb()
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    xvfbPid = fork();
    if (xvfbPid == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x900x24", "-nolisten", "tcp",
            static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char buffer[32] = {};
    const ssize_t n = read(fds[0], buffer, sizeof(buffer) - 1);
    close(fds[0]);
    if (n <= 0)
        return false;
    const QByteArray display = ":" + QByteArray(buffer, int(n)).trimmed();
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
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
