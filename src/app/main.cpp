#include "dump/dumpcommand.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

#include <csignal>
#include <cstdio>

namespace {

void nameApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("kalvor"));
    QCoreApplication::setApplicationName(QStringLiteral("Vantrel"));
}

} // namespace

int main(int argc, char* argv[])
{
    // Writes to a closed pipe must fail as errors, not kill the process.
    std::signal(SIGPIPE, SIG_IGN);

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // The snapshot needs no display: no window, tray item or timer exists in this mode.
    if (DumpCommand::isRequested(arguments)) {
        QCoreApplication app(argc, argv);
        nameApplication();
        return DumpCommand::run(arguments);
    }

    QCoreApplication app(argc, argv);
    nameApplication();
    QTextStream(stderr) << "Vantrel: only --dump is available in this build\n";
    return 0;
}
