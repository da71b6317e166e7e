#include "collectors/parallelfilescan.h"
#include "dump/dumpcommand.h"
#include "launcher/windowlibrary.h"
#include "store/appidentitymigration.h"
#include "support/settings.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>

#include <malloc.h>
#include <unistd.h>

// `vantrel` answers the commands that need no display itself, linked only
// against the core library and QtCore, and loads the window library (and
// with it Qt Gui, Widgets and WebEngine) only to start the app.

namespace {

void nameApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("kalvor"));
    QCoreApplication::setApplicationName(QStringLiteral("Vantrel"));
}

int printTo(int fd, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n <= 0)
            return 1;
        written += n;
    }
    return 0;
}

QString helpText()
{
    return QStringLiteral("Usage: vantrel [--dump [--day yyyy-MM-dd]]\n"
                          "\n"
                          "Without arguments, starts Vantrel, or brings the running one forward.\n"
                          "\n"
                          "  --dump            print a snapshot of the agents, local development servers\n"
                          "                    and the day's token usage, then exit\n"
                          "  --day yyyy-MM-dd  with --dump: the day whose usage is printed (default: today)\n"
                          "  --version         print the version and exit\n"
                          "  -h, --help        print this help and exit\n");
}

// The first argument that no mode of `vantrel` takes, if any. Besides ours,
// the window accepts the few options of Qt's that desktops pass (a restarted
// session names itself with -session).
std::optional<QString> unknownOption(const QStringList& arguments)
{
    static const QStringList flags { QStringLiteral("--dump"), QStringLiteral("--help"), QStringLiteral("-h"),
        QStringLiteral("--version") };
    static const QStringList withValue { QStringLiteral("--day"), QStringLiteral("-session"),
        QStringLiteral("-platform"), QStringLiteral("-display"), QStringLiteral("-style") };
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (flags.contains(argument))
            continue;
        if (withValue.contains(argument)) {
            ++i;
            continue;
        }
        return argument;
    }
    return std::nullopt;
}

// Qt ends the process when it cannot reach a display; without one named at
// all there is no window to try.
bool hasDisplay()
{
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" }) {
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    // Writes to a closed pipe must fail as errors, not kill the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Qt takes the first thread that makes an object for its main thread:
    // this one, before the snapshot starts any other.
    QThread::currentThread();
    // The snapshot's port scan reads only the kernel's tables and is its
    // longest part on an empty home: it starts before anything else. Should
    // the command line turn out wrong, the scan is waited for and dropped.
    const bool dumpNamed
        = std::any_of(argv, argv + argc, [](const char* argument) { return std::strcmp(argument, "--dump") == 0; });
    std::future<LocalPortScan> ports = dumpNamed ? DumpCommand::startPortScan() : std::future<LocalPortScan>();

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const std::optional<QString> unknown = unknownOption(arguments);
    const bool dump = !unknown && DumpCommand::isRequested(arguments);
    // The usage scan's readers each fill their own heap with reply tables;
    // it grows in 8 MiB steps, with far fewer calls to the kernel, and on a
    // large day its first pages are filled in at once, not fault by fault.
    if (dump) {
        mallopt(M_TOP_PAD, 8 << 20);
        ParallelFileScan::setPrefaultedHeaps(true);
    }
    // The usage scan reads only the agents' files and is the snapshot's
    // longest part on a busy home: it runs while the settings and Qt start.
    std::optional<DumpCommand::LocalScan> local
        = dump ? std::optional(DumpCommand::startLocalScan(arguments)) : std::nullopt;

    // The settings of the former identity are carried over before anything reads them.
    {
        Settings settings;
        AppIdentityMigration::migrateIfNeeded(settings);
    }

    if (unknown) {
        if (ports.valid())
            ports.wait();
        printTo(STDERR_FILENO, QStringLiteral("vantrel: unknown option ") + *unknown + u'\n' + helpText());
        return 2;
    }
    // The snapshot needs no display: no window, tray item or timer exists in this mode.
    if (dump) {
        QCoreApplication app(argc, argv);
        nameApplication();
        // The snapshot went out with write(2) and nothing else is buffered:
        // the process ends at once, without tearing down what the scan
        // found or waiting on an account request that did not answer in time.
        std::_Exit(DumpCommand::run(std::move(ports), std::move(*local)));
    }
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h")))
        return printTo(STDOUT_FILENO, helpText());
    if (arguments.contains(QStringLiteral("--version")))
        return printTo(STDOUT_FILENO, QStringLiteral("Vantrel " VANTREL_VERSION "\n"));

    if (!hasDisplay()) {
        printTo(STDERR_FILENO, WindowEntry::noDisplayMessage());
        return 1;
    }
    const Result<WindowEntry::Function> entry = WindowLibrary::load(WindowLibrary::executableDirectory());
    if (!entry.ok()) {
        printTo(STDERR_FILENO, QStringLiteral("Vantrel: the window cannot start: ") + entry.error() + u'\n');
        return 1;
    }
    return (*entry)(argc, argv);
}
