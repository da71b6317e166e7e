#pragma once

#include "chat/agentchatbackend.h"
#include "chat/chathistoryfile.h"
#include "chat/chatsessionpersistence.h"
#include "chat/chatturn.h"
#include "chat/clidiscovery.h"
#include "platform/desktopservices.h"
#include "support/privatefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <memory>

// The home a chat benchmark runs in: everything inside one temporary folder.
namespace ChatBenchHome {

// HOME and the data folder inside `root`; called before the application starts.
inline void enter(const QTemporaryDir& root)
{
    qputenv("HOME", QFile::encodeName(root.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.path() + QStringLiteral("/data")));
}

// A stand-in "claude" program in root/bin, the project folder root/project, and
// `sessions` as the saved conversations.
inline void fill(const QTemporaryDir& root, const QList<ChatSession>& sessions)
{
    QDir(root.path()).mkpath(QStringLiteral("bin"));
    QDir(root.path()).mkpath(QStringLiteral("project"));
    QFile program(root.filePath(QStringLiteral("bin/claude")));
    if (program.open(QIODevice::WriteOnly)) {
        program.write("#!/bin/sh\nexit 0\n");
        program.close();
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    PrivateFile::write(ChatSessionPersistence::sessionsFilePath(), ChatHistoryFile::encode(sessions));
}

// Discovery of the programs in root/bin, finished.
inline std::unique_ptr<CLIDiscovery> discovered(const QTemporaryDir& root)
{
    using namespace std::chrono_literals;
    auto discovery = std::make_unique<CLIDiscovery>(
        CLIDiscovery::Options { {}, { root.filePath(QStringLiteral("bin")) }, 5s }, nullptr);
    discovery->discover();
    while (!discovery->isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return discovery;
}

// A Claude conversation in `folder`, started a day ago, without messages yet.
inline ChatSession conversation(const QString& id, const QString& folder)
{
    ChatSession session;
    session.id = id;
    session.platform = AgentPlatform::Claude;
    session.projectURL = QUrl::fromLocalFile(folder);
    session.mode = ChatMode::Agent;
    session.startedAt = QDateTime::currentDateTimeUtc().addDays(-1);
    return session;
}

// An agent that takes every prompt and answers only what the benchmark posts
// into its last turn.
class Backend final : public AgentChatBackend {
public:
    AgentPlatform platform() const override { return AgentPlatform::Claude; }
    std::unique_ptr<ChatTurn> send(const QString&, const ChatSession&) override
    {
        auto turn = std::make_unique<ChatTurn>();
        last = turn.get();
        return turn;
    }
    Status respond(const QString&, bool, const ChatSession&) override { return Status::success(); }
    void interrupt(const ChatSession&) override { }
    void end(const ChatSession&) override { }
    QPointer<ChatTurn> last;
};

// A desktop with nothing installed.
class NoDesktop final : public DesktopServices {
public:
    bool activateRunning(const QString&) override { return false; }
    std::optional<DesktopEntry> installedEntry(const QString&) override { return std::nullopt; }
    std::optional<DesktopEntry> entryNamed(const QString&) override { return std::nullopt; }
    void launch(const DesktopEntry&) override { }
};

} // namespace ChatBenchHome
