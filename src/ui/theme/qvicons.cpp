#include "ui/theme/qvicons.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <memory>

namespace {

const QHash<QString, QString>& table()
{
    static const QHash<QString, QString> map {
        { QStringLiteral("bolt"), QStringLiteral("bolt") },
        { QStringLiteral("bolt.fill"), QStringLiteral("bolt-filled") },
        { QStringLiteral("exclamationmark.triangle"), QStringLiteral("alert-triangle") },
        { QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("alert-triangle-filled") },
        { QStringLiteral("xmark.circle.fill"), QStringLiteral("circle-x-filled") },
        { QStringLiteral("arrow.right"), QStringLiteral("arrow-right") },
        { QStringLiteral("arrow.up.right"), QStringLiteral("arrow-up-right") },
        { QStringLiteral("arrow.clockwise"), QStringLiteral("refresh") },
        { QStringLiteral("rectangle.split.2x1"), QStringLiteral("layout-columns") },
        { QStringLiteral("checkmark"), QStringLiteral("check") },
        { QStringLiteral("chevron.right"), QStringLiteral("chevron-right") },
        { QStringLiteral("moon.zzz"), QStringLiteral("moon-zzz") },
        { QStringLiteral("network"), QStringLiteral("world") },
        { QStringLiteral("doc.on.doc"), QStringLiteral("copy") },
        { QStringLiteral("slider.horizontal.3"), QStringLiteral("adjustments-horizontal") },
        { QStringLiteral("power"), QStringLiteral("power") },
        { QStringLiteral("icloud.slash"), QStringLiteral("cloud-off") },
        { QStringLiteral("checkmark.icloud"), QStringLiteral("cloud-check") },
        { QStringLiteral("brain.head.profile"), QStringLiteral("brain") },
        { QStringLiteral("cursorarrow.click.2"), QStringLiteral("pointer-click") },
        { QStringLiteral("terminal"), QStringLiteral("terminal") },
        { QStringLiteral("folder.fill"), QStringLiteral("folder-filled") },
        { QStringLiteral("sidebar.left"), QStringLiteral("layout-sidebar") },
        { QStringLiteral("magnifyingglass"), QStringLiteral("search") },
        { QStringLiteral("doc.badge.plus"), QStringLiteral("file-plus") },
        { QStringLiteral("folder.badge.plus"), QStringLiteral("folder-plus") },
        { QStringLiteral("ellipsis"), QStringLiteral("dots") },
        { QStringLiteral("eye"), QStringLiteral("eye") },
        { QStringLiteral("eye.slash"), QStringLiteral("eye-off") },
        { QStringLiteral("rectangle.compress.vertical"), QStringLiteral("fold") },
        { QStringLiteral("finder"), QStringLiteral("folder-open") },
        // Git pane
        { QStringLiteral("arrow.triangle.branch"), QStringLiteral("git-branch") },
        { QStringLiteral("chevron.down"), QStringLiteral("chevron-down") },
        { QStringLiteral("arrow.up"), QStringLiteral("arrow-up") },
        { QStringLiteral("arrow.down"), QStringLiteral("arrow-down") },
        { QStringLiteral("arrow.up.arrow.down"), QStringLiteral("arrows-up-down") },
        { QStringLiteral("arrow.down.circle"), QStringLiteral("circle-arrow-down") },
        { QStringLiteral("checkmark.circle"), QStringLiteral("circle-check") },
        { QStringLiteral("checkmark.circle.fill"), QStringLiteral("circle-check-filled") },
        { QStringLiteral("xmark"), QStringLiteral("x") },
        { QStringLiteral("plus"), QStringLiteral("plus") },
        { QStringLiteral("minus"), QStringLiteral("minus") },
        { QStringLiteral("arrow.uturn.backward"), QStringLiteral("arrow-back-up") },
        { QStringLiteral("finder"), QStringLiteral("folder-search") },
        { QStringLiteral("doc"), QStringLiteral("file") },
        { QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("file-search") },
        { QStringLiteral("square.and.pencil"), QStringLiteral("edit") },
        { QStringLiteral("folder"), QStringLiteral("folder") },
        { QStringLiteral("ellipsis"), QStringLiteral("dots") },
        { QStringLiteral("list.bullet"), QStringLiteral("list") },
        { QStringLiteral("rectangle.grid.1x2"), QStringLiteral("layout-rows") },
        { QStringLiteral("checklist"), QStringLiteral("checklist") },
        { QStringLiteral("arrow.triangle.branch"), QStringLiteral("git-branch") },
        { QStringLiteral("play.rectangle"), QStringLiteral("player-play") },
        { QStringLiteral("globe"), QStringLiteral("world") },
        { QStringLiteral("rectangle.on.rectangle"), QStringLiteral("device-desktop") },
        { QStringLiteral("trash"), QStringLiteral("trash") },
        { QStringLiteral("arrow.up.forward.app"), QStringLiteral("external-link") },
        { QStringLiteral("chevron.down"), QStringLiteral("chevron-down") },
        { QStringLiteral("chevron.up.chevron.down"), QStringLiteral("selector") },
        { QStringLiteral("questionmark.bubble"), QStringLiteral("message-question") },
        { QStringLiteral("list.bullet.clipboard"), QStringLiteral("clipboard-list") },
        { QStringLiteral("exclamationmark.shield"), QStringLiteral("shield-exclamation") },
        { QStringLiteral("exclamationmark.shield.fill"), QStringLiteral("shield-filled") },
        { QStringLiteral("checkmark.circle.fill"), QStringLiteral("circle-check-filled") },
        { QStringLiteral("plus"), QStringLiteral("plus") },
        { QStringLiteral("folder.badge.plus"), QStringLiteral("folder-plus") },
        { QStringLiteral("paperclip"), QStringLiteral("paperclip") },
        { QStringLiteral("xmark"), QStringLiteral("x") },
        { QStringLiteral("doc"), QStringLiteral("file") },
        { QStringLiteral("stop.fill"), QStringLiteral("player-stop-filled") },
        { QStringLiteral("arrow.up"), QStringLiteral("arrow-up") },
        { QStringLiteral("clock"), QStringLiteral("clock") },
        { QStringLiteral("xmark"), QStringLiteral("x") },
        { QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("refresh") },
        { QStringLiteral("checkmark.circle.fill"), QStringLiteral("circle-check-filled") },
        { QStringLiteral("plus.circle.fill"), QStringLiteral("circle-plus-filled") },
        { QStringLiteral("minus.circle.fill"), QStringLiteral("circle-minus") },
        { QStringLiteral("pencil.circle.fill"), QStringLiteral("pencil") },
        { QStringLiteral("exclamationmark.shield.fill"), QStringLiteral("shield-exclamation") },
        { QStringLiteral("checkmark.shield.fill"), QStringLiteral("shield-check-filled") },
        { QStringLiteral("xmark.shield.fill"), QStringLiteral("shield-x") },
        { QStringLiteral("sparkles"), QStringLiteral("sparkles") },
        { QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("code") },
        { QStringLiteral("chevron.down"), QStringLiteral("chevron-down") },
        { QStringLiteral("map"), QStringLiteral("map") },
        { QStringLiteral("checkmark.bubble"), QStringLiteral("message-check") },
        { QStringLiteral("wrench.and.screwdriver"), QStringLiteral("tools") },
        { QStringLiteral("folder"), QStringLiteral("folder") },
        { QStringLiteral("folder.fill"), QStringLiteral("folder-filled") },
        { QStringLiteral("chevron.down"), QStringLiteral("chevron-down") },
        { QStringLiteral("wifi"), QStringLiteral("wifi") },
        { QStringLiteral("ellipsis"), QStringLiteral("dots") },
        { QStringLiteral("link"), QStringLiteral("link") },
        { QStringLiteral("number"), QStringLiteral("hash") },
        { QStringLiteral("stop.circle"), QStringLiteral("circle-stop") },
        { QStringLiteral("magnifyingglass"), QStringLiteral("search") },
        { QStringLiteral("network.slash"), QStringLiteral("world-off") },
        { QStringLiteral("gearshape"), QStringLiteral("settings") },
        { QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("repeat") },
        { QStringLiteral("icloud"), QStringLiteral("cloud") },
        { QStringLiteral("checkmark.circle.fill"), QStringLiteral("circle-check-filled") },
        { QStringLiteral("arrow.up.right.square"), QStringLiteral("external-link") },
        { QStringLiteral("minus"), QStringLiteral("minus") },
        { QStringLiteral("plus"), QStringLiteral("plus") },
        // Task workspace: pane kinds, the Activity pane and the Terminal pane.
        { QStringLiteral("checklist"), QStringLiteral("list-check") },
        { QStringLiteral("arrow.triangle.branch"), QStringLiteral("git-branch") },
        { QStringLiteral("play.rectangle"), QStringLiteral("player-play") },
        { QStringLiteral("folder"), QStringLiteral("folder") },
        { QStringLiteral("globe"), QStringLiteral("world") },
        { QStringLiteral("rectangle.on.rectangle"), QStringLiteral("squares") },
        { QStringLiteral("xmark"), QStringLiteral("x") },
        { QStringLiteral("hammer"), QStringLiteral("hammer") },
        { QStringLiteral("doc.badge.ellipsis"), QStringLiteral("file-dots") },
        { QStringLiteral("checkmark.shield"), QStringLiteral("shield-check") },
        { QStringLiteral("plus"), QStringLiteral("plus") },
        { QStringLiteral("minus"), QStringLiteral("minus") },
        { QStringLiteral("pencil"), QStringLiteral("pencil") },
        { QStringLiteral("text.bubble"), QStringLiteral("message-2") },
        { QStringLiteral("eraser"), QStringLiteral("eraser") },
        { QStringLiteral("stop.fill"), QStringLiteral("player-stop-filled") },
        { QStringLiteral("return"), QStringLiteral("corner-down-left") },
        { QStringLiteral("chevron.left"), QStringLiteral("chevron-left") },
        { QStringLiteral("chevron.up"), QStringLiteral("chevron-up") },
        { QStringLiteral("chevron.down"), QStringLiteral("chevron-down") },
        { QStringLiteral("calendar"), QStringLiteral("calendar") },
        { QStringLiteral("xmark"), QStringLiteral("x") },
        { QStringLiteral("chart.xyaxis.line"), QStringLiteral("chart-line") },
        { QStringLiteral("square.grid.2x2"), QStringLiteral("layout-grid") },
        { QStringLiteral("rectangle.grid.1x2"), QStringLiteral("layout-rows") },
        { QStringLiteral("chevron.down"), QStringLiteral("chevron-down") },
        { QStringLiteral("magnifyingglass"), QStringLiteral("search") },
        { QStringLiteral("bell"), QStringLiteral("bell") },
        { QStringLiteral("gearshape"), QStringLiteral("settings") },
        { QStringLiteral("square.and.pencil"), QStringLiteral("edit") },
        { QStringLiteral("folder"), QStringLiteral("folder") },
        { QStringLiteral("trash"), QStringLiteral("trash") },
        { QStringLiteral("eye.slash"), QStringLiteral("eye-off") },
        { QStringLiteral("arrow.triangle.branch"), QStringLiteral("git-branch") },
        { QStringLiteral("bubble.left"), QStringLiteral("message") },
        { QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("messages") },
        { QStringLiteral("bolt.slash"), QStringLiteral("bolt-off") },
        { QStringLiteral("chart.xyaxis.line"), QStringLiteral("chart-line") },
        { QStringLiteral("chart.bar.xaxis"), QStringLiteral("chart-bar") },
        { QStringLiteral("cpu"), QStringLiteral("cpu") },
        { QStringLiteral("icloud"), QStringLiteral("cloud") },
        { QStringLiteral("icloud.and.arrow.up"), QStringLiteral("cloud-upload") },
        { QStringLiteral("person.crop.circle"), QStringLiteral("user-circle") },
        { QStringLiteral("lock"), QStringLiteral("lock") },
        { QStringLiteral("arrow.up.right.square"), QStringLiteral("external-link") },
        { QStringLiteral("plus.forwardslash.minus"), QStringLiteral("plus-minus") },
        { QStringLiteral("calendar.badge.clock"), QStringLiteral("calendar-time") },
        { QStringLiteral("arrow.up.arrow.down"), QStringLiteral("arrows-up-down") },
        { QStringLiteral("return"), QStringLiteral("corner-down-left") },
        { QStringLiteral("escape"), QStringLiteral("x") },
        { QStringLiteral("chevron.left"), QStringLiteral("chevron-left") },
        { QStringLiteral("swift"), QStringLiteral("brand-swift") },
        { QStringLiteral("curlybraces"), QStringLiteral("braces") },
        { QStringLiteral("photo"), QStringLiteral("photo") },
        { QStringLiteral("doc.text"), QStringLiteral("file-text") },
        { QStringLiteral("globe"), QStringLiteral("world") },
        { QStringLiteral("cylinder"), QStringLiteral("database") },
        { QStringLiteral("doc.richtext"), QStringLiteral("file-description") },
        { QStringLiteral("archivebox"), QStringLiteral("archive") },
        { QStringLiteral("doc"), QStringLiteral("file") },
        { QStringLiteral("folder"), QStringLiteral("folder") },
        { QStringLiteral("chevron.left"), QStringLiteral("chevron-left") },
        { QStringLiteral("arrow.turn.up.right"), QStringLiteral("corner-up-right") },
        { QStringLiteral("paperclip"), QStringLiteral("paperclip") },
        { QStringLiteral("arrow.up.forward.app"), QStringLiteral("external-link") },
        { QStringLiteral("trash"), QStringLiteral("trash") },
        { QStringLiteral("document.on.document"), QStringLiteral("files") },
        { QStringLiteral("square.and.arrow.down"), QStringLiteral("download") },
        { QStringLiteral("square.and.arrow.down.on.square"), QStringLiteral("device-floppy") },
        { QStringLiteral("arrow.uturn.backward"), QStringLiteral("arrow-back-up") },
        { QStringLiteral("plus"), QStringLiteral("plus") },
        { QStringLiteral("rectangle.on.rectangle.slash"), QStringLiteral("copy-x") },
        { QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("file-search") },
        { QStringLiteral("doc.badge.ellipsis"), QStringLiteral("file-dots") },
        { QStringLiteral("circle.fill"), QStringLiteral("circle-filled") },
        { QStringLiteral("pencil"), QStringLiteral("pencil") },
        { QStringLiteral("text.alignleft"), QStringLiteral("align-left") },
        { QStringLiteral("shippingbox"), QStringLiteral("package") },
        { QStringLiteral("square.stack.3d.up"), QStringLiteral("stack-2") },
        { QStringLiteral("iphone"), QStringLiteral("device-mobile") },
        { QStringLiteral("iphone.slash"), QStringLiteral("device-mobile-off") },
        { QStringLiteral("play.fill"), QStringLiteral("player-play-filled") },
        { QStringLiteral("camera"), QStringLiteral("camera") },
        { QStringLiteral("camera.viewfinder"), QStringLiteral("capture") },
        { QStringLiteral("circle.dashed"), QStringLiteral("circle-dashed") },
        { QStringLiteral("lock.fill"), QStringLiteral("lock-filled") },
    };
    return map;
}

QSvgRenderer* renderer(const QString& symbol)
{
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    auto it = renderers.find(symbol);
    if (it == renderers.end()) {
        const QString path = QVIcons::resourcePath(symbol);
        auto loaded = path.isEmpty() ? nullptr : std::make_shared<QSvgRenderer>(path);
        it = renderers.insert(symbol, (loaded && loaded->isValid()) ? loaded : nullptr);
    }
    return it->get();
}

} // namespace

namespace QVIcons {

QString resourcePath(const QString& symbol)
{
    const auto it = table().constFind(symbol);
    return it == table().constEnd() ? QString() : QStringLiteral(":/icons/") + *it + QStringLiteral(".svg");
}

QStringList symbols()
{
    QStringList names = table().keys();
    names.sort();
    return names;
}

QPixmap pixmap(const QString& symbol, qreal size, const QColor& color, qreal devicePixelRatio)
{
    const int side = qRound(size * devicePixelRatio);
    if (side <= 0)
        return {};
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
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        svg->render(&p, QRectF(0, 0, side, side));
        // Keep the glyph's coverage, take the colour from the tint.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
    }
    QPixmap result = QPixmap::fromImage(std::move(image));
    result.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, result);
    return result;
}

void paint(QPainter& painter, const QRectF& rect, const QString& symbol, const QColor& color)
{
    const qreal side = std::min(rect.width(), rect.height());
    if (side <= 0)
        return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pm = pixmap(symbol, side, color, dpr);
    if (pm.isNull())
        return;
    const QRectF target(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, pm, QRectF(pm.rect()));
    painter.restore();
}

QIcon icon(const QString& symbol, const QColor& color, qreal size)
{
    QIcon result;
    for (const qreal dpr : { 1.0, 2.0 }) {
        const QPixmap pm = pixmap(symbol, size, color, dpr);
        if (!pm.isNull())
            result.addPixmap(pm);
    }
    return result;
}

} // namespace QVIcons
