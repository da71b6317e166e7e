#pragma once

#include <QString>
#include <QVariant>

// The Files pane's image loader: a QImage in a QVariant, or an invalid value
// when the file does not decode (HEIC and other formats without a plugin).
namespace WorkspaceImageDecoder {

QVariant decode(const QString& path);

} // namespace WorkspaceImageDecoder
