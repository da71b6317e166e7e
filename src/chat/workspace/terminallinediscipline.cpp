#include "chat/workspace/terminallinediscipline.h"

#include "chat/workspace/terminalcells.h"

#include <algorithm>

TerminalLineDiscipline::Edit TerminalLineDiscipline::apply(QStringView currentLine, QStringView chunk)
{
    // The line being written is currentLine's first `keep` characters, then
    // `text`; only the part the cursor went back over is copied, so a long
    // line that only grows costs nothing to keep.
    Edit edit { currentLine.size(), {} };
    if (chunk.isEmpty())
        return edit;
    edit.text.reserve(chunk.size());
    qsizetype lineStart = 0; // where the last line begins, in the whole
    qsizetype cursor = std::clamp<qsizetype>(m_cursor.value_or(currentLine.size()), 0, currentLine.size());
    const auto size = [&] { return edit.keep + edit.text.size(); };
    const auto at = [&](qsizetype i) { return i < edit.keep ? currentLine.at(i) : edit.text.at(i - edit.keep); };
    // Makes the whole from `i` on editable.
    const auto open = [&](qsizetype i) {
        if (i < edit.keep) {
            edit.text.prepend(currentLine.sliced(i, edit.keep - i));
            edit.keep = i;
        }
    };
    // Columns, not UTF-16 units: a wide character takes two, a combining
    // mark none. The last column worked out is kept, so a line of many tabs
    // is walked once.
    qsizetype knownOffset = 0;
    qsizetype knownColumn = 0;
    const auto write = [&](QStringView character) {
        if (cursor < knownOffset) {
            knownOffset = lineStart;
            knownColumn = 0;
        }
        if (cursor >= size()) {
            edit.text.append(character);
        } else {
            open(cursor);
            const qsizetype old = at(cursor).isHighSurrogate() && cursor + 1 < size() ? 2 : 1;
            edit.text.replace(cursor - edit.keep, old, character.toString());
        }
        cursor += character.size();
    };
    const auto advance = [&](qsizetype& offset, qsizetype& column) {
        const QChar first = at(offset);
        if (first.isHighSurrogate() && offset + 1 < size() && at(offset + 1).isLowSurrogate()) {
            column += TerminalCells::width(QChar::surrogateToUcs4(first, at(offset + 1)));
            offset += 2;
        } else {
            column += TerminalCells::width(first.unicode());
            offset += 1;
        }
    };
    const auto columnOf = [&](qsizetype offset) {
        if (knownOffset < lineStart || knownOffset > offset) {
            knownOffset = lineStart;
            knownColumn = 0;
        }
        while (knownOffset < offset)
            advance(knownOffset, knownColumn);
        return knownColumn;
    };
    for (qsizetype i = 0; i < chunk.size(); ++i) {
        const QChar c = chunk.at(i);
        if (c == u'\r') {
            cursor = lineStart;
        } else if (c == u'\b') {
            if (cursor > lineStart)
                cursor -= cursor - 1 > lineStart && at(cursor - 1).isLowSurrogate() && at(cursor - 2).isHighSurrogate()
                    ? 2
                    : 1;
        } else if (c == u'\n') {
            edit.text.append(c);
            lineStart = cursor = size();
        } else if (c == u'\t') {
            qsizetype column = columnOf(cursor);
            const qsizetype stop = (column / tabWidth + 1) * tabWidth;
            qsizetype offset = cursor;
            while (offset < size() && column < stop)
                advance(offset, column);
            if (column < stop) {
                edit.text.append(QString(stop - column, u' '));
                offset = size();
            }
            cursor = offset;
        } else if (c.isHighSurrogate() && i + 1 < chunk.size() && chunk.at(i + 1).isLowSurrogate()) {
            write(chunk.sliced(i, 2));
            ++i;
        } else {
            write(chunk.sliced(i, 1));
        }
    }
    if (cursor < size())
        m_cursor = cursor - lineStart;
    else
        m_cursor.reset();
    return edit;
}
