#pragma once

#include "models/chartpoints.h"

#include <QDir>

class AppStore;
class QWidget;

// A monitoring store for the usage scenes, fed by generated sources: three
// platforms with several models each, a year of daily totals, hourly usage,
// working agents, plan meters and Cursor context fill. Everything it owns is
// parented to `owner`.
namespace UsageGalleryFixture {

// `modelCount` above 0 gives exactly that many models (up to 12) every day.
AppStore& makeStore(QWidget* owner, const QDir& work, int modelCount = 0);
// True once the store has published a snapshot with model rows and a trend.
bool loaded(const AppStore& store);
// Today's row of the busiest Claude model, as the table would hand it on.
ModelUsageRow busiestRowToday();

} // namespace UsageGalleryFixture
