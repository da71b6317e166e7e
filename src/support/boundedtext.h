#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Text from other programs, bounded before it reaches a message or a widget:
// what is kept is its start and its end, with a line between them that says
// how much was left out. Cuts fall between characters, and at a line break
// when one is near.
namespace BoundedText {

// The line that stands where `bytes` bytes were left out, e.g. "… 2.9 MB left out …".
QString bytesLeftOut(qint64 bytes);

// `text` unchanged when it holds at most `limit` UTF-16 units; otherwise about
// limit/2 units of its start and of its end around the omission line, which
// counts the bytes (in UTF-8) of what is missing, including what an omission
// line inside the missing part had already left out.
QString bounded(const QString& text, qsizetype limit);
// On one line, for a name: `text` unchanged when it holds at most head + tail
// UTF-16 units; otherwise its first `head` and last `tail` units (cut between
// characters) around the omission, with a space on either side of it.
QString boundedLine(const QString& text, qsizetype head, qsizetype tail);

// Names, models and messages come from other programs: a control character
// in them must not reach a terminal as an escape sequence or split a line, a
// bidirectional control turn the rest of a line around, nor an invisible one
// (zero-width space, joiner, tag, variation selector, filler) make two
// different names look alike. Each such character is written as an escape
// ("\\n", "\\x1b", "\\u202E").
QString escapeControls(const QString& line);

// Collects a stream of bytes (UTF-8 or not) in bounded memory: the first
// `headLimit` and the last `tailLimit` bytes are kept, and how many came between.
class Collector {
public:
    Collector(qsizetype headLimit, qsizetype tailLimit);

    void append(QByteArrayView bytes);
    qint64 total() const { return m_total; }
    qint64 leftOut() const;
    // What was kept: all of it when nothing was left out, otherwise the start
    // and the end around the omission line (in UTF-8).
    QByteArray bytes() const;

private:
    qsizetype m_headLimit;
    qsizetype m_tailLimit;
    QByteArray m_head;
    QByteArray m_tail;
    qint64 m_total = 0;
};

} // namespace BoundedText
