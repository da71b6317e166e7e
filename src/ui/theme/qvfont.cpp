/*
 * Turns a text style into a QFont: style reads size and weight from one table and passes them to
 * system, which applies them to a copy of the application's font.
 */
#include "ui/theme/qvfont.h"

#include <QGuiApplication>

namespace {

struct StyleMetrics {
    qreal size;
    QFont::Weight weight;
};

StyleMetrics metrics(QVFont::TextStyle style)
{
    using S = QVFont::TextStyle;
    switch (style) {
    case S::LargeTitle:
        return { 26, QFont::Normal };
    case S::Title:
        return { 22, QFont::Normal };
    case S::Title2:
        return { 17, QFont::Normal };
    case S::Title3:
        return { 15, QFont::Normal };
    case S::Headline:
        return { 13, QFont::Bold };
    case S::Subheadline:
        return { 11, QFont::Normal };
    case S::Body:
        return { 13, QFont::Normal };
    case S::Callout:
        return { 12, QFont::Normal };
    case S::Footnote:
    case S::Caption:
    case S::Caption2:
        return { 10, QFont::Normal };
    }
    // Reached only by a value outside the enumerators, each of which has a case above; it gets the
    // same metrics as Body.
    return { 13, QFont::Normal };
}

} // namespace

namespace QVFont {

QFont system(qreal pixelSize, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    // QFont takes whole pixel sizes above zero, so 12.6 becomes 13 and 0.2 becomes 1.
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(weight);
    return font;
}

QFont style(TextStyle textStyle, std::optional<QFont::Weight> weight)
{
    const StyleMetrics m = metrics(textStyle);
    return system(m.size, weight.value_or(m.weight));
}

QFont cardTitle() { return style(TextStyle::Headline); }
QFont sectionLabel() { return style(TextStyle::Subheadline, QFont::DemiBold); }

} // namespace QVFont
