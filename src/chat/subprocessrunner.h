#pragma once

#include "support/childprocess.h"
#include "support/result.h"
#include "support/serialexecutor.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringConverter>
#include <QStringList>
#include <QUrl>

#include <any>
#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;
class QTimer;

// One child process with its standard streams on pipes. Every complete stdout
// line is delivered as soon as it arrives, parsed as a JSON object where it is
// one; lines are written to stdin; terminate() ends the child's whole process
// group (SIGTERM, SIGKILL 2 s later), and so does the destructor.
//
// Nothing here ever waits for the child. The runner's thread only learns that
// stdout is readable: the bytes are read, split into lines, parsed and (with a
// line mapper) turned into what they mean on a thread of their own, one after
// another, and delivered in order; finished() comes after the last of them.
class SubprocessRunner final : public QObject {
    Q_OBJECT
public:
    struct Config {
        QString executable; // absolute path; a relative one is refused
        QStringList arguments; // passed as they are, never through a shell
        QUrl currentDirectoryURL; // empty: the application's working folder
        std::optional<QHash<QString, QString>> environment; // absent: inherited
        bool writesStdin = false; // otherwise the child's stdin is /dev/null
    };

    struct Line {
        enum class Kind { Json, Raw };
        Kind kind = Kind::Raw;
        QJsonObject object; // Json
        QString text; // Raw: the trimmed line
        std::any meaning; // what the line mapper made of it
    };
    // Runs on the line thread, for each line in order, before the line is
    // delivered; it may replace the parsed line by what it means, so that the
    // runner's thread never holds a giant line.
    using LineMapper = std::function<void(Line&)>;

    static constexpr qsizetype maximumLineBytes = 64 * 1024 * 1024;
    static constexpr qsizetype stderrKeptCharacters = 64 * 1024;

    explicit SubprocessRunner(QObject* parent = nullptr);
    ~SubprocessRunner() override;

    // Before start().
    void setLineMapper(LineMapper mapper);
    // Launches the child; once per runner. On failure nothing is delivered and
    // the message is the system's reason.
    Status start(const Config& config);
    // Writes `text` and a newline to stdin, in call order; dropped when the
    // child has no stdin pipe or has closed it.
    void send(const QString& text);
    // How many bytes sent so far, and how many of them the child has read
    // from its stdin (bytes still in the pipe or waiting to go in are not);
    // once stdin is closed, what it had read by then.
    qint64 stdinSent() const { return m_stdinSent; }
    qint64 stdinRead() const;
    // Ends the process group and, at once, the line stream. Idempotent.
    void terminate();

    bool isStarted() const { return m_started; }
    bool isFinished() const { return m_finished; }
    // True when terminate() ended the child before the stream had finished.
    bool wasTerminated() const { return m_terminatedEarly; }
    // The child's exit status when it exited on its own before the stream ended.
    std::optional<ChildProcess::ExitStatus> exitStatus() const { return m_exitStatus; }
    qint64 processId() const { return m_handles.pid; }
    // The child's stderr so far (its last 64 K characters).
    QString stderrText() const { return m_stderrText; }
    // The last `count` non-empty lines of stderrText().
    QString stderrTail(int count = 12) const;

Q_SIGNALS:
    void lineReceived(const SubprocessRunner::Line& line);
    // Emitted once, after the last line: the child exited, closed stdout, or
    // was terminated.
    void finished();

private:
    struct Reader;
    enum class Drain { Rest, Nothing };

    void readStdout();
    void stdoutRead(bool endOfFile);
    void readStderr();
    void flushStdin();
    void closeStdin();
    void handleExit();
    void deliverParsed();
    void finishStream(Drain drain);
    void linesDone();
    void completeFinish();
    void stopNotifiers();

    ChildProcess::Handles m_handles;
    QSocketNotifier* m_stdoutNotifier = nullptr;
    QSocketNotifier* m_stderrNotifier = nullptr;
    QSocketNotifier* m_stdinNotifier = nullptr;
    QSocketNotifier* m_exitNotifier = nullptr;
    QTimer* m_exitPoll = nullptr;
    QTimer* m_stdoutGrace = nullptr;
    std::shared_ptr<Reader> m_reader; // owns stdout; used on the line thread
    bool m_reading = false; // a read of stdout is queued on the line thread
    QByteArray m_stdinPending;
    qint64 m_stdinSent = 0;
    qint64 m_stdinWritten = 0; // into the pipe
    std::optional<qint64> m_stdinReadAtClose;
    QStringDecoder m_stderrDecoder { QStringDecoder::Utf8 };
    QString m_stderrText;
    std::optional<ChildProcess::ExitStatus> m_exitStatus;
    bool m_started = false;
    bool m_stdoutClosed = false;
    bool m_finished = false;
    bool m_groupEnded = false;
    bool m_terminatedEarly = false;
    bool m_ending = false; // the stream ends once the lines read are delivered
    // Last: it is destroyed first, waiting for the line it may be reading.
    SerialExecutor m_parser { QStringLiteral("vantrel.subprocess-lines") };
};

Q_DECLARE_METATYPE(SubprocessRunner::Line)
