/*
 * Draws the tray icon and words its tooltip from the number of working agents. icon calls render
 * once per size, so each picture is laid out for its own pixels, with measures given as shares of
 * the side. symbol picks the bolt for both layouts.
 */
#include "ui/app/trayiconart.h"

#include "ui/menubar/menubartexts.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPixmap>

namespace TrayIconArt {

namespace {

    QPixmap render(int side, int workingCount, bool countVisible)
    {
        QPixmap pm(side, side);
        pm.fill(Qt::transparent);
        QPainter painter(&pm);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor ink(Qt::white);
        // The bolt alone, centred. With the count on, a 0 is drawn too.
        if (!countVisible) {
            const qreal glyph = side * 0.86;
            QVIcons::paint(
                painter, QRectF((side - glyph) / 2, (side - glyph) / 2, glyph, glyph), symbol(workingCount), ink);
            return pm;
        }
        // The bolt on the left, the count beside it, as large as the square allows.
        const QString count = QString::number(workingCount);
        // Two digits get more room: at side 32 the bolt's share falls from 16 to 13.44, and the
        // text's width grows from 17.92 to 20.48.
        const qreal boltWidth = side * (count.size() > 1 ? 0.42 : 0.5);
        const qreal glyph = std::min<qreal>(boltWidth * 1.1, side * 0.8);
        QVIcons::paint(painter, QRectF(-side * 0.04, (side - glyph) / 2, glyph, glyph), symbol(workingCount), ink);
        const QRectF textRect(boltWidth - side * 0.06, 0, side - boltWidth + side * 0.06, side);
        QFont font = QVFont::system(side * 0.8, QFont::Bold);
        // Shrinks a pixel at a time until the count fits, but stops at 4 pixels even if it does
        // not.
        while (font.pixelSize() > 4 && QFontMetricsF(font).horizontalAdvance(count) > textRect.width())
            font.setPixelSize(font.pixelSize() - 1);
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(textRect, Qt::AlignCenter, count);
        return pm;
    }

} // namespace

QString symbol(int workingCount) { return workingCount != 0 ? QStringLiteral("bolt.fill") : QStringLiteral("bolt"); }

QIcon icon(int workingCount, bool countVisible)
{
    QIcon result;
    for (const int side : { 16, 22, 24, 32, 48, 64 })
        result.addPixmap(render(side, workingCount, countVisible));
    return result;
}

QString toolTip(int workingCount)
{
    return QStringLiteral("Vantrel \u2014 ") + MenuBarTexts::activityTitle(workingCount);
}

} // namespace TrayIconArt
