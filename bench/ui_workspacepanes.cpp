// What the Computer and Browser panes cost. The Computer pane (on screen)
// takes N captures of a 3840 x 2160 display, each shown as the latest
// capture's preview; the figure is the memory the process holds afterwards
// over what it held with the pane open before the first capture (target:
// under 50 MB for 40 captures). The Browser pane is opened twice, the first
// time with the web engine's start; printed are the time until the pane is
// on screen and the memory each opening added.
//
// Two more figures: the longest stall of the event loop while the Computer
// pane shows a new 7680 x 4320 capture (target: under 50 ms; with --busy N,
// N threads spin beside it meanwhile, as on a loaded machine), and the CPU the
// app and its web engine processes use at rest with a loaded page (a focused
// text field, its caret blinking) behind another pane, over --idle seconds
// (target: at most 0.3 % of one core). Then two busy pages, one repainting
// every 16 ms and one stuck in a script loop: the CPU on screen, behind
// another pane and, for the stuck one, after "Stop page", over --page-seconds
// seconds each.
//
// First, each pane at rest on screen with its text field focused (the caret
// blinking), over --idle seconds: the CPU of the app's own process (target: at
// most 0.3 % of one core).
//
// Usage: QT_QPA_PLATFORM=offscreen bench_ui_workspacepanes [--captures N] [--idle SECONDS] [--busy N]
//        [--page-seconds SECONDS]

#include "benchargs.h"
#include "busycores.h"
#include "chat/chatsession.h"
#include "chat/chatworkspaceevent.h"
#include "chat/workspace/chatbrowsermodel.h"
#include "chat/workspace/chatcomputermodel.h"
#include "chat/workspace/chatworkspacecontroller.h"
#include "chat/workspace/displaygrabber.h"
#include "processstatus.h"
#include "stallmeter.h"
#include "support/webenginesandbox.h"
#include "ui/chat/workspace/chatworkspaceview.h"
#include "ui/chat/workspace/workspacepanes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineView>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>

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

// Leaves the event loop to itself for `ms` milliseconds, without spinning.
void rest(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitExposed(QWidget& widget)
{
    QElapsedTimer timer;
    timer.start();
    while (!(widget.windowHandle() && widget.windowHandle()->isExposed()) && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return widget.windowHandle() && widget.windowHandle()->isExposed();
}

// A Browser pane and another pane in `window`, the Browser pane on screen.
std::pair<QWidget*, QWidget*> browserBesideAnotherPane(ChatBrowserModel& model, QStackedWidget& window)
{
    window.resize(640, 800);
    QWidget* pane = WorkspacePanes::createBrowserPane(model, nullptr, {}, &window);
    auto* other = new QWidget(&window);
    window.addWidget(pane);
    window.addWidget(other);
    window.setCurrentWidget(pane);
    window.show();
    waitExposed(window);
    return { pane, other };
}

double mib(qint64 kib) { return double(kib) / 1024.0; }

// utime + stime of a process, in clock ticks; 0 once it is gone.
qint64 cpuTicks(const QString& pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields.at(11).toLongLong() + fields.at(12).toLongLong() : 0;
}

// This process and every process below it (the web engine's).
QStringList processTree()
{
    QStringList tree { QString::number(getpid()) };
    for (qsizetype i = 0; i < tree.size(); ++i) {
        const QString children = QStringLiteral("/proc/%1/task/%1/children").arg(tree.at(i));
        QFile file(children);
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray& child : file.readAll().split(' '))
                if (!child.trimmed().isEmpty())
                    tree.append(QString::fromLatin1(child.trimmed()));
    }
    return tree;
}

qint64 treeTicks()
{
    qint64 ticks = 0;
    for (const QString& pid : processTree())
        ticks += cpuTicks(pid);
    return ticks;
}

// The share of one core that this process and its children (the web engine)
// use while the event loop runs for `seconds`, in percent.
double treeCpuPercent(int seconds)
{
    const long hz = sysconf(_SC_CLK_TCK);
    const qint64 before = treeTicks();
    QElapsedTimer timer;
    timer.start();
    rest(seconds * 1000);
    return 100.0 * double(treeTicks() - before) / double(hz) / (timer.elapsed() / 1000.0);
}

// The processor time of this process so far, in microseconds.
qint64 selfCpuUs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1'000'000 + usage.ru_utime.tv_usec
        + usage.ru_stime.tv_usec;
}

// The workspace on screen showing the pane `kind`, its first text field
// focused, left alone.
void paneAtRest(ChatWorkspaceView& view, ChatToolKind kind, const char* name, int seconds)
{
    view.setSelection(kind);
    rest(500);
    view.activateWindow();
    QLineEdit* field = nullptr;
    for (QLineEdit* edit : view.currentPane()->findChildren<QLineEdit*>())
        if (!field && edit->isVisible() && edit->isEnabled())
            field = edit;
    if (field)
        field->setFocus();
    rest(2000);
    const qint64 before = selfCpuUs();
    QElapsedTimer timer;
    timer.start();
    rest(seconds * 1000);
    const double percent = 100.0 * double(selfCpuUs() - before) / 1000.0 / double(timer.elapsed());
    std::printf("%s pane at rest, %s: %.2f %% of one core over %d s (target <= 0.3 %%)\n", name,
        field && field->hasFocus() ? qPrintable(QStringLiteral("its %1 field focused").arg(field->accessibleName()))
                                   : "no text field focused",
        percent, seconds);
}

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
        const int seconds = args.toInt("--idle", 20);
        ChatWorkspaceController controller;
        ChatWorkspaceView view(controller, nullptr);
        view.resize(520, 800);
        view.show();
        waitExposed(view);
        ChatSession session;
        session.id = QStringLiteral("rest");
        session.projectURL = QUrl::fromLocalFile(home.path());
        view.setSession(session, controller.snapshot(session));
        const std::pair<ChatToolKind, const char*> panes[]
            = { { ChatToolKind::Terminal, "terminal" }, { ChatToolKind::Run, "run" }, { ChatToolKind::Files, "files" },
                  { ChatToolKind::Git, "git" }, { ChatToolKind::Browser, "browser" },
                  { ChatToolKind::Activity, "activity" }, { ChatToolKind::Computer, "computer" } };
        for (const auto& [kind, name] : panes)
            paneAtRest(view, kind, name, seconds);
    }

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

    {
        // A huge capture arrives: the pane stays responsive while its preview
        // is decoded. Each round shows a capture the previews have not seen.
        QImage image(7680, 4320, QImage::Format_RGB32);
        QPainter painter(&image);
        for (int y = 0; y < image.height(); y += 48)
            for (int x = 0; x < image.width(); x += 64)
                painter.fillRect(x, y, 64, 48, QColor::fromHsv((x / 64 * 7 + y / 48 * 13) % 360, 120, 200));
        painter.end();
        const int rounds = qMax(1, args.toInt("--rounds", 5));
        double longest = 0;
        double work = 0;
        qint64 slowest = 0;
        const BusyCores busy(args.toInt("--busy", 0));
        // What the event loop stalls with nothing to do, for comparison.
        double resting = 0;
        {
            StallMeter stalls;
            stalls.start();
            spin(2000);
            stalls.stop();
            resting = stalls.longestMs();
        }
        for (int round = 0; round < rounds; ++round) {
            const QString folder = home.filePath(QStringLiteral("huge%1").arg(round));
            QDir().mkpath(folder);
            image.save(QDir(folder).filePath(QStringLiteral("Display-2026-03-01-090000-000.png")));
            ChatComputerModel model;
            std::unique_ptr<QWidget> pane(WorkspacePanes::createComputerPane(model, {}, nullptr));
            pane->resize(480, 900);
            pane->show();
            spin(200);
            StallMeter stalls;
            stalls.start();
            model.setCaptureFolder(folder);
            QElapsedTimer timer;
            timer.start();
            const auto previewShown = [&pane] {
                const QWidget* preview = pane->findChild<QWidget*>(QStringLiteral("capturePreview"));
                return preview && preview->isVisible();
            };
            while (!previewShown() && timer.elapsed() < 30000)
                spin(5);
            spin(50); // the preview's first paint
            stalls.stop();
            longest = qMax(longest, stalls.longestMs());
            work = qMax(work, stalls.longestWorkMs());
            slowest = qMax(slowest, timer.elapsed());
        }
        std::printf(
            "computer pane, 7680 x 4320 capture, %d rounds%s: preview in at most %lld ms, longest stall "
            "%.1f ms (target < 50 ms; %.1f ms with nothing to do), of it the event loop's own work at most %.1f ms\n",
            rounds, args.toInt("--busy", 0) > 0 ? " on a busy machine" : "", static_cast<long long>(slowest), longest,
            resting, work);
    }

    {
        // A page with a blinking caret, then another pane in front of it.
        ChatBrowserModel model;
        QStackedWidget window;
        auto [pane, other] = browserBesideAnotherPane(model, window);
        auto* web = pane->findChild<QWebEngineView*>();
        web->setHtml(QStringLiteral("<!doctype html><title>Idle</title><input autofocus value='caret'>"));
        rest(3000);
        const int seconds = args.toInt("--idle", 20);
        const auto cpu = [seconds] { return treeCpuPercent(seconds); };
        std::printf("browser pane on screen, a loaded page at rest: %.2f %% of one core with its web engine over %d s "
                    "(target <= 0.3 %%)\n",
            cpu(), seconds);
        window.setCurrentWidget(other);
        rest(2000);
        std::printf("browser pane behind another pane, a loaded page at rest: %.2f %% of one core over %d s "
                    "(target <= 0.3 %%)\n",
            cpu(), seconds);
    }

    {
        // Busy pages: one that repaints every 16 ms, and one stuck in a
        // script loop, each on screen and behind another pane; the stuck one
        // also after the pane's "Stop page".
        const int seconds = args.toInt("--page-seconds", 10);
        const auto cpu = [seconds] { return treeCpuPercent(seconds); };
        const struct {
            const char* name;
            const char* html;
        } pages[] = {
            { "repainting every 16 ms",
                "<!doctype html><title>Busy</title><canvas id=c width=300 height=300></canvas><script>"
                "const g = document.getElementById('c').getContext('2d'); let n = 0; setInterval(() => {"
                " g.fillStyle = `hsl(${n++ % 360},80%,50%)`; g.fillRect(0, 0, 300, 300); }, 16);</script>" },
            { "in a script loop",
                "<!doctype html><title>Loop</title><script>setTimeout(() => { for (;;) {} }, 300);</script>" },
        };
        for (const auto& busy : pages) {
            ChatBrowserModel model;
            QStackedWidget window;
            auto [pane, other] = browserBesideAnotherPane(model, window);
            pane->findChild<QWebEngineView*>()->setHtml(QString::fromUtf8(busy.html));
            rest(2000);
            const double shown = cpu();
            window.setCurrentWidget(other);
            rest(2000);
            const double hidden = cpu();
            std::printf("browser pane, a page %s: %.1f %% of one core on screen, %.2f %% behind another pane "
                        "(target: nothing measurable) over %d s each\n",
                busy.name, shown, hidden, seconds);
            // Once more on screen, for the pane's offer to stop a page that
            // does not answer.
            window.setCurrentWidget(pane);
            pane->findChild<QWebEngineView*>()->setHtml(QString::fromUtf8(busy.html));
            QElapsedTimer waited;
            waited.start();
            const auto stopOffer = [pane] {
                for (auto* button : pane->findChildren<QAbstractButton*>())
                    if (button->text() == QStringLiteral("Stop page") && button->isVisible())
                        return button;
                return static_cast<QAbstractButton*>(nullptr);
            };
            while (!stopOffer() && waited.elapsed() < 20000)
                spin(20);
            if (QAbstractButton* stop = stopOffer()) {
                const qint64 offered = waited.elapsed();
                stop->click();
                rest(2000);
                std::printf("browser pane, the page %s: not answering said after %.1f s; after Stop page %.2f %% "
                            "of one core over %d s\n",
                    busy.name, offered / 1000.0, cpu(), seconds);
            }
        }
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
