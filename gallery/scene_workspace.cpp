/*
 * Shows the chat workspace beside a made-up conversation. makeWorkspace joins a controller and a
 * view, gives them the session from fixtureConversation and selects a pane; terminalRunning builds
 * on it and runs a command in a shell. The ready functions of the terminal scenes look for the
 * controller among the view's children, so its parent matters to them as well as to its lifetime.
 */
#include "galleryscene.h"

#include "chat/chatsession.h"
#include "chat/workspace/chatterminalmodel.h"
#include "chat/workspace/chatworkspacecontroller.h"
#include "ui/chat/workspace/chatworkspaceview.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

// A project folder with a few files, and a conversation in which the agent
// ran tests, changed files, asked for approval and opened the dev server.
ChatSession fixtureConversation(const QDir& work)
{
    // Creates shop and shop/src in one call. It has to come first, because opening a file for
    // writing does not create missing folders.
    work.mkpath(u"shop/src"_s);
    for (const QString& name : { u"shop/package.json"_s, u"shop/README.md"_s, u"shop/src/cart.ts"_s }) {
        QFile file(work.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write("{}\n");
    }
    // A fixed start keeps the times the same from run to run. The assistant's message is 75
    // seconds later, at 14:53:15.
    const QDateTime start(QDate(2026, 3, 14), QTime(14, 52));
    // The kind is passed separately because the tool name does not settle it: Bash is a Terminal
    // call in t2 and a Git call in t4.
    auto call = [](const char* id, const char* name, const char* summary, ToolCallStatus status,
                    std::optional<ChatToolKind> kind = std::nullopt) {
        return ChatBlock::makeToolCall(
            { QString::fromUtf8(id), QString::fromUtf8(name), QString::fromUtf8(summary), status, std::nullopt, kind });
    };
    ChatSession session;
    session.id = u"gallery-workspace"_s;
    session.projectURL = QUrl::fromLocalFile(work.filePath(u"shop"_s));
    session.startedAt = start;
    session.messages = {
        { u"u1"_s, ChatRole::User, { ChatBlock::makeText(u"Fix the cart total and run the tests"_s) }, start,
            std::nullopt },
        { u"a1"_s, ChatRole::Assistant,
            {
                call("t1", "Read", "src/cart.ts", ToolCallStatus::Completed, ChatToolKind::Files),
                call("t2", "Bash", "npm test -- --run cart", ToolCallStatus::Failed, ChatToolKind::Terminal),
                ChatBlock::makeFileChange({ u"src/cart.ts"_s, u"modified"_s, u"@@ -1 +1 @@"_s }),
                ChatBlock::makeFileChange({ u"src/cart.test.ts"_s, u"created"_s, std::nullopt }),
                ChatBlock::makeFileChange({ u"src/legacy-total.ts"_s, u"deleted"_s, std::nullopt }),
                call("t3", "Bash", "npm test -- --run cart", ToolCallStatus::Completed, ChatToolKind::Terminal),
                call("t4", "Bash", "git diff --stat", ToolCallStatus::Completed, ChatToolKind::Git),
                call("t5", "Bash", "npm run dev -- --port 5173", ToolCallStatus::Running, ChatToolKind::Terminal),
                call("t6", "WebFetch", "http://localhost:5173/cart", ToolCallStatus::Completed, ChatToolKind::Browser),
                ChatBlock::makePermissionRequest(
                    { u"p1"_s, u"Bash"_s, u"git push origin fix/cart-total"_s, std::nullopt }),
            },
            start.addSecs(75), AgentPlatform::Claude },
    };
    return session;
}

ChatWorkspaceView* makeWorkspace(const QDir& work, ChatToolKind pane)
{
    auto* controller = new ChatWorkspaceController();
    auto* view = new ChatWorkspaceView(*controller, nullptr);
    // The view takes the controller by reference, so the controller is made first and gets its
    // parent afterwards. Children are deleted in the base class destructor, so the controller is
    // still there while the view's own destructor runs.
    controller->setParent(view);
    const ChatSession session = fixtureConversation(work);
    // The terminal learns its project folder before setSelection can bring up its pane.
    controller->terminal().setProjectURL(session.projectURL);
    view->setSession(session, controller->snapshot(session));
    view->setSelection(pane);
    return view;
}

// The Terminal pane, which runs `command` once its shell has started, and
// leaves `draft` in the command field.
ChatWorkspaceView* terminalRunning(const QDir& work, const QString& command, const QString& draft = {})
{
    auto* view = makeWorkspace(work, ChatToolKind::Terminal);
    auto* controller = view->findChild<ChatWorkspaceController*>();
    QObject::connect(&controller->terminal(), &ChatTerminalModel::stateChanged, view, [controller, command, draft] {
        ChatTerminalModel& terminal = controller->terminal();
        // Every state change comes through here, and the three tests let the command start just
        // once. Without a shell the first fails, during a command the last one does, and after it
        // the filled history stops any repeat.
        if (terminal.hasShell() && terminal.history().isEmpty() && !terminal.isRunning()) {
            terminal.setCommand(command);
            terminal.run();
            // Has to follow run(), which works on the command set before it. With no draft given,
            // the field is left empty.
            terminal.setCommand(draft);
        }
    });
    return view;
}

} // namespace

VANTREL_GALLERY_SCENE({
    .name = u"workspace-activity"_s,
    .size = { 520, 760 },
    .build = [](const QDir& work) -> QWidget* { return makeWorkspace(work, ChatToolKind::Activity); },
    .ready = {},
})

VANTREL_GALLERY_SCENE({
    .name = u"workspace-terminal"_s,
    .size = { 520, 620 },
    // One command with output and an exit status.
    .build = [](const QDir& work) -> QWidget* {
        // The doubled backslashes leave the escapes to printf, which turns them into color codes:
        // green before the text, reset after it.
        return terminalRunning(work, u"ls -1 && printf '\\033[32mall tests passed\\033[0m\\n'"_s, u"npm run dev"_s);
    },
    .ready =
        [](QWidget* widget) {
            // isRunning() alone would not do, as it is also false before the command starts; the
            // history shows that one has been run.
            auto* controller = widget->findChild<ChatWorkspaceController*>();
            return controller && !controller->terminal().history().isEmpty() && !controller->terminal().isRunning();
        },
})

// A job left in the background writes on: Interrupt stands beside Run.
VANTREL_GALLERY_SCENE({
    .name = u"workspace-terminal-background-job"_s,
    .size = { 520, 620 },
    .build = [](const QDir& work) -> QWidget* {
        // The final & puts the endless loop in the background, so the shell is free again while
        // the lines go on coming.
        return terminalRunning(work, u"while :; do echo 'watching src/ for changes'; sleep 0.3; done &"_s);
    },
    .ready =
        [](QWidget* widget) {
            // With about 0.3 seconds between lines, four matches show that the job keeps writing
            // and has not merely been started.
            auto* controller = widget->findChild<ChatWorkspaceController*>();
            return controller && controller->terminal().hasBackgroundJobs()
                && controller->terminal().output().count(u"watching"_s) >= 4;
        },
})

VANTREL_GALLERY_SCENE({
    .name = u"workspace-activity-empty"_s,
    .size = { 520, 620 },
    .build = [](const QDir& work) -> QWidget* {
        // Set up without makeWorkspace, which would bring in the sample conversation. This session
        // has an id and a folder but no messages, and the choice of pane is left to the view.
        auto* controller = new ChatWorkspaceController();
        auto* view = new ChatWorkspaceView(*controller, nullptr);
        controller->setParent(view);
        ChatSession session;
        session.id = u"gallery-new-task"_s;
        session.projectURL = QUrl::fromLocalFile(work.path());
        view->setSession(session, controller->snapshot(session));
        return view;
    },
    .ready = {},
})
