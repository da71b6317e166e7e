/*
 * Compares two names in one pass, with a separate position in each, because digit runs of equal
 * value can differ in length.
 */
#include "support/naturalorder.h"

namespace {

bool isDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

QStringView digitRun(QStringView text, qsizetype& position)
{
    const qsizetype start = position;
    while (position < text.size() && isDigit(text[position]))
        ++position;
    QStringView run = text.sliced(start, position - start);
    // Leading zeros go but one digit stays, so "000" becomes "0" and "007" ties with "7".
    while (run.size() > 1 && run.front() == u'0')
        run = run.sliced(1);
    return run;
}

} // namespace

namespace NaturalOrder {

int compare(QStringView a, QStringView b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            const QStringView x = digitRun(a, i);
            const QStringView y = digitRun(b, j);
            // Without leading zeros the longer run is the larger number, so runs of any length
            // compare without conversion or overflow.
            if (x.size() != y.size())
                return x.size() < y.size() ? -1 : 1;
            if (const int order = x.compare(y); order != 0)
                return order;
            continue;
        }
        if (const int order = a.sliced(i, 1).compare(b.sliced(j, 1), Qt::CaseInsensitive); order != 0)
            return order;
        ++i;
        ++j;
    }
    // One name has run out, and the one with text left sorts after it.
    if (i < a.size())
        return 1;
    return j < b.size() ? -1 : 0;
}

} // namespace NaturalOrder
