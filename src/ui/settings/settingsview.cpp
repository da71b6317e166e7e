#include "ui/settings/settingsview.h"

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

SettingsView::SettingsView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("settingsView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(WindowControls::reservedWidth + 12, 16, 20, 12);
    m_title = QVLabels::make(QStringLiteral("General"), QVFont::style(QVFont::TextStyle::Title, QFont::DemiBold),
        QVPalette::primary(), this);
    m_title->setObjectName(QStringLiteral("sectionTitle"));
    header->addWidget(m_title);
    header->addWidget(new WindowDragArea(12, this), 1);
    column->addLayout(header);
    column->addStretch(1);
}

QString SettingsView::sectionTitle() const { return m_title->text(); }

void SettingsView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QVCanvas::canvas());
}
