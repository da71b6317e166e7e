// The Run pane under a flood of build output: a stand-in xcodebuild prints
// --megabytes MB of compiler lines (coloured, as a build in a terminal-aware
// setup prints them) and the model and the pane, on screen, take it all.
// Prints the wall time, the extra memory at the peak (resident set above what
// the process held before the build), the longest stall of the event loop (a
// 1 ms ticker's longest gap, which includes time the scheduler takes the
// process away) and what the model and the console keep at the end.
//
// Usage: QT_QPA_PLATFORM=offscreen bench_ui_runconsole [--megabytes N] [--view 0|1]

#include "benchargs.h"
#include "chat/run/chatrunmodel.h"
#include "processstatus.h"
#include "stallmeter.h"
#include "ui/chat/run/chatrunview.h"
#include "ui/theme/qvpalette.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

bool writeScript(const QString& path, const QByteArray& body)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("#!/bin/sh\n" + body);
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Lines as a compiler prints them, every fourth a coloured diagnostic.
bool writeBuildLog(const QString& path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block;
    for (int i = 0; block.size() < 1 << 20; ++i) {
        const QByteArray n = QByteArray::number(i);
        if (i % 4 == 3)
            block += "\x1b[1m/src/Feature" + n + ".swift:12:5: \x1b[1;35mwarning:\x1b[0m variable 'x' was never used\n";
        else
            block += "CompileSwift normal arm64 /src/Feature" + n + ".swift (in target 'Demo' from project 'Demo')\n";
    }
    for (qint64 written = 0; written < bytes; written += block.size())
        file.write(block.left(std::min<qint64>(block.size(), bytes - written)));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("VANTREL_REDUCE_MOTION", "1");
    QApplication app(argc, argv);
    QVPalette::install();
    const BenchArgs args(app.arguments());
    const qint64 bytes = args.toLongLong("--megabytes", 100) * 1'000'000;
    const bool withView = args.toInt("--view", 1) != 0;

    QTemporaryDir dir;
    const QString project = dir.path() + QStringLiteral("/Demo");
    QDir().mkpath(project + QStringLiteral("/Demo.xcodeproj"));
    const QString log = dir.path() + QStringLiteral("/build.log");
    qputenv("XDG_CACHE_HOME", dir.path().toUtf8() + "/cache");
    if (!writeBuildLog(log, bytes)
        || !writeScript(dir.path() + QStringLiteral("/xcodebuild"),
            "case \"$*\" in\n"
            "*-list*) echo '{\"project\":{\"name\":\"Demo\",\"schemes\":[\"Demo\"]}}' ;;\n"
            "*-showBuildSettings*) echo '[]' ;;\n"
            "*) cat '"
                + log.toUtf8()
                + "' ;;\n"
                  "esac\n")
        || !writeScript(dir.path() + QStringLiteral("/xcrun"),
            "echo '{\"devices\":{\"com.apple.CoreSimulator.SimRuntime.iOS-18-0\":"
            "[{\"udid\":\"A\",\"name\":\"iPhone 16\",\"state\":\"Shutdown\",\"isAvailable\":true}]}}'\n")) {
        std::fprintf(stderr, "could not write the stand-in tools\n");
        return 1;
    }
    qputenv("VANTREL_TOOL_XCODEBUILD", dir.path().toUtf8() + "/xcodebuild");
    qputenv("VANTREL_TOOL_XCRUN", dir.path().toUtf8() + "/xcrun");

    ChatRunModel model;
    std::unique_ptr<ChatRunView> view;
    if (withView) {
        view = std::make_unique<ChatRunView>(model, QUrl::fromLocalFile(project));
        view->resize(560, 760);
        view->show();
    } else {
        model.setPreviewVisible(true);
        model.setProjectURL(QUrl::fromLocalFile(project));
    }
    QElapsedTimer wait;
    wait.start();
    while (model.phase().kind != ChatRunPhase::Kind::Ready && wait.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (model.phase().kind != ChatRunPhase::Kind::Ready) {
        std::fprintf(stderr, "discovery did not finish: %s\n", qPrintable(model.phase().message));
        return 1;
    }

    StallMeter stalls;
    const qint64 baseline = processStatusKiB("VmRSS:");
    resetPeakResident();
    stalls.start();
    QElapsedTimer timer;
    timer.start();
    model.startOperation(false);
    auto* console = view ? view->findChild<QPlainTextEdit*>() : nullptr;
    // The console has caught up when its last line is the model's.
    const auto settled = [&] {
        if (model.phase().isBusy())
            return false;
        if (!console)
            return true;
        const QTextBlock last = console->document()->lastBlock();
        return last.previous().text() == QStringLiteral("Build succeeded.");
    };
    while (!settled())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double ms = timer.nsecsElapsed() / 1e6;
    stalls.stop();
    const qint64 peak = processStatusKiB("VmHWM:");

    std::printf("%.0f MB of build output through the model%s\n", bytes / 1e6, view ? " and the pane on screen" : "");
    std::printf("time: %.1f ms (%s)\n", ms, qPrintable(model.phase().displayName()));
    std::printf("extra memory at the peak: %.1f MB (target: under 100 MB)\n", (peak - baseline) / 1024.0);
    std::printf("longest event-loop stall: %.1f ms (target: under 50 ms)\n", stalls.longestMs());
    std::printf("output kept: %lld characters; console: %lld characters\n",
        static_cast<long long>(model.output().size()),
        static_cast<long long>(console ? console->document()->characterCount() : 0));
    return 0;
}
