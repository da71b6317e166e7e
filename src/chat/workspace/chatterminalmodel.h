#pragma once

#include "chat/workspace/terminallinediscipline.h"
#include "chat/workspace/terminalmarkerscanner.h"
#include "chat/workspace/terminaltextdecoder.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QTimer;
class TerminalShell;

// The Terminal pane's model: one login shell in the project folder, fed one
// command at a time through its standard input. Each command is followed by a
// printf of a marker with a one-time token and the command's exit status; the
// model learns from the marker that the command finished and cuts it out of
// the output. The output is one capped text free of escape sequences.
class ChatTerminalModel final : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype outputLimit = 240000;
    static constexpr qsizetype chatTailLimit = 12000;
    static constexpr qsizetype historyLimit = 80;
    static constexpr int backgroundJobsCheckMs = 1000;
    static inline const QString trimNotice = QStringLiteral("\u2026 earlier terminal output trimmed \u2026");
    static inline const QString readyPrefix = QStringLiteral("Terminal ready in ");

    explicit ChatTerminalModel(QObject* parent = nullptr);
    ~ChatTerminalModel() override;

    // Follows `folder` (a file URL; empty for none). The same folder again
    // changes nothing; another one ends the shell and empties the output.
    void setProjectURL(const QUrl& folder);
    QUrl projectURL() const { return m_projectURL; }

    QString command() const { return m_command; }
    void setCommand(const QString& command);
    const QString& output() const { return m_output; }
    // Empties the output; a running command keeps running.
    void clearOutput();
    bool isRunning() const { return m_running; }
    // Jobs the shell runs in the background (`yes &`) while no command runs.
    bool hasBackgroundJobs() const { return m_backgroundJobs; }
    // A running command or background jobs: interrupt() ends them.
    bool canInterrupt() const { return m_running || m_backgroundJobs; }
    std::optional<int> lastExitCode() const { return m_lastExitCode; }
    const QStringList& history() const { return m_history; }
    std::optional<qsizetype> historyIndex() const { return m_historyIndex; }
    // Up and Down in the command field: older and newer entries of the history.
    void showPreviousCommand();
    void showNextCommand();

    // The shell this model starts: the account's zsh or bash, else /bin/bash,
    // else /bin/sh (VANTREL_TOOL_SHELL overrides it).
    QString shellProgram() const { return m_shellProgram; }
    bool hasShell() const;
    qint64 shellProcessId() const;

    // Starts a shell when a folder is set and none runs.
    void ensureStarted();
    // Sends the command; refused while one runs or when it is blank.
    void run();
    // While a command or background jobs run: ends the shell and its group, then starts a fresh one.
    void interrupt();
    void restart(bool clearOutput);
    // Posts the output's last 12,000 characters to the composer as a fenced block.
    void sendLastOutputToChat();

    // A command the agent proposed: it fills an empty command field at once;
    // over a draft it waits for acceptProposedCommand(). It is never run here.
    void proposeCommand(const QString& command);
    std::optional<QString> proposedCommand() const { return m_proposedCommand; }
    void acceptProposedCommand();
    void dismissProposedCommand();

    static QString chooseShell(const QString& accountShell, const std::function<bool(const QString&)>& isExecutable);
    // The one line written to the shell for `command`.
    static QByteArray commandLine(const QString& shell, const QString& command, const QByteArray& token);
    // `text` in a fence of backquotes longer than any run of them inside it.
    static QString fenced(const QString& text, const QString& language);
    // Where the last `count` user-perceived characters of `text` begin.
    static qsizetype startOfLastCharacters(const QString& text, qsizetype count);

Q_SIGNALS:
    void commandChanged(const QString& command);
    // Running state, exit code, folder, history or shell changed.
    void stateChanged();
    // `text` was added at the end of the output.
    void outputAppended(const QString& text);
    // The current line was drawn again (a carriage return): the output's end
    // changed, it did not only grow.
    void outputRewritten();
    // After an append the output was cut to the trim notice and its newest
    // characters; what stayed moved `shift` characters towards the start.
    void outputTrimmed(qsizetype shift);
    // The output was replaced as a whole (cleared, or a chunk replaced all of it).
    void outputReset();
    void proposedCommandChanged();

private:
    void endShell(bool interruptFirst);
    void append(const QString& text);
    void appendLine(const QString& line);
    void resetOutput();
    void consume(const QByteArray& bytes);
    void consumeError(const QByteArray& bytes);
    void finishCommand(std::optional<int> exitCode);
    void shellExited(int status);
    void setRunning(bool running);
    // Looks whether the shell left jobs in the background.
    void checkBackgroundJobs();

    QString m_shellProgram;
    QUrl m_projectURL;
    QString m_command;
    QString m_output;
    bool m_outputSimple = true; // no character that makes user-perceived characters differ from code units
    bool m_running = false;
    bool m_backgroundJobs = false;
    QTimer* m_jobsCheck;
    std::optional<int> m_lastExitCode;
    QStringList m_history;
    std::optional<qsizetype> m_historyIndex;
    std::optional<QString> m_proposedCommand;
    TerminalShell* m_shell = nullptr;
    TerminalMarkerScanner m_scanner;
    TerminalTextDecoder m_outputDecoder;
    TerminalTextDecoder m_errorDecoder;
    TerminalLineDiscipline m_lines;
};
