#pragma once

#include <QString>
#include <QStringView>

// Removes terminal control sequences from a tool's output: CSI (colours,
// cursor moves), OSC (titles, hyperlinks) and the other string forms (DCS,
// SOS, PM, APC), two- and three-character ESC forms, and their one-character
// C1 equivalents. State carries over between calls, so a sequence cut
// between two reads is removed whole.
class EscapeSequenceFilter final {
public:
    QString filter(QStringView text);
    // One text on its own: a sequence still open at its end is dropped.
    static QString strip(QStringView text);

private:
    enum class State { Text, Escape, Intermediate, Control, String, StringEscape };

    State m_state = State::Text;
    qsizetype m_length = 0; // characters swallowed by the open sequence
};
