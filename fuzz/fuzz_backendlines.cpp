#include "chat/backends/claudechatbackend.h"
#include "chat/backends/cursorchatbackend.h"
#include "chat/backends/zevevchatbackend.h"
#include "fuzzsupport.h"

// Each agent's output lines, fed as a stream: the input's lines go through
// the three mappings, each keeping its own state. Claude's starts with a
// prompt written, and a line {"fuzz":"prompt"} writes another.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureApplication();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    ClaudeChatBackend::LineState claude;
    std::optional<QString> zevevThread;
    ZevevChatBackend::TurnState zevevTurn;
    std::optional<QString> cursorChat;
    CursorChatBackend::TurnState cursorTurn;
    ClaudeChatBackend::promptWritten(claude);
    for (const QByteArray& line : bytes.split('\n')) {
        QJsonObject object;
        if (!jsonObject(reinterpret_cast<const uint8_t*>(line.constData()), size_t(line.size()), object))
            continue;
        if (object.value(QLatin1StringView("fuzz")) == QLatin1StringView("prompt"))
            ClaudeChatBackend::promptWritten(claude);
        // Every question and plan is answered, as a user would: the reply
        // reads the request's input again for the questions' texts.
        for (const ChatEvent& event : ClaudeChatBackend::mapLine(object, claude).events) {
            if (event.kind != ChatEvent::Kind::PermissionRequest)
                continue;
            const auto pending = claude.pendingPermissions.constFind(event.permissionRequest.id);
            if (pending == claude.pendingPermissions.cend())
                continue;
            QStringList answers;
            for (const AgentQuestion& question : event.permissionRequest.questions)
                answers.append(question.options.isEmpty() ? QStringLiteral("typed") : question.options.first().label);
            ClaudeChatBackend::permissionResponse(event.permissionRequest.id, true, pending->call.name, pending->input,
                { answers, event.permissionRequest.plan });
        }
        ZevevChatBackend::mapLine(object, zevevThread, zevevTurn);
        CursorChatBackend::mapLine(object, cursorChat, cursorTurn);
    }
    return 0;
}
