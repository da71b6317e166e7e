#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QBoxLayout;
class QLabel;
class QWidget;

// Plain-text labels in a design font and colour.
namespace QVLabels {

QLabel* make(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
void setColor(QLabel* label, const QColor& color);
// Adds `label`, word-wrapped with centred lines and at most `maximumWidth`
// wide, centred in a vertical `column`. (With an alignment flag in the column
// the label's height would follow the column's width rather than its own, and
// lines past the first would be cut off.)
void addCentredWrapped(QBoxLayout* column, QLabel* label, int maximumWidth);
// Adds `widget` centred in a row of its own to a vertical `column`, so that a
// height that depends on its width (wrapped text inside) follows its real
// width. `stretch` is the widget's share of the row against the two margins.
void addCentredRow(QBoxLayout* column, QWidget* widget, int stretch = 0);

} // namespace QVLabels
