/*
 * Draws a platform's icon, either as a widget of its own or into another view's painter. Both ways
 * go through the static paint(), which tries the installed application's artwork first and falls
 * back to a coloured symbol. The artwork is asked for at each paint, so the widget stores nothing
 * but the platform and the size.
 */
#include "ui/components/platformicon.h"

#include "ui/components/qvplatformartwork.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QPainter>

PlatformIcon::PlatformIcon(AgentPlatform platform, qreal size, QWidget* parent)
    : QWidget(parent)
    , m_platform(platform)
    , m_size(size)
{
    // Rounded up so that a fractional size is not cut off: 22.5 gives a widget of 23, while
    // paintEvent() still draws at 22.5.
    const int side = qCeil(size);
    setFixedSize(side, side);
    setAccessibleName(AgentPlatforms::displayName(platform));
}

void PlatformIcon::setPlatform(AgentPlatform platform)
{
    // Setting the same platform again costs no repaint.
    if (platform == m_platform)
        return;
    m_platform = platform;
    setAccessibleName(AgentPlatforms::displayName(platform));
    update();
}

bool PlatformIcon::showsArtwork() const { return !QVPlatformArtwork::icon(m_platform).isNull(); }

QString PlatformIcon::symbolName(AgentPlatform platform)
{
    switch (platform) {
    case AgentPlatform::Claude:
        return QStringLiteral("brain.head.profile");
    case AgentPlatform::Cursor:
        return QStringLiteral("cursorarrow.click.2");
    case AgentPlatform::Zevev:
        return QStringLiteral("terminal");
    }
    // A platform without a case above gets an empty symbol name.
    return {};
}

void PlatformIcon::paint(QPainter& painter, const QRectF& rect, AgentPlatform platform)
{
    // The largest square that fits is centred: in a rect of 40 by 24 it has side 24 and starts at
    // x 8.
    const qreal side = std::min(rect.width(), rect.height());
    const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    // Drawn first so that it lies behind the artwork as well as behind the fallback symbol.
    if (platform == AgentPlatform::Cursor)
        QVMaterial::fill(painter, square, side * 0.22, QVPalette::white(0.09));

    const QIcon artwork = QVPlatformArtwork::icon(platform);
    if (!artwork.isNull()) {
        // The painter has no device while it is inactive; ratio 1 then stands in.
        const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const QPixmap pm = artwork.pixmap(QSize(qCeil(side), qCeil(side)), dpr);
        if (!pm.isNull()) {
            // Scaled to fit, keeping the picture's proportions.
            QSizeF fitted = QSizeF(pm.size()) / pm.devicePixelRatio();
            // A picture of 64 by 32 pixels at ratio 2 measures 32 by 16 in logical units. A square
            // of side 24 shrinks it to 24 by 12, and centring leaves 6 above and below.
            fitted.scale(square.size(), Qt::KeepAspectRatio);
            const QRectF target(square.center().x() - fitted.width() / 2, square.center().y() - fitted.height() / 2,
                fitted.width(), fitted.height());
            // The painter may belong to another view, so the smoothing hint must not outlast this
            // picture.
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawPixmap(target, pm, QRectF(pm.rect()));
            painter.restore();
            return;
        }
    }
    const qreal glyph = side * 0.72;
    QVIcons::paint(painter, QRectF(square.center().x() - glyph / 2, square.center().y() - glyph / 2, glyph, glyph),
        symbolName(platform), QVTheme::platform(platform));
}

QSize PlatformIcon::sizeHint() const { return QSize(qCeil(m_size), qCeil(m_size)); }

void PlatformIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, QRectF(0, 0, m_size, m_size), m_platform);
}
