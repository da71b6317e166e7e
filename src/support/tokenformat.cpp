#include "tokenformat.h"

#include "models/tokenbucket.h"

#include <QStringList>

namespace TokenFormat {

// QString::number never localises, which is what these texts need.
QString compact(qint64 count)
{
    const QString sign = count < 0 ? QStringLiteral("-") : QString();
    // The magnitude of the smallest qint64 only fits unsigned.
    const quint64 magnitude = count < 0 ? quint64(0) - quint64(count) : quint64(count);
    const double value = double(magnitude);
    if (magnitude > 999'999'999)
        return sign + QString::number(value / 1e9, 'f', 2) + u'B';
    if (magnitude > 999'999)
        return sign + QString::number(value / 1e6, 'f', 1) + u'M';
    if (magnitude >= 1'000)
        return sign + QString::number(value / 1e3, 'f', 1) + u'K';
    return sign + QString::number(magnitude);
}

QString usd(double amount)
{
    const int decimals = amount < 0.01 ? 4 : amount < 1 ? 3 : 2;
    return u'$' + QString::number(amount, 'f', decimals);
}

QString bucketSummary(const TokenBucket& bucket)
{
    const std::pair<const char16_t*, qint64> counters[] = {
        { u"in ", bucket.input },
        { u"out ", bucket.output },
        { u"cache ", bucket.cacheRead },
        { u"write ", bucket.cacheWrite },
        { u"reason ", bucket.reasoning },
    };
    QStringList parts;
    for (const auto& [label, count] : counters) {
        if (count > 0)
            parts.append(QString::fromUtf16(label) + compact(count));
    }
    return parts.isEmpty() ? QStringLiteral("0") : parts.join(u" \u00b7 ");
}

} // namespace TokenFormat
