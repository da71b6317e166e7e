#pragma once

#include <QString>

// Token counts and dollar amounts as the monitoring views show them. Every
// text uses a full stop as decimal separator and no digit grouping, whatever
// the locale.
namespace TokenFormat {

// 999 → "999", 1234 → "1.2K", 1234567 → "1.2M", 1234567890 → "1.23B". The
// unit is chosen before rounding, so 999999 gives "1000.0K".
QString compact(qint64 count);
// "$" and the amount with four decimals below 0.01, three below 1, else two.
QString usd(double amount);

// A fixed-point text rounded as C's printf rounds the binary value ("%.1f" of
// 1.25 is "1.2", of 0.35 is "0.3"), with a full stop. Qt's own formatting
// rounds such ties up. Not-finite values give "nan" or "inf".
QString fixed(double value, int decimals);
// fixed(value, 0) + "%".
QString percent(double value);

} // namespace TokenFormat
