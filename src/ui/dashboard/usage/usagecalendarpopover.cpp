/*
 * Builds a month grid of day buttons and turns clicks and keys on them into the picked signal. The
 * arrow buttons and keyboard moves that cross a month both go through shiftMonth, which rebuilds
 * the grid for the new month. popUp lays the calendar over the anchor's window and installs this
 * object as event filter on that window, the anchor and the application; hideEvent takes those
 * filters off again and emits closed. The selected day and today stay fixed for the object's life,
 * so another selection needs a new calendar.
 */
#include "ui/dashboard/usage/usagecalendarpopover.h"

#include "models/usagecalendar.h"
#include "support/datehelpers.h"
#include "ui/components/qvfocusstops.h"
#include "ui/components/qvhover.h"
#include "ui/components/qvlabels.h"
#include "ui/components/qvpagetransition.h"
#include "ui/components/qvsymbolbutton.h"
#include "ui/dashboard/usage/calendardaybutton.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>

// Creates the lasting parts once and leaves the month title, the state of the next button and the
// days to rebuildGrid, which runs last because it writes to all of them. An invalid `today`, the
// default, is replaced by the clock's date.
UsageCalendarPopover::UsageCalendarPopover(const QDate& selectedDate, QWidget* parent, QDate today)
    : QFrame(parent)
    , m_selected(selectedDate)
    , m_todayDate(today.isValid() ? today : QDate::currentDate())
    , m_displayedMonth(UsageCalendar::startOfMonth(selectedDate))
{
    // close() also schedules the deletion of the calendar, so a pointer to it must not be used
    // long after closing.
    setAttribute(Qt::WA_DeleteOnClose);
    setAccessibleName(QStringLiteral("Calendar"));
    // Less the two margins of 16 this leaves 260 pixels; the seven columns share what the six gaps
    // of 4 leave, 236, or about 33.7 each.
    setFixedWidth(292);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    // A widget rather than a bare layout, since shiftMonth needs it as the surface on which the
    // title cross-fades.
    m_header = new QWidget;
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    m_title
        = QVLabels::make(QString(), QVFont::style(QVFont::TextStyle::Callout, QFont::DemiBold), QVPalette::primary());
    m_previous = new QVSymbolButton(QStringLiteral("chevron.left"), QVPalette::secondary(), 10, QSize(26, 26));
    m_previous->setToolTip(QStringLiteral("Previous month"));
    m_previous->setAccessibleName(QStringLiteral("Previous month"));
    m_next = new QVSymbolButton(QStringLiteral("chevron.right"), QVPalette::secondary(), 10, QSize(26, 26));
    m_next->setToolTip(QStringLiteral("Next month"));
    m_next->setAccessibleName(QStringLiteral("Next month"));
    qvHover(m_previous, 6);
    qvHover(m_next, 6);
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(m_previous);
    header->addWidget(m_next);
    layout->addWidget(m_header);

    // The weekday letters stay while the month's days change beneath them.
    auto* month = new QVBoxLayout;
    month->setSpacing(4);
    auto* weekdays = new QWidget;
    auto* weekdayLayout = new QGridLayout(weekdays);
    weekdayLayout->setContentsMargins(0, 0, 0, 0);
    // The letters and the days sit in two separate layouts; only equal spacing and equal column
    // stretch keep each letter above its column.
    weekdayLayout->setHorizontalSpacing(4);
    const QStringList symbols = UsageCalendar::weekdaySymbols(QLocale(), QLocale().firstDayOfWeek());
    for (int column = 0; column < symbols.size(); ++column) {
        QLabel* label = QVLabels::make(
            symbols.at(column), QVFont::style(QVFont::TextStyle::Caption2, QFont::Medium), QVPalette::tertiary());
        label->setAlignment(Qt::AlignCenter);
        // An explicit minimum replaces the one taken from the text, so a wide symbol does not
        // widen its column.
        label->setMinimumWidth(10);
        weekdayLayout->addWidget(label, 0, column);
        weekdayLayout->setColumnStretch(column, 1);
    }
    month->addWidget(weekdays);
    m_grid = new QWidget;
    m_gridLayout = new QGridLayout(m_grid);
    m_gridLayout->setContentsMargins(0, 0, 0, 0);
    m_gridLayout->setHorizontalSpacing(4);
    m_gridLayout->setVerticalSpacing(4);
    month->addWidget(m_grid);
    layout->addLayout(month);

    auto* hairline = new QFrame;
    hairline->setFixedHeight(1);
    // HexArgb keeps the colour's alpha, which the plain name() would drop.
    hairline->setStyleSheet(QStringLiteral("background: %1").arg(QVCanvas::hairline().name(QColor::HexArgb)));
    layout->addWidget(hairline);

    auto* footer = new QHBoxLayout;
    // Names the selected day, not the displayed month, so paging leaves it as it is.
    footer->addWidget(QVLabels::make(DateHelpers::dateText(m_selected, DateHelpers::DateForm::MonthDayYear, QLocale()),
        QVFont::style(QVFont::TextStyle::Caption), QVPalette::secondary()));
    footer->addStretch(1);
    m_today = new QVPressButton;
    m_today->setText(QStringLiteral("Today"));
    m_today->setAccessibleName(QStringLiteral("Today"));
    m_today->setFont(QVFont::style(QVFont::TextStyle::Caption, QFont::Medium));
    QPalette palette = m_today->palette();
    palette.setColor(QPalette::ButtonText, QVTheme::accent());
    m_today->setPalette(palette);
    m_today->setFixedSize(48, 22);
    m_today->setEnabled(m_selected != m_todayDate);
    footer->addWidget(m_today);
    layout->addLayout(footer);

    connect(m_previous, &QAbstractButton::clicked, this, [this] { shiftMonth(-1); });
    connect(m_next, &QAbstractButton::clicked, this, [this] { shiftMonth(1); });
    connect(m_today, &QAbstractButton::clicked, this, [this] { Q_EMIT picked(QDateTime::currentDateTime()); });
    rebuildGrid();
}

QString UsageCalendarPopover::monthTitle() const { return m_title->text(); }

void UsageCalendarPopover::shiftMonth(int months)
{
    const QDate next = UsageCalendar::shiftMonth(m_displayedMonth, months);
    // A step that leaves the month unchanged ends here, without a fade between two equal pictures.
    if (next == m_displayedMonth)
        return;
    // The title and the days of the month cross-fade on the navigation spring.
    const QVPageTransition::Snapshot title = QVPageTransition::snapshot(m_title, m_header);
    const QVPageTransition::Snapshot days = QVPageTransition::snapshot(m_grid, this);
    // Both snapshots must be taken before this point, because the rebuild hides the old days and
    // overwrites the title.
    m_displayedMonth = next;
    rebuildGrid();
    if (!isVisible())
        return;
    QVPageTransition::run(m_header, title, m_title, 0, QVMotion::navigation(), QVCanvas::surface());
    QVPageTransition::run(this, days, m_grid, 0, QVMotion::navigation(), QVCanvas::surface());
}

// Brings the title, the next button and the day cells in line with m_displayedMonth. Every change
// of that month must be followed by this call.
void UsageCalendarPopover::rebuildGrid()
{
    const QLocale locale;
    m_title->setText(DateHelpers::dateText(m_displayedMonth, DateHelpers::DateForm::MonthYear, locale));
    m_next->setEnabled(UsageCalendar::canAdvanceMonth(m_displayedMonth, m_todayDate));
    while (QLayoutItem* item = m_gridLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide(); // gone from the new month's picture too
            // Deferred because the rebuild can start from a key press on one of these very
            // buttons, through dayKey and focusDay, and the button must outlive its own event.
            // Until it is gone findChildren still returns it, so focusDay and popUp test
            // isVisibleTo.
            w->deleteLater();
        }
        delete item;
    }
    // The weekday letters were laid out from the locale's first day too; a different one here
    // would put the days under the wrong letters.
    const Qt::DayOfWeek firstDay = locale.firstDayOfWeek();
    for (int column = 0; column < 7; ++column)
        m_gridLayout->setColumnStretch(column, 1);
    const QList<std::optional<QDate>> cells = UsageCalendar::days(m_displayedMonth, firstDay);
    for (qsizetype i = 0; i < cells.size(); ++i) {
        // Cells run week by week: index 9 falls in row 1, column 2.
        const int row = int(i / 7);
        const int column = int(i % 7);
        if (!cells.at(i)) {
            auto* blank = new QWidget;
            blank->setFixedHeight(28);
            m_gridLayout->addWidget(blank, row, column);
            blank->show();
            continue;
        }
        const QDate date = *cells.at(i);
        auto* button = new CalendarDayButton(date, UsageCalendar::dayCell(date, m_selected, m_todayDate));
        // The day is named by its noon, since a clock change can skip midnight itself.
        connect(button, &QAbstractButton::clicked, this,
            [this, date] { Q_EMIT picked(DateHelpers::startOfDay(QDateTime(date, QTime(12, 0)))); });
        // Lets the arrow keys work on a day even when popUp has not put this filter on the
        // application.
        button->installEventFilter(this);
        m_gridLayout->addWidget(button, row, column);
        // Shown now, not on the next turn as the layout would: the new month is pictured at once.
        button->show();
    }
    // Months can differ in their number of week rows, so the height is worked out anew.
    adjustSize();
}

void UsageCalendarPopover::focusDay(const QDate& date)
{
    if (!date.isValid() || date > m_todayDate)
        return;
    // Counting months as year * 12 + month makes the difference hold across years: from January
    // 2025 (24301) to December 2024 (24300) it is -1.
    if (UsageCalendar::startOfMonth(date) != m_displayedMonth)
        shiftMonth(date.year() * 12 + date.month() - (m_displayedMonth.year() * 12 + m_displayedMonth.month()));
    for (CalendarDayButton* button : m_grid->findChildren<CalendarDayButton*>()) {
        if (button->date() == date && button->isVisibleTo(this)) {
            button->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

// Returns true for an arrow even where the focus stays put, as with Right on today, so the key
// does not go on to the button's own handling.
bool UsageCalendarPopover::dayKey(CalendarDayButton* button, const QKeyEvent* key)
{
    // Keys of the numeric keypad carry KeypadModifier and are let through; with Shift, Ctrl or
    // another modifier the key is left to others.
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
    // A row of the grid is a week.
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Goes through the clicked signal, so the keyboard picks a day by the same path as the
        // mouse.
        button->click();
        return true;
    case Qt::Key_Left:
        focusDay(button->date().addDays(-1));
        return true;
    case Qt::Key_Right:
        focusDay(button->date().addDays(1));
        return true;
    case Qt::Key_Up:
        focusDay(button->date().addDays(-7));
        return true;
    case Qt::Key_Down:
        focusDay(button->date().addDays(7));
        return true;
    default:
        return false;
    }
}

// Sees the events of the whole application while the calendar is popped up. Day keys come first,
// as they also apply when the calendar is a window; the rest concerns only a visible calendar
// lying inside another window.
bool UsageCalendarPopover::eventFilter(QObject* watched, QEvent* event)
{
    if (auto* button = qobject_cast<CalendarDayButton*>(watched);
        button && event->type() == QEvent::KeyPress && dayKey(button, static_cast<QKeyEvent*>(event)))
        return true;
    if (isWindow() || !isVisible())
        return QFrame::eventFilter(watched, event);
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        place();
    } else if (watched == m_anchor && event->type() == QEvent::Hide) {
        close();
    } else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick
        || event->type() == QEvent::Wheel) {
        // The application filter also sees events sent to objects that are not widgets; the cast
        // leaves those alone.
        auto* target = qobject_cast<QWidget*>(watched);
        if (target && target != this && !isAncestorOf(target)) {
            // The press that closes the calendar from its own button does not open it again.
            const bool onAnchor = m_anchor && (target == m_anchor || m_anchor->isAncestorOf(target));
            // onAnchor is worked out beforehand because closing runs hideEvent and whatever is
            // connected to closed. A press elsewhere is not swallowed and still reaches its
            // target.
            close();
            return onAnchor;
        }
    }
    return QFrame::eventFilter(watched, event);
}

bool UsageCalendarPopover::event(QEvent* event)
{
    // Escape closes the calendar before any shortcut of the window sees it.
    if (event->type() == QEvent::ShortcutOverride && !isWindow()
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Accepting the override makes Qt deliver Escape as an ordinary key press, which then
        // arrives in keyPressEvent and closes the calendar.
        event->accept();
        return true;
    }
    return QFrame::event(event);
}

void UsageCalendarPopover::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

// A child's Tab is passed up through its parents to this method. Returning true tells Qt the move
// is done, so the focus does not leave for the window behind.
bool UsageCalendarPopover::focusNextPrevChild(bool next)
{
    if (isWindow())
        return QFrame::focusNextPrevChild(next);
    QVFocusStops::cycle(QVFocusStops::within(this, this), next);
    return true;
}

void UsageCalendarPopover::popUp(QWidget* anchor)
{
    m_anchor = anchor;
    QWidget* host = anchor->window();
    // setParent hides the widget, so it has to come before show(). The calendar must be a child of
    // the host for place() to work in the host's coordinates.
    if (parentWidget() != host)
        setParent(host);
    // place() reads the calendar's width and height, so the size is settled first, and the
    // position before show().
    adjustSize();
    place();
    host->installEventFilter(this);
    anchor->installEventFilter(this);
    qApp->installEventFilter(this);
    show();
    raise();
    // The keyboard lands on the selected day, or on the month's last day that can be picked.
    CalendarDayButton* focus = nullptr;
    for (CalendarDayButton* button : m_grid->findChildren<CalendarDayButton*>()) {
        if (!button->isVisibleTo(this) || !button->isEnabled())
            continue;
        // The selected day wins wherever it comes in the list; until it is met, a later day
        // replaces an earlier one.
        if (!focus || button->date() == m_selected || (focus->date() != m_selected && button->date() > focus->date()))
            focus = button;
    }
    if (focus)
        focus->setFocus(Qt::PopupFocusReason);
}

void UsageCalendarPopover::place()
{
    QWidget* host = parentWidget();
    if (!host || !m_anchor)
        return;
    const QPoint anchorAt = m_anchor->mapTo(host, QPoint(0, 0));
    QPoint at(anchorAt.x(), anchorAt.y() + m_anchor->height() + 6);
    // The upper bound is kept at 0 or more because std::clamp needs ordered bounds, also when the
    // window is narrower than the calendar.
    at.setX(std::clamp(at.x(), 0, std::max(0, host->width() - width())));
    // In a window 700 high, a calendar 320 high under an anchor at y 600 with height 30 would
    // start at 636 and end at 956, so it moves up to 600 - 320 - 6 = 274. Where there is no room
    // above either, it starts at 0.
    if (at.y() + height() > host->height())
        at.setY(std::max(0, std::min(anchorAt.y() - height() - 6, host->height() - height())));
    move(at);
}

void UsageCalendarPopover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QVMaterial::surface(painter, QRectF(rect()), 0, QVCanvas::surface(), QVCanvas::hairline());
}

// Undoes popUp for any hide made by the program, not just for close().
void UsageCalendarPopover::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    if (event->spontaneous())
        return; // the window was minimised, the calendar stays open in it
    qApp->removeEventFilter(this);
    if (m_anchor) {
        m_anchor->removeEventFilter(this);
        // The keyboard returns to the anchor only if it is still inside the calendar; a focus that
        // has already moved elsewhere is left there.
        if (QWidget* focused = QApplication::focusWidget(); focused && (focused == this || isAncestorOf(focused)))
            m_anchor->setFocus(Qt::PopupFocusReason);
    }
    if (parentWidget())
        parentWidget()->removeEventFilter(this);
    Q_EMIT closed();
}
