#pragma once

#include <QDate>
#include <QDateTime>
#include <QFrame>
#include <QPointer>

class QGridLayout;
class QLabel;
class QVPressButton;
class QVSymbolButton;
class CalendarDayButton;
class QKeyEvent;

// The month calendar of the day picker: pages through months up to the
// current one and reports the picked day. It changes no data itself; the
// picker hands the day to the store. Opened from a button it lies over that
// button's window as one of its widgets (so assistive technology reaches it
// there), holds Tab among its own controls, and closes on Escape or a click
// elsewhere, giving the keyboard back to the button.
class UsageCalendarPopover final : public QFrame {
    Q_OBJECT
public:
    // `today` is read from the clock when not given.
    explicit UsageCalendarPopover(const QDate& selectedDate, QWidget* parent = nullptr, QDate today = {});

    QDate displayedMonth() const { return m_displayedMonth; }
    void shiftMonth(int months);
    QVSymbolButton* previousButton() const { return m_previous; }
    QVSymbolButton* nextButton() const { return m_next; }
    QVPressButton* todayButton() const { return m_today; }
    QString monthTitle() const;

    // Shows the calendar below `anchor` (above it when the window has no
    // room below), inside the anchor's window.
    void popUp(QWidget* anchor);

Q_SIGNALS:
    // A day from the grid (its start) or, from "Today", the current instant.
    void picked(const QDateTime& day);
    void closed();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuildGrid();
    void place();
    bool dayKey(CalendarDayButton* button, const QKeyEvent* key);
    // Gives the keyboard to `date`'s day, paging to its month; a day after
    // today keeps the keyboard where it is.
    void focusDay(const QDate& date);

    QDate m_selected;
    QDate m_todayDate;
    QDate m_displayedMonth;
    QWidget* m_header;
    QLabel* m_title;
    QVSymbolButton* m_previous;
    QVSymbolButton* m_next;
    QVPressButton* m_today;
    QWidget* m_grid = nullptr;
    QGridLayout* m_gridLayout = nullptr;
    QPointer<QWidget> m_anchor;
};
