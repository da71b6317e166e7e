#pragma once

#include <QDate>
#include <QDateTime>
#include <QFrame>

class QGridLayout;
class QLabel;
class QVPressButton;
class QVSymbolButton;

// The month calendar of the day picker, shown as a popup: pages through
// months up to the current one and reports the picked day. It changes no
// data itself; the picker hands the day to the store.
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

    // Shows the popup below `anchor`, inside the anchor's screen.
    void popUp(QWidget* anchor);

Q_SIGNALS:
    // A day from the grid (its start) or, from "Today", the current instant.
    void picked(const QDateTime& day);
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuildGrid();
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
};
