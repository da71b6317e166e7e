#pragma once

#include <QFont>

#include <optional>

// Fonts by text style, sized in logical pixels (a point of the design is one
// logical pixel).
namespace QVFont {

enum class TextStyle {
    LargeTitle,
    Title,
    Title2,
    Title3,
    Headline,
    Subheadline,
    Body,
    Callout,
    Footnote,
    Caption,
    Caption2
};

// The style's size and weight; `weight` replaces the weight when given.
QFont style(TextStyle style, std::optional<QFont::Weight> weight = std::nullopt);
// The application's font family at an explicit size.
QFont system(qreal pixelSize, QFont::Weight weight = QFont::Normal);

QFont cardTitle(); // titles of the overview panels
QFont sectionLabel(); // section headers

} // namespace QVFont
