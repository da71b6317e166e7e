#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// What a plain terminal does with carriage returns, backspaces and tabs, for
// text that arrives in chunks: a carriage return takes the cursor back to the
// start of the line and a backspace one character back, and what follows is
// written over the line's text from there (progress lines); a line feed ends
// the line whatever the cursor; a tab moves to the next 8-column stop.
class TerminalLineDiscipline final {
public:
    static constexpr int tabWidth = 8;

    struct Edit {
        qsizetype keep = 0; // characters of the current line that stay
        QString text; // what follows them
    };

    // `currentLine` is the output after its last line feed.
    Edit apply(QStringView currentLine, QStringView chunk);
    // The stream ended or was cut off: the cursor goes back to the end.
    void reset() { m_cursor.reset(); }

private:
    // Where the next character goes in the current line, when not at its end.
    std::optional<qsizetype> m_cursor;
};
