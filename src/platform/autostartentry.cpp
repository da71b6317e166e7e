/*
 * Writes, reads back and judges the desktop entry that starts the program at login. Writing goes
 * from setEnabled() through contents() and execLine() to execArgument(), which quotes the path.
 * Reading goes the other way: read() splits the Exec value with execArguments(), picks the program
 * with programOf() and compares it with the executable given. The two directions must agree on
 * quoting and on the env form, or an entry written here would not be recognised as this program's.
 * Nothing is cached, so each query looks at the file again.
 */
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
    // The path fixed at build time comes first, so a copy found on PATH is taken only when that
    // one does not qualify.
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
    // The trailing slash keeps the match to whole folder names: with the tree /src/build,
    // /src/build/bin/vantrel lies inside and /src/build-old/vantrel does not.
    const QString tree = QDir::cleanPath(buildTree) + QLatin1Char('/');
    // An empty build tree needs its own test, because the prefix would then be "/" and match every
    // absolute path.
    if (buildTree.isEmpty() || !QDir::cleanPath(running).startsWith(tree))
        return running;
    for (const QString& candidate : installed) {
        // A candidate inside the build tree is passed over too, since PATH may lead back to the
        // build that is running.
        const QFileInfo info(candidate);
        if (info.isAbsolute() && info.isFile() && info.isExecutable()
            && !QDir::cleanPath(info.absoluteFilePath()).startsWith(tree))
            return QDir::cleanPath(info.absoluteFilePath());
    }
    return running;
}

QString AutostartEntry::filePath() const { return m_folder + QStringLiteral("/vantrel.desktop"); }

bool AutostartEntry::exists() const { return QFileInfo(filePath()).isFile(); }

// Splits on spaces and tabs outside quotes. A backslash is an escape only inside quotes; outside
// them it is an ordinary character. An empty value gives an empty list, while an open quote or a
// backslash with nothing after it gives nullopt.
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
                // Steps onto the escaped character and takes it as it is, so an escaped quote does
                // not end the quoted part.
                if (++i == value.size())
                    return std::nullopt;
                current += value.at(i);
            } else {
                current += c;
            }
        } else if (c == u' ' || c == u'\t') {
            if (inArgument)
                arguments.append(std::exchange(current, {}));
            // The continue skips the assignment below, so a run of blanks adds no empty arguments.
            inArgument = false;
            continue;
        } else if (c == u'"') {
            quoted = true;
        } else {
            current += c;
        }
        // Set for an opening quote as well, so a pair of quotes with nothing between them still
        // counts as an empty argument.
        inArgument = true;
        // One "%" has been added already, so the second of a pair is stepped over: "100%%" reads
        // as "100%". A single "%" with a letter after it stays as written.
        if (c == u'%' && i + 1 < value.size() && value.at(i + 1) == u'%')
            ++i;
    }
    if (quoted)
        return std::nullopt;
    if (inArgument)
        arguments.append(current);
    return arguments;
}

QString AutostartEntry::programOf(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return QString();
    // [env, --, program]: what contents() writes for a path that holds a "%".
    if (arguments.size() == 3 && QFileInfo(arguments.at(0)).fileName() == QLatin1String("env")
        && arguments.at(1) == QLatin1String("--") && QFileInfo(arguments.at(2)).isAbsolute())
        return arguments.at(2);
    // Any other use of env, such as one with variables set, gives env itself as the program.
    return arguments.constFirst();
}

QString AutostartEntry::startedProgram() const
{
    // Unlike read(), this does not look at whether the entry is hidden or turned off; it reports
    // the program either way.
    const std::optional<DesktopEntry> entry = DesktopEntries::read(filePath(), DesktopEntries::HiddenEntries::Keep);
    const auto arguments = entry ? execArguments(entry->exec) : std::nullopt;
    return arguments ? programOf(*arguments) : QString();
}

// The checks run from the file to the program, and the first that fails supplies the reason. Later
// steps rely on earlier ones: the path comparison is reached only for an absolute path to an
// existing executable file.
AutostartEntry::Reading AutostartEntry::read() const
{
    if (!exists())
        return { State::Absent, {} };
    const auto other = [](const QString& why) { return Reading { State::OtherProgram, why }; };
    const std::optional<DesktopEntry> entry = DesktopEntries::read(filePath(), DesktopEntries::HiddenEntries::Keep);
    if (!entry)
        return other(QStringLiteral("The login entry is not a desktop entry the desktop can read."));
    // A hidden entry, or one turned off in the desktop's list, starts nothing.
    if (entry->hidden)
        return other(QStringLiteral("The login entry is hidden (Hidden=true), so the desktop starts nothing from it."));
    if (!entry->autostartEnabled)
        return other(QStringLiteral("The login entry is turned off in the desktop's startup applications."));
    const auto arguments = execArguments(entry->exec);
    if (!arguments)
        return other(QStringLiteral("The login entry's command line cannot be read."));
    const QString program = programOf(*arguments);
    if (program.isEmpty())
        return other(QStringLiteral("The login entry names no program to start."));
    const QFileInfo started(program);
    if (!started.isAbsolute()) {
        // The desktop looks a bare name up on PATH, which need not lead here.
        const QString found = QStandardPaths::findExecutable(program);
        if (found.isEmpty())
            return other(QStringLiteral("The login entry starts \u201c") + program
                + QStringLiteral("\u201d, a program looked up on PATH that is not found there."));
        return other(QStringLiteral("The login entry starts \u201c") + program
            + QStringLiteral("\u201d, the program found on PATH (") + QDir::toNativeSeparators(found)
            + QStringLiteral("), not this copy of Vantrel by its path."));
    }
    if (!started.exists())
        return other(QStringLiteral("The login entry starts ") + QDir::toNativeSeparators(program)
            + QStringLiteral(", which is not there."));
    if (!started.isFile() || !started.isExecutable())
        return other(QStringLiteral("The login entry starts ") + QDir::toNativeSeparators(program)
            + QStringLiteral(", which is not a program that can run."));
    // Canonical paths resolve symbolic links, so an entry naming a link to this executable still
    // counts as this program. A path that cannot be resolved is empty, and the test for that keeps
    // two empty paths from passing as equal.
    const QString startedPath = started.canonicalFilePath();
    if (startedPath.isEmpty() || startedPath != QFileInfo(m_executable).canonicalFilePath())
        return other(QStringLiteral("The login entry starts ") + QDir::toNativeSeparators(program)
            + QStringLiteral(", not this copy of Vantrel."));
    return { State::ThisProgram, {} };
}

// state() and problem() each read the file anew, so two calls in a row can disagree if it changes
// in between.
AutostartEntry::State AutostartEntry::state() const { return read().state; }

QString AutostartEntry::problem() const { return read().problem; }

QString AutostartEntry::execArgument(const QString& argument)
{
    // First layer, the quoting of the argument: /opt/a$b becomes "/opt/a\$b" with its quotes, and
    // a "%" is doubled so that it is not taken for a field code.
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
        // Second layer, the escaping of the string: the backslash added above is doubled, giving
        // "/opt/a\\$b". A line break in the path has to become \n here, since a raw one would end
        // the Exec line.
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

QString AutostartEntry::execLine() const
{
    if (!m_executable.contains(QLatin1Char('%')))
        return execArgument(m_executable);
    // Readers look the program up as written, before "%%" becomes "%", so a
    // path holding a "%" cannot stand first: env, which has none, starts it.
    QString env = QStandardPaths::findExecutable(QStringLiteral("env"));
    if (env.isEmpty())
        env = QStringLiteral("/usr/bin/env");
    // For /opt/100%/vantrel with env in /usr/bin this gives "/usr/bin/env" --
    // "/opt/100%%/vantrel". programOf() recognises exactly these three arguments, so a change to
    // this form has to be made there too.
    return execArgument(env) + QStringLiteral(" -- ") + execArgument(m_executable);
}

QByteArray AutostartEntry::contents() const
{
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Vantrel\n"
                                        "Comment=Monitor AI coding agents\n"
                                        "Exec=")
        + execLine()
        + QStringLiteral("\n"
                         "Icon=vantrel\n"
                         "Terminal=false\n"
                         "X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

// Enabling does not look at an entry that is already there: it is replaced, even when it starts
// another program or was turned off. Disabling likewise removes the file whatever it starts.
Status AutostartEntry::setEnabled(bool enabled)
{
    const QString path = QDir::toNativeSeparators(filePath());
    if (!enabled) {
        QFile file(filePath());
        // A file that is already gone counts as success, so disabling twice is harmless.
        if (!file.exists() || file.remove())
            return Status::success();
        return Status::failure(QStringLiteral("Could not remove ") + path + QStringLiteral(": ") + file.errorString());
    }
    // mkpath also succeeds when the folder exists, so this fails only if it cannot be made.
    if (!QDir().mkpath(m_folder))
        return Status::failure(QStringLiteral("Could not create the folder ") + QDir::toNativeSeparators(m_folder));
    if (const CheckedFile::Outcome written = CheckedFile::replace(QFile::encodeName(filePath()), contents()); !written)
        return Status::failure(QStringLiteral("Could not write ") + path + QStringLiteral(": ") + written.reason());
    return Status::success();
}
