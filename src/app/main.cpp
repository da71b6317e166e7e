#include <QCoreApplication>
#include <QTextStream>

#include <csignal>
#include <cstdio>

int main(int argc, char* argv[])
{
    // Writes to a closed pipe must fail as errors, not kill the process.
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("kalvor"));
    QCoreApplication::setApplicationName(QStringLiteral("Vantrel"));
    QTextStream(stderr) << "Vantrel: only --dump is available in this build\n";
    return 0;
}
