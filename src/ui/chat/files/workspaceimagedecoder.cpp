/*
 * Reads an image file into a QVariant, which is invalid when reading fails.
 */
#include "ui/chat/files/workspaceimagedecoder.h"

#include <QImage>
#include <QImageReader>

namespace WorkspaceImageDecoder {

QVariant decode(const QString& path)
{
    QImageReader reader(path);
    // Must be set before read(), which then applies the orientation stored in the file.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    return QVariant::fromValue(image);
}

} // namespace WorkspaceImageDecoder
