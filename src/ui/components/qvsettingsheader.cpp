/*
 * Stacks a large title over a wrapping subtitle and reads both texts back from their labels, which
 * are filled at construction.
 */
#include "ui/components/qvsettingsheader.h"

#include "ui/components/qvlabels.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvpalette.h"

#include <QLabel>
#include <QVBoxLayout>

QVSettingsHeader::QVSettingsHeader(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent)
    , m_title(QVLabels::make(title, QVFont::system(22, QFont::DemiBold), QVPalette::primary()))
    , m_subtitle(QVLabels::make(subtitle, QVFont::style(QVFont::TextStyle::Callout), QVPalette::secondary()))
{
    m_subtitle->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_title);
    layout->addWidget(m_subtitle);
    // Maximum makes the height hint an upper limit, so spare height in a page is not spent on
    // stretching the header.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

QString QVSettingsHeader::title() const { return m_title->text(); }
QString QVSettingsHeader::subtitle() const { return m_subtitle->text(); }
