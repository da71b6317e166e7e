/*
 * Wraps the Fusion style and replaces only its scroll bars; other controls go through to Fusion
 * unchanged. subControlRect() computes the geometry, and drawComplexControl() asks it for the
 * handle and paints nothing else, so the drawn handle matches the reported one.
 */
#include "ui/theme/qvscrollbars.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>

#include <algorithm>

namespace {

class ThinScrollBarStyle final : public QProxyStyle {
public:
    explicit ThinScrollBarStyle(QStyle* base)
        : QProxyStyle(base)
    {
    }

    static constexpr int extent = 7;
    static constexpr int minimumHandle = 24;

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_ScrollBarExtent)
            return extent;
        if (metric == PM_ScrollBarSliderMin)
            return minimumHandle;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
        const QWidget* widget) const override
    {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control != CC_ScrollBar || !bar)
            return QProxyStyle::subControlRect(control, option, part, widget);
        const bool horizontal = bar->orientation == Qt::Horizontal;
        // Four pixels stay free at each end and one along the far side, so a 7-pixel bar has a
        // 6-pixel groove, which the corner radius of 3 rounds fully.
        const QRect groove = horizontal ? bar->rect.adjusted(4, 0, -4, -1) : bar->rect.adjusted(0, 4, -1, -4);
        const int length = horizontal ? groove.width() : groove.height();
        const qint64 range = qint64(bar->maximum) - bar->minimum;
        // The handle takes the page's share of the whole: a 200-pixel groove with range 800 and
        // page step 200 gives 200 * 200 / 1000 = 40. With no range it fills the groove. The 64-bit
        // product avoids overflow.
        int handle = range > 0 ? int(qint64(bar->pageStep) * length / (range + bar->pageStep)) : length;
        // A page step of 10 would give 2 pixels, so the minimum of 24 applies; a groove shorter
        // than that is filled whole.
        handle = std::clamp(handle, std::min(minimumHandle, length), std::max(length, 0));
        // The handle travels over the length it leaves free: 160 pixels in the first example, so
        // position 400 of 800 starts it at 80.
        const int start = sliderPositionFromValue(
            bar->minimum, bar->maximum, bar->sliderPosition, std::max(0, length - handle), bar->upsideDown);
        const QRect slider = horizontal ? QRect(groove.x() + start, groove.y(), handle, groove.height())
                                        : QRect(groove.x(), groove.y() + start, groove.width(), handle);
        switch (part) {
        case SC_ScrollBarGroove:
            return groove;
        case SC_ScrollBarSlider:
            return slider;
        case SC_ScrollBarSubPage:
            return horizontal ? QRect(groove.topLeft(), QPoint(slider.left() - 1, groove.bottom()))
                              : QRect(groove.topLeft(), QPoint(groove.right(), slider.top() - 1));
        case SC_ScrollBarAddPage:
            return horizontal ? QRect(QPoint(slider.right() + 1, groove.top()), groove.bottomRight())
                              : QRect(QPoint(groove.left(), slider.bottom() + 1), groove.bottomRight());
        default:
            // The arrow buttons get an empty rectangle and so take no room.
            return {};
        }
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
        const QWidget* widget) const override
    {
        if (control != CC_ScrollBar)
            return QProxyStyle::drawComplexControl(control, option, painter, widget);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(255, 255, 255, 46));
        painter->drawRoundedRect(QRectF(subControlRect(control, option, SC_ScrollBarSlider, widget)), 3, 3);
        painter->restore();
    }
};

} // namespace

void QVScrollBars::install()
{
    // The proxy takes ownership of Fusion, and the application that of the proxy. If Fusion can't
    // be created, the current style stays.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(new ThinScrollBarStyle(fusion));
}
