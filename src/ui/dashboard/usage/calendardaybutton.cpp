/*
 * Shows one calendar day as a button whose look is fixed by the cell given at construction. The
 * constructor sets the font weight, the texts and whether it can be clicked; painting reads the
 * stored cell for the fill and the text colour. There are no setters, so a changed selection needs
 * a new button.
 */
#include "ui/dashboard/usage/calendardaybutton.h"

#include "support/datehelpers.h"
#include "ui/components/qvhover.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QLocale>
#include <QPainter>

CalendarDayButton::CalendarDayButton(const QDate& date, const UsageCalendar::DayCell& cell, QWidget* parent)
    : QVPressButton(parent)
    , m_date(date)
    , m_cell(cell)
{
    setMinimumHeight(28);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setEnabled(!cell.isFuture);
    setFont(QVFont::style(QVFont::TextStyle::Callout, cell.isSelected ? QFont::DemiBold : QFont::Normal));
    const QLocale locale;
    setAccessibleName(DateHelpers::dateText(date, DateHelpers::DateForm::Full, locale));
    setToolTip(DateHelpers::dateText(date, DateHelpers::DateForm::LongMonthDayYear, locale));
    qvHover(this, 6);
}

void CalendarDayButton::paintButton(QPainter& painter, const QRectF& rect)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // Selection wins over today, so a selected today shows only the accent fill.
    if (m_cell.isSelected)
        QVMaterial::fill(painter, rect, 6, QVTheme::accent());
    else if (m_cell.isToday)
        QVMaterial::surface(painter, rect, 6, QVPalette::white(0.055), QVPalette::white(0.13));
    QColor color = QVPalette::withOpacity(QVPalette::primary(), 0.88);
    // Checked before the future case, so the number stays white on the accent fill.
    if (m_cell.isSelected)
        color = Qt::white;
    else if (m_cell.isFuture)
        color = QVPalette::withOpacity(QVPalette::secondary(), 0.3);
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter, QString::number(m_date.day()));
}
