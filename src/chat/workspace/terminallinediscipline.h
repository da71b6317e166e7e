#pragma once

#include <QString>
#include <QStringView>

// What a plain terminal does with carriage returns and tabs, for text that
// arrives in chunks: a carriage return goes back to the start of the line,
// whose text is then drawn again (progress lines); a carriage return before
// a line feed is just the line's end; a tab moves to the next 8-column stop.
class TerminalLineDiscipline final {
public:
    static constexpr int tabWidth = 8;

    struct Edit {
        qsizetype keep = 0; // characters of the current line that stay
        QString text; // what follows them
    };

    // `currentLine` is the output after its last line feed.
    Edit apply(QStringView currentLine, QStringView chunk);
    // The stream ended or was cut off: a carriage return held back is dropped.
    void reset() { m_pendingReturn = false; }

private:
    bool m_pendingReturn = false; // the last chunk ended in a carriage return
};
