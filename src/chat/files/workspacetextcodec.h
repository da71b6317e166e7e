#pragma once

#include "support/result.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Strict UTF-8 for the editor: bytes that are not UTF-8, or text holding a NUL,
// are no text. A byte-order mark is remembered and written back, and line
// endings are kept as they are, so that an unchanged text saves byte for byte.
namespace WorkspaceTextCodec {

struct Decoded {
    QString text;
    bool byteOrderMark = false;
};

std::optional<Decoded> decode(const QByteArray& bytes);
Result<QByteArray> encode(const QString& text, bool byteOrderMark);

} // namespace WorkspaceTextCodec
