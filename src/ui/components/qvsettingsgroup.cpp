/*
 * Builds a small title above a panel and passes each added widget to a vertical layout inside that
 * panel. The layout belongs to an inner widget, since the panel's own layout holds just that one
 * piece of content.
 */
#include "ui/components/qvsettingsgroup.h"

#include "ui/components/qvlabels.h"
#include "ui/components/qvsurface.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"

#include <QLabel>
#include <QVBoxLayout>

QVSettingsGroup::QVSettingsGroup(const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_title(QVLabels::make(title, QVFont::style(QVFont::TextStyle::Caption, QFont::DemiBold), QVPalette::secondary()))
{
    m_title->setContentsMargins(2, 0, 0, 0);
    auto* panel = new QVSurface(QVSurface::Kind::Panel, QVMaterial::panelCornerRadius);
    auto* inner = new QWidget;
    m_content = new QVBoxLayout(inner);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(0);
    // Without padding or spacing the rows touch the panel's edges and bring their own margins.
    panel->setContent(inner, 0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(9);
    layout->addWidget(m_title);
    layout->addWidget(panel);
}

QString QVSettingsGroup::title() const { return m_title->text(); }

void QVSettingsGroup::addWidget(QWidget* widget) { m_content->addWidget(widget); }
