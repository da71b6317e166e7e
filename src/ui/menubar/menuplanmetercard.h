#pragma once

#include "ui/menubar/menubartexts.h"

#include <QWidget>

// One plan meter: its label and percentage, a bar and a detail line. The
// percentage is limited to 0…100 and coloured orange from 75, red from 90.
class MenuPlanMeterCard final : public QWidget {
    Q_OBJECT
public:
    explicit MenuPlanMeterCard(QWidget* parent = nullptr);

    void setMeter(const MenuPlanMeter& meter);
    MenuPlanMeter meter() const { return m_meter; }
    QString percentText() const;
    QColor color() const;
    // The filled part of the bar for a track of `trackWidth`: 0 at 0 %,
    // otherwise at least a 3 px stub.
    static qreal barFillWidth(double percent, qreal trackWidth);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MenuPlanMeter m_meter;
};
