#pragma once

#include "chat/chatevent.h"
#include "chat/chatturn.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <memory>

namespace ChatTestSupport {

// One line per event, e.g. "text:hi" or "start:id|name|summary|running|-|terminal";
// generated UUIDs read "<uuid>".
QString describe(const ChatEvent& event);
QStringList describe(const QList<ChatEvent>& events);

// Table rows in plain literals (UTF-8).
QStringList texts(std::initializer_list<const char*> items);

// Parses one JSON object line of a table; single quotes stand for double
// quotes, so tables need no escaping.
QJsonObject json(const char* text);

// The records the fake agent programs wrote to their log.
QList<QJsonObject> readLog(const QString& path);
// The lines a fake agent program read on its stdin, from its log, in order.
QList<QJsonObject> stdinLines(const QString& logPath);
// The control response the program read for `requestId`; empty for none.
QJsonObject controlResponse(const QString& logPath, const QString& requestId);
// What the app wrote to the program where a recording of it
// (tests/chat/data/claude-*/) has its ">>> " lines, in order.
QList<QJsonObject> recordedReplies(const QString& recordingPath);
// A JSON list of strings.
QStringList strings(const QJsonValue& list);
// The pids a fake agent in hang mode wrote: its own, then its grandchild's.
QList<qint64> readPids(const QString& path);
// No such process, or only its exit status left.
bool processGone(qint64 pid);
// A program at `path` that exits 0, as a stand-in for an agent's CLI.
bool writeExecutable(const QString& path);

} // namespace ChatTestSupport

// Keeps a turn and records what it delivers.
class TurnRecorder final : public QObject {
    Q_OBJECT
public:
    explicit TurnRecorder(std::unique_ptr<ChatTurn> turn);
    ~TurnRecorder() override;
    ChatTurn* turn() const { return m_turn.get(); }
    bool isFinished() const { return m_finished; }
    QList<ChatEvent> events() const { return m_events; }
    QStringList descriptions() const { return ChatTestSupport::describe(m_events); }
    // Drops the turn, as a consumer that stops reading would.
    void dropTurn() { m_turn.reset(); }

private:
    std::unique_ptr<ChatTurn> m_turn;
    QList<ChatEvent> m_events;
    bool m_finished = false;
};
