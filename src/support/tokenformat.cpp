/*
 * Builds number texts on std::to_chars, which ignores the locale. percent(), compact() and usd()
 * pick a precision and a unit or sign, then leave the rounding to fixed().
 */
#include "tokenformat.h"


#include <QStringList>

#include <charconv>
#include <cmath>

namespace TokenFormat {

QString fixed(double value, int decimals)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // 309 digits before the point at most, plus sign, point and decimals.
    char buffer[400];
    // The clamp bounds the length: 1 + 309 + 1 + 60 = 371 characters fit the buffer, so the result
    // needs no error check.
    const auto result
        = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, std::clamp(decimals, 0, 60));
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString percent(double value) { return fixed(value, 0) + u'%'; }

QString compact(qint64 count)
{
    // For -1500 the magnitude is 1500 and the text "-1.5K".
    const QString sign = count < 0 ? QStringLiteral("-") : QString();
    // The magnitude of the smallest qint64 only fits unsigned.
    const quint64 magnitude = count < 0 ? quint64(0) - quint64(count) : quint64(count);
    const double value = double(magnitude);
    if (magnitude > 999'999'999)
        return sign + fixed(value / 1e9, 2) + u'B';
    if (magnitude > 999'999)
        return sign + fixed(value / 1e6, 1) + u'M';
    if (magnitude >= 1'000)
        return sign + fixed(value / 1e3, 1) + u'K';
    return sign + QString::number(magnitude);
}

QString usd(double amount)
{
    // The decimals are chosen before rounding, so 0.9996 gives "$1.000".
    const int decimals = amount < 0.01 ? 4 : amount < 1 ? 3 : 2;
    return u'$' + fixed(amount, decimals);
}

} // namespace TokenFormat
