#pragma once

#include "chat/run/escapesequencefilter.h"

#include <QByteArray>
#include <QString>

// Turns the bytes of one stream into the text the terminal shows: UTF-8 decoded
// with state kept between reads (a character split between two reads is kept
// whole) and terminal control sequences removed (colours, titles, colour
// queries, resets), also when one is split between reads.
class TerminalTextDecoder final {
public:
    QString decode(QByteArrayView bytes);
    // The end of the stream: whatever was held back, as text.
    QString finish();

private:
    QByteArray m_partial; // the start of a character split between reads
    EscapeSequenceFilter m_filter;
};
