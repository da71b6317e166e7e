#include "galleryscene.h"

#include "models/agentsnapshot.h"
#include "models/usageslice.h"
#include "ui/menubar/menubarview.h"

using namespace Qt::StringLiterals;

namespace {

LocalPort server(int port, qint32 pid, const QString& command, const QString& folder)
{
    LocalPort p;
    p.port = port;
    p.pid = pid;
    p.command = command;
    p.address = u"127.0.0.1"_s;
    p.cwd = folder;
    return p;
}

} // namespace

// The tray popover after "Open :5173" found no browser: the desktop's words
// under the servers.
VANTREL_GALLERY_SCENE({
    .name = u"menubar-handoff-failed"_s,
    .build =
        [](const QDir&) {
            auto* view = new MenuBarView;
            MenuBarState state;
            state.developmentPorts = { server(5173, 4242, u"node"_s, u"/home/sam/code/storefront"_s),
                server(8000, 4318, u"python3"_s, u"/home/sam/code/api"_s) };
            state.nextFreePort = 3000;
            state.lastPortScanAt = QDateTime::currentDateTime();
            view->setState(state);
            view->showHandOff(Status::failure(u"gio: http://localhost:5173: Failed to find default application for "
                                              u"content type \u2018x-scheme-handler/http\u2019"_s));
            return static_cast<QWidget*>(view);
        },
})

// The tray popover on a day whose raw cost leaves something out: a model
// without a price, rollouts cut short, lines skipped, named under the figures.
VANTREL_GALLERY_SCENE({
    .name = u"menubar-cost-left-out"_s,
    .build =
        [](const QDir&) {
            auto* view = new MenuBarView;
            MenuBarState state;
            state.snapshot = AgentSnapshot::empty();
            state.snapshot.refreshedAt = QDateTime::currentDateTime();
            const auto slice = [](AgentPlatform platform, const QString& model, qint64 input, qint64 output) {
                UsageSlice s;
                s.platform = platform;
                TokenBucket tokens;
                tokens.input = input;
                tokens.output = output;
                s.byModel.insert(model, tokens);
                return s;
            };
            UsageSlice claude = slice(AgentPlatform::Claude, u"claude-sonnet-4-5"_s, 2'400'000, 310'000);
            claude.skippedLines = { { u"/home/sam/.claude/projects/-home-sam-code-api/4f1c.jsonl"_s, 2 } };
            // A model no price list knows (not of the Claude or GPT families the fixtures must price).
            UsageSlice zevev = slice(AgentPlatform::Zevev, u"o9-astra"_s, 900'000, 40'000);
            zevev.truncatedFiles = { u"/home/sam/.zevev/sessions/2026/12/15/rollout-2026-12-15T09-12-04.jsonl.zst"_s };
            zevev.overDayBoundFiles
                = { u"/home/sam/.zevev/sessions/2026/12/15/rollout-2026-12-15T11-40-31.jsonl.zst"_s };
            state.snapshot.usage = { claude, zevev };
            view->setState(state);
            return static_cast<QWidget*>(view);
        },
})
