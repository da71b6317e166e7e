#pragma once

#include "ui/dashboard/usage/usagecalendarpopover.h"

#include <QPointer>
#include <QWidget>

class AppStore;
class QVSpinner;
class QLabel;
class QVPressButton;
class QVSymbolButton;

// The row that shows and changes the store's selected usage day: previous
// and next day, the day button that opens the calendar, "Today" while
// another day is shown, a spinner while the 14-day history loads and a
// caption saying where the figures come from.
class UsageDayPicker final : public QWidget {
    Q_OBJECT
public:
    explicit UsageDayPicker(AppStore& store, QWidget* parent = nullptr);
    ~UsageDayPicker() override;

    QVSymbolButton* previousButton() const { return m_previous; }
    QVSymbolButton* nextButton() const { return m_next; }
    QVPressButton* dayButton() const { return m_day; }
    QVPressButton* todayButton() const { return m_today; }
    QVSpinner* spinner() const { return m_spinner; }
    QString dateTitle() const;
    QString caption() const;
    // The open calendar, or null.
    UsageCalendarPopover* calendar() const { return m_calendar; }
    void toggleCalendar();

private:
    void refresh();

    AppStore& m_store;
    QVSymbolButton* m_previous;
    QVPressButton* m_day;
    QVSymbolButton* m_next;
    QVPressButton* m_today;
    QVSpinner* m_spinner;
    QLabel* m_caption;
    QPointer<UsageCalendarPopover> m_calendar;
};
