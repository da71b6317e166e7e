#pragma once

#include "models/usagecalendar.h"
#include "ui/components/qvpressbutton.h"

#include <QDate>

// One day of the usage calendar: the day number on an accent fill when
// selected, a faint fill and outline for today, dimmed and disabled after
// today.
class CalendarDayButton final : public QVPressButton {
    Q_OBJECT
public:
    CalendarDayButton(const QDate& date, const UsageCalendar::DayCell& cell, QWidget* parent = nullptr);

    QDate date() const { return m_date; }
    UsageCalendar::DayCell cell() const { return m_cell; }
    QSize sizeHint() const override { return QSize(34, 28); }

protected:
    void paintButton(QPainter& painter, const QRectF& rect) override;

private:
    QDate m_date;
    UsageCalendar::DayCell m_cell;
};
