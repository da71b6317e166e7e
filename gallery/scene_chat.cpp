/*
 * Builds gallery scenes of the whole chat page, with a ChatView over a ChatStore that loads a
 * conversation written to disk just before. The ChatScene constructor works in a fixed order:
 * environment variables, project files and programs, the encoded history, settings, discovery, the
 * store, and the view last. Two small agent backends take the place of standard ones where a scene
 * needs work that goes on after a turn. The scene entries at the end pick constructor flags in
 * `build`, wait in `ready` for the store's availability or for a dialog, and use `play` to set off
 * the change to be shown.
 */
#include "galleryscene.h"

#include "chat/appevents.h"
#include "chat/chatblock.h"
#include "chat/chatevent.h"
#include "chat/chathistoryfile.h"
#include "chat/chatsessionpersistence.h"
#include "chat/chatstore.h"
#include "chat/clidiscovery.h"
#include "platform/linuxdesktopservices.h"
#include "support/privatefile.h"
#include "support/settings.h"
#include "ui/chat/chatcomposer.h"
#include "ui/chat/chatsystemdialogs.h"
#include "ui/chat/chatview.h"
#include "ui/components/qvconfirmsheet.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// A Cursor agent whose last turn left a development server running.
class ServerLeftRunning final : public AgentChatBackend {
public:
    // ChatScene erases the standard backend that reports this same platform before it adds this
    // one, so the value decides which backend is replaced.
    AgentPlatform platform() const override { return AgentPlatform::Cursor; }
    // The turn comes back already finished and without events. The scene shows what is left after
    // a turn, and the conversation text for it is written to the history file instead.
    std::unique_ptr<ChatTurn> send(const QString&, const ChatSession&) override
    {
        auto turn = std::make_unique<ChatTurn>();
        turn->finish();
        return turn;
    }
    Status respond(const QString&, bool, const ChatSession&) override { return Status::success(); }
    void interrupt(const ChatSession&) override { }
    void end(const ChatSession&) override { }
    // Reports through the base class and not through a turn, as no turn is open at that point. The
    // constructor calls it after the history has loaded, so the session id names a conversation
    // the store already has. The command is the same one the stored tool call and activity line
    // show.
    void leaveRunning(const QString& sessionId) { reportBackgroundWork(sessionId, { u"npm run dev"_s }); }
};

// A Claude agent one of whose sub-agents, working on in the background
// after its turn, asks the user a question.
class AsksInBackground final : public AgentChatBackend {
public:
    // One id ties three places together: send() gives it to the background call, ask() names it as
    // the parent, and the timer in ChatScene looks for it in the conversation. If they differed,
    // the timer would not find the call and the question would not be asked.
    static constexpr QStringView surveyCall = u"toolu_survey";

    AgentPlatform platform() const override { return AgentPlatform::Claude; }
    bool supportsApprovals() const override { return true; }
    // The turn sends a sub-agent to the background and ends.
    std::unique_ptr<ChatTurn> send(const QString&, const ChatSession&) override
    {
        // The events are all posted before the turn is handed back, in the order a reader would
        // meet them: the call, the text about it, then completion. finish() comes last because it
        // closes the turn.
        auto turn = std::make_unique<ChatTurn>();
        ToolCall survey;
        survey.id = surveyCall.toString();
        survey.name = u"Agent"_s;
        survey.summary = u"Survey the cart tests"_s;
        // Running together with inBackground marks a call that outlives its turn. No result is
        // posted for it, although the turn completes a few lines below.
        survey.status = ToolCallStatus::Running;
        survey.inBackground = true;
        turn->post(ChatEvent::toolCallStart(survey));
        turn->post(ChatEvent::textDelta(u"The survey runs in the background; I'll report when it is done."_s));
        turn->post(ChatEvent::turnComplete());
        turn->finish();
        return turn;
    }
    Status respond(const QString&, bool, const ChatSession&) override { return Status::success(); }
    void interrupt(const ChatSession&) override { }
    void end(const ChatSession&) override { }
    // By the time this runs the turn made by send() has finished, so both events go out with
    // postDetached(), addressed by session id. The caller has to make sure the survey call is in
    // the conversation first, because the question names it as its parent.
    void ask(const QString& sessionId)
    {
        PermissionRequest request;
        request.id = u"toolu_question"_s;
        request.toolName = u"AskUserQuestion"_s;
        // One question with a short title and two options, each a label followed by a line that
        // explains it.
        request.questions = { { u"Which cart tests should the survey cover?"_s, u"Tests"_s,
            { { u"Unit"_s, u"The stepper and the total"_s }, { u"End to end"_s, u"The whole cart page"_s } } } };
        // The sub-agent's call comes first, then the request that holds it.
        ToolCall call;
        // The call and the request share an id, here `toolu_question`, so that the request can be
        // matched to the call it holds.
        call.id = request.id;
        call.name = request.toolName;
        call.parentId = surveyCall.toString();
        postDetached(sessionId, ChatEvent::toolCallStart(call));
        ChatEvent asked = ChatEvent::permission(request);
        // The permission event carries a parent of its own. Without this line only the call would
        // name `toolu_survey`, and the request would arrive with no link to the sub-agent.
        asked.toolCall.parentId = call.parentId;
        postDetached(sessionId, asked);
    }
};

// Owns the stores of the page and ends the page before them.
class ChatScene final : public QWidget {
public:
    // `longMessages`: user messages wider than the column beside the open workspace;
    // `pane`: the workspace pane shown beside the conversation, if any;
    // `second`: a second conversation to switch to; `failed`: the
    // conversation's last turn failed.
    // `serverLeftRunning`: a Cursor conversation whose last turn left a
    // server running in the background and could not make one change.
    // `backgroundQuestion`: a sub-agent the last turn sent to the background
    // asks a question between turns.
    ChatScene(const QDir& work, bool withConversation, bool longMessages = false,
        std::optional<ChatToolKind> pane = ChatToolKind::Git, bool second = false, bool failed = false,
        bool serverLeftRunning = false, bool backgroundQuestion = false)
    {
        // The conversation file and the settings live in the scene's folder.
        qputenv("HOME", QFile::encodeName(work.filePath(u"home"_s)));
        // These are set before sessionsFilePath() is asked and before the store exists, so that
        // writing and reading the history work from the same environment. The variables belong to
        // the process, so each ChatScene built later sets them again for its own folder.
        qputenv("XDG_DATA_HOME", QFile::encodeName(work.filePath(u"data"_s)));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(work.filePath(u"config"_s)));
        work.mkpath(u"bin"_s);
        // The project lies below the folder that HOME was just set to, as a user's project would.
        const QString project = work.filePath(u"home/projects/storefront"_s);
        m_project = project;
        work.mkpath(project);
        // Comparing an optional with a value is false when the optional is empty, so a scene
        // without a pane takes the empty list and writes no project files.
        const QStringList files = pane == ChatToolKind::Files
            ? QStringList { u"src/cart/CartRow.tsx"_s, u"src/cart/total.ts"_s, u"package.json"_s }
            : QStringList {};
        for (const QString& file : files) {
            // QFile does not create folders when it opens a file for writing, so `src/cart` has to
            // exist before `src/cart/total.ts` can be written.
            QDir().mkpath(QFileInfo(project + u'/' + file).path());
            QFile source(project + u'/' + file);
            if (source.open(QIODevice::WriteOnly))
                source.write("export {};\n");
        }
        // Both programs are scripts that exit at once with status 0. They only have to exist and
        // be executable in the folder that discovery is given below.
        for (const QString& name : { u"claude"_s, u"agent"_s }) {
            QFile program(work.filePath(u"bin/"_s + name));
            if (program.open(QIODevice::WriteOnly)) {
                program.write("#!/bin/sh\nexit 0\n");
                program.close();
                // setPermissions() replaces the whole set, so reading and writing are listed again
                // beside the execute bit.
                program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            }
        }

        // A fixed moment in UTC keeps the stored times the same on every run. Messages are placed
        // by offset from it: the first answer, 40 seconds on, is stamped 09:41:40.
        const QDateTime start(QDate(2026, 3, 2), QTime(9, 41), Qt::UTC);
        ChatSession session;
        session.id = u"gallery"_s;
        session.platform = AgentPlatform::Claude;
        session.mode = ChatMode::Agent;
        session.projectURL = QUrl::fromLocalFile(project);
        session.startedAt = start;
        // This is only the first choice of status. The `serverLeftRunning` and
        // `backgroundQuestion` branches below set Idle afterwards, so `failed` keeps its Error
        // status only when neither of them is set.
        session.status = failed ? ChatSessionStatus::Error : ChatSessionStatus::Streaming;
        if (failed)
            session.lastError = u"Claude exited with status 1"_s;
        session.messages = {
            { u"u1"_s, ChatRole::User,
                { ChatBlock::makeText(u"Add a quantity stepper to the cart page and keep the total in sync."_s) },
                start, AgentPlatform::Claude },
            { u"a1"_s, ChatRole::Assistant,
                { ChatBlock::makeText(u"I'll add the stepper to CartRow and recompute the total from the store."_s),
                    ChatBlock::makeToolCall({ u"t1"_s, u"Edit"_s, u"src/cart/CartRow.tsx"_s, ToolCallStatus::Completed,
                        std::nullopt, ChatToolKind::Files }),
                    ChatBlock::makeFileChange({ u"src/cart/CartRow.tsx"_s, u"modified"_s, std::nullopt }),
                    ChatBlock::makeFileChange({ u"src/cart/total.ts"_s, u"modified"_s, std::nullopt }) },
                start.addSecs(40), AgentPlatform::Claude },
        };
        // The first text is a single word of 120 characters, which offers no space to break at;
        // the second is an ordinary long sentence that can wrap between words. Together they cover
        // both ways a message can outgrow its column.
        if (longMessages) {
            session.messages.append({ u"u2"_s, ChatRole::User,
                { ChatBlock::makeText(u"Theretryloopinthecheckoutservicekeepsfiringafterthecarthasbeenemptied"
                                      "andthetotalneverresetstozerowhichbreakstheorderpage"_s) },
                start.addSecs(90), AgentPlatform::Claude });
            session.messages.append({ u"u3"_s, ChatRole::User,
                { ChatBlock::makeText(u"Also check why the quantity stepper on the cart page sends two updates "
                                      "for every click when the network is slow, and make sure the order summary "
                                      "and the mini cart in the header show the same total after the discount "
                                      "code is applied or removed again."_s) },
                start.addSecs(120), AgentPlatform::Claude });
        }
        // The base conversation is written for Claude, so the session and each message already in
        // it are relabelled before the Cursor messages are added. This branch and `longMessages`
        // both use the id `u2`, so a scene sets one or the other.
        if (serverLeftRunning) {
            session.platform = AgentPlatform::Cursor;
            session.status = ChatSessionStatus::Idle;
            for (ChatMessage& message : session.messages)
                message.platform = AgentPlatform::Cursor;
            session.messages.append(
                { u"u2"_s, ChatRole::User, { ChatBlock::makeText(u"Start the dev server so I can try it."_s) },
                    start.addSecs(90), AgentPlatform::Cursor });
            // The parts of this answer agree with each other: the change from port 3000 to 5173 is
            // marked failed, so the text still names port 3000. The Bash call is Completed
            // although its server runs on, and the activity line is what says so.
            session.messages.append({ u"a2"_s, ChatRole::Assistant,
                { ChatBlock::makeFileChange(
                      { u"vite.config.ts"_s, u"failed"_s, u"@@ -4 +4 @@\n-  port: 3000,\n+  port: 5173,\n"_s }),
                    ChatBlock::makeToolCall({ u"t2"_s, u"Bash"_s, u"npm run dev"_s, ToolCallStatus::Completed,
                        u"Running in the background."_s, ChatToolKind::Terminal }),
                    ChatBlock::makeText(u"The dev server is up at http://localhost:3000."_s),
                    ChatBlock::makeActivity({ u"n2"_s,
                        { u"Still running in the background: npm run dev. It keeps running until you stop it or "
                          "quit Vantrel."_s },
                        std::nullopt }) },
                start.addSecs(130), AgentPlatform::Cursor });
        }
        // The prompt sent further down needs a conversation at rest, not one stored as still
        // streaming.
        if (backgroundQuestion)
            session.status = ChatSessionStatus::Idle;
        // Without a conversation the list stays empty but is still written, so the store reads a
        // valid history with nothing in it.
        QList<ChatSession> sessions;
        if (withConversation)
            sessions.append(session);
        if (second) {
            // Copying the first session keeps its project, mode and start time; only the id, the
            // status and the messages are replaced.
            ChatSession other = session;
            other.id = u"gallery-2"_s;
            other.status = ChatSessionStatus::Idle;
            other.messages = {
                { u"u9"_s, ChatRole::User, { ChatBlock::makeText(u"Why is the checkout page slow on first load?"_s) },
                    start.addSecs(600), AgentPlatform::Claude },
                { u"a9"_s, ChatRole::Assistant,
                    { ChatBlock::makeText(u"The product images load at full size before the page is shown. "
                                          "I'll lazy-load them below the fold and keep the hero image eager."_s) },
                    start.addSecs(640), AgentPlatform::Claude },
            };
            sessions.append(other);
        }
        // This has to come before the store is built, as the store loads its history from this
        // file. Using the application's own encoder keeps the format in step with what it reads.
        PrivateFile::write(ChatSessionPersistence::sessionsFilePath(), ChatHistoryFile::encode(sessions));

        m_settings = std::make_unique<Settings>(work.filePath(u"settings.ini"_s), nullptr);
        // Names the first conversation as the active one before the store is built. With `second`
        // the file holds two, and the switch only shows if the page starts on the first.
        if (withConversation)
            m_settings->setValue(ChatStore::activeSessionKey, session.id);
        m_discovery = std::make_unique<CLIDiscovery>(
            CLIDiscovery::Options { { work.filePath(u"bin"_s) }, {}, std::chrono::seconds(5) }, nullptr);
        ChatStore::Backends backends = ChatStore::standardBackends(*m_discovery);
        ServerLeftRunning* cursor = nullptr;
        if (serverLeftRunning) {
            // Erasing comes before adding, because the predicate goes by platform and would
            // otherwise remove the new backend too.
            std::erase_if(backends, [](const auto& backend) { return backend->platform() == AgentPlatform::Cursor; });
            auto left = std::make_unique<ServerLeftRunning>();
            // The raw pointer is taken before the move empties `left`. From then on the backend is
            // owned through the list passed to the store, and `cursor` only borrows it. It stays
            // null in other scenes, which is what the check after loading tests.
            cursor = left.get();
            backends.push_back(std::move(left));
        }
        AsksInBackground* claude = nullptr;
        if (backgroundQuestion) {
            std::erase_if(backends, [](const auto& backend) { return backend->platform() == AgentPlatform::Claude; });
            auto asks = std::make_unique<AsksInBackground>();
            // The same borrowing as for `cursor`. The timer below keeps this pointer, which is one
            // reason the timer is a child of the store.
            claude = asks.get();
            backends.push_back(std::move(asks));
        }
        m_store = std::make_unique<ChatStore>(
            *m_settings, *m_discovery, std::move(backends), ChatStore::Options {}, nullptr);
        // Both steps below address the conversation by its id, so the history has to be loaded
        // first.
        m_store->waitForHistory();
        if (cursor)
            cursor->leaveRunning(session.id);
        if (claude) {
            // The prompt takes the normal way through the store to AsksInBackground::send(), so
            // the survey call gets into the conversation as it would from a real agent.
            m_store->send(u"Survey the cart tests in the background."_s, session.id);
            // The sub-agent asks once its call is in the conversation (the
            // prompt may wait for the program to be found first).
            auto* asking = new QTimer(m_store.get());
            // The timer is both sender and context, and it belongs to the store, so the callback
            // cannot fire once the store is gone. The id is copied into the lambda because
            // `session` is a local of the constructor and has ended by the time of the first tick.
            QObject::connect(asking, &QTimer::timeout, asking, [this, asking, claude, id = session.id] {
                const ChatSession* chat = m_store->session(id);
                // Idle alone does not prove that the turn has run, since the conversation also
                // starts out Idle. The search for the survey call below settles that; this check
                // rules out a turn that is still going.
                if (!chat || chat->messages.isEmpty() || chat->status != ChatSessionStatus::Idle)
                    return;
                // Only the last message is searched. Before the answer arrives that may be the
                // stored one, whose call is `t1`; nothing matches then, and the next tick looks
                // again.
                for (const ChatBlock& block : chat->messages.last().blocks) {
                    if (block.toolCall() && block.toolCall()->id == AsksInBackground::surveyCall) {
                        claude->ask(id);
                        // The timer is the object whose signal is being handled, and it holds this
                        // lambda, so it is deleted later from the event loop and not here. The
                        // question is asked once.
                        asking->deleteLater();
                        return;
                    }
                }
            });
            asking->start(50);
        }
        m_view = new ChatView(*m_store, *m_settings, AppEvents::instance(), m_desktop, nullptr, nullptr, this);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_view);
        // A new chat returns here, before the pane, the draft and the attachment. The default Git
        // pane is therefore not opened for it.
        if (!withConversation) {
            m_view->composer()->setProvider(AgentPlatform::Zevev);
            return;
        }
        // The view is the timer's context, so a view deleted within the 400 ms cancels the call.
        // The pane kind is copied out of the optional, which ends with the constructor. The
        // long-message scene, which takes this path, sets settleMs to 1500, well past the delay.
        if (pane && longMessages) {
            // Opened after the conversation was laid out at the full width.
            QTimer::singleShot(400, m_view, [view = m_view, kind = *pane] { view->toggleWorkspace(kind); });
        } else if (pane) {
            m_view->toggleWorkspace(*pane);
        }
        if (serverLeftRunning) {
            m_view->composer()->setDraft(u"Open the cart page and check the stepper."_s);
            return;
        }
        m_view->composer()->setDraft(u"Also add a test that the total follows the stepper."_s);
        // removeFirstReference() builds this same URL to take the reference away again, so the two
        // paths have to stay equal.
        m_view->composer()->addAttachments({ QUrl::fromLocalFile(project + u"/src/cart/CartRow.tsx"_s) });
    }
    // The view is also a child of this widget, but ~QWidget would delete it only after the members
    // below were destroyed, when the store it works on would be gone. Deleting it here takes it
    // out of the child list, so it is not deleted twice.
    ~ChatScene() override { delete m_view; }

    const ChatStore& store() const { return *m_store; }
    // Works only in a scene built with `second`, which stores a conversation under this id.
    void switchToSecond() { m_store->selectSession(u"gallery-2"_s); }
    // Uses the same toggle as the constructor, so the scene that calls it is built with no pane
    // open.
    void openWorkspace(ChatToolKind pane) { m_view->toggleWorkspace(pane); }
    // Paths are relative to the project: `package.json` becomes that file in the storefront
    // folder. The new references join the one the constructor attached.
    void addReferences(const QStringList& files)
    {
        QList<QUrl> urls;
        for (const QString& file : files)
            urls.append(QUrl::fromLocalFile(m_project + u"/"_s + file));
        m_view->composer()->addAttachments(urls);
    }
    void removeFirstReference()
    {
        m_view->composer()->removeAttachment(QUrl::fromLocalFile(m_project + u"/src/cart/CartRow.tsx"_s));
    }

private:
    QString m_project;
    // Members are destroyed in reverse order, so the store goes before the discovery and the
    // settings it was built with. Keep this order when adding members.
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<CLIDiscovery> m_discovery;
    std::unique_ptr<ChatStore> m_store;
    LinuxDesktopServices m_desktop;
    ChatView* m_view;
};

} // namespace

// With the default arguments the Git pane is open beside the conversation. The cast in `ready`
// holds because `build` returns a ChatScene; an entry that builds another widget needs a check of
// its own.
VANTREL_GALLERY_SCENE({
    .name = u"chat"_s,
    .size = { 1400, 860 },
    .build = [](const QDir& work) -> QWidget* { return new ChatScene(work, true); },
    .ready = [](QWidget* widget) { return !static_cast<ChatScene*>(widget)->store().availability().isEmpty(); },
})

// The header's status pill beside the session button, the workspace closed.
VANTREL_GALLERY_SCENE({
    .name = u"chat-needs-attention"_s,
    .size = { 1100, 700 },
    .build = [](const QDir& work) -> QWidget* { return new ChatScene(work, true, false, std::nullopt, false, true); },
    .ready = [](QWidget* widget) { return !static_cast<ChatScene*>(widget)->store().availability().isEmpty(); },
})

VANTREL_GALLERY_SCENE({
    .name = u"chat-long-message"_s,
    .size = { 1400, 860 },
    .build = [](const QDir& work) -> QWidget* { return new ChatScene(work, true, true); },
    .ready = [](QWidget* widget) { return !static_cast<ChatScene*>(widget)->store().availability().isEmpty(); },
    .settleMs = 1500,
})

// The workspace at its narrow end, with the Files pane open.
VANTREL_GALLERY_SCENE({
    .name = u"chat-files-narrow"_s,
    .size = { 860, 700 },
    .build = [](const QDir& work) -> QWidget* { return new ChatScene(work, true, false, ChatToolKind::Files); },
    .ready = [](QWidget* widget) { return !static_cast<ChatScene*>(widget)->store().availability().isEmpty(); },
})

// Another conversation taking the place of the first: it rises into place as
// the first sinks and fades.
VANTREL_GALLERY_SCENE({
    .name = u"chat-conversation-switch"_s,
    .size = { 1000, 760 },
    .build = [](const QDir& work) -> QWidget* { return new ChatScene(work, true, false, std::nullopt, true); },
    .ready = [](QWidget* widget) { return !static_cast<ChatScene*>(widget)->store().availability().isEmpty(); },
    .play = [](QWidget* widget) { static_cast<ChatScene*>(widget)->switchToSecond(); },
})

// A file reference's chip going: the chips after it slide into its place.
VANTREL_GALLERY_SCENE({
    .name = u"chat-chip-removal"_s,
    .size = { 1000, 760 },
    .build = [](const QDir& work) -> QWidget* {
        auto* scene = new ChatScene(work, true);
        // With the reference attached by the constructor this makes three chips. Removing the
        // first in `play` leaves two that have to move.
        scene->addReferences({ u"src/cart/Cart.test.tsx"_s, u"package.json"_s });
        return scene;
    },
    .ready = [](QWidget* widget) { return !static_cast<ChatScene*>(widget)->store().availability().isEmpty(); },
    .play = [](QWidget* widget) { static_cast<ChatScene*>(widget)->removeFirstReference(); },
})

// The workspace sliding in from the trailing edge as it fades in.
VANTREL_GALLERY_SCENE({
    .name = u"chat-workspace-slide"_s,
    .size = { 1400, 760 },
    .build = [](const QDir& work) -> QWidget* { return new ChatScene(work, true, false, std::nullopt); },
    .ready = [](QWidget* widget) { return !static_cast<ChatScene*>(widget)->store().availability().isEmpty(); },
    .play = [](QWidget* widget) { static_cast<ChatScene*>(widget)->openWorkspace(ChatToolKind::Git); },
})

// A server the agent left running: the answer is done and the message box
// says what still runs, with a Stop; one change the agent could not make.
VANTREL_GALLERY_SCENE({
    .name = u"chat-background-work"_s,
    .size = { 1100, 760 },
    .build
    = [](const QDir& work) -> QWidget* { return new ChatScene(work, true, false, std::nullopt, false, false, true); },
    .ready = [](QWidget* widget) { return !static_cast<ChatScene*>(widget)->store().availability().isEmpty(); },
})

// A sub-agent working in the background asks a question between turns: the
// header and the line above the message box say what waits; sending is free.
VANTREL_GALLERY_SCENE({
    .name = u"chat-background-question"_s,
    .size = { 1100, 760 },
    .build = [](const QDir& work) -> QWidget* {
        // The flags are positional: no pane, then `second`, `failed` and `serverLeftRunning` off,
        // and only the last, `backgroundQuestion`, on.
        return new ChatScene(work, true, false, std::nullopt, false, false, false, true);
    },
    .ready = [](QWidget* widget) { return !static_cast<ChatScene*>(widget)->store().availability().isEmpty(); },
})

VANTREL_GALLERY_SCENE({
    .name = u"chat-new"_s,
    .size = { 1100, 720 },
    .build = [](const QDir& work) -> QWidget* { return new ChatScene(work, false); },
    .ready = [](QWidget* widget) { return !static_cast<ChatScene*>(widget)->store().availability().isEmpty(); },
})

// The question asked before a chat is deleted, as it shows over the window.
VANTREL_GALLERY_SCENE({
    .name = u"chat-delete-question"_s,
    .size = { 420, 150 },
    .build = [](const QDir&) -> QWidget* {
        // The sheet stands alone here, with no store or history behind it, so the scene's folder
        // is not used.
        return new QVConfirmSheet(u"Delete this chat?"_s, u"Its history will be removed."_s, u"Delete"_s, true);
    },
})

// Choosing a project folder where the desktop has no file chooser of its
// own: Qt's dialog opens over the window in the app's look.
VANTREL_GALLERY_SCENE({
    .name = u"chat-choose-folder"_s,
    .size = { 1100, 720 },
    .build = [](const QDir& work) -> QWidget* {
        auto* scene = new ChatScene(work, false);
        // The ChatSystemDialogs object is a temporary that ends with this statement, while the
        // dialog stays open. `ready` and `over` find the dialog with findChild(), so it has to be
        // a descendant of the scene. The callback ignores the choice, as the scene only shows the
        // dialog.
        ChatSystemDialogs().chooseFolder(scene,
            { u"Select a folder for the agent to work in"_s, u"Choose Project Folder"_s, QUrl::fromLocalFile(work.path()) },
            scene, [](const std::optional<QUrl>&) {});
        return scene;
    },
    .ready = [](QWidget* widget) { return widget->findChild<QFileDialog*>() != nullptr; },
    .over = [](QWidget* widget) -> QWidget* { return widget->findChild<QFileDialog*>(); },
})
