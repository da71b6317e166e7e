/*
 * Makes labels that show their text literally and places them centred in a column.
 * addCentredWrapped() prepares the label and leaves the placing to addCentredRow().
 */
#include "ui/components/qvlabels.h"

#include <QBoxLayout>
#include <QLabel>

namespace QVLabels {

QLabel* make(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setColor(label, color);
    return label;
}

void setColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

void addCentredWrapped(QBoxLayout* column, QLabel* label, int maximumWidth)
{
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setMaximumWidth(maximumWidth);
    // At 1000 against 1 + 1 for the margins, the label gets nearly the full width until its
    // maximum stops it; the margins then share what is left.
    addCentredRow(column, label, 1000);
}

void addCentredRow(QBoxLayout* column, QWidget* widget, int stretch)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    row->addWidget(widget, stretch);
    row->addStretch(1);
    column->addLayout(row);
}

} // namespace QVLabels
