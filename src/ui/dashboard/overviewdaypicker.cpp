/*
 * Steps the selected usage day and shows which day it is. A click changes nothing here directly:
 * it calls the store, whose selectedUsageDayChanged signal runs refresh(), and that reads the day
 * back to set the title, the caption and the enabled buttons. The row keeps no copy of the day, so
 * a change made elsewhere in the store shows up the same way.
 */
#include "ui/dashboard/overviewdaypicker.h"

#include "store/appstore.h"
#include "support/datehelpers.h"
#include "ui/components/qvhover.h"
#include "ui/components/qvlabels.h"
#include "ui/components/qvsymbolbutton.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvpalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

OverviewDayPicker::OverviewDayPicker(AppStore& store, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_previous = new QVSymbolButton(QStringLiteral("chevron.left"), QVPalette::secondary(), 11, QSize(26, 26), this);
    m_previous->setAccessibleName(QStringLiteral("Previous day"));
    m_previous->setToolTip(QStringLiteral("Previous day"));
    qvHover(m_previous, 7);
    m_title = QVLabels::make(QString(), QVFont::style(QVFont::TextStyle::Headline), QVPalette::primary(), this);
    m_next = new QVSymbolButton(QStringLiteral("chevron.right"), QVPalette::secondary(), 11, QSize(26, 26), this);
    m_next->setAccessibleName(QStringLiteral("Next day"));
    m_next->setToolTip(QStringLiteral("Next day"));
    qvHover(m_next, 7);
    m_today = new QPushButton(QStringLiteral("Today"), this);
    m_today->setFont(QVFont::style(QVFont::TextStyle::Caption, QFont::Medium));
    m_caption = QVLabels::make(QString(), QVFont::style(QVFont::TextStyle::Caption), QVPalette::tertiary(), this);
    row->addWidget(m_previous);
    row->addWidget(m_title);
    row->addWidget(m_next);
    row->addSpacing(4);
    row->addWidget(m_today);
    row->addStretch(1);
    row->addWidget(m_caption);
    connect(m_previous, &QAbstractButton::clicked, this, [this] { m_store.shiftUsageDay(-1); });
    connect(m_next, &QAbstractButton::clicked, this, [this] { m_store.shiftUsageDay(1); });
    connect(m_today, &QPushButton::clicked, this, [this] { m_store.selectUsageDay(QDateTime::currentDateTime()); });
    connect(&m_store, &AppStore::selectedUsageDayChanged, this, &OverviewDayPicker::refresh);
    // The connection covers later changes, so the first texts come from this call. It has to
    // follow the creation of the widgets, which refresh() uses without a null test.
    refresh();
}

QString OverviewDayPicker::title() const { return m_title->text(); }

void OverviewDayPicker::refresh()
{
    // One reading of the clock serves both the comparison and the title, so the two agree even
    // around midnight.
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime day = m_store.selectedUsageDay();
    // Both sides are cut to the start of their day, so 09:15 and 23:50 on one date count as the
    // same day.
    const bool today = DateHelpers::startOfDay(day) == DateHelpers::startOfDay(now);
    m_title->setText(DateHelpers::shortDayLabel(day, now));
    // With today selected this button is off, so a click cannot step past it.
    m_next->setEnabled(!today);
    m_today->setEnabled(!today);
    m_caption->setText(today ? QStringLiteral("Live usage for today") : QStringLiteral("Usage for the selected day"));
}
