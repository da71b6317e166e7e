/*
 * Turns file bytes into editor text and back as UTF-8; the byte-order mark travels beside the text
 * as a flag, not in it.
 */
#include "chat/files/workspacetextcodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {
constexpr char bom[] = "\xEF\xBB\xBF";
}

namespace WorkspaceTextCodec {

std::optional<Decoded> decode(const QByteArray& bytes)
{
    Decoded result;
    QByteArrayView body(bytes);
    if (body.startsWith(QByteArrayView(bom, 3))) {
        result.byteOrderMark = true;
        body = body.sliced(3);
    }
    if (body.contains('\0'))
        return std::nullopt;
    // The flag keeps a second mark right after the first as a character of the text; otherwise the
    // decoder would drop it and a save would lose three bytes.
    QStringDecoder decoder(
        QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    result.text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return result;
}

Result<QByteArray> encode(const QString& text, bool byteOrderMark)
{
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    QByteArray bytes = encoder.encode(text);
    // An unpaired surrogate ends here.
    if (encoder.hasError())
        return Result<QByteArray>::failure(QStringLiteral("The text cannot be written as UTF-8."));
    if (byteOrderMark)
        bytes.prepend(bom, 3);
    return bytes;
}

} // namespace WorkspaceTextCodec
