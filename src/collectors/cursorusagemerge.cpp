/*
 * Builds a fresh Cursor slice from the account's day and the context rows, while slices of other
 * platforms pass through unchanged and in order.
 */
#include "collectors/cursorusagemerge.h"

#include <algorithm>

namespace CursorUsageMerge {

QList<UsageSlice> merged(
    QList<UsageSlice> slices, const CursorAccountUsage::DayUsage& day, const QList<AgentSession>& context)
{
    // Models with zero tokens don't count: totals of 0 and 12 give Billable, while a lone 0 or no
    // model at all gives ContextOnly.
    const bool anyTokens = std::any_of(day.byModel.cbegin(), day.byModel.cend(),
        [](const TokenBucket& bucket) { return bucket.billableTotal(AgentPlatform::Cursor) > 0; });
    const auto cursorSlice = [&](const QList<AgentSession>& contextRows) {
        UsageSlice slice;
        slice.platform = AgentPlatform::Cursor;
        slice.fidelity = anyTokens ? UsageFidelity::Billable : UsageFidelity::ContextOnly;
        slice.byModel = day.byModel;
        slice.hourlyByModel = day.hourlyByModel;
        slice.contextRows = contextRows;
        slice.reportedRawCostUSDByModel = day.rawCostUSDByModel;
        slice.reportedRawCostIsComplete = day.rawCostIsComplete;
        return slice;
    };
    bool replaced = false;
    for (UsageSlice& slice : slices) {
        if (slice.platform == AgentPlatform::Cursor) {
            // The old slice's rows are copied into the new one before the assignment replaces it;
            // its other old values are dropped.
            slice = cursorSlice(context.isEmpty() ? slice.contextRows : context);
            replaced = true;
        }
    }
    if (!replaced)
        slices.append(cursorSlice(context));
    return slices;
}

} // namespace CursorUsageMerge
