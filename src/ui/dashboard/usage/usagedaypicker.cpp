/*
 * Steps, picks and displays the store's usage day without keeping a copy of it. A click only asks
 * the store to change; the row is then redrawn from the store's signals, so a day changed
 * elsewhere shows up the same way. The calendar is made on demand and followed through a guarded
 * pointer, because it lives in the window and not in this row. The day button paints its own icons
 * and title and measures its width from the same title text.
 */
#include "ui/dashboard/usage/usagedaypicker.h"

#include "models/usagecalendar.h"
#include "store/appstore.h"
#include "ui/components/qvhover.h"
#include "ui/components/qvlabels.h"
#include "ui/components/qvnumerictext.h"
#include "ui/components/qvspinner.h"
#include "ui/components/qvsymbolbutton.h"
#include "ui/dashboard/usage/usagecalendarpopover.h"
#include "ui/theme/qvanimationtransaction.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>

#include <functional>

namespace {

// The calendar symbol, the day's title and a small chevron on a faint
// rounded field.
class DayButton final : public QVPressButton {
public:
    explicit DayButton(QWidget* parent = nullptr)
        : QVPressButton(parent)
        , m_title(new QVNumericText(this))
    {
        setFont(QVFont::style(QVFont::TextStyle::Callout, QFont::Medium));
        setMinimumSize(138, 28);
        setFixedHeight(28);
    }
    QSize sizeHint() const override
    {
        // The sum is margin, calendar symbol, gap, text, gap, chevron, margin, so 53 px besides
        // the text. A text of 85 px just reaches the minimum of 138, and one of 100 px asks for
        // 153.
        const int text = fontMetrics().horizontalAdvance(this->text());
        return QSize(std::max(138, 10 + 11 + 7 + text + 7 + 8 + 10), 28);
    }
    // The title counts up into place when the day changes.
    void setTitle(const QString& title)
    {
        // The button's own text has to be set as well as the animated one: sizeHint, paintButton
        // and the picker's comparison in refresh all read text().
        setText(title);
        m_title->setText(title);
        setAccessibleName(QStringLiteral("Pick a day, ") + title);
        updateGeometry();
    }

protected:
    void paintButton(QPainter& painter, const QRectF& rect) override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        QVMaterial::surface(painter, rect, 7, QVPalette::white(0.045), QVCanvas::hairline());
        const qreal textWidth = painter.fontMetrics().horizontalAdvance(text());
        // The same parts as in sizeHint without the two margins of 10, centred as one group. A 100
        // px text gives 133, which leaves 10 px on either side of a 153 px button.
        const qreal content = 11 + 7 + textWidth + 7 + 8;
        qreal x = rect.center().x() - content / 2;
        const qreal cy = rect.center().y();
        QVIcons::paint(painter, QRectF(x, cy - 5.5, 11, 11), QStringLiteral("calendar"), QVPalette::primary());
        // Past the 11 px symbol and its 7 px gap.
        x += 18;
        painter.setPen(QVPalette::primary());
        m_title->paint(painter, QRectF(x, rect.top(), textWidth + 1, rect.height()), Qt::AlignVCenter | Qt::AlignLeft);
        x += textWidth + 7;
        QVIcons::paint(painter, QRectF(x, cy - 4, 8, 8), QStringLiteral("chevron.down"), QVPalette::tertiary());
    }

private:
    QVNumericText* m_title;
};

} // namespace

UsageDayPicker::UsageDayPicker(AppStore& store, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* stepper = new QHBoxLayout;
    stepper->setSpacing(3);
    m_previous = new QVSymbolButton(QStringLiteral("chevron.left"), QVPalette::secondary(), 10, QSize(28, 28));
    m_previous->setToolTip(QStringLiteral("Previous day"));
    m_previous->setAccessibleName(QStringLiteral("Previous day"));
    // DayButton is known only in this file, so the member has the base type. The cast in refresh
    // relies on m_day being created here and nowhere else.
    m_day = new DayButton;
    m_day->setToolTip(QStringLiteral("Pick a day"));
    m_next = new QVSymbolButton(QStringLiteral("chevron.right"), QVPalette::secondary(), 10, QSize(28, 28));
    m_next->setToolTip(QStringLiteral("Next day"));
    m_next->setAccessibleName(QStringLiteral("Next day"));
    qvHover(m_previous, 6);
    qvHover(m_day, 7);
    qvHover(m_next, 6);
    stepper->addWidget(m_previous);
    stepper->addWidget(m_day);
    stepper->addWidget(m_next);
    row->addLayout(stepper);

    m_today = new QVPressButton;
    m_today->setText(QStringLiteral("Today"));
    m_today->setAccessibleName(QStringLiteral("Today"));
    m_today->setToolTip(QStringLiteral("Jump to today"));
    m_today->setFont(QVFont::style(QVFont::TextStyle::Caption, QFont::Medium));
    QPalette palette = m_today->palette();
    palette.setColor(QPalette::ButtonText, QVPalette::secondary());
    m_today->setPalette(palette);
    // The width is measured with the button's font, so this has to follow setFont and setText.
    m_today->setFixedSize(m_today->fontMetrics().horizontalAdvance(m_today->text()) + 8, 24);
    qvHover(m_today, 6);
    row->addWidget(m_today);

    m_spinner = new QVSpinner(14);
    m_spinner->setToolTip(QStringLiteral("Loading Claude/Zevev billable history\u2026"));
    row->addWidget(m_spinner);
    row->addStretch(1);
    m_caption = QVLabels::make(QString(), QVFont::style(QVFont::TextStyle::Caption2), QVPalette::tertiary());
    row->addWidget(m_caption);

    // Stepping moves what follows the day (the trend chart's mark) along the navigation spring; a pick
    // from the calendar does not.
    const auto stepsTo = [this](QAbstractButton* button, std::function<void(AppStore&)> step) {
        // The step is captured by value because the connection outlives the constructor. The
        // transaction is a named local so that it lasts until the step returns and covers the
        // slots the store's signals run directly; an unnamed temporary would end before the step
        // began.
        connect(button, &QAbstractButton::clicked, this, [this, step] {
            const QVAnimationTransaction moving(QVMotion::navigation());
            step(m_store);
        });
    };
    stepsTo(m_previous, [](AppStore& store) { store.shiftUsageDay(-1); });
    stepsTo(m_next, [](AppStore& store) { store.shiftUsageDay(1); });
    // The time is taken when the button is clicked, not when the row is built.
    stepsTo(m_today, [](AppStore& store) { store.selectUsageDay(QDateTime::currentDateTime()); });
    connect(m_day, &QAbstractButton::clicked, this, &UsageDayPicker::toggleCalendar);
    connect(&m_store, &AppStore::selectedUsageDayChanged, this, &UsageDayPicker::refresh);
    connect(&m_store, &AppStore::isLoadingHistoryChanged, this, &UsageDayPicker::refresh);
    connect(&m_store, &AppStore::snapshotChanged, this, &UsageDayPicker::refresh);
    refresh();
}

// The calendar is handed the window, not this row, so it is deleted here explicitly. If it is
// already gone the guarded pointer is null and the delete does nothing.
UsageDayPicker::~UsageDayPicker() { delete m_calendar.data(); }

QString UsageDayPicker::dateTitle() const { return m_day->text(); }
QString UsageDayPicker::caption() const { return m_caption->text(); }

// Works on local calendar dates, so the time of day in the store's value plays no part. With today
// the 10th and the 9th selected, "next" is enabled and "Today" shows; one step on, "next" is
// disabled and "Today" hides.
void UsageDayPicker::refresh()
{
    const QDate today = QDate::currentDate();
    const QDate selected = m_store.selectedUsageDay().toLocalTime().date();
    const QString title = UsageCalendar::pickerTitle(selected, today, QLocale());
    // Loading and snapshot signals come here too; without this test they would set an unchanged
    // title again and could restart its animation.
    if (title != m_day->text())
        static_cast<DayButton*>(m_day)->setTitle(title);
    // A day after today also disables "next", whereas "Today" stays visible for it as the way
    // back.
    m_next->setEnabled(selected < today);
    m_today->setVisible(selected != today);
    m_spinner->setVisible(m_store.isLoadingHistory());
    m_caption->setText(UsageCalendar::pickerCaption(selected, today, m_store.snapshot().cursorTokenTotal()));
}

void UsageDayPicker::toggleCalendar()
{
    // The pointer turns null by itself once the popover is destroyed, and from then on a click
    // opens a new one.
    if (m_calendar) {
        m_calendar->close();
        return;
    }
    // A widget of the window, over the page, rather than a window of its own.
    m_calendar = new UsageCalendarPopover(m_store.selectedUsageDay().toLocalTime().date(), window());
    connect(m_calendar, &UsageCalendarPopover::picked, this, [this](const QDateTime& day) {
        m_store.selectUsageDay(day);
        // Tested again because selecting the day runs the store's slots, after which the popover
        // may no longer exist.
        if (m_calendar)
            m_calendar->close();
    });
    // Shown after the connection is made, so that no pick can be missed.
    m_calendar->popUp(m_day);
}
