/*
 * Feeds raw shell output through a search for the armed marker and splits it into bytes to show
 * and an exit status. Between arm() and completion, m_pending carries undecided bytes from one
 * feed() to the next: a possible marker start, or a whole marker whose status line is still open.
 * Completion clears both fields, so later calls pass bytes straight through until arm() is called
 * again.
 */
#include "chat/workspace/terminalmarkerscanner.h"

#include <QStringBuilder>

#include <charconv>

namespace {

// More than a status ever is: past this the line is taken as complete.
constexpr qsizetype maximumStatusBytes = 4096;

} // namespace

QByteArray TerminalMarkerScanner::markerFor(const QByteArray& token)
{
    return QByteArrayLiteral("__VANTREL_DONE_") + token + QByteArrayLiteral("__:");
}

void TerminalMarkerScanner::arm(const QByteArray& token)
{
    m_marker = markerFor(token);
    m_pending.clear();
}

QByteArray TerminalMarkerScanner::disarm()
{
    m_marker.clear();
    return std::exchange(m_pending, QByteArray());
}

TerminalMarkerScanner::Result TerminalMarkerScanner::feed(const QByteArray& bytes)
{
    Result result;
    if (!isArmed()) {
        result.display = bytes;
        return result;
    }
    m_pending += bytes;
    const qsizetype at = m_pending.indexOf(m_marker);
    if (at < 0) {
        // The longest candidate is tried first, since a shorter match would release bytes that
        // belong to the marker. Output ending in "__V" holds back those 3 bytes; output ending in
        // "x" holds back none.
        qsizetype keep = std::min(m_pending.size(), m_marker.size() - 1);
        while (keep > 0 && !m_pending.endsWith(QByteArrayView(m_marker).first(keep)))
            --keep;
        result.display = m_pending.first(m_pending.size() - keep);
        m_pending.remove(0, m_pending.size() - keep);
        return result;
    }
    const qsizetype statusStart = at + m_marker.size();
    qsizetype lineFeed = m_pending.indexOf('\n', statusStart);
    if (lineFeed < 0 && m_pending.size() - statusStart <= maximumStatusBytes) {
        result.display = m_pending.first(at);
        m_pending.remove(0, at);
        return result;
    }
    if (lineFeed < 0)
        lineFeed = m_pending.size() - 1;
    result.completed = true;
    result.exitCode = parseStatus(QByteArrayView(m_pending).sliced(statusStart, lineFeed - statusStart));
    result.display = QByteArray(m_pending.first(at) + m_pending.sliced(lineFeed + 1));
    m_pending.clear();
    m_marker.clear();
    return result;
}

std::optional<int> TerminalMarkerScanner::parseStatus(QByteArrayView text)
{
    text = text.trimmed();
    // from_chars takes a minus but no plus, so one plus is removed first: "+5" gives 5, "++5"
    // nothing.
    if (text.startsWith('+'))
        text = text.sliced(1);
    if (text.isEmpty() || text.startsWith('+'))
        return std::nullopt;
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}
