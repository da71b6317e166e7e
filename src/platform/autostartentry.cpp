#include "platform/autostartentry.h"

#include "platform/desktopentries.h"
#include "platform/paths.h"
#include "support/checkedfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

AutostartEntry::AutostartEntry(QString folder, QString executable)
    : m_folder(std::move(folder))
    , m_executable(std::move(executable))
{
}

AutostartEntry AutostartEntry::forRunningApplication()
{
    QStringList installed { QStringLiteral(VANTREL_INSTALLED_BINARY) };
    // A package installs under another prefix than a build's default.
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("vantrel"));
    if (!onPath.isEmpty())
        installed.append(onPath);
    return AutostartEntry(Paths::configHome() + QStringLiteral("/autostart"),
        preferredExecutable(QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath(),
            QStringLiteral(VANTREL_BUILD_TREE), installed));
}

QString AutostartEntry::preferredExecutable(
    const QString& running, const QString& buildTree, const QStringList& installed)
{
    const QString tree = QDir::cleanPath(buildTree) + QLatin1Char('/');
    if (buildTree.isEmpty() || !QDir::cleanPath(running).startsWith(tree))
        return running;
    for (const QString& candidate : installed) {
        const QFileInfo info(candidate);
        if (info.isAbsolute() && info.isFile() && info.isExecutable()
            && !QDir::cleanPath(info.absoluteFilePath()).startsWith(tree))
            return QDir::cleanPath(info.absoluteFilePath());
    }
    return running;
}

QString AutostartEntry::filePath() const { return m_folder + QStringLiteral("/vantrel.desktop"); }

bool AutostartEntry::exists() const { return QFileInfo(filePath()).isFile(); }

std::optional<QStringList> AutostartEntry::execArguments(const QString& value)
{
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (quoted) {
            if (c == u'"') {
                quoted = false;
            } else if (c == u'\\') {
                if (++i == value.size())
                    return std::nullopt;
                current += value.at(i);
            } else {
                current += c;
            }
        } else if (c == u' ' || c == u'\t') {
            if (inArgument)
                arguments.append(std::exchange(current, {}));
            inArgument = false;
            continue;
        } else if (c == u'"') {
            quoted = true;
        } else {
            current += c;
        }
        inArgument = true;
        if (c == u'%' && i + 1 < value.size() && value.at(i + 1) == u'%')
            ++i;
    }
    if (quoted)
        return std::nullopt;
    if (inArgument)
        arguments.append(current);
    return arguments;
}

QString AutostartEntry::startedProgram() const
{
    const std::optional<DesktopEntry> entry = DesktopEntries::read(filePath());
    const auto arguments = entry ? execArguments(entry->exec) : std::nullopt;
    return arguments && !arguments->isEmpty() ? arguments->constFirst() : QString();
}

AutostartEntry::State AutostartEntry::state() const
{
    if (!exists())
        return State::Absent;
    // A hidden entry, or one turned off in the desktop's list, starts nothing.
    const std::optional<DesktopEntry> entry = DesktopEntries::read(filePath());
    if (!entry || !entry->autostartEnabled)
        return State::OtherProgram;
    const auto arguments = execArguments(entry->exec);
    if (!arguments || arguments->isEmpty())
        return State::OtherProgram;
    const QFileInfo started(arguments->constFirst());
    if (!started.isAbsolute() || !started.isFile() || !started.isExecutable())
        return State::OtherProgram;
    const QString startedPath = started.canonicalFilePath();
    return !startedPath.isEmpty() && startedPath == QFileInfo(m_executable).canonicalFilePath() ? State::ThisProgram
                                                                                                : State::OtherProgram;
}

QString AutostartEntry::execArgument(const QString& argument)
{
    QString quoted;
    quoted.reserve(argument.size() + 2);
    quoted += QLatin1Char('"');
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
    }
    quoted += QLatin1Char('"');
    // The key's value is itself an escaped string.
    QString value;
    value.reserve(quoted.size());
    for (const QChar c : quoted) {
        switch (c.unicode()) {
        case '\\':
            value += QStringLiteral("\\\\");
            break;
        case '\n':
            value += QStringLiteral("\\n");
            break;
        case '\t':
            value += QStringLiteral("\\t");
            break;
        case '\r':
            value += QStringLiteral("\\r");
            break;
        default:
            value += c;
        }
    }
    return value;
}

QByteArray AutostartEntry::contents() const
{
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Vantrel\n"
                                        "Comment=Monitor AI coding agents\n"
                                        "Exec=")
        + execArgument(m_executable)
        + QStringLiteral("\n"
                         "Icon=vantrel\n"
                         "Terminal=false\n"
                         "X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

Status AutostartEntry::setEnabled(bool enabled)
{
    const QString path = QDir::toNativeSeparators(filePath());
    if (!enabled) {
        QFile file(filePath());
        if (!file.exists() || file.remove())
            return Status::success();
        return Status::failure(QStringLiteral("Could not remove ") + path + QStringLiteral(": ") + file.errorString());
    }
    if (!QDir().mkpath(m_folder))
        return Status::failure(QStringLiteral("Could not create the folder ") + QDir::toNativeSeparators(m_folder));
    if (const CheckedFile::Outcome written = CheckedFile::replace(QFile::encodeName(filePath()), contents()); !written)
        return Status::failure(QStringLiteral("Could not write ") + path + QStringLiteral(": ") + written.reason());
    return Status::success();
}
