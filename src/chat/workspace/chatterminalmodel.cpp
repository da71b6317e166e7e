/*
 * Keeps a shell running in the project folder, sends it commands and turns its output into text of
 * limited length. run() arms the scanner with a new token and writes a line that ends by printing
 * a marker with the exit status; consume() finds that marker and ends the run. Text from commands,
 * errors and the model itself goes through append(), whose signals let a view repeat the same
 * edits. The shell, the running flag, the jobs flag and the scanner belong together: whoever ends
 * the shell also resets the others and emits stateChanged.
 */
#include "chat/workspace/chatterminalmodel.h"

#include "chat/appevents.h"
#include "chat/chatmarkdown.h"
#include "chat/workspace/terminalshell.h"
#include "support/childprocess.h"

#include <QFileInfo>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QUuid>

#include <pwd.h>
#include <unistd.h>

namespace {

const QString promptGlyph = QStringLiteral("\u276F");

// Code units from which user-perceived characters and code units may differ:
// combining marks and everything above them, surrogates, and CR (CR LF is one).
bool isSimple(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x300 || c == u'\r')
            return false;
    }
    return true;
}

// Returns the index where the last `count` user-perceived characters begin, or 0 if there are no
// more than that. In simple text this is a subtraction: 10 units and a count of 4 give 6. One unit
// before the cut is checked too, since a character could straddle it. Otherwise the finder steps
// back one character at a time from the end.
qsizetype lastCharactersStart(const QString& text, qsizetype count, bool knownSimple)
{
    if (text.size() <= count)
        return 0;
    if (knownSimple || isSimple(QStringView(text).last(count + 1)))
        return text.size() - count;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    for (qsizetype i = 0; i < count; ++i) {
        if (finder.toPreviousBoundary() <= 0)
            return 0;
    }
    return finder.position();
}

QString accountShell()
{
    // The account may have no entry; the empty result makes chooseShell() fall back.
    const passwd* entry = ::getpwuid(::getuid());
    return entry && entry->pw_shell ? QString::fromLocal8Bit(entry->pw_shell) : QString();
}

} // namespace

ChatTerminalModel::ChatTerminalModel(QObject* parent)
    : QObject(parent)
    , m_jobsCheck(new QTimer(this))
{
    // A job that ends in silence says nothing: its group is looked at again.
    m_jobsCheck->setInterval(backgroundJobsCheckMs);
    connect(m_jobsCheck, &QTimer::timeout, this, &ChatTerminalModel::checkBackgroundJobs);
    // The command the user waits for is read at full speed; output with no command running is paced.
    connect(this, &ChatTerminalModel::stateChanged, this, [this] {
        // Pacing follows m_running through this signal alone, so a new shell or a changed flag
        // needs a stateChanged after it. run() emits it before writing the command, so the output
        // is already read at full speed.
        if (m_shell)
            m_shell->setPaced(!m_running);
    });
    const QString override = qEnvironmentVariable("VANTREL_TOOL_SHELL");
    m_shellProgram = !override.isEmpty()
        ? override
        : chooseShell(accountShell(), [](const QString& path) { return QFileInfo(path).isExecutable(); });
}

// endShell() also disconnects the shell, so its end cannot call into a model being destroyed.
ChatTerminalModel::~ChatTerminalModel() { endShell(false); }

QString ChatTerminalModel::chooseShell(
    const QString& accountShell, const std::function<bool(const QString&)>& isExecutable)
{
    const QString name = QFileInfo(accountShell).fileName();
    // The line built by commandLine() needs POSIX syntax, so another account shell, such as fish,
    // is passed over for bash, or for sh where bash is not executable.
    if ((name == u"zsh" || name == u"bash") && QFileInfo(accountShell).isAbsolute() && isExecutable(accountShell))
        return accountShell;
    const QString bash = QStringLiteral("/bin/bash");
    return isExecutable(bash) ? bash : QStringLiteral("/bin/sh");
}

// For `ls` in bash this gives `command eval 'ls' </dev/null 2>&1; printf '\n<marker>%s\n' "$?"`.
// eval runs in the shell itself, so `cd` and variables last until the next command. /dev/null
// keeps the command from reading the shell's own input, and 2>&1 keeps errors in order with the
// output and ahead of the marker. The first newline puts the marker on its own line even when the
// output lacks a final one.
QByteArray ChatTerminalModel::commandLine(const QString& shell, const QString& command, const QByteArray& token)
{
    QString quoted = command;
    // A quote cannot be escaped inside single quotes, so the string is closed, a bare quote added
    // and the string reopened: it's becomes it'\''s.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    // zsh's `command` would look for an external eval; elsewhere it keeps a
    // syntax error in the command from ending a POSIX shell.
    const QString eval
        = QFileInfo(shell).fileName() == u"zsh" ? QStringLiteral("eval") : QStringLiteral("command eval");
    return (eval + QStringLiteral(" '") + quoted + QStringLiteral("' </dev/null 2>&1; printf '\\n")).toUtf8()
        + TerminalMarkerScanner::markerFor(token) + QByteArrayLiteral("%s\\n' \"$?\"\n");
}

QString ChatTerminalModel::fenced(const QString& text, const QString& language)
{
    qsizetype longest = 0;
    qsizetype run = 0;
    for (QChar c : text) {
        run = c == u'`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    // The fence is longer than any run of backticks inside, so the text cannot close it: a run of
    // three gets a fence of four.
    const QString fence(std::max<qsizetype>(3, longest + 1), u'`');
    return fence + language + u'\n' + text + u'\n' + fence;
}

qsizetype ChatTerminalModel::startOfLastCharacters(const QString& text, qsizetype count)
{
    return lastCharactersStart(text, count, false);
}

void ChatTerminalModel::setProjectURL(const QUrl& folder)
{
    const QUrl normalized = folder.adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash);
    if (normalized == m_projectURL)
        return;
    // The old shell goes first, so its late output cannot land in the emptied text of the new
    // folder. The next one starts with ensureStarted().
    endShell(false);
    m_projectURL = normalized;
    resetOutput();
    m_running = false;
    m_backgroundJobs = false;
    m_jobsCheck->stop();
    m_scanner.disarm();
    m_lastExitCode.reset();
    Q_EMIT stateChanged();
}

void ChatTerminalModel::setCommand(const QString& command)
{
    if (command == m_command)
        return;
    m_command = command;
    Q_EMIT commandChanged(m_command);
}

void ChatTerminalModel::clearOutput() { resetOutput(); }

void ChatTerminalModel::showPreviousCommand()
{
    if (m_history.isEmpty())
        return;
    // No index means one past the newest entry. With three entries the steps are 2, 1, 0, and then
    // it stays at 0.
    const qsizetype position = std::max<qsizetype>(0, m_historyIndex.value_or(m_history.size()) - 1);
    m_historyIndex = position;
    setCommand(m_history.at(position));
}

void ChatTerminalModel::showNextCommand()
{
    if (!m_historyIndex)
        return;
    const qsizetype next = *m_historyIndex + 1;
    if (next < m_history.size()) {
        m_historyIndex = next;
        setCommand(m_history.at(next));
    } else {
        m_historyIndex.reset();
        setCommand(QString());
    }
}

bool ChatTerminalModel::hasShell() const { return m_shell && m_shell->isRunning(); }

qint64 ChatTerminalModel::shellProcessId() const { return hasShell() ? m_shell->processId() : -1; }

void ChatTerminalModel::ensureStarted()
{
    if (hasShell() || m_projectURL.isEmpty())
        return;
    // The object of a shell that no longer runs may still be here; it makes way for the new one.
    if (m_shell) {
        m_shell->deleteLater();
        m_shell = nullptr;
    }
    auto* shell = new TerminalShell(this);
    connect(shell, &TerminalShell::outputReceived, this, &ChatTerminalModel::consume);
    connect(shell, &TerminalShell::errorReceived, this, &ChatTerminalModel::consumeError);
    connect(shell, &TerminalShell::exited, this, &ChatTerminalModel::shellExited);

    QHash<QString, QString> environment = ChildProcess::inheritedEnvironment();
    // No colours, no pager waiting for a key: the shell has no terminal.
    environment.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
    environment.insert(QStringLiteral("PAGER"), QStringLiteral("cat"));
    environment.insert(QStringLiteral("GIT_PAGER"), QStringLiteral("cat"));

    const QString folder = m_projectURL.toLocalFile();
    const Status started = shell->start({ m_shellProgram, { QStringLiteral("-l") }, folder, environment });
    if (!started) {
        // m_shell has not been set yet, so hasShell() stays false, which is how run() learns of
        // the failure.
        delete shell;
        append(QStringLiteral("Could not start Terminal: ") + m_shellProgram + QStringLiteral(": ") + started.error()
            + u'\n');
        return;
    }
    m_shell = shell;
    // Half a marker, half a character or a line state left by the previous shell must not mix with
    // the output of this one.
    m_scanner.disarm();
    m_outputDecoder = TerminalTextDecoder();
    m_errorDecoder = TerminalTextDecoder();
    m_lines.reset();
    append(readyPrefix + folder + u'\n');
    Q_EMIT stateChanged();
}

void ChatTerminalModel::run()
{
    const QString trimmed = m_command.trimmed();
    // A second command has to wait, since the run is tied to a single token.
    if (trimmed.isEmpty() || m_running)
        return;
    ensureStarted();
    if (!hasShell()) {
        append(QStringLiteral("Unable to start ") + m_shellProgram + QStringLiteral(".\n"));
        return;
    }
    if (m_history.isEmpty() || m_history.constLast() != trimmed)
        m_history.append(trimmed);
    if (m_history.size() > historyLimit)
        m_history.remove(0, m_history.size() - historyLimit);
    m_historyIndex.reset();
    setCommand(QString());
    m_lastExitCode.reset();
    m_running = true;
    // A fresh token for each command means that an older marker printed again in the output does
    // not end this run.
    const QByteArray token = QUuid::createUuid().toByteArray(QUuid::Id128).toUpper();
    // Armed after ensureStarted(), which disarms the scanner for a new shell, and before the
    // write, so the marker cannot arrive unnoticed.
    m_scanner.arm(token);
    append(u'\n' + promptGlyph + u' ' + trimmed + u'\n');
    Q_EMIT stateChanged();

    const Status written = m_shell->write(commandLine(m_shellProgram, trimmed, token));
    // Without the write no marker will come, so the run is ended here; otherwise m_running would
    // block later commands.
    if (!written) {
        m_scanner.disarm();
        append(u'\n' + written.error() + u'\n');
        setRunning(false);
    }
}

void ChatTerminalModel::interrupt()
{
    if (!canInterrupt())
        return;
    append(QStringLiteral("\n^C\n"));
    // The whole shell is replaced, not just the command, so the working folder and variables set
    // in it are lost.
    endShell(true);
    m_scanner.disarm();
    m_running = false;
    m_backgroundJobs = false;
    m_jobsCheck->stop();
    ensureStarted();
    // ensureStarted() emits on success only; this covers a shell that could not start.
    Q_EMIT stateChanged();
}

void ChatTerminalModel::restart(bool clearOutput)
{
    endShell(false);
    m_scanner.disarm();
    m_running = false;
    m_backgroundJobs = false;
    m_jobsCheck->stop();
    m_lastExitCode.reset();
    if (clearOutput)
        resetOutput();
    ensureStarted();
    Q_EMIT stateChanged();
}

void ChatTerminalModel::sendLastOutputToChat()
{
    const QString tail = m_output.mid(lastCharactersStart(m_output, chatTailLimit, m_outputSimple));
    if (tail.trimmed().isEmpty())
        return;
    Q_EMIT AppEvents::instance().chatInsertPrompt(
        QStringLiteral("Terminal output:\n") + fenced(tail, QStringLiteral("text")));
}

void ChatTerminalModel::proposeCommand(const QString& agentCommand)
{
    // The field is where the command is reviewed: what hides or reorders
    // text shows as an escape, and what is seen is what runs.
    const QString command = ChatMarkdown::withVisibleControls(agentCommand);
    if (command.trimmed().isEmpty())
        return;
    // A different draft in the field is not overwritten: the proposal waits until it is accepted,
    // dismissed or replaced by a later one. With an empty field or the same command it goes
    // straight in, and an older waiting proposal is dropped.
    if (m_command.trimmed().isEmpty() || m_command.trimmed() == command.trimmed()) {
        setCommand(command);
        if (m_proposedCommand) {
            m_proposedCommand.reset();
            Q_EMIT proposedCommandChanged();
        }
        return;
    }
    m_proposedCommand = command;
    Q_EMIT proposedCommandChanged();
}

void ChatTerminalModel::acceptProposedCommand()
{
    if (!m_proposedCommand)
        return;
    // The proposal is cleared before setCommand() emits, so a listener to commandChanged no longer
    // finds it.
    setCommand(*std::exchange(m_proposedCommand, std::nullopt));
    Q_EMIT proposedCommandChanged();
}

void ChatTerminalModel::dismissProposedCommand()
{
    if (!m_proposedCommand)
        return;
    m_proposedCommand.reset();
    Q_EMIT proposedCommandChanged();
}

void ChatTerminalModel::endShell(bool interruptFirst)
{
    if (!m_shell)
        return;
    // Pointer and connections are cut before the shell is stopped, so shellExited() does not run
    // for an end asked for here. The callers reset the run state themselves.
    TerminalShell* shell = std::exchange(m_shell, nullptr);
    disconnect(shell, nullptr, this, nullptr);
    if (interruptFirst)
        shell->interrupt();
    else
        shell->end();
    shell->deleteLater();
}

void ChatTerminalModel::append(const QString& chunk)
{
    if (chunk.isEmpty())
        return;
    // New text can change the last line only. With "a\n50%" lineStart is 2: an edit that keeps 0
    // cuts the text back to "a\n" and counts as rewritten, while one that keeps 3 reaches the end,
    // 5, and is a plain append.
    const qsizetype lineStart = m_output.lastIndexOf(u'\n') + 1;
    TerminalLineDiscipline::Edit edit = m_lines.apply(QStringView(m_output).sliced(lineStart), chunk);
    const bool rewritten = lineStart + edit.keep < m_output.size();
    if (rewritten)
        m_output.truncate(lineStart + edit.keep);
    else if (edit.text.isEmpty())
        return;
    const QString text = std::move(edit.text);
    const bool simple = isSimple(text);
    // A chunk that fills the limit alone replaces the whole text, so views get a reset instead of
    // an append and a trim.
    if (text.size() > outputLimit) {
        const qsizetype start = lastCharactersStart(text, outputLimit, simple);
        if (start > 0) {
            m_output = trimNotice + u'\n' + QStringView(text).sliced(start);
            m_outputSimple = simple;
            Q_EMIT outputReset();
            return;
        }
    }
    // Once a chunk is not simple the flag stays false until the text is reset or replaced. While
    // it is true, finding the cut needs no scan.
    m_outputSimple = m_outputSimple && simple;
    m_output += text;
    const qsizetype start = lastCharactersStart(m_output, outputLimit, m_outputSimple);
    // Views hear of the added text before the trim, so they can apply both steps in the order they
    // happen here.
    if (rewritten)
        Q_EMIT outputRewritten();
    else
        Q_EMIT outputAppended(text);
    if (start > 0) {
        m_output = trimNotice + u'\n' + QStringView(m_output).sliced(start);
        // The value is the net loss in code units: what was cut, less the notice and its newline.
        // In simple text already trimmed once, appending 10 units also cuts the old notice and its
        // newline, and the result is 10.
        Q_EMIT outputTrimmed(start - trimNotice.size() - 1);
    }
}

void ChatTerminalModel::appendLine(const QString& line)
{
    append((m_output.isEmpty() || m_output.endsWith(u'\n') ? QString() : QStringLiteral("\n")) + line + u'\n');
}

void ChatTerminalModel::resetOutput()
{
    if (m_output.isEmpty())
        return;
    m_output.clear();
    m_outputSimple = true;
    m_lines.reset();
    Q_EMIT outputReset();
}

void ChatTerminalModel::consume(const QByteArray& bytes)
{
    const TerminalMarkerScanner::Result result = m_scanner.feed(bytes);
    append(m_outputDecoder.decode(result.display));
    // The output ahead of the marker is already appended, so listeners to stateChanged find it
    // complete.
    if (result.completed && m_running) {
        m_lastExitCode = result.exitCode;
        setRunning(false);
        // The command has ended: what is left in the shell's group it left behind.
        checkBackgroundJobs();
    } else if (!m_running && !m_backgroundJobs && !result.display.isEmpty()) {
        // Output while idle may come from a job not yet known. Once one is known, the timer does
        // the looking.
        checkBackgroundJobs();
    }
}

void ChatTerminalModel::consumeError(const QByteArray& bytes)
{
    append(m_errorDecoder.decode(bytes));
    if (!m_running && !m_backgroundJobs)
        checkBackgroundJobs();
}

void ChatTerminalModel::checkBackgroundJobs()
{
    // While a command runs, its own processes would count as jobs, so the answer is no and the
    // timer stops; consume() asks again when the command ends.
    const bool jobs = !m_running && m_shell && m_shell->hasJobs();
    if (jobs)
        m_jobsCheck->start();
    else
        m_jobsCheck->stop();
    if (jobs == m_backgroundJobs)
        return;
    m_backgroundJobs = jobs;
    Q_EMIT stateChanged();
}

void ChatTerminalModel::shellExited(int status)
{
    // The bytes the scanner held back come first, then any unfinished characters in the decoders,
    // so the status line stands last.
    append(m_outputDecoder.decode(m_scanner.disarm()));
    append(m_outputDecoder.finish());
    append(m_errorDecoder.finish());
    appendLine(QStringLiteral("[shell exited with status %1]").arg(status));
    if (m_shell) {
        disconnect(m_shell, nullptr, this, nullptr);
        // This runs inside a signal of the shell, so the object must outlive the call.
        m_shell->deleteLater();
        m_shell = nullptr;
    }
    m_running = false;
    m_backgroundJobs = false;
    m_jobsCheck->stop();
    // A command such as `exit` ends the shell before printf can report, so the shell's own status
    // takes the place of the marker's.
    m_lastExitCode = status;
    Q_EMIT stateChanged();
}

void ChatTerminalModel::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    Q_EMIT stateChanged();
}
