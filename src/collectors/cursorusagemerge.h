#pragma once

#include "collectors/cursoraccountusage.h"
#include "models/agentsession.h"
#include "models/usageslice.h"

#include <QList>

namespace CursorUsageMerge {

// The day's slices with Cursor's account figures in place of the Cursor
// slice: its tokens and reported costs from the account, billable when some
// model has a token, and the live context rows when there are any (else the
// replaced slice's own). Without a Cursor slice one is appended.
QList<UsageSlice> merged(
    QList<UsageSlice> slices, const CursorAccountUsage::DayUsage& day, const QList<AgentSession>& context);

} // namespace CursorUsageMerge
