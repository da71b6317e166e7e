#include "chat/workspace/terminallinediscipline.h"

TerminalLineDiscipline::Edit TerminalLineDiscipline::apply(QStringView currentLine, QStringView chunk)
{
    Edit edit { currentLine.size(), {} };
    if (chunk.isEmpty())
        return edit;
    // Where `edit.text`'s current line begins, and its column.
    qsizetype lineStart = 0;
    qsizetype column = currentLine.size();
    const auto returnToLineStart = [&] {
        if (lineStart == 0)
            edit.keep = 0;
        edit.text.truncate(lineStart);
        column = 0;
    };
    if (m_pendingReturn && chunk.front() != u'\n')
        returnToLineStart();
    m_pendingReturn = false;
    edit.text.reserve(chunk.size());
    for (qsizetype i = 0; i < chunk.size(); ++i) {
        const QChar c = chunk.at(i);
        if (c == u'\r') {
            if (i + 1 == chunk.size())
                m_pendingReturn = true;
            else if (chunk.at(i + 1) != u'\n')
                returnToLineStart();
        } else if (c == u'\t') {
            const qsizetype spaces = tabWidth - column % tabWidth;
            edit.text.append(QString(spaces, u' '));
            column += spaces;
        } else if (c == u'\n') {
            edit.text.append(c);
            lineStart = edit.text.size();
            column = 0;
        } else {
            edit.text.append(c);
            ++column;
        }
    }
    return edit;
}
