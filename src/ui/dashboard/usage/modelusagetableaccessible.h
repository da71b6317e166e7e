#pragma once

class QTableView;

// What assistive technology reads of the per-model table: a table whose
// cells read their own values and whose header cells say how the table is
// sorted and sort it by their Press action, as a click on them does. Qt's
// own table offers header cells without actions.
namespace ModelUsageTableAccessible {

// Call once the table has its ModelUsageHeaderView and model.
void attach(QTableView* table);

} // namespace ModelUsageTableAccessible
