/*
 * Stateless functions that turn the draft, the attachments and the session's state into what the
 * composer shows and sends: the editor's height, the placeholder, status lines, mode texts, the
 * answer whether a send may go, and the prompt itself. Each works from its arguments alone and
 * keeps nothing between calls. For a prompt, buildPrompt takes each attachment through
 * referencePath, which restores the file's path from its URL, and then through
 * escapeReferencePath, which keeps that path inside one quoted line. canSend and buildPrompt agree
 * on what an empty draft means: with attachments it is still sendable, because buildPrompt
 * supplies a sentence of its own.
 */
#include "ui/chat/chatcomposerrules.h"

#include "chat/chatblock.h"
#include "chat/chatwaiting.h"
#include "chat/files/workspacefilesystem.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace ChatComposerRules {

namespace {

    // At most `cap`: a giant draft is measured only as far as the height
    // needs, so that a keystroke does not read the whole draft again.
    qsizetype graphemeCount(QStringView line, qsizetype cap)
    {
        // The first window allows one code unit per grapheme plus a few spare. Clusters of several
        // units can leave the count short of the cap, so the window doubles and the count starts
        // again, until the cap is reached or the whole line was read. A cluster cut by the
        // window's end still counts once, as it would in the full line.
        for (qsizetype window = std::min<qsizetype>(line.size(), cap + 8);; window *= 2) {
            const QStringView part = line.left(std::min(window, line.size()));
            if (part.isEmpty())
                return 0;
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, part.data(), int(part.size()));
            qsizetype count = 0;
            while (count < cap && finder.toNextBoundary() != -1)
                ++count;
            if (count >= cap || part.size() == line.size())
                return count;
        }
    }

    // Trailing slashes go first, so that "/home/work/" gives "work" and not an empty name; the
    // root "/" stays as it is.
    QString lastComponent(const QUrl& url)
    {
        const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
        QString trimmed = path;
        while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
            trimmed.chop(1);
        const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
        return slash < 0 || trimmed.size() == 1 ? trimmed : trimmed.mid(slash + 1);
    }

} // namespace

// A row is 20 high and holds 72 graphemes, with 18 added around the rows. An empty line still
// takes a row, and 73 graphemes take two. One or two rows give 38 or 58 and are raised to 62,
// three give 78, and seven would give 158 and are held at 150.
int editorHeight(const QString& draft)
{
    // This comes to 7: six rows give 138, still under the limit, and the seventh passes it.
    // Counting stops there, both across lines and, at 7 * 72 = 504 graphemes, within a single
    // line.
    constexpr qsizetype enoughRows = (150 - 18 + 19) / 20; // past this the height is capped
    qsizetype rows = 0;
    for (const QStringView line : QStringView(draft).tokenize(u'\n')) {
        rows += std::max<qsizetype>(1, (graphemeCount(line, enoughRows * 72) + 71) / 72);
        if (rows >= enoughRows)
            break;
    }
    return static_cast<int>(std::clamp<qsizetype>(rows * 20 + 18, 62, 150));
}

// Loading wins over a pending approval, since the status is looked at only once hydration is over.
QString placeholder(const std::optional<SessionState>& state)
{
    if (state && state->hydrating)
        return QStringLiteral("Loading conversation\u2026");
    if (state && state->session.status == ChatSessionStatus::AwaitingApproval)
        return QStringLiteral("Approve or deny the pending action to continue");
    return QStringLiteral("Do anything");
}

// No value means there is nothing to report: no session, or one that is idle or ended.
std::optional<QString> activitySummary(const std::optional<SessionState>& state)
{
    if (!state)
        return std::nullopt;
    if (state->hydrating)
        return QStringLiteral("Loading Zevev history");
    const ChatSession& session = state->session;
    switch (session.status) {
    case ChatSessionStatus::Streaming: {
        if (state->waitingForDiscovery)
            return QStringLiteral("Looking for the ") + AgentPlatforms::displayName(session.platform)
                + QStringLiteral(" CLI\u2026");
        // File changes are counted over all messages of the session. One gives "1 file changed",
        // three give "3 files changed", and with none the line names the project folder instead.
        qsizetype changed = 0;
        for (const ChatMessage& message : session.messages)
            changed += std::count_if(message.blocks.cbegin(), message.blocks.cend(),
                [](const ChatBlock& block) { return block.kind() == ChatBlock::Kind::FileChange; });
        if (changed > 0)
            return QStringLiteral("Working \u00b7 %1 file%2 changed")
                .arg(changed)
                .arg(changed == 1 ? QString() : QStringLiteral("s"));
        return QStringLiteral("Working in ") + lastComponent(session.projectURL);
    }
    case ChatSessionStatus::AwaitingApproval:
        return ChatWaiting::activity(session);
    case ChatSessionStatus::Error:
        return QStringLiteral("This task needs attention");
    case ChatSessionStatus::Idle:
    case ChatSessionStatus::Ended:
        break;
    }
    return std::nullopt;
}

std::optional<QString> waitingRequestText(const ChatSession& session)
{
    // A request that is not marked as background gives no text here.
    const std::optional<ChatOpenRequest> open = session.openRequest();
    if (!open || !open->background)
        return std::nullopt;
    return ChatWaiting::sentence(session, *open, true);
}

// A program that was found needs no note, even while discovery still runs. The flag is false while
// the search goes on and true once the program counts as unavailable.
std::optional<AvailabilityNote> availabilityNote(AgentPlatform platform, bool programFound, bool discovering)
{
    const QString name = AgentPlatforms::displayName(platform);
    if (programFound)
        return std::nullopt;
    if (discovering)
        return AvailabilityNote { QStringLiteral("Looking for the ") + name + QStringLiteral(" CLI\u2026"), false };
    return AvailabilityNote {
        name + QStringLiteral(" CLI isn\u2019t available. Install it or choose another provider."), true
    };
}

// The inserted text starts on its own line: "a" and "b" give "a\nb", and so do "a\n" and "b",
// without a second break.
QString insertText(const QString& draft, const QString& text)
{
    if (text.isEmpty())
        return draft;
    if (draft.isEmpty())
        return text;
    return draft + (draft.endsWith(QLatin1Char('\n')) ? QString() : QStringLiteral("\n")) + text;
}

// The list is checked again for each URL, so a duplicate within urls is dropped too. The result
// tells whether the list grew.
bool appendUnique(QList<QUrl>& list, const QList<QUrl>& urls)
{
    bool added = false;
    for (const QUrl& url : urls) {
        if (!list.contains(url)) {
            list.append(url);
            added = true;
        }
    }
    return added;
}

bool canSend(const SendInputs& inputs)
{
    // Hydrating and busy count only with a session; without one, the send is judged by draft,
    // folder and program.
    if (inputs.hasSession && inputs.hydrating)
        return false;
    if (inputs.draft.trimmed().isEmpty() && inputs.attachmentCount == 0)
        return false;
    if (!inputs.hasProject)
        return false;
    // While discovery runs, a program not found yet does not block the send.
    if (!inputs.programFound && !inputs.discovering)
        return false;
    return !(inputs.hasSession && inputs.sessionBusy);
}

QString escapeReferencePath(const QString& path)
{
    QString out;
    out.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path[i];
        // A valid pair is copied whole. Taken singly, its low half could fall in the range used
        // for raw bytes: U+1F480 ends in 0xDC80 and would be written as \x80.
        if (c.isHighSurrogate() && i + 1 < path.size() && path[i + 1].isLowSurrogate()) {
            out += path.sliced(i, 2);
            ++i;
            continue;
        }
        switch (c.unicode()) {
        case u'`':
            out += QStringLiteral("\\`");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        // The raw byte test must stay ahead of isSurrogate, which matches the same range. So
        // 0xDCE9 becomes \xe9, while any other unpaired surrogate becomes the replacement
        // character.
        default:
            // A byte of a name that is not UTF-8, as the Files pane carries it.
            if (c.unicode() >= 0xdc80 && c.unicode() <= 0xdcff)
                out += QStringLiteral("\\x%1").arg(c.unicode() - 0xdc00, 2, 16, QLatin1Char('0'));
            else if (c.isSurrogate())
                out += QChar(QChar::ReplacementCharacter);
            // Other C0 and C1 controls, the line and paragraph separators.
            else if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() < 0xa0))
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else if (c.unicode() == 0x2028 || c.unicode() == 0x2029)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

QString buildPrompt(const QString& draft, const QList<QUrl>& attachments)
{
    const QString text = draft.trimmed();
    if (attachments.isEmpty())
        return text;
    QStringList lines;
    // The extra line break and the one from join leave an empty line before the references: "Fix
    // it\n\nAttached file references:\n- `/a/b.txt`".
    lines.append((text.isEmpty() ? QStringLiteral("Please inspect these files.") : text) + QStringLiteral("\n"));
    lines.append(QStringLiteral("Attached file references:"));
    for (const QUrl& url : attachments) {
        lines.append(QStringLiteral("- `") + escapeReferencePath(referencePath(url)) + QLatin1Char('`'));
    }
    return lines.join(QLatin1Char('\n'));
}

QString referencePath(const QUrl& url)
{
    if (!url.isLocalFile())
        return url.path();
    const QString path = url.toLocalFile();
    // Already in the Files pane's form when it holds a byte of its own.
    if (WorkspaceFileSystem::encodeName(path) != path.toUtf8())
        return path;
    // The bytes are taken from the percent-encoded form, where a name that is not UTF-8 is still
    // intact: %E9 reaches decodeName as the byte 0xE9. A literal percent sign is stored as %25 and
    // comes back as one.
    return WorkspaceFileSystem::decodeName(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

// Works from referencePath rather than the plain local path, so the name keeps such bytes until
// displayName turns it into text for the screen.
QString referenceName(const QUrl& url)
{
    QString path = referencePath(url);
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return WorkspaceFileSystem::displayName(slash < 0 || path.size() == 1 ? path : path.mid(slash + 1));
}

QString modeLabel(ChatMode mode)
{
    switch (mode) {
    case ChatMode::Ask:
        return QStringLiteral("Ask");
    case ChatMode::Plan:
        return QStringLiteral("Plan");
    case ChatMode::Agent:
        return QStringLiteral("Full access");
    }
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can warn when a new mode is left out.
    return {};
}

QString modeIcon(ChatMode mode)
{
    switch (mode) {
    case ChatMode::Ask:
        return QStringLiteral("questionmark.bubble");
    case ChatMode::Plan:
        return QStringLiteral("list.bullet.clipboard");
    case ChatMode::Agent:
        return QStringLiteral("exclamationmark.shield");
    }
    return {};
}

// approvals changes the text of Agent mode alone.
QString modeHelp(ChatMode mode, bool approvals)
{
    switch (mode) {
    case ChatMode::Ask:
        return QStringLiteral("Answer questions about the project. No file edits.");
    case ChatMode::Plan:
        return QStringLiteral("Propose a plan. No edits until you approve.");
    case ChatMode::Agent:
        return approvals ? QStringLiteral("Full agent: can edit files and run commands, with your approval.")
                         : QStringLiteral("Full agent: can edit files and run commands.");
    }
    return {};
}

} // namespace ChatComposerRules
