#pragma once

#include "chat/chatenums.h"
#include "chat/chatrecords.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QStringView>

// The fixed looks of the conversation's blocks: which symbol, colour and word
// each tool and file status gets, how diff lines are coloured, and the one
// line that sums up a group of past activity.
namespace ChatBlockStyle {

enum class Tone { Primary, Secondary, Tertiary, Green, Red, Orange, Accent, Working };

QColor color(Tone tone);

struct StatusLook {
    QString symbol;
    Tone tone = Tone::Secondary;
    QString label;
    friend bool operator==(const StatusLook&, const StatusLook&) = default;
};

// `live`: the call's turn still runs. Afterwards a call that never got its
// approval did not run, and one without an outcome was stopped.
StatusLook toolStatus(ToolCallStatus status, bool live = true);
// The same for a call; a sub-agent working in the background runs on past its
// turn, waits while one of its requests does (`waiting`), and says how it ended.
// `heldBy`: the request that held the call back, whose answer the call shows.
StatusLook callStatus(const ToolCall& call, bool live, bool waiting, const PermissionRequest* heldBy = nullptr);
// Matched on the word in lower case; unknown words look like "modified".
StatusLook fileStatus(const QString& word);
// Each word's first letter upper case, the rest lower case.
QString capitalizedWords(const QString& text);

// Added, removed and hunk lines; everything else (file headers included) secondary.
Tone diffLineTone(QStringView line);

// Up to three labels in a fixed order, then "+N more".
QString activitySummary(const QStringList& actions);

// The last component of a path as written by the agent.
QString fileName(const QString& path);

// A monospaced font `pixelSize` high.
QFont monospace(qreal pixelSize, QFont::Weight weight = QFont::Normal);

} // namespace ChatBlockStyle
