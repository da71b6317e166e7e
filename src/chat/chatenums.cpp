/*
 * Maps the chat enums to their raw strings and back through one table of names per enum. Writing
 * uses the enum's number as the index into the table, while reading searches the table and returns
 * the entry of allCases at the same position. The enum declaration, allCases and the table must
 * therefore keep the same order. The history file stores these strings, so a changed name makes
 * values already written unreadable.
 */
#include "chat/chatenums.h"

#include <QLatin1StringView>

namespace {

// Raw values are listed in case order, so a case's index is its position.
template <typename E, std::size_t N> QString rawOf(E value, const std::array<const char*, N>& names)
{
    // A number outside the table gives an empty string instead of a read past its end; a negative
    // one becomes a huge index and ends the same way. ChatMode::Plan is 1 and gives "plan".
    const auto index = static_cast<std::size_t>(value);
    return index < N ? QString::fromLatin1(names[index]) : QString();
}

// Both arrays share N, so a table whose length differs from allCases does not compile. The
// comparison is exact: "plan" matches index 1 of the modes, "Plan" reaches the end and gives no
// value.
template <typename E, std::size_t N>
std::optional<E> caseOf(QStringView raw, const std::array<E, N>& cases, const std::array<const char*, N>& names)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (raw == QLatin1StringView(names[i]))
            return cases[i];
    }
    return std::nullopt;
}

constexpr std::array<const char*, 3> modeNames { "ask", "plan", "agent" };
constexpr std::array<const char*, 4> roleNames { "user", "assistant", "system", "tool" };
constexpr std::array<const char*, 5> sessionStatusNames { "idle", "streaming", "awaitingApproval", "ended", "error" };
constexpr std::array<const char*, 6> toolStatusNames { "pending", "approved", "denied", "running", "completed",
    "failed" };
constexpr std::array<const char*, 2> approvalNames { "approved", "denied" };
constexpr std::array<const char*, 1> historySourceNames { "zevev" };
constexpr std::array<const char*, 7> toolKindNames { "activity", "git", "terminal", "run", "files", "browser",
    "computer" };

} // namespace

namespace ChatModes {
QString rawValue(ChatMode value) { return rawOf(value, modeNames); }
std::optional<ChatMode> fromRawValue(QStringView raw) { return caseOf(raw, allCases, modeNames); }
} // namespace ChatModes

namespace ChatRoles {
QString rawValue(ChatRole value) { return rawOf(value, roleNames); }
std::optional<ChatRole> fromRawValue(QStringView raw) { return caseOf(raw, allCases, roleNames); }
} // namespace ChatRoles

namespace ChatSessionStatuses {
QString rawValue(ChatSessionStatus value) { return rawOf(value, sessionStatusNames); }
std::optional<ChatSessionStatus> fromRawValue(QStringView raw) { return caseOf(raw, allCases, sessionStatusNames); }
bool isBusy(ChatSessionStatus value)
{
    return value == ChatSessionStatus::Streaming || value == ChatSessionStatus::AwaitingApproval;
}
} // namespace ChatSessionStatuses

namespace ToolCallStatuses {
QString rawValue(ToolCallStatus value) { return rawOf(value, toolStatusNames); }
std::optional<ToolCallStatus> fromRawValue(QStringView raw) { return caseOf(raw, allCases, toolStatusNames); }
} // namespace ToolCallStatuses

namespace ApprovalResponses {
QString rawValue(ApprovalResponse value) { return rawOf(value, approvalNames); }
std::optional<ApprovalResponse> fromRawValue(QStringView raw) { return caseOf(raw, allCases, approvalNames); }
} // namespace ApprovalResponses

namespace ChatHistorySources {
QString rawValue(ChatHistorySource value) { return rawOf(value, historySourceNames); }
std::optional<ChatHistorySource> fromRawValue(QStringView raw) { return caseOf(raw, allCases, historySourceNames); }
} // namespace ChatHistorySources

namespace ChatToolKinds {
QString rawValue(ChatToolKind value) { return rawOf(value, toolKindNames); }
std::optional<ChatToolKind> fromRawValue(QStringView raw) { return caseOf(raw, allCases, toolKindNames); }
} // namespace ChatToolKinds
