#include "chat/workspace/terminallinediscipline.h"
#include "chat/workspace/terminalmarkerscanner.h"
#include "chat/workspace/terminaltextdecoder.h"

#include <QList>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// The input cut into reads of 1 to 16 bytes, the sizes taken from the bytes
// themselves so that every input is cut the same way each run.
QList<QByteArray> reads(const QByteArray& bytes)
{
    QList<QByteArray> pieces;
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype length = std::min<qsizetype>(1 + (quint8(bytes.at(at)) % 16), bytes.size() - at);
        pieces.append(bytes.sliced(at, length));
        at += length;
    }
    return pieces;
}

struct Scanned {
    QByteArray shown;
    bool completed = false;
    std::optional<int> exitCode;
};

Scanned scan(const QByteArray& token, const QList<QByteArray>& pieces)
{
    TerminalMarkerScanner scanner;
    scanner.arm(token);
    Scanned out;
    for (const QByteArray& piece : pieces) {
        const TerminalMarkerScanner::Result result = scanner.feed(piece);
        out.shown += result.display;
        if (result.completed) {
            if (out.completed)
                __builtin_trap();
            out.completed = true;
            out.exitCode = result.exitCode;
        }
    }
    if (scanner.isArmed())
        out.shown += scanner.disarm();
    return out;
}

// The output a terminal shows for the text, read chunk after chunk.
QString drawn(const QStringList& chunks)
{
    TerminalLineDiscipline lines;
    QString output;
    for (const QString& chunk : chunks) {
        const qsizetype lineStart = output.lastIndexOf(u'\n') + 1;
        const TerminalLineDiscipline::Edit edit = lines.apply(QStringView(output).sliced(lineStart), chunk);
        if (edit.keep < 0 || edit.keep > output.size() - lineStart)
            __builtin_trap();
        output.truncate(lineStart + edit.keep);
        output += edit.text;
    }
    return output;
}

} // namespace

// What the shell writes: the terminal's text decoder and the command marker
// scanner must give the same result however the stream is cut into reads.
// The first line of the input is the marker's token.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype lineFeed = input.indexOf('\n');
    const QByteArray token = lineFeed < 0 ? QByteArray() : input.first(lineFeed);
    const QByteArray stream = lineFeed < 0 ? input : input.sliced(lineFeed + 1);
    const QList<QByteArray> pieces = reads(stream);

    TerminalTextDecoder whole;
    const QString wholeText = whole.decode(stream) + whole.finish();
    TerminalTextDecoder piecewise;
    QStringList piecewiseChunks;
    for (const QByteArray& piece : pieces)
        piecewiseChunks.append(piecewise.decode(piece));
    piecewiseChunks.append(piecewise.finish());
    if (wholeText != piecewiseChunks.join(QString()))
        __builtin_trap();
    // Carriage returns and tabs draw the same lines however the text is cut.
    if (drawn({ wholeText }) != drawn(piecewiseChunks))
        __builtin_trap();

    // A status line longer than the scanner waits for is cut where the read
    // ends, so only shorter streams are read alike in any cut.
    if (token.isEmpty() || stream.size() > 4096)
        return 0;
    const Scanned once = scan(token, { stream });
    const Scanned cut = scan(token, pieces);
    if (once.shown != cut.shown || once.completed != cut.completed || once.exitCode != cut.exitCode)
        __builtin_trap();
    // The marker line, up to its line feed, is all that is taken out.
    const QByteArray marker = TerminalMarkerScanner::markerFor(token);
    const qsizetype at = stream.indexOf(marker);
    const qsizetype end = at < 0 ? -1 : stream.indexOf('\n', at + marker.size());
    if (once.completed != (end >= 0))
        __builtin_trap();
    if (once.shown != (end >= 0 ? stream.first(at) + stream.sliced(end + 1) : stream))
        __builtin_trap();
    return 0;
}
