#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Which token_count lines of a Zevev rollout stand for a model request of
// their own. The agent writes the line again with an unchanged running total
// when no request was made, and a forked or sub-agent rollout starts by
// replaying its parent's lines, token_count lines included, with the fork's
// timestamps. Every reader of rollouts (the day views and the long-period
// byte scan) decides through this one rule, so that they count alike.
namespace ZevevRequests {

// The counters of a token_count line: its request's figures and, when the
// line has it, the thread's running total after it.
struct Request {
    std::array<qint64, 5> last {};
    std::optional<std::array<qint64, 5>> total;
    bool operator==(const Request&) const = default;
};

struct RequestHash {
    size_t operator()(const Request& request) const noexcept;
};

// The figures of a token_count line, read from its raw bytes; nothing when
// it has no "last_token_usage" object.
std::optional<Request> requestOf(std::string_view line);

// The thread whose history a rollout replays, from the rollout's first line:
// the "forked_from_id" of its session_meta payload, or the parent thread
// named in a sub-agent "source". Nothing for a rollout of its own.
std::optional<std::string> parentThreadOf(QByteArrayView firstLine);

// The requests of one rollout in file order, indexed for the replay match.
class Sequence final {
public:
    explicit Sequence(std::vector<Request> requests);
    // The first position at or after `from` that holds `request`.
    std::optional<size_t> find(const Request& request, size_t from) const;

private:
    std::unordered_map<Request, std::vector<size_t>, RequestHash> m_positions;
};

// Where one rollout's reading stands: the current model and what decides
// whether its next token_count line counts.
struct FileState {
    std::string model;
    bool firstLineSeen = false;
    std::optional<std::array<qint64, 5>> lastTotal;
    std::shared_ptr<const Sequence> parent; // set while a replay may still be running
    size_t matched = 0;

    // Takes the file's first line; returns the parent thread to look up.
    std::optional<std::string> takeFirstLine(QByteArrayView line);
    // Whether a token_count line with these figures adds its usage: not when
    // it repeats the parent's next lines, nor when the running total stands.
    bool admit(const Request& request);
};

// The first complete, non-empty line of a rollout file (the one the readers
// hand to FileState::takeFirstLine); empty when there is none.
QByteArray firstLineOf(const QString& path);

// The rollout file of a thread, looked for by its file name
// ("rollout-<time>-<thread id>.jsonl") below the sessions and the archive.
std::optional<QString> rolloutOfThread(std::string_view threadId);
// The requests of a rollout file in order; nothing when it cannot be read.
std::shared_ptr<const Sequence> readSequence(const QString& path);

// Looks parents up once per scan; safe to share between reader threads.
class ParentLookup final {
public:
    ParentLookup();
    ~ParentLookup();
    ParentLookup(const ParentLookup&) = delete;
    ParentLookup& operator=(const ParentLookup&) = delete;

    std::shared_ptr<const Sequence> sequenceOf(const std::string& threadId);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace ZevevRequests
