#include "chat/workspace/terminallinediscipline.h"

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
    const auto write = [&](QStringView character) {
        if (cursor >= size()) {
            edit.text.append(character);
        } else {
            open(cursor);
            const qsizetype old = at(cursor).isHighSurrogate() && cursor + 1 < size() ? 2 : 1;
            edit.text.replace(cursor - edit.keep, old, character.toString());
        }
        cursor += character.size();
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
            const qsizetype stop = lineStart + ((cursor - lineStart) / tabWidth + 1) * tabWidth;
            if (stop > size())
                edit.text.append(QString(stop - size(), u' '));
            cursor = stop;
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
