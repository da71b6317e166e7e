/*
 * Turns the run model's phase into what the pane displays: a blocking message, a preview prompt, a
 * tone and the colour for that tone. The functions hold no state and work only from their
 * arguments. Tones sit between phases and colours, so phaseTone needs no palette and color needs
 * no phase.
 */
#include "ui/chat/run/runpanepresentation.h"

#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

using namespace Qt::StringLiterals;

namespace RunPanePresentation {

std::optional<QString> blockingMessage(const ChatRunPhase& phase, bool hasContainers)
{
    // The result is engaged even when the phase's message is empty, so test the optional, not the
    // text.
    if (phase.kind == ChatRunPhase::Kind::Unavailable)
        return phase.message;
    if (phase.kind == ChatRunPhase::Kind::Failed && !hasContainers)
        return phase.message;
    return std::nullopt;
}

QString previewPrompt(const ChatRunPhase& phase, const std::optional<QString>& scheme)
{
    using K = ChatRunPhase::Kind;
    switch (phase.kind) {
    case K::Building:
        // Only a missing scheme gets the fallback wording; an empty name would give "Building …".
        return u"Building "_s + scheme.value_or(u"the selected scheme"_s) + u"…"_s;
    case K::Discovering:
    case K::Booting:
    case K::Installing:
    case K::Launching:
    case K::Stopping:
        return phase.displayName() + u"…"_s;
    case K::Built:
        return u"Build succeeded. Run it to start the live preview."_s;
    default:
        return u"Choose a scheme and simulator, then build and run without leaving Vantrel."_s;
    }
}

Tone phaseTone(ChatRunPhase::Kind kind)
{
    using K = ChatRunPhase::Kind;
    switch (kind) {
    case K::Unavailable:
    case K::Failed:
        return Tone::Orange;
    case K::Built:
    case K::Running:
        return Tone::Working;
    case K::Stopped:
        return Tone::Secondary;
    // Phases under way land here, and so does any kind not listed above.
    default:
        return Tone::Accent;
    }
}

QColor color(Tone tone)
{
    switch (tone) {
    case Tone::Orange:
        return QVPalette::orange();
    case Tone::Working:
        return QVTheme::working();
    case Tone::Secondary:
        return QVPalette::secondary();
    case Tone::Accent:
        break;
    }
    return QVTheme::accent();
}

QString deviceItemText(const IOSSimulatorDevice& device) { return device.name + u" · "_s + device.runtime; }

} // namespace RunPanePresentation
