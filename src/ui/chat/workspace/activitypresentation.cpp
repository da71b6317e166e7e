/*
 * Turns a workspace event into the words, symbol, tone and colour that present it, and answers
 * questions about whole lists of events. The per-event functions mostly visit the event's payload
 * with one lambda for each alternative, so what a row says depends on the payload type first and
 * on its status second. Nothing is stored between calls. Tones are chosen apart from colours, and
 * color resolves them against the theme.
 */
#include "ui/chat/workspace/activitypresentation.h"

#include "chat/chatmarkdown.h"
#include "chat/chatwaiting.h"
#include "ui/chat/workspace/workspacepanekinds.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QFileInfo>

namespace ActivityPresentation {

namespace {

    // Inherits the call operators of all the lambdas it is built from, so std::visit picks one by
    // payload type. A payload alternative that no lambda accepts fails to compile, which points to
    // the functions to extend when the variant grows.
    template <typename... Fs> struct Overload : Fs... {
        using Fs::operator()...;
    };
    // Lets Overload { ... } deduce its bases from the lambdas, whose types cannot be written out.
    template <typename... Fs> Overload(Fs...) -> Overload<Fs...>;

    // Lower-cases everything first, then raises the first character after each run of whitespace.
    // Only whitespace starts a word: "not MADE" becomes "Not Made", while "in-progress" becomes
    // "In-progress".
    QString capitalizedWords(const QString& text)
    {
        QString out = text.toLower();
        bool startOfWord = true;
        for (QChar& c : out) {
            if (c.isSpace()) {
                startOfWord = true;
            } else if (startOfWord) {
                c = c.toUpper();
                startOfWord = false;
            }
        }
        return out;
    }

    // The switch has no default, so a compiler can warn when a new status is left out; the empty
    // string after it covers values outside the enum.
    QString statusWord(ToolCallStatus status)
    {
        switch (status) {
        case ToolCallStatus::Pending:
            return QStringLiteral("Pending");
        case ToolCallStatus::Approved:
            return QStringLiteral("Approved");
        case ToolCallStatus::Denied:
            return QStringLiteral("Denied");
        case ToolCallStatus::Running:
            return QStringLiteral("Running");
        case ToolCallStatus::Completed:
            return QStringLiteral("Done");
        case ToolCallStatus::Failed:
            return QStringLiteral("Failed");
        }
        return {};
    }

    // Groups the statuses by outcome: approved and completed calls share green, denied and failed
    // ones share red, and the word from statusWord tells them apart.
    Tone statusTone(ToolCallStatus status)
    {
        switch (status) {
        case ToolCallStatus::Pending:
            return Tone::Secondary;
        case ToolCallStatus::Approved:
        case ToolCallStatus::Completed:
            return Tone::Green;
        case ToolCallStatus::Denied:
        case ToolCallStatus::Failed:
            return Tone::Red;
        case ToolCallStatus::Running:
            return Tone::Working;
        }
        return Tone::Secondary;
    }

} // namespace

QString title(const ChatWorkspaceEvent& event)
{
    // The result type is spelled out so that each lambda's return value is converted to QString,
    // whatever type its own expression has.
    return std::visit<QString>(Overload {
                                   [](const ToolCall& call) { return call.name; },
                                   [](const FileChange& change) { return QFileInfo(change.path).fileName(); },
                                   [](const PermissionRequest& request) -> QString {
                                       // Questions are tested before a plan, so a request that has
                                       // both is titled as questions. The tool's name appears only
                                       // when it has neither.
                                       if (request.asksQuestions())
                                           return QStringLiteral("Answer questions");
                                       if (request.proposesPlan())
                                           return QStringLiteral("Review plan");
                                       return QStringLiteral("Approve ") + request.toolName;
                                   },
                                   [](const ChatActivity&) { return QStringLiteral("Agent activity"); },
                                   [](const ChatWorkspaceEvent::Error&) { return QStringLiteral("Agent error"); },
                               },
        event.payload);
}

QString status(const ChatWorkspaceEvent& event)
{
    return std::visit<QString>(Overload {
                                   [](const ToolCall& call) { return statusWord(call.status); },
                                   [](const FileChange& change) { return capitalizedWords(change.status); },
                                   [](const PermissionRequest& request) {
                                       // This is false for an unanswered request as well as for a
                                       // refused one, so each path below checks for a missing
                                       // response before it reads the flag.
                                       const bool approved = request.response == ApprovalResponse::Approved;
                                       if (request.asksQuestions())
                                           return !request.response ? QStringLiteral("Needs your answer")
                                               : approved           ? QStringLiteral("Answered")
                                                                    : QStringLiteral("Declined");
                                       // While the request waits, the wording comes from
                                       // ChatWaiting; past this point a response exists and
                                       // anything but Approved reads as denied.
                                       if (!request.response)
                                           return ChatWaiting::status(request);
                                       return approved ? QStringLiteral("Approved") : QStringLiteral("Denied");
                                   },
                                   [](const ChatActivity&) { return QStringLiteral("Done"); },
                                   [](const ChatWorkspaceEvent::Error&) { return QStringLiteral("Failed"); },
                               },
        event.payload);
}

QString symbol(const ChatWorkspaceEvent& event)
{
    // Looked up once, ahead of the visit, for the two payload types that show their kind's symbol.
    // The lambdas capture it by reference, which holds because they run before this function
    // returns.
    const QString ofKind = WorkspacePaneKinds::symbol(event.kind);
    return std::visit<QString>(
        Overload {
            [&](const ToolCall&) { return ofKind; },
            [](const FileChange& change) {
                // Compared in lower case, so "Created" and "created" get the same symbol. A word
                // that is neither created nor deleted falls back to the pencil.
                const QString word = change.status.toLower();
                // Tested ahead of the word, so a change that was not made shows the cross even if
                // its status reads "created".
                if (change.notMade())
                    return QStringLiteral("xmark");
                return word == u"created" ? QStringLiteral("plus")
                    : word == u"deleted"  ? QStringLiteral("minus")
                                          : QStringLiteral("pencil");
            },
            [](const PermissionRequest&) { return QStringLiteral("checkmark.shield"); },
            [&](const ChatActivity&) { return ofKind; },
            [](const ChatWorkspaceEvent::Error&) { return QStringLiteral("exclamationmark.triangle.fill"); },
        },
        event.payload);
}

// The visit's result passes through withVisibleControls as a whole, so a lambda added for a new
// payload is covered without a call of its own. An activity's actions are joined by a middle dot,
// as in "read · search", and no actions give an empty text.
QString detail(const ChatWorkspaceEvent& event)
{
    // Reviewed before it is opened or run: nothing in it hides or reorders.
    return ChatMarkdown::withVisibleControls(std::visit<QString>(
        Overload {
            [](const ToolCall& call) { return call.summary; },
            [](const FileChange& change) { return change.path; },
            [](const PermissionRequest& request) { return request.summary; },
            [](const ChatActivity& activity) { return activity.actions.join(QStringLiteral(" \u00B7 ")); },
            [](const ChatWorkspaceEvent::Error& error) { return error.text; },
        },
        event.payload));
}

// Tool calls take their tone from statusTone, while the other payloads decide here. A permission
// request is orange until it has a response and green afterwards, whichever response that is.
Tone tone(const ChatWorkspaceEvent& event)
{
    return std::visit<Tone>(
        Overload {
            [](const ToolCall& call) { return statusTone(call.status); },
            [](const FileChange& change) {
                // A deletion shares red with a change that was not made; symbol keeps the two
                // apart with a minus and a cross.
                return change.notMade() || change.status.toLower() == u"deleted" ? Tone::Red : Tone::Green;
            },
            [](const PermissionRequest& request) { return request.response ? Tone::Green : Tone::Orange; },
            [](const ChatActivity&) { return Tone::Secondary; },
            [](const ChatWorkspaceEvent::Error&) { return Tone::Orange; },
        },
        event.payload);
}

// Resolves the tone at each call, so callers that keep the colour do not follow a later palette
// change.
QColor color(Tone tone)
{
    switch (tone) {
    case Tone::Secondary:
        return QVPalette::secondary();
    case Tone::Green:
        return QColor(48, 209, 88); // the desktop green of the dark appearance
    case Tone::Red:
        return QVPalette::red();
    case Tone::Working:
        return QVTheme::working();
    case Tone::Orange:
        return QVPalette::orange();
    }
    return QVPalette::secondary();
}

bool opens(const ChatWorkspaceEvent& event) { return event.kind != ChatToolKind::Activity; }

// Expects the events oldest first, since it walks from the end of the list backwards.
QList<ChatWorkspaceEvent> listed(const QList<ChatWorkspaceEvent>& events)
{
    QList<ChatWorkspaceEvent> rows;
    // With 250 events this is 150, and the loop copies indexes 249 down to 150, which makes 100
    // rows. With 3 events the difference is -97 and is clamped to 0. The signed type matters here,
    // and also for an empty list, where the loop starts at -1 and never runs.
    const qsizetype first = std::max<qsizetype>(0, events.size() - listedEvents);
    rows.reserve(events.size() - first);
    for (qsizetype i = events.size() - 1; i >= first; --i)
        rows.append(events.at(i));
    return rows;
}

// Counts over the list as given, without the cut to listedEvents, so the number can exceed the
// rows that listed returns.
qsizetype toolCount(const QList<ChatWorkspaceEvent>& events)
{
    return std::count_if(events.cbegin(), events.cend(),
        [](const ChatWorkspaceEvent& e) { return std::holds_alternative<ToolCall>(e.payload); });
}

// Includes requests that already have a response, so a count above zero does not mean that
// something is waiting; awaitsApproval answers that.
qsizetype approvalCount(const QList<ChatWorkspaceEvent>& events)
{
    return std::count_if(events.cbegin(), events.cend(),
        [](const ChatWorkspaceEvent& e) { return std::holds_alternative<PermissionRequest>(e.payload); });
}

bool awaitsApproval(const QList<ChatWorkspaceEvent>& events)
{
    return std::any_of(events.cbegin(), events.cend(), [](const ChatWorkspaceEvent& e) {
        // get_if yields null for other payloads, so the response is read only from a permission
        // request. An empty list gives false.
        const auto* request = std::get_if<PermissionRequest>(&e.payload);
        return request && !request->response;
    });
}

} // namespace ActivityPresentation
