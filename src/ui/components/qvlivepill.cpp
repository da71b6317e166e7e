/*
 * Shows a status dot and a text in one fixed-size widget. One static function words the text, and
 * the drawn string, the accessible name and the preferred width all come from it, so they agree.
 * The count and label setters store their value, pass the new string to the text transition and
 * ask for a new layout and a repaint; painting draws the dot and leaves the text to the
 * transition.
 */
#include "ui/components/qvlivepill.h"

#include "ui/components/qvnumerictext.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QPainter>

#include <cmath>

namespace {

constexpr qreal kDot = 6;
constexpr qreal kSpacing = 7;
constexpr qreal kPadH = 8;
constexpr qreal kPadV = 5;

} // namespace

QVLivePill::QVLivePill(qint64 count, const QString& label, QWidget* parent)
    : QWidget(parent)
    , m_count(count)
    , m_label(label)
    , m_text(new QVNumericText(this, textFor(count, label)))
{
    setFont(QVFont::style(QVFont::TextStyle::Caption, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text());
}

QString QVLivePill::textFor(qint64 count, const QString& label)
{
    // Zero and negative counts share one wording and drop the label; 3 with "working" gives "3
    // working".
    if (count < 1)
        return QStringLiteral("All quiet");
    return QString::number(count) + QLatin1Char(' ') + label;
}

QString QVLivePill::text() const { return textFor(m_count, m_label); }

void QVLivePill::setCount(qint64 count)
{
    if (count == m_count)
        return;
    m_count = count;
    m_text->setText(text());
    setAccessibleName(text());
    updateGeometry();
    update();
}

void QVLivePill::setWaiting(bool waiting)
{
    if (waiting == m_waiting)
        return;
    m_waiting = waiting;
    // Only the dot's colour depends on this, so the size stays.
    update();
}

void QVLivePill::setLabel(const QString& label)
{
    m_label = label;
    m_text->setText(text(), {});
    setAccessibleName(text());
    updateGeometry();
    update();
}

QSize QVLivePill::sizeHint() const
{
    // Measures the final text, not the one still rolling, so the new width applies at once.
    const QFontMetricsF fm(font());
    return QSize(std::ceil(kPadH * 2 + kDot + kSpacing + fm.horizontalAdvance(text())),
        std::ceil(kPadV * 2 + std::max(kDot, fm.height())));
}

void QVLivePill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool live = m_count >= 1;
    const qreal midY = height() / 2.0;
    painter.setPen(Qt::NoPen);
    // Idle wins over waiting: below 1 the waiting flag has no effect on the colour.
    painter.setBrush(!live ? QVTheme::idle() : m_waiting ? QVPalette::orange() : QVTheme::working());
    painter.drawEllipse(QRectF(kPadH, midY - kDot / 2, kDot, kDot));
    painter.setPen(live ? QVPalette::primary() : QVPalette::secondary());
    painter.setFont(font());
    // The text starts at 8 + 6 + 7 = 21; sizeHint() adds up the same constants.
    const qreal x = kPadH + kDot + kSpacing;
    m_text->paint(painter, QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft);
}
