/*
 * Shortens text to its start and end around a note of how much is missing, and writes control and
 * invisible characters as escapes. The QString functions cut between UTF-16 units and take care
 * not to split surrogate pairs; Collector works on raw bytes as they arrive and looks for UTF-8
 * boundaries only when bytes() is called. Both word the gap through bytesLeftOut, and
 * alreadyLeftOut reads such notes back so that shortening a text again still counts what went
 * before.
 */
#include "support/boundedtext.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// How far from a cut a line break is looked for.
constexpr qsizetype lineBreakReach = 512;

// What the omission lines inside `text` say was left out, in bytes.
qint64 alreadyLeftOut(QStringView text)
{
    // Matches what bytesLeftOut writes, so the two must change together. With the multiline
    // option, `^` and `$` accept only a note that fills its line, which leaves out the ones
    // boundedLine puts inside a line.
    static const QRegularExpression note(
        u"^\u2026 ([0-9]+(?:\\.[0-9])?) (bytes?|KB|MB) left out \u2026$"_s, QRegularExpression::MultilineOption);
    qint64 bytes = 0;
    for (auto match = note.globalMatch(text); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        const double amount = found.capturedView(1).toDouble();
        const QStringView unit = found.capturedView(2);
        // The note holds a rounded figure, so the sum is approximate: "1.5 KB" counts as 1500
        // bytes.
        bytes += qint64(amount * (unit == u"MB" ? 1e6 : unit == u"KB" ? 1e3 : 1));
    }
    return bytes;
}

// Characters that draw nothing although they are no format character:
// combining marks and fillers that are ignorable by default.
bool drawsNothing(char32_t u)
{
    return u == 0x034F || u == 0x115F || u == 0x1160 || u == 0x17B4 || u == 0x17B5 || (u >= 0x180B && u <= 0x180F)
        || u == 0x3164 || (u >= 0xFE00 && u <= 0xFE0F) || u == 0xFFA0 || (u >= 0xE0100 && u <= 0xE01EF);
}

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where the start ends: after a line break near `at`, else before a character split there.
qsizetype headEnd(QByteArrayView bytes, qsizetype at)
{
    const qsizetype lineBreak = bytes.first(at).lastIndexOf('\n');
    if (lineBreak >= 0 && at - lineBreak <= lineBreakReach)
        return lineBreak + 1;
    // Steps back over at most three continuation bytes to reach the lead byte. If the bytes before
    // a cut at 10 end in E2 82, `lead` stops at 8; E2 announces three bytes, 8 + 3 passes 10, and
    // the cut moves to 8.
    qsizetype lead = at;
    while (lead > 0 && at - lead < 3 && isContinuationByte(bytes.at(lead - 1)))
        --lead;
    // Nothing but continuation bytes here, so there is no character start to cut before.
    if (lead == 0)
        return at;
    --lead;
    const auto first = static_cast<unsigned char>(bytes.at(lead));
    const qsizetype length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    return lead + length > at ? lead : at;
}

// Where the end begins: after a line break near `at`, else at the next whole character.
qsizetype tailStart(QByteArrayView bytes, qsizetype at)
{
    const qsizetype lineBreak = bytes.indexOf('\n', at);
    if (lineBreak >= 0 && lineBreak - at < lineBreakReach)
        return lineBreak + 1;
    qsizetype start = at;
    // The limit of four keeps data that is not UTF-8 from being eaten away as one long run of
    // continuation bytes.
    while (start < bytes.size() && start < at + 4 && isContinuationByte(bytes.at(start)))
        ++start;
    return start;
}

} // namespace

namespace BoundedText {

QString bytesLeftOut(qint64 bytes)
{
    QString amount;
    // 999 gives "999 bytes", 1000 gives "1.0 KB" and 1000000 gives "1.0 MB"; units are decimal.
    if (bytes < 1000) {
        amount = QString::number(bytes) + (bytes == 1 ? u" byte"_s : u" bytes"_s);
    } else {
        const bool mega = bytes >= 1000 * 1000;
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.1f", double(bytes) / (mega ? 1e6 : 1e3));
        amount = QString::fromLatin1(buffer) + (mega ? u" MB"_s : u" KB"_s);
    }
    return u"\u2026 "_s + amount + u" left out \u2026"_s;
}

QString boundedLine(const QString& text, qsizetype head, qsizetype tail)
{
    // At least one unit on each side keeps the `end - 1` and `start` lookups below inside the
    // text.
    head = std::max<qsizetype>(head, 1);
    tail = std::max<qsizetype>(tail, 1);
    if (text.size() <= head + tail)
        return text;
    qsizetype end = head;
    // A surrogate pair across either cut goes to the missing part whole, so a side may keep one
    // unit less than asked.
    if (text.at(end - 1).isHighSurrogate())
        --end;
    qsizetype start = text.size() - tail;
    if (text.at(start).isLowSurrogate())
        ++start;
    const QStringView missing = QStringView(text).sliced(end, start - end);
    return text.first(end) + u' ' + bytesLeftOut(missing.toUtf8().size() + alreadyLeftOut(missing)) + u' '
        + QStringView(text).sliced(start);
}

QString bounded(const QString& text, qsizetype limit)
{
    limit = std::max<qsizetype>(limit, 2);
    if (text.size() <= limit)
        return text;
    // A limit of 100 on 300 units starts with cuts at 50 and 250. The adjustments only move them
    // towards the middle's outside, so each side keeps at most 50 units; the note comes on top of
    // the limit.
    qsizetype end = limit / 2;
    if (const qsizetype lineBreak = QStringView(text).first(end).lastIndexOf(u'\n');
        lineBreak >= 0 && end - lineBreak <= lineBreakReach)
        end = lineBreak + 1;
    else if (text.at(end - 1).isHighSurrogate())
        --end;
    qsizetype start = text.size() - limit / 2;
    if (const qsizetype lineBreak = text.indexOf(u'\n', start); lineBreak >= 0 && lineBreak - start < lineBreakReach)
        start = lineBreak + 1;
    else if (text.at(start).isLowSurrogate())
        ++start;
    QString kept = text.first(end);
    // The note must stand on a line of its own, or alreadyLeftOut would not find it in a later
    // pass.
    if (!kept.endsWith(u'\n'))
        kept += u'\n';
    const QStringView missing = QStringView(text).sliced(end, start - end);
    const qint64 bytes = missing.toUtf8().size() + alreadyLeftOut(missing);
    return kept + bytesLeftOut(bytes) + u'\n' + QStringView(text).sliced(start);
}

Collector::Collector(qsizetype headLimit, qsizetype tailLimit)
    : m_headLimit(std::max<qsizetype>(headLimit, 0))
    , m_tailLimit(std::max<qsizetype>(tailLimit, 0))
{
}

// The head fills first and is then never changed; the rest goes to the tail. With limits 4 and 3,
// "abcdefghij" leaves "abcd" and "hij", and leftOut() is 10 - 4 - 3 = 3.
void Collector::append(QByteArrayView bytes)
{
    m_total += bytes.size();
    const qsizetype toHead = std::min(bytes.size(), m_headLimit - m_head.size());
    if (toHead > 0) {
        m_head.append(bytes.first(toHead));
        bytes = bytes.sliced(toHead);
    }
    if (bytes.isEmpty() || m_tailLimit == 0)
        return;
    // This piece alone fills the tail, so everything held there is older and can go.
    if (bytes.size() >= m_tailLimit) {
        m_tail = bytes.last(m_tailLimit).toByteArray();
        return;
    }
    m_tail.append(bytes);
    // Dropped in batches, so a stream of small pieces costs no more than one copy each.
    if (m_tail.size() >= 2 * m_tailLimit)
        m_tail.remove(0, m_tail.size() - m_tailLimit);
}

qint64 Collector::leftOut() const
{
    // Between trims m_tail may hold almost twice its limit; only its last m_tailLimit bytes count
    // as kept.
    return std::max<qint64>(0, m_total - m_head.size() - std::min(m_tail.size(), m_tailLimit));
}

QByteArray Collector::bytes() const
{
    const QByteArrayView tail = QByteArrayView(m_tail).last(std::min(m_tail.size(), m_tailLimit));
    // Head and tail are adjacent in the stream here, so they are joined unchanged, without looking
    // for cuts.
    if (leftOut() == 0)
        return m_head + tail.toByteArray();
    const qsizetype end = headEnd(m_head, m_head.size());
    const qsizetype start = tailStart(tail, 0);
    QByteArray kept = m_head.first(end);
    if (!kept.isEmpty() && !kept.endsWith('\n'))
        kept += '\n';
    // Bytes given up to reach a clean cut are added to the gap: 3 left out, 2 trimmed from the
    // head and 1 from the tail make 6.
    const qint64 omitted = leftOut() + (m_head.size() - end) + start;
    return kept + bytesLeftOut(omitted).toUtf8() + '\n' + tail.sliced(start).toByteArray();
}

QString escapeControls(const QString& line)
{
    QString escaped;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        char32_t u = c.unicode();
        // A pair is judged by its full code point, as neither half shows that the character is a
        // tag or variation selector.
        if (c.isHighSurrogate() && i + 1 < line.size() && line.at(i + 1).isLowSurrogate())
            u = QChar::surrogateToUcs4(c, line.at(i + 1));
        // The line and paragraph separators are named because their category is not Other_Format.
        const bool invisible
            = u == 0x2028 || u == 0x2029 || QChar::category(u) == QChar::Other_Format || drawsNothing(u);
        if (u >= 0x20 && u != 0x7f && !(u >= 0x80 && u <= 0x9f) && !invisible) {
            escaped += c;
            continue;
        }
        // The escape stands for both halves of the pair, so the low one is skipped; a visible pair
        // is copied one half per round.
        if (u > 0xFFFF)
            ++i;
        switch (u) {
        case u'\n':
            escaped += QStringLiteral("\\n");
            break;
        case u'\r':
            escaped += QStringLiteral("\\r");
            break;
        case u'\t':
            escaped += QStringLiteral("\\t");
            break;
        default:
            escaped += invisible ? QStringLiteral("\\u") + QString::number(u, 16).toUpper().rightJustified(4, u'0')
                                 : QStringLiteral("\\x") + QString::number(u, 16).rightJustified(2, u'0');
        }
    }
    return escaped;
}

} // namespace BoundedText
