/*
 * Stacks a title over a caption and lets the caption label's own hidden flag record whether there
 * is one. The constructor and later changes both go through setSubtitle(), and subtitle() reads
 * that flag back.
 */
#include "ui/components/qvsectionheader.h"

#include "ui/components/qvlabels.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvpalette.h"

#include <QLabel>
#include <QVBoxLayout>

QVSectionHeader::QVSectionHeader(const QString& title, const std::optional<QString>& subtitle, QWidget* parent)
    : QWidget(parent)
    , m_title(QVLabels::make(title, QVFont::sectionLabel(), QVPalette::withOpacity(QVPalette::primary(), 0.85)))
    , m_subtitle(QVLabels::make(QString(), QVFont::style(QVFont::TextStyle::Caption), QVPalette::secondary()))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_title);
    layout->addWidget(m_subtitle);
    setSubtitle(subtitle);
}

void QVSectionHeader::setTitle(const QString& title) { m_title->setText(title); }

void QVSectionHeader::setSubtitle(const std::optional<QString>& subtitle)
{
    m_subtitle->setText(subtitle.value_or(QString()));
    m_subtitle->setVisible(subtitle.has_value());
}

QString QVSectionHeader::title() const { return m_title->text(); }

std::optional<QString> QVSectionHeader::subtitle() const
{
    // isHidden() is the label's own flag, so a caption still counts while the window around it is
    // closed; isVisible() would be false then.
    return !m_subtitle->isHidden() ? std::optional<QString>(m_subtitle->text()) : std::nullopt;
}
