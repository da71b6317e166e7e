/*
 * Maps each tool kind to the fixed title and icon name of its pane, through two switches that keep
 * no state. A new kind needs a case in both, or it gets an empty string.
 */
#include "ui/chat/workspace/workspacepanekinds.h"

namespace WorkspacePaneKinds {

QString title(ChatToolKind kind)
{
    switch (kind) {
    case ChatToolKind::Activity:
        return QStringLiteral("Activity");
    case ChatToolKind::Git:
        return QStringLiteral("Git");
    case ChatToolKind::Terminal:
        return QStringLiteral("Terminal");
    case ChatToolKind::Run:
        return QStringLiteral("Run");
    case ChatToolKind::Files:
        return QStringLiteral("Files");
    case ChatToolKind::Browser:
        return QStringLiteral("Browser");
    case ChatToolKind::Computer:
        return QStringLiteral("Computer");
    }
    return {};
}

QString symbol(ChatToolKind kind)
{
    // There is no default case, so a compiler that checks enum switches can point out a missing
    // kind. The Computer symbol is also written out in that pane's own header, so a change here
    // does not reach it.
    switch (kind) {
    case ChatToolKind::Activity:
        return QStringLiteral("checklist");
    case ChatToolKind::Git:
        return QStringLiteral("arrow.triangle.branch");
    case ChatToolKind::Terminal:
        return QStringLiteral("terminal");
    case ChatToolKind::Run:
        return QStringLiteral("play.rectangle");
    case ChatToolKind::Files:
        return QStringLiteral("folder");
    case ChatToolKind::Browser:
        return QStringLiteral("globe");
    case ChatToolKind::Computer:
        return QStringLiteral("rectangle.on.rectangle");
    }
    return {};
}

} // namespace WorkspacePaneKinds
