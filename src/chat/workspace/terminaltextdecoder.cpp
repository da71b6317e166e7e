#include "chat/workspace/terminaltextdecoder.h"

namespace {

constexpr char16_t escape = 0x1B;
// A sequence longer than this is not one a program meant; it is shown.
constexpr qsizetype maximumSequence = 256;

bool isParameter(char16_t c) { return c >= 0x30 && c <= 0x3F; }
bool isIntermediate(char16_t c) { return c >= 0x20 && c <= 0x2F; }
bool isFinal(char16_t c) { return c >= 0x40 && c <= 0x7E; }

} // namespace

QString TerminalTextDecoder::decode(QByteArrayView bytes) { return strip(m_decoder.decode(bytes)); }

QString TerminalTextDecoder::finish()
{
    QString rest = std::exchange(m_held, QString());
    m_state = State::Text;
    m_decoder.resetState();
    return rest;
}

QString TerminalTextDecoder::strip(const QString& text)
{
    if (m_state == State::Text && !text.contains(QChar(escape)))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (m_state == State::Text) {
            if (c == escape) {
                m_held = QChar(escape);
                m_state = State::Escape;
            } else {
                out += QChar(c);
            }
            continue;
        }
        const bool accepted = (m_state == State::Escape && c == u'[')
            || (m_state == State::Parameters && (isParameter(c) || isIntermediate(c)))
            || (m_state == State::Intermediates && isIntermediate(c));
        if (accepted) {
            m_held += QChar(c);
            m_state = (m_state == State::Escape) ? State::Parameters
                : isIntermediate(c)              ? State::Intermediates
                                                 : m_state;
            if (m_held.size() > maximumSequence) {
                out += std::exchange(m_held, QString());
                m_state = State::Text;
            }
            continue;
        }
        if (m_state != State::Escape && isFinal(c)) {
            m_held.clear();
            m_state = State::Text;
            continue;
        }
        // Not a CSI sequence after all: what was held is text, and this
        // character starts over.
        out += std::exchange(m_held, QString());
        m_state = State::Text;
        --i;
    }
    return out;
}
