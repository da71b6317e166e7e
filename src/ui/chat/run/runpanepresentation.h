#pragma once

#include "chat/run/chatrunmodel.h"

#include <QColor>
#include <QString>

#include <optional>

// What the Run pane derives from the model's state at every redraw.
namespace RunPanePresentation {

enum class Tone { Orange, Working, Secondary, Accent };

// The message that replaces the preview and the console: an unavailable
// phase always, a failure only while no container was found (a failed build
// keeps the preview and reports through the alert).
std::optional<QString> blockingMessage(const ChatRunPhase& phase, bool hasContainers);
// The hint under the empty preview.
QString previewPrompt(const ChatRunPhase& phase, const std::optional<QString>& scheme);
Tone phaseTone(ChatRunPhase::Kind kind);
QColor color(Tone tone);
// A simulator as its menu item reads: "iPhone 16 · iOS 18.0".
QString deviceItemText(const IOSSimulatorDevice& device);

} // namespace RunPanePresentation
