/*
 * Draws named glyphs in a single colour from SVG resources. A fixed table turns the name into a
 * resource path, a parsed renderer is kept for each name, and pixmap rasterises and tints it at
 * the wanted pixel size. paint and icon both go through pixmap and so share its two caches: the
 * renderers, which stay until the program ends, and the finished pixmaps in QPixmapCache, which
 * may be evicted and are then drawn again. An unknown name passes through as an empty path, a null
 * renderer and a null pixmap, so nothing is painted.
 */
#include "ui/theme/qvicons.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <memory>

namespace {

// Maps symbol names to file names without folder or suffix. Several symbols may share a file, as
// "globe" and "network" both give "world", so the mapping cannot be reversed. A new glyph needs an
// entry here and an SVG of that name under :/icons/.
const QHash<QString, QString>& table()
{
    // Built once on the first call and returned by reference, so iterators taken from separate
    // calls to table() belong to the same hash and can be compared.
    static const QHash<QString, QString> map {
        { QStringLiteral("archivebox"), QStringLiteral("archive") },
        { QStringLiteral("arrow.clockwise"), QStringLiteral("refresh") },
        { QStringLiteral("arrow.down"), QStringLiteral("arrow-down") },
        { QStringLiteral("arrow.down.circle"), QStringLiteral("circle-arrow-down") },
        { QStringLiteral("arrow.right"), QStringLiteral("arrow-right") },
        { QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("repeat") },
        { QStringLiteral("arrow.triangle.branch"), QStringLiteral("git-branch") },
        { QStringLiteral("arrow.turn.up.right"), QStringLiteral("corner-up-right") },
        { QStringLiteral("arrow.up"), QStringLiteral("arrow-up") },
        { QStringLiteral("arrow.up.arrow.down"), QStringLiteral("arrows-up-down") },
        { QStringLiteral("arrow.up.forward.app"), QStringLiteral("external-link") },
        { QStringLiteral("arrow.up.right"), QStringLiteral("arrow-up-right") },
        { QStringLiteral("arrow.up.right.square"), QStringLiteral("external-link") },
        { QStringLiteral("arrow.uturn.backward"), QStringLiteral("arrow-back-up") },
        { QStringLiteral("bell"), QStringLiteral("bell") },
        { QStringLiteral("bolt"), QStringLiteral("bolt") },
        { QStringLiteral("bolt.fill"), QStringLiteral("bolt-filled") },
        { QStringLiteral("bolt.slash"), QStringLiteral("bolt-off") },
        { QStringLiteral("brain.head.profile"), QStringLiteral("brain") },
        { QStringLiteral("bubble.left"), QStringLiteral("message") },
        { QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("messages") },
        { QStringLiteral("calendar"), QStringLiteral("calendar") },
        { QStringLiteral("calendar.badge.clock"), QStringLiteral("calendar-time") },
        { QStringLiteral("camera"), QStringLiteral("camera") },
        { QStringLiteral("camera.viewfinder"), QStringLiteral("capture") },
        { QStringLiteral("chart.bar.xaxis"), QStringLiteral("chart-bar") },
        { QStringLiteral("chart.xyaxis.line"), QStringLiteral("chart-line") },
        { QStringLiteral("checklist"), QStringLiteral("list-check") },
        { QStringLiteral("checkmark"), QStringLiteral("check") },
        { QStringLiteral("checkmark.bubble"), QStringLiteral("message-check") },
        { QStringLiteral("checkmark.circle"), QStringLiteral("circle-check") },
        { QStringLiteral("checkmark.circle.fill"), QStringLiteral("circle-check-filled") },
        { QStringLiteral("checkmark.icloud"), QStringLiteral("cloud-check") },
        { QStringLiteral("checkmark.shield"), QStringLiteral("shield-check") },
        { QStringLiteral("checkmark.shield.fill"), QStringLiteral("shield-check-filled") },
        { QStringLiteral("chevron.down"), QStringLiteral("chevron-down") },
        { QStringLiteral("chevron.left"), QStringLiteral("chevron-left") },
        { QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("code") },
        { QStringLiteral("chevron.right"), QStringLiteral("chevron-right") },
        { QStringLiteral("chevron.up"), QStringLiteral("chevron-up") },
        { QStringLiteral("chevron.up.chevron.down"), QStringLiteral("selector") },
        { QStringLiteral("circle.dashed"), QStringLiteral("circle-dashed") },
        { QStringLiteral("circle.fill"), QStringLiteral("circle-filled") },
        { QStringLiteral("clock"), QStringLiteral("clock") },
        { QStringLiteral("cpu"), QStringLiteral("cpu") },
        { QStringLiteral("curlybraces"), QStringLiteral("braces") },
        { QStringLiteral("cursorarrow.click.2"), QStringLiteral("click") },
        { QStringLiteral("cylinder"), QStringLiteral("database") },
        { QStringLiteral("doc"), QStringLiteral("file") },
        { QStringLiteral("doc.badge.ellipsis"), QStringLiteral("file-dots") },
        { QStringLiteral("doc.badge.plus"), QStringLiteral("file-plus") },
        { QStringLiteral("doc.on.doc"), QStringLiteral("copy") },
        { QStringLiteral("doc.richtext"), QStringLiteral("file-description") },
        { QStringLiteral("doc.text"), QStringLiteral("file-text") },
        { QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("file-search") },
        { QStringLiteral("document.on.document"), QStringLiteral("files") },
        { QStringLiteral("ellipsis"), QStringLiteral("dots") },
        { QStringLiteral("eraser"), QStringLiteral("eraser") },
        { QStringLiteral("escape"), QStringLiteral("x") },
        { QStringLiteral("exclamationmark.shield"), QStringLiteral("shield-exclamation") },
        { QStringLiteral("exclamationmark.shield.fill"), QStringLiteral("shield-exclamation") },
        { QStringLiteral("exclamationmark.triangle"), QStringLiteral("alert-triangle") },
        { QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("alert-triangle-filled") },
        { QStringLiteral("eye"), QStringLiteral("eye") },
        { QStringLiteral("eye.slash"), QStringLiteral("eye-off") },
        { QStringLiteral("finder"), QStringLiteral("folder-search") },
        { QStringLiteral("folder"), QStringLiteral("folder") },
        { QStringLiteral("folder.badge.plus"), QStringLiteral("folder-plus") },
        { QStringLiteral("folder.fill"), QStringLiteral("folder-filled") },
        { QStringLiteral("gearshape"), QStringLiteral("settings") },
        { QStringLiteral("globe"), QStringLiteral("world") },
        { QStringLiteral("hammer"), QStringLiteral("hammer") },
        { QStringLiteral("icloud"), QStringLiteral("cloud") },
        { QStringLiteral("icloud.and.arrow.up"), QStringLiteral("cloud-upload") },
        { QStringLiteral("icloud.slash"), QStringLiteral("cloud-off") },
        { QStringLiteral("iphone"), QStringLiteral("device-mobile") },
        { QStringLiteral("iphone.slash"), QStringLiteral("device-mobile-off") },
        { QStringLiteral("link"), QStringLiteral("link") },
        { QStringLiteral("list.bullet"), QStringLiteral("list") },
        { QStringLiteral("list.bullet.clipboard"), QStringLiteral("clipboard-list") },
        { QStringLiteral("lock"), QStringLiteral("lock") },
        { QStringLiteral("lock.fill"), QStringLiteral("lock-filled") },
        { QStringLiteral("magnifyingglass"), QStringLiteral("search") },
        { QStringLiteral("map"), QStringLiteral("map") },
        { QStringLiteral("minus"), QStringLiteral("minus") },
        { QStringLiteral("minus.circle.fill"), QStringLiteral("circle-minus") },
        { QStringLiteral("moon.zzz"), QStringLiteral("zzz") },
        { QStringLiteral("network"), QStringLiteral("world") },
        { QStringLiteral("network.slash"), QStringLiteral("world-off") },
        { QStringLiteral("number"), QStringLiteral("hash") },
        { QStringLiteral("paperclip"), QStringLiteral("paperclip") },
        { QStringLiteral("pencil"), QStringLiteral("pencil") },
        { QStringLiteral("pencil.circle.fill"), QStringLiteral("pencil") },
        { QStringLiteral("person.crop.circle"), QStringLiteral("user-circle") },
        { QStringLiteral("photo"), QStringLiteral("photo") },
        { QStringLiteral("play.fill"), QStringLiteral("player-play-filled") },
        { QStringLiteral("play.rectangle"), QStringLiteral("player-play") },
        { QStringLiteral("plus"), QStringLiteral("plus") },
        { QStringLiteral("plus.circle.fill"), QStringLiteral("circle-plus-filled") },
        { QStringLiteral("plus.forwardslash.minus"), QStringLiteral("plus-minus") },
        { QStringLiteral("power"), QStringLiteral("power") },
        { QStringLiteral("questionmark.bubble"), QStringLiteral("message-question") },
        { QStringLiteral("rectangle.compress.vertical"), QStringLiteral("fold") },
        { QStringLiteral("rectangle.grid.1x2"), QStringLiteral("layout-rows") },
        { QStringLiteral("rectangle.on.rectangle"), QStringLiteral("squares") },
        { QStringLiteral("rectangle.on.rectangle.slash"), QStringLiteral("copy-x") },
        { QStringLiteral("rectangle.split.2x1"), QStringLiteral("layout-columns") },
        { QStringLiteral("return"), QStringLiteral("corner-down-left") },
        { QStringLiteral("shippingbox"), QStringLiteral("package") },
        { QStringLiteral("sidebar.left"), QStringLiteral("layout-sidebar") },
        { QStringLiteral("slider.horizontal.3"), QStringLiteral("adjustments-horizontal") },
        { QStringLiteral("sparkles"), QStringLiteral("sparkles") },
        { QStringLiteral("square.and.arrow.down"), QStringLiteral("download") },
        { QStringLiteral("square.and.arrow.down.on.square"), QStringLiteral("device-floppy") },
        { QStringLiteral("square.and.pencil"), QStringLiteral("edit") },
        { QStringLiteral("square.grid.2x2"), QStringLiteral("layout-grid") },
        { QStringLiteral("square.stack.3d.up"), QStringLiteral("stack-2") },
        { QStringLiteral("stop.circle"), QStringLiteral("circle-stop") },
        { QStringLiteral("stop.fill"), QStringLiteral("player-stop-filled") },
        { QStringLiteral("swift"), QStringLiteral("brand-swift") },
        { QStringLiteral("terminal"), QStringLiteral("terminal") },
        { QStringLiteral("text.alignleft"), QStringLiteral("align-left") },
        { QStringLiteral("text.bubble"), QStringLiteral("message-2") },
        { QStringLiteral("trash"), QStringLiteral("trash") },
        { QStringLiteral("wifi"), QStringLiteral("wifi") },
        { QStringLiteral("wrench.and.screwdriver"), QStringLiteral("tools") },
        { QStringLiteral("xmark"), QStringLiteral("x") },
        { QStringLiteral("xmark.circle.fill"), QStringLiteral("circle-x-filled") },
        { QStringLiteral("xmark.shield.fill"), QStringLiteral("shield-x") },
    };
    return map;
}

// Returns the parsed SVG for a symbol, loading it on first use. The hash keeps ownership and
// nothing is removed from it, so the pointer stays valid while the program runs; callers must not
// delete it. Null means that the name is unknown or its SVG did not load.
QSvgRenderer* renderer(const QString& symbol)
{
    // Changed without a lock, so all drawing through here must stay on one thread.
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    auto it = renderers.find(symbol);
    if (it == renderers.end()) {
        const QString path = QVIcons::resourcePath(symbol);
        auto loaded = path.isEmpty() ? nullptr : std::make_shared<QSvgRenderer>(path);
        // A failure is stored as a null entry too, so a bad name costs one load attempt rather
        // than one for each repaint. It also means that a failed name is not tried again during
        // the run.
        it = renderers.insert(symbol, (loaded && loaded->isValid()) ? loaded : nullptr);
    }
    return it->get();
}

} // namespace

namespace QVIcons {

// For example, "gearshape" gives ":/icons/settings.svg". Only the table is consulted; whether the
// resource exists shows when renderer loads it.
QString resourcePath(const QString& symbol)
{
    const auto it = table().constFind(symbol);
    return it == table().constEnd() ? QString() : QStringLiteral(":/icons/") + *it + QStringLiteral(".svg");
}

QStringList symbols()
{
    QStringList names = table().keys();
    // QHash hands out its keys in no fixed order, so sorting is what makes the list the same on
    // each call and in each run.
    names.sort();
    return names;
}

// Looks in the pixmap cache first and only then rasterises: the SVG is drawn on a transparent
// image, recoloured, converted and stored for the next call.
QPixmap pixmap(const QString& symbol, qreal size, const QColor& color, qreal devicePixelRatio)
{
    // The side in device pixels: 16 at a ratio of 1.5 gives 24. A size that rounds to zero, such
    // as 0.4 at a ratio of 1, ends in a null pixmap.
    const int side = qRound(size * devicePixelRatio);
    if (side <= 0)
        return {};
    // The ratio is needed beside the side: 32 at ratio 1 and 16 at ratio 2 both give 32 pixels,
    // but the pixmaps carry different ratios and would be laid out at different sizes. The colour
    // goes in as eight hex digits including alpha, so opaque red is "ffff0000". The prefix keeps
    // these entries apart from others in the application-wide cache.
    const QString key = QStringLiteral("qvicon:%1:%2:%3:%4")
                            .arg(symbol)
                            .arg(side)
                            .arg(devicePixelRatio)
                            .arg(color.rgba(), 8, 16, QLatin1Char('0'));
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    QSvgRenderer* svg = renderer(symbol);
    if (!svg)
        return {};
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. They must be cleared before drawing, because the tint
    // below follows whatever alpha the image has.
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is moved from below; a painter must
        // not still be active on it then.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // The drawing is fitted to the full square, whatever size the SVG itself declares.
        svg->render(&p, QRectF(0, 0, side, side));
        // Keep the glyph's coverage, take the colour from the tint.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // The tint's alpha is multiplied by the coverage: a half-transparent colour on an edge
        // pixel covered by half gives a quarter. Colours inside the SVG are lost; only its alpha
        // matters.
        p.fillRect(image.rect(), color);
    }
    QPixmap result = QPixmap::fromImage(std::move(image));
    // Makes a 32-pixel image at ratio 2 count as 16 logical pixels. Set before the insert, so that
    // cached copies carry it as well.
    result.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, result);
    return result;
}

// Rasterises for the pixel ratio of the painter's device, then draws the result into a centred
// square. The painter's own scaling is not considered, so under a scaled painter the pixmap is
// resampled.
void paint(QPainter& painter, const QRectF& rect, const QString& symbol, const QColor& color)
{
    const qreal side = std::min(rect.width(), rect.height());
    // An empty or inverted rectangle has no room for a glyph and draws nothing.
    if (side <= 0)
        return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pm = pixmap(symbol, side, color, dpr);
    if (pm.isNull())
        return;
    // In a 20 by 12 rectangle at the origin the side is 12 and the centre (10, 6), so the square
    // starts at (4, 0).
    const QRectF target(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.save();
    // Smoothing matters when the rounded pixmap does not match the target exactly: a side of 13 at
    // ratio 1.5 covers 19.5 device pixels but is rasterised at 20. The hint is undone by the
    // restore below.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The source rectangle is in the pixmap's own pixels, which is what pm.rect() returns, while
    // the target is in logical coordinates.
    painter.drawPixmap(target, pm, QRectF(pm.rect()));
    painter.restore();
}

QIcon icon(const QString& symbol, const QColor& color, qreal size)
{
    QIcon result;
    // Supplies two renderings, 16 and 32 pixels for the default size, from which QIcon picks
    // according to the screen's ratio.
    for (const qreal dpr : { 1.0, 2.0 }) {
        const QPixmap pm = pixmap(symbol, size, color, dpr);
        // For an unknown symbol both are skipped and the returned icon is null.
        if (!pm.isNull())
            result.addPixmap(pm);
    }
    return result;
}

} // namespace QVIcons
