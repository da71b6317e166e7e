#include "collectors/zevevcollector.h"

#include "collectors/agentlogformat.h"
#include "collectors/collectorparsing.h"
#include "collectors/zevevstatedatabase.h"
#include "platform/paths.h"
#include "support/boundedfile.h"
#include "support/filesignature.h"
#include "support/processliveness.h"
#include "support/sqlitereadonly.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <cstdio>

#include <mutex>
#include <sys/stat.h>

namespace {

// The agent tick runs every 2 s: a failing query is reported once per
// distinct message until a query succeeds again. An empty message records
// that success.
void reportQueryFailure(const QString& message)
{
    static std::mutex lock;
    static QSet<QString> reported;
    const std::lock_guard guard(lock);
    if (message.isEmpty()) {
        reported.clear();
        return;
    }
    if (reported.contains(message))
        return;
    if (reported.size() >= 32)
        reported.clear();
    reported.insert(message);
    const QByteArray line = "Vantrel: Zevev SQLite query failed: " + message.toUtf8() + "\n";
    std::fputs(line.constData(), stderr);
}

using namespace CollectorParsing;

constexpr double freshSeconds = 90;
constexpr qsizetype maxRolloutSessions = 10;
constexpr qint64 rolloutHeadBytes = 32 * 1024;
// A zevev program as its command line starts: the executable (any path, a
// platform suffix allowed), or the script a node runtime was given.
constexpr char zevevProcessPattern[] = "^([^ ]*/)?(node[^ /]* +([^ ]*/)?)?zevev([-_.][^ /]*)?( |$)";

const char threadQuery[] = "SELECT id, title, model, cwd, tokens_used, updated_at_ms, updated_at, agent_nickname, "
                           "name, rollout_path\nFROM threads\nWHERE IFNULL(archived, 0) = 0\n"
                           "ORDER BY COALESCE(updated_at_ms, updated_at, 0) DESC\nLIMIT 40";

QString zevevFolder() { return Paths::zevevHome(); }

std::optional<QString> threadDatabase()
{
    const QString path = ZevevStateDatabase::path();
    return QFileInfo::exists(path) ? std::optional(path) : std::nullopt;
}

struct RolloutMeta {
    std::optional<QString> cwd;
    std::optional<QString> model;
};

std::optional<QString> nonEmpty(const QString& text) { return text.isEmpty() ? std::nullopt : std::optional(text); }

bool isFresh(const FileSignature& signature, const QDateTime& now) { return signature.ageSeconds(now) <= freshSeconds; }

bool isRolloutFresh(const QString& rolloutPath, const QDateTime& now)
{
    if (rolloutPath.isEmpty())
        return false;
    QString path = rolloutPath;
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = Paths::home() + path.mid(1);
    const auto signature = FileSignature::of(path);
    // The path comes from the agent's database: it is only looked at inside the agent's own folder.
    return signature && isFresh(*signature, now) && Paths::isInside(zevevFolder(), path);
}

RolloutMeta peekRolloutMeta(const QString& path)
{
    RolloutMeta meta;
    const auto head = BoundedFile::readHead(path, rolloutHeadBytes);
    if (!head)
        return meta;
    // Each line is checked on its own, so a character cut at the 32 KiB
    // boundary spoils only the (already cut) last line.
    const simdjson::padded_string text(head->constData(), size_t(head->size()));
    auto& parser = threadParser();
    const std::string_view all(text.data(), text.size());
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string_view::npos)
            end = all.size();
        const std::string_view line = all.substr(start, end - start);
        start = end + 1;
        simdjson::dom::element root;
        if (line.empty() || parser.parse(line.data(), line.size(), false).get(root) != simdjson::SUCCESS
            || root.type() != simdjson::dom::element_type::OBJECT)
            continue;
        const auto type = string(member(root, AgentLogFormat::ZevevKey::type));
        auto payload = member(root, AgentLogFormat::ZevevKey::payload);
        if (!isObject(payload))
            payload.reset();
        const auto field
            = [&payload](std::string_view key) { return payload ? string(member(*payload, key)) : std::nullopt; };
        using namespace AgentLogFormat;
        if (type == QLatin1StringView(ZevevLineType::sessionMeta)) {
            meta.cwd = field(ZevevKey::cwd);
            meta.model = field(ZevevKey::model);
        } else if (type == QLatin1StringView(ZevevLineType::turnContext)) {
            if (auto model = field(ZevevKey::model))
                meta.model = std::move(model);
            if (auto cwd = field(ZevevKey::cwd))
                meta.cwd = std::move(cwd);
        }
    }
    return meta;
}

// Walks `folder` depth-first, newest-named entries first (rollouts live in
// date folders), symbolic links not followed. `visit` returns false to stop.
// False when some folder that exists could not be listed.
template <typename Visit> bool walkFiles(const QString& folder, Visit&& visit)
{
    bool readable = true;
    QStringList pending { folder };
    while (!pending.isEmpty()) {
        const QString current = pending.takeLast();
        const FolderListing listing = listFolder(current);
        readable = readable && listing.readable;
        QStringList subfolders;
        for (auto it = listing.names.crbegin(); it != listing.names.crend(); ++it) {
            const QString path = current + QLatin1Char('/') + *it;
            struct stat st;
            if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                subfolders.prepend(path);
            } else if (S_ISREG(st.st_mode)) {
                if (!visit(path, *it))
                    return readable;
            }
        }
        // takeLast() then takes the newest-named subfolder first.
        pending.append(subfolders);
    }
    return readable;
}

QList<AgentSession> workingFromRecentRollouts(const QDateTime& now, bool& readable)
{
    QList<AgentSession> sessions;
    readable = walkFiles(AgentLogFormat::zevevSessionsFolder(), [&](const QString& path, const QString& name) {
        if (!AgentLogFormat::isRolloutFileName(name))
            return true;
        const auto signature = FileSignature::of(path);
        if (!signature || !isFresh(*signature, now))
            return true;
        const RolloutMeta meta = peekRolloutMeta(path);
        const QString stem = name.left(name.lastIndexOf(QLatin1Char('.')));
        AgentSession session;
        session.id = QStringLiteral("zevev-rollout:") + stem;
        session.platform = AgentPlatform::Zevev;
        session.name = stem;
        session.cwd = meta.cwd;
        session.model = meta.model;
        session.status = AgentStatus::Working;
        session.startedAt = signature->modified();
        sessions.append(std::move(session));
        return sessions.size() < maxRolloutSessions;
    });
    return sessions;
}

std::optional<QDateTime> updateTime(const SQLiteReadonly::Row& row)
{
    auto parsed = parseDecimalInteger(row.value(QStringLiteral("updated_at_ms")));
    if (!parsed)
        parsed = parseDecimalInteger(row.value(QStringLiteral("updated_at")));
    return parsed ? epochDate(double(*parsed)) : std::nullopt;
}

} // namespace

namespace ZevevCollector {

Result collect()
{
    Result result;
    // Without the database there is nothing to report whatever the gate
    // says, so the cheap test goes first and spares the process check.
    const std::optional<QString> database = threadDatabase();
    if (!database)
        return result;
    // The terminal program serves its threads from inside its own process,
    // so any of the user's zevev processes opens the gate, not only a
    // separate application server.
    if (!QFileInfo::exists(zevevFolder() + QStringLiteral("/ipc/ipc.sock"))
        && !ProcessLiveness::anyOwnProcessMatching(QString::fromLatin1(zevevProcessPattern)))
        return result;

    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime cutoff = now.addSecs(-qint64(freshSeconds));
    const auto rows = SQLiteReadonly::query(*database, QString::fromLatin1(threadQuery));
    if (!rows) {
        reportQueryFailure(rows.error().description);
        result.threadsReadable = false;
        result.agents = workingFromRecentRollouts(now, result.rolloutsReadable);
        result.openCount = result.agents.size();
        return result;
    }

    reportQueryFailure({});
    for (const SQLiteReadonly::Row& row : *rows) {
        const auto idColumn = row.constFind(QStringLiteral("id"));
        const QString threadId
            = idColumn != row.constEnd() ? *idColumn : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const auto updated = updateTime(row);
        if (!updated || *updated < cutoff || !isRolloutFresh(row.value(QStringLiteral("rollout_path")), now))
            continue;
        AgentSession session;
        session.id = QStringLiteral("zevev:") + threadId;
        session.platform = AgentPlatform::Zevev;
        session.name
            = nonEmpty(row.value(QStringLiteral("title")))
                  .value_or(nonEmpty(row.value(QStringLiteral("name")))
                                .value_or(nonEmpty(row.value(QStringLiteral("agent_nickname"))).value_or(threadId)));
        session.cwd = nonEmpty(row.value(QStringLiteral("cwd")));
        session.model = nonEmpty(row.value(QStringLiteral("model")));
        session.status = AgentStatus::Working;
        session.startedAt = updated;
        result.agents.append(std::move(session));
    }
    if (result.agents.isEmpty())
        result.agents = workingFromRecentRollouts(now, result.rolloutsReadable);
    result.openCount = qMax<qint64>(rows->size(), result.agents.size());
    return result;
}

} // namespace ZevevCollector
