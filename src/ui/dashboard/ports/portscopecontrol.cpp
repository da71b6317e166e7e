/*
 * Draws a two-segment switch and keeps the chosen scope in m_showAll. A click on either segment
 * goes through choose, which shows the choice and emits showAllListenersChanged if it differs from
 * the one before. setShowAllListeners sets the scope from outside and emits nothing, so the page
 * can follow a changed setting without a loop.
 */
#include "ui/dashboard/ports/portscopecontrol.h"

#include "ui/components/qvpressbutton.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"

#include <QHBoxLayout>
#include <QPainter>

namespace {

class ScopeSegment final : public QVPressButton {
public:
    ScopeSegment(const QString& title, QWidget* parent)
        : QVPressButton(parent)
    {
        setText(title);
        setAccessibleName(title);
        setCheckable(true);
        setFont(QVFont::style(QVFont::TextStyle::Caption, QFont::Medium));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintButton(QPainter& painter, const QRectF& rect) override
    {
        if (isChecked())
            QVMaterial::surface(painter, rect, 6, QVPalette::white(0.085), QVPalette::white(0.075));
        painter.setFont(font());
        painter.setPen(isChecked() ? QVPalette::primary() : QVPalette::withOpacity(QVPalette::secondary(), 0.72));
        painter.drawText(rect, Qt::AlignCenter, text());
    }
};

} // namespace

PortScopeControl::PortScopeControl(bool showAllListeners, QWidget* parent)
    : QWidget(parent)
    , m_showAll(showAllListeners)
    , m_projects(new ScopeSegment(QStringLiteral("Projects"), this))
    , m_all(new ScopeSegment(QStringLiteral("All"), this))
{
    setAccessibleName(QStringLiteral("Listener scope"));
    setFixedSize(144, 30);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    row->addWidget(m_projects);
    row->addWidget(m_all);
    connect(m_projects, &QAbstractButton::clicked, this, [this] { choose(false); });
    connect(m_all, &QAbstractButton::clicked, this, [this] { choose(true); });
    setShowAllListeners(showAllListeners);
}

void PortScopeControl::setShowAllListeners(bool showAll)
{
    m_showAll = showAll;
    // setChecked does not emit clicked, so this does not come back through choose.
    m_projects->setChecked(!showAll);
    m_all->setChecked(showAll);
    update();
}

void PortScopeControl::choose(bool showAll)
{
    // Compared before setShowAllListeners overwrites m_showAll; afterwards the two would be equal
    // and no change would be reported.
    const bool changed = showAll != m_showAll;
    // Runs even without a change: a click on the checked segment has just unchecked it, as a
    // checkable button toggles on a click, and this checks it again.
    setShowAllListeners(showAll);
    if (changed)
        Q_EMIT showAllListenersChanged(showAll);
}

void PortScopeControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QVMaterial::surface(painter, QRectF(rect()), 8, QColor(0, 0, 0, int(255 * 0.16)), QVPalette::white(0.06));
}
