#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// Plain-text labels in a design font and colour.
namespace QVLabels {

QLabel* make(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
void setColor(QLabel* label, const QColor& color);

} // namespace QVLabels
