#pragma once

#include <QByteArray>
#include <QString>

// Turns the bytes of one stream into the text the terminal shows: UTF-8 decoded
// with state kept between reads (a character split between two reads is kept
// whole) and CSI escape sequences removed, also when one is split between reads.
// Other escape characters pass unchanged.
class TerminalTextDecoder final {
public:
    QString decode(QByteArrayView bytes);
    // The end of the stream: whatever was held back, as text.
    QString finish();

private:
    enum class State { Text, Escape, Parameters, Intermediates };

    QString strip(const QString& text);

    QByteArray m_partial; // the start of a character split between reads
    State m_state = State::Text;
    QString m_held; // the escape sequence read so far
};
