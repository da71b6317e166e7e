#include "chat/workspace/terminaltextdecoder.h"

#include <QStringDecoder>

#include <algorithm>

namespace {

// The length of the UTF-8 sequence `lead` starts, and the range its second
// byte must lie in; 0 for a byte that starts none.
struct Lead {
    int length = 0;
    quint8 low = 0x80;
    quint8 high = 0xBF;
};

Lead leadOf(quint8 byte)
{
    if (byte >= 0xC2 && byte <= 0xDF)
        return { 2 };
    if (byte == 0xE0)
        return { 3, 0xA0, 0xBF };
    if (byte == 0xED)
        return { 3, 0x80, 0x9F };
    if (byte >= 0xE1 && byte <= 0xEF)
        return { 3 };
    if (byte == 0xF0)
        return { 4, 0x90, 0xBF };
    if (byte == 0xF4)
        return { 4, 0x80, 0x8F };
    if (byte >= 0xF1 && byte <= 0xF3)
        return { 4 };
    return {};
}

// How many bytes at the end of `bytes` begin a character that the next read
// may complete.
qsizetype incompleteTail(QByteArrayView bytes)
{
    for (qsizetype back = 1; back <= std::min<qsizetype>(3, bytes.size()); ++back) {
        const qsizetype at = bytes.size() - back;
        const quint8 byte = quint8(bytes[at]);
        if ((byte & 0xC0) == 0x80)
            continue;
        const Lead lead = leadOf(byte);
        if (lead.length <= back)
            return 0;
        for (qsizetype i = at + 1; i < bytes.size(); ++i) {
            const quint8 next = quint8(bytes[i]);
            const bool second = i == at + 1;
            if (next < (second ? lead.low : 0x80) || next > (second ? lead.high : 0xBF))
                return 0;
        }
        return back;
    }
    return 0;
}

} // namespace

// The bytes are decoded here only up to the last whole character, so that how
// the stream is cut into reads never changes the text, also where it is not
// valid UTF-8.
QString TerminalTextDecoder::decode(QByteArrayView bytes)
{
    QByteArrayView complete = bytes;
    if (!m_partial.isEmpty()) {
        m_partial += bytes;
        complete = m_partial;
    }
    const qsizetype tail = incompleteTail(complete);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(complete.chopped(tail));
    const QByteArray rest = complete.last(tail).toByteArray();
    m_partial = rest;
    return m_filter.filter(text);
}

QString TerminalTextDecoder::finish()
{
    // A sequence still open at the end goes with the stream.
    m_filter = EscapeSequenceFilter();
    m_partial.clear();
    return {};
}
