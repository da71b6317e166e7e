#include "chat/run/escapesequencefilter.h"

namespace {

constexpr char16_t escape = 0x1B;
constexpr char16_t bell = 0x07;
constexpr char16_t c1Csi = 0x9B;
constexpr char16_t c1St = 0x9C;
constexpr char16_t c1Osc = 0x9D;
// A control sequence longer than this is not one a program meant; a string
// (a title, a hyperlink) left open this long ends there, so an unclosed one
// cannot swallow the rest of a build log.
constexpr qsizetype maximumControl = 256;
constexpr qsizetype maximumString = 4096;

bool isParameter(char16_t c) { return c >= 0x30 && c <= 0x3F; }
bool isIntermediate(char16_t c) { return c >= 0x20 && c <= 0x2F; }
bool isFinal(char16_t c) { return c >= 0x40 && c <= 0x7E; }
bool opensString(char16_t c) { return c == u']' || c == u'P' || c == u'X' || c == u'^' || c == u'_'; }
bool isC1Opener(char16_t c) { return c == c1Csi || c == c1Osc || c == 0x90 || c == 0x98 || c == 0x9E || c == 0x9F; }
bool needsWork(char16_t c) { return c == escape || isC1Opener(c); }

} // namespace

QString EscapeSequenceFilter::filter(QStringView text)
{
    qsizetype first = 0;
    if (m_state == State::Text) {
        while (first < text.size() && !needsWork(text[first].unicode()))
            ++first;
        if (first == text.size())
            return text.toString();
    }
    QString out;
    out.reserve(text.size());
    out.append(text.first(first));
    for (qsizetype i = first; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        switch (m_state) {
        case State::Text:
            if (c == escape)
                m_state = State::Escape;
            else if (c == c1Csi)
                m_state = State::Control;
            else if (isC1Opener(c))
                m_state = State::String;
            else
                out.append(QChar(c));
            m_length = 0;
            break;
        case State::Escape:
            if (c == u'[')
                m_state = State::Control;
            else if (opensString(c))
                m_state = State::String;
            else if (isIntermediate(c))
                m_state = State::Intermediate;
            else if (c == escape)
                m_state = State::Escape;
            else if (c >= 0x30 && c <= 0x7E)
                m_state = State::Text; // a two-character form: ESC 7, ESC =, ESC c …
            else {
                // A lone ESC: it goes, what follows is text.
                m_state = State::Text;
                --i;
            }
            break;
        case State::Intermediate:
            if (isIntermediate(c) && ++m_length < maximumControl)
                break;
            m_state = State::Text;
            if (!(c >= 0x30 && c <= 0x7E) || m_length >= maximumControl)
                --i;
            break;
        case State::Control:
            if ((isParameter(c) || isIntermediate(c)) && ++m_length < maximumControl)
                break;
            m_state = State::Text;
            // A broken sequence ends before the character that broke it.
            if (!isFinal(c) || m_length >= maximumControl)
                --i;
            break;
        case State::String:
            if (c == bell || c == c1St)
                m_state = State::Text;
            else if (c == escape)
                m_state = State::StringEscape;
            else if (++m_length >= maximumString)
                m_state = State::Text;
            break;
        case State::StringEscape:
            // ESC \ ends the string; ESC and anything else ends it and starts anew.
            m_state = c == u'\\' ? State::Text : State::Escape;
            if (c != u'\\')
                --i;
            break;
        }
    }
    return out;
}

QString EscapeSequenceFilter::strip(QStringView text)
{
    EscapeSequenceFilter filter;
    return filter.filter(text);
}
