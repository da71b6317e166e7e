#pragma once

#include "chat/chatworkspaceevent.h"

#include <QColor>
#include <QList>
#include <QString>

// How the Activity pane presents a workspace event. Pure functions of the
// event, so that the list's delegate and the Computer pane say the same.
namespace ActivityPresentation {

enum class Tone { Secondary, Green, Red, Working, Orange };

inline constexpr qsizetype listedEvents = 100;

QString title(const ChatWorkspaceEvent& event);
QString status(const ChatWorkspaceEvent& event);
QString symbol(const ChatWorkspaceEvent& event);
QString detail(const ChatWorkspaceEvent& event);
Tone tone(const ChatWorkspaceEvent& event);
QColor color(Tone tone);
// Events of the activity kind have no pane to open in.
bool opens(const ChatWorkspaceEvent& event);

// The newest events first, at most `listedEvents` of them.
QList<ChatWorkspaceEvent> listed(const QList<ChatWorkspaceEvent>& events);
qsizetype toolCount(const QList<ChatWorkspaceEvent>& events);
qsizetype approvalCount(const QList<ChatWorkspaceEvent>& events);
// An approval among the events still waits for its answer.
bool awaitsApproval(const QList<ChatWorkspaceEvent>& events);

} // namespace ActivityPresentation
