#include "app/windowentry.h"
#include "chat/chatstore.h"
#include "chat/chatwaiting.h"
#include "chat/chatwaitingnotifier.h"
#include "chat/clidiscovery.h"
#include "platform/dbusnotifier.h"
#include "platform/keychainstore.h"
#include "platform/linuxdesktopservices.h"
#include "platform/singleinstance.h"
#include "store/appstore.h"
#include "store/monitoringservices.h"
#include "support/exitdeadline.h"
#include "support/settings.h"
#include "support/terminationsignals.h"
#include "support/unfinishedwork.h"
#include "support/webenginesandbox.h"
#include "sync/cloudaccount.h"
#include "ui/app/screenshotsession.h"
#include "ui/app/vantrelshell.h"
#include "ui/components/appicon.h"
#include "ui/components/qvcaretrest.h"
#include "ui/dashboard/dashboardview.h"
#include "ui/theme/qvmotion.h"
#include "ui/theme/qvpalette.h"
#include "ui/window/windowchrome.h"

#include <QApplication>
#include <QPointer>

#include <csignal>
#include <cstdio>
#include <functional>
#include <utility>

#include <unistd.h>

namespace {

// How long the end may take once everything is saved: readers finishing a
// file, the web engine's processes and the toolkit's teardown. A build made
// to run slower (the sanitizers') gets as many times longer.
constexpr std::chrono::milliseconds quitTeardownBound { 1500 * VANTREL_TIME_SCALE };

void nameApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("kalvor"));
    QCoreApplication::setApplicationName(QStringLiteral("Vantrel"));
}

// Qt ends the process with abort() when no platform plugin can reach a display.
// While the application object is being made, such an end is reported as what
// it is and the process exits 1.
QtMessageHandler previousHandler = nullptr;

void reportUnreachableDisplay(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        if (previousHandler)
            previousHandler(type, context, message);
        return;
    }
    const QByteArray text = WindowEntry::noDisplayMessage().toLocal8Bit();
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
    ::_exit(1);
}

// A commit, a push or a keyring change the user started finishes before the
// app ends, within a bound; what did not is said. The event loop runs on
// meanwhile, and `then` runs once the wait is over, unless `context` has gone.
void waitForUnfinishedWork(UnfinishedWork& unfinished, QObject* context, std::function<void()> then)
{
    const QStringList running = unfinished.running();
    if (!running.isEmpty()) {
        std::fprintf(stderr, "Vantrel: waiting at most %lld s for %s to finish\n",
            static_cast<long long>(UnfinishedWork::quitBound.count()), qPrintable(running.join(QStringLiteral("; "))));
    }
    unfinished.whenFinished(UnfinishedWork::quitBound, context, [then = std::move(then)](const QStringList& left) {
        if (!left.isEmpty())
            std::fprintf(stderr, "Vantrel: quitting before %s finished\n", qPrintable(left.join(QStringLiteral("; "))));
        then();
    });
}

} // namespace

// `vantrel` has already carried the former identity's settings over and
// answered the display-free commands when it calls this.
int vantrel_window_main(int argc, char* argv[])
{
    // Writes to a closed pipe must fail as errors, not kill the process.
    std::signal(SIGPIPE, SIG_IGN);

    previousHandler = qInstallMessageHandler(reportUnreachableDisplay);
    QApplication app(argc, argv);
    qInstallMessageHandler(previousHandler);
    nameApplication();
    QGuiApplication::setDesktopFileName(QStringLiteral("vantrel"));
    // Closing the dashboard leaves the app running in the tray; without a tray
    // the shell quits through the same path as the Quit command.
    QApplication::setQuitOnLastWindowClosed(false);

    const QString screenshotDir = qEnvironmentVariable(qPrintable(ScreenshotSession::directoryVariable()));
    // A second start brings the running instance's dashboard forward and ends.
    // Screenshot runs live in a home of their own and never meet the user's instance.
    SingleInstance instance(QStringLiteral("vantrel"));
    if (screenshotDir.isEmpty()) {
        const Result<SingleInstance::Outcome> claimed = instance.claim(
            3000, [](const QString& waiting) { std::fprintf(stderr, "Vantrel: %s\n", qPrintable(waiting)); });
        if (!claimed) {
            std::fprintf(stderr, "Vantrel: %s\n", qPrintable(claimed.error()));
            // Started from a launcher, nobody reads stderr.
            DBusNotifier().postAndWait(QStringLiteral("Vantrel cannot start"), claimed.error());
            return 1;
        }
        if (*claimed == SingleInstance::Outcome::HandedOver)
            return 0;
    }
    // Before the first web view, or the engine ends the app for the root user;
    // only the instance that stays says so.
    WebEngineSandbox::configure(geteuid());

    // What the user started is waited for, then the event loop ends. A quit
    // the user asked for still gives way to their next start while it waits
    // (their last action wins); once the loop ends, or when the desktop asked
    // (SIGTERM and friends), a start waits for this process to end and runs.
    UnfinishedWork unfinished;
    QPointer<QObject> quitWait;
    const auto quit = [&app, &instance, &unfinished, &quitWait](int code, bool userAsked) {
        if (!userAsked)
            instance.stopTakingStarts();
        if (quitWait)
            return;
        quitWait = new QObject(&app);
        waitForUnfinishedWork(unfinished, quitWait, [&instance, &quitWait, code] {
            quitWait->deleteLater();
            instance.stopTakingStarts();
            QCoreApplication::exit(code);
        });
    };
    // SIGTERM and friends quit without the Quit command's questions (nobody
    // may be there to answer them: the desktop is logging out).
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, &app, [&quit] { quit(0, false); });

    Settings settings;
    QVPalette::install();
    QVMotion::followSettings(&settings);
    QApplication::setWindowIcon(AppIcon::icon());
    WindowChrome::installOnApplication();
    // A caret left alone stops blinking, so a window at rest stays at rest.
    new QVCaretRest(QVCaretRest::defaultRest, &app);

    KeychainStore secrets;
    CloudAccount::configureShared(&settings, &secrets, &unfinished);
    CloudAccount& account = CloudAccount::shared();
    MonitoringServices services;
    QObject::connect(&settings, &Settings::saveFailed, &app, [&services](const QString& file) {
        services.notifier().post(QStringLiteral("Vantrel cannot save its settings"),
            QStringLiteral("%1 cannot be written; changes to the settings are lost when Vantrel quits.").arg(file));
    });
    AppStore store(settings, account, services.notifier(), services.sources());
    LinuxDesktopServices desktop;
    CLIDiscovery discovery;
    discovery.discover();
    ChatStore chat(settings, discovery, ChatStore::standardBackends(discovery));
    VantrelShell shell(settings, store, chat, account, desktop, &unfinished);

    // As an application's quit does: its windows close first (the page has already answered).
    QObject::connect(&shell, &VantrelShell::quitRequested, &app, [&quit] {
        QApplication::closeAllWindows();
        quit(0, true);
    });
    QObject::connect(&termination, &TerminationSignals::received, &shell, &VantrelShell::quitGoes);
    // Starts reach this process only while no quit goes on: a quit that waits
    // for the user's work or for an answer is called off.
    QObject::connect(&instance, &SingleInstance::activationRequested, &shell, [&shell, &quitWait] {
        if (quitWait) {
            std::fprintf(stderr, "Vantrel: started again while quitting; it goes on running\n");
            delete quitWait;
        }
        shell.startedAgain();
    });
    // A chat that starts to wait for the user says so, unless it is in front of them.
    ChatWaitingNotifier waiting(chat, settings, services.notifier(), [&chat](const QString& sessionId) {
        return QGuiApplication::applicationState() == Qt::ApplicationActive && chat.activeSessionID() == sessionId;
    });
    // The monitor does not tell the Claude session of a waiting chat as finished: the chat says what waits.
    store.setWaitsForUser(
        [&chat](const AgentSession& agent) { return ChatWaiting::runsWaitingAgent(chat.sessions(), agent); });
    // An agent's notification opens the dashboard at that agent; a chat's, at the chat.
    QObject::connect(
        &services.desktopNotifier(), &DBusNotifier::activated, &shell, [&shell, &chat](const QString& target) {
            if (const auto sessionId = ChatWaitingNotifier::sessionFor(target)) {
                shell.openDashboard(SidebarItem::Chat);
                if (DashboardView* dashboard = shell.dashboard())
                    dashboard->openWaitingChat(*sessionId);
                else
                    chat.selectSession(*sessionId);
                return;
            }
            shell.openSession(target);
        });

    int exitCode = 0;
    std::unique_ptr<ScreenshotSession> screenshots;
    if (!screenshotDir.isEmpty()) {
        screenshots = std::make_unique<ScreenshotSession>(screenshotDir, shell, store);
        QObject::connect(screenshots.get(), &ScreenshotSession::finished, &app, [&exitCode, &quit](int code) {
            exitCode = code;
            quit(code, false);
        });
        screenshots->start();
    } else {
        shell.start();
    }

    const int loopCode = app.exec();
    const int code = loopCode != 0 ? loopCode : exitCode;
    // The last conversation changes reach the disk and no agent outlives the app.
    chat.shutdown();
    settings.sync();
    // Saved: a new start need not wait for the rest, and the rest is bounded.
    instance.release();
    ExitDeadline::arm(quitTeardownBound);
    ExitDeadline::reach("stopping the monitoring store");
    store.shutdown();
    ExitDeadline::reach("tearing down the windows, the stores and the toolkit");
    return code;
}
