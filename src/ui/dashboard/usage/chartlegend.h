#pragma once

#include <QColor>
#include <QList>
#include <QPair>
#include <QWidget>

// A row of coloured dots with their names, leading-aligned, under a chart.
class ChartLegend final : public QWidget {
    Q_OBJECT
public:
    explicit ChartLegend(QWidget* parent = nullptr);

    using Entry = QPair<QString, QColor>;
    // "Claude", "Cursor", "Zevev" in their colours.
    static QList<Entry> platformEntries();
    void setEntries(const QList<Entry>& entries);
    const QList<Entry>& entries() const { return m_entries; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The entries' rectangles when laid out in rows at `width`.
    QList<QRectF> layoutEntries(int width) const;

    QList<Entry> m_entries;
};
