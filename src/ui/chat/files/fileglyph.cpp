/*
 * Picks the icon of a file or folder from its URL alone, without reading the disk, and draws it.
 * paint() asks symbol() for the shape and color() for the tint; both go by the lower-cased
 * extension, and folders are settled before the name is looked at. Nothing is kept between calls,
 * so an extension added to one lookup must be added to the other if it needs its own tint.
 */
#include "ui/chat/files/fileglyph.h"

#include "ui/theme/qvicons.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QFileInfo>
#include <QPainter>

namespace FileGlyph {

namespace {
    // Only what follows the last dot counts, in lower case: "Backup.tar.GZ" gives "gz", and a name
    // without a dot gives an empty string, which matches no list. The lists below must therefore
    // stay lower case.
    QString extension(const QUrl& url) { return QFileInfo(url.fileName()).suffix().toLower(); }
    bool in(const QString& ext, std::initializer_list<const char*> list)
    {
        for (const char* item : list)
            if (ext == QLatin1StringView(item))
                return true;
        return false;
    }
    QColor withOpacity(QColor c, qreal opacity)
    {
        c.setAlphaF(float(opacity));
        return c;
    }
} // namespace

QString symbol(const QUrl& url, bool isDirectory, bool isExpanded)
{
    if (isDirectory)
        return isExpanded ? QStringLiteral("folder.fill") : QStringLiteral("folder");
    const QString ext = extension(url);
    if (ext == u"swift")
        return QStringLiteral("swift");
    if (in(ext, { "js", "mjs", "cjs", "ts", "tsx", "jsx", "json", "jsonc" }))
        return QStringLiteral("curlybraces");
    if (in(ext, { "png", "jpg", "jpeg", "gif", "webp", "heic", "tiff", "bmp", "svg" }))
        return QStringLiteral("photo");
    if (in(ext, { "md", "markdown", "txt", "rtf" }))
        return QStringLiteral("doc.text");
    if (in(ext, { "html", "css", "scss", "sass" }))
        return QStringLiteral("globe");
    if (in(ext, { "sh", "zsh", "bash", "fish" }))
        return QStringLiteral("terminal");
    if (in(ext, { "yml", "yaml", "toml" }))
        return QStringLiteral("slider.horizontal.3");
    if (in(ext, { "sql", "sqlite", "db" }))
        return QStringLiteral("cylinder");
    if (ext == u"pdf")
        return QStringLiteral("doc.richtext");
    if (in(ext, { "zip", "gz", "tar" }))
        return QStringLiteral("archivebox");
    return QStringLiteral("doc");
}

QColor color(const QUrl& url, bool isDirectory)
{
    if (isDirectory)
        return withOpacity(QVTheme::accent(), 0.92);
    // Extensions that symbol() groups may part here: html and css share the globe, yet html is
    // orange and css blue. Those with no case, such as jsx or bmp, take the secondary colour at
    // the end.
    const QString ext = extension(url);
    const QColor blue(10, 132, 255);
    const QColor yellow(255, 214, 10);
    if (ext == u"swift" || ext == u"html")
        return QVPalette::orange();
    if (in(ext, { "js", "mjs", "cjs" }))
        return yellow;
    if (in(ext, { "ts", "tsx", "css", "scss", "sass" }))
        return blue;
    if (in(ext, { "json", "jsonc" }))
        return withOpacity(yellow, 0.85);
    if (in(ext, { "md", "markdown" }))
        return withOpacity(blue, 0.9);
    if (in(ext, { "png", "jpg", "jpeg", "gif", "webp", "heic", "svg" }))
        return QColor(191, 90, 242);
    return QVPalette::secondary();
}

QColor gitStatusColor(const QString& letter)
{
    if (letter == u"U" || letter == u"A")
        return QColor(48, 209, 88);
    if (letter == u"D")
        return QVPalette::red();
    if (letter == u"R" || letter == u"C")
        return QColor(10, 132, 255);
    // "M" ends here, and so does any other text, an empty or lower-case letter included.
    return QVPalette::orange();
}

qreal width(bool compact) { return compact ? 12 : 14; }

void paint(QPainter& painter, const QRectF& rect, const QUrl& url, bool isDirectory, bool isExpanded, bool compact)
{
    const qreal size = compact ? 9.5 : 10.5;
    // The box is one unit larger than the symbol size and stays centred in rect: compact gives
    // 10.5, reaching 5.25 to each side of the centre.
    const QRectF box(rect.center().x() - size / 2 - 0.5, rect.center().y() - size / 2 - 0.5, size + 1, size + 1);
    QVIcons::paint(painter, box, symbol(url, isDirectory, isExpanded), color(url, isDirectory));
}

} // namespace FileGlyph
