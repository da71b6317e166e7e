#include "ui/dashboard/dashboardview.h"

#include "support/settings.h"
#include "ui/components/qvlabels.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvpalette.h"
#include "ui/window/windowcontrols.h"
#include "ui/window/windowdragarea.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

DashboardView::DashboardView(Settings& settings, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
{
    setObjectName(QStringLiteral("dashboardView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(WindowControls::reservedWidth + 12, 16, 20, 12);
    header->setSpacing(12);
    m_title = QVLabels::make(
        QString(), QVFont::style(QVFont::TextStyle::Title, QFont::DemiBold), QVPalette::primary(), this);
    m_title->setObjectName(QStringLiteral("pageTitle"));
    header->addWidget(m_title);
    header->addWidget(new WindowDragArea(12, this), 1);
    column->addLayout(header);
    column->addStretch(1);

    connect(&m_settings, &Settings::valueChanged, this, [this](const QString& key) {
        if (key == SidebarItems::selectionKey())
            followSelection();
    });
    followSelection();
}

SidebarItem DashboardView::selectedPage(const Settings& settings)
{
    return SidebarItems::fromRawValue(settings.stringValue(SidebarItems::selectionKey()))
        .value_or(SidebarItem::Overview);
}

QString DashboardView::pageTitle() const { return m_title->text(); }

void DashboardView::followSelection()
{
    m_page = selectedPage(m_settings);
    m_title->setText(SidebarItems::title(m_page));
}

void DashboardView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    Q_EMIT contentShown();
}

void DashboardView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QVCanvas::canvas());
}
