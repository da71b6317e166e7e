// What the Computer and Browser panes cost. The Computer pane (on screen)
// takes N captures of a 3840 x 2160 display, each shown as the latest
// capture's preview; the figure is the memory the process holds afterwards
// over what it held with the pane open before the first capture (target:
// under 50 MB for 40 captures). The Browser pane is opened twice, the first
// time with the web engine's start; printed are the time until the pane is
// on screen and the memory each opening added.
//
// Usage: QT_QPA_PLATFORM=offscreen bench_ui_workspacepanes [--captures N]

#include "benchargs.h"
#include "chat/chatworkspaceevent.h"
#include "chat/workspace/chatbrowsermodel.h"
#include "chat/workspace/chatcomputermodel.h"
#include "chat/workspace/displaygrabber.h"
#include "processstatus.h"
#include "support/webenginesandbox.h"
#include "ui/chat/workspace/workspacepanes.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

// Hands out the same busy 4K picture on every capture.
class StillDisplay final : public DisplayGrabber {
public:
    StillDisplay()
    {
        QImage image(3840, 2160, QImage::Format_RGB32);
        QPainter painter(&image);
        for (int y = 0; y < image.height(); y += 24)
            for (int x = 0; x < image.width(); x += 32)
                painter.fillRect(x, y, 32, 24, QColor::fromHsv((x / 32 * 7 + y / 24 * 13) % 360, 120, 200));
        painter.end();
        QBuffer buffer(&m_png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    Consent consent() const override { return Consent::NotRequired; }
    void grab(QObject*, Handler handler) override { handler(m_png, {}); }

private:
    QByteArray m_png;
};

// Runs the event loop for `ms` milliseconds.
void spin(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool waitExposed(QWidget& widget)
{
    QElapsedTimer timer;
    timer.start();
    while (!(widget.windowHandle() && widget.windowHandle()->isExposed()) && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return widget.windowHandle() && widget.windowHandle()->isExposed();
}

double mib(qint64 kib) { return double(kib) / 1024.0; }

} // namespace

int main(int argc, char** argv)
{
    WebEngineSandbox::configure(geteuid());
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const BenchArgs args(app.arguments());
    const int captures = args.toInt("--captures", 40);
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + QStringLiteral("/cache")));

    {
        ChatComputerModel model;
        model.setCaptureFolder(home.filePath(QStringLiteral("captures")));
        std::unique_ptr<QWidget> pane(WorkspacePanes::createComputerPane(model, {}, nullptr));
        model.setGrabber(std::make_unique<StillDisplay>());
        pane->resize(480, 900);
        pane->show();
        spin(200);
        const qint64 before = processStatusKiB("VmRSS:");
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < captures; ++i) {
            model.captureDisplay();
            while (model.isCapturing())
                spin(5);
            spin(20); // the pane redraws with the new preview
        }
        const qint64 after = processStatusKiB("VmRSS:");
        std::printf("computer pane: %d captures in %.1f s; resident %.1f MiB before, %.1f MiB after, "
                    "+%.1f MiB (target < 50 MiB)\n",
            captures, timer.elapsed() / 1000.0, mib(before), mib(after), mib(after - before));
    }

    for (const char* which : { "first (engine start)", "second" }) {
        ChatBrowserModel model;
        const qint64 before = processStatusKiB("VmRSS:");
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<QWidget> pane(WorkspacePanes::createBrowserPane(model, nullptr, {}, nullptr));
        pane->resize(640, 800);
        pane->show();
        const bool exposed = waitExposed(*pane);
        const qint64 openMs = timer.elapsed();
        spin(300);
        const qint64 after = processStatusKiB("VmRSS:");
        std::printf("browser pane, %s opening: on screen in %lld ms%s; resident +%.1f MiB (%.1f MiB)\n", which,
            static_cast<long long>(openMs), exposed ? "" : " (never exposed)", mib(after - before), mib(after));
    }
    return 0;
}
