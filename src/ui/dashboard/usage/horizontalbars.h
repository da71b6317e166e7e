#pragma once

#include <QColor>
#include <QList>
#include <QString>

class UsageChart;

// Horizontal percent bars, one per row, first row on top, each with its own
// colour and a text at its end, on a fixed 0…100 scale.
namespace HorizontalBars {

struct Bar {
    QString label;
    double percent = 0;
    QColor color;
    QString annotation;
};

// Replaces what `chart` shows, and the rows of the chart's values when it has
// them (label and annotation). `emphasised` draws the annotations semibold in
// the primary colour, otherwise in the secondary colour.
void show(UsageChart& chart, const QList<Bar>& bars, const QList<int>& marks, bool emphasised);

} // namespace HorizontalBars
