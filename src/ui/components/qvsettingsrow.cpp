/*
 * Lays out the texts of a setting at the left, where they take the spare width, and its control at
 * the right. The detail label is made when first needed and from then on only hidden or shown, so
 * detail() asks both whether it exists and whether it is hidden. Both layouts are kept as members
 * so that a detail or a control can be added later.
 */
#include "ui/components/qvsettingsrow.h"

#include "ui/components/qvlabels.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvpalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

QVSettingsRow::QVSettingsRow(
    const QString& title, const std::optional<QString>& detail, QWidget* accessory, QWidget* parent)
    : QWidget(parent)
    , m_title(QVLabels::make(title, QVFont::style(QVFont::TextStyle::Callout, QFont::Medium), QVPalette::primary()))
    , m_accessory(accessory)
{
    m_texts = new QVBoxLayout;
    auto* texts = m_texts;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(3);
    texts->addWidget(m_title);
    if (detail) {
        m_detail = QVLabels::make(*detail, QVFont::style(QVFont::TextStyle::Caption), QVPalette::secondary());
        m_detail->setWordWrap(true);
        texts->addWidget(m_detail);
    }

    auto* row = m_row = new QHBoxLayout(this);
    row->setContentsMargins(14, 11, 14, 11);
    row->setSpacing(24);
    row->addLayout(texts, 1);
    row->addSpacing(12);
    if (accessory)
        row->addWidget(accessory, 0, Qt::AlignVCenter);
    setMinimumHeight(54);
}

QString QVSettingsRow::title() const { return m_title->text(); }

std::optional<QString> QVSettingsRow::detail() const
{
    return m_detail && !m_detail->isHidden() ? std::optional<QString>(m_detail->text()) : std::nullopt;
}

void QVSettingsRow::setTitle(const QString& title) { m_title->setText(title); }

void QVSettingsRow::setDetail(const std::optional<QString>& detail)
{
    // A row built without a detail has no label yet; appending puts it below the title.
    if (detail && !m_detail) {
        m_detail = QVLabels::make(*detail, QVFont::style(QVFont::TextStyle::Caption), QVPalette::secondary());
        m_detail->setWordWrap(true);
        m_texts->addWidget(m_detail);
    }
    if (!m_detail)
        return;
    m_detail->setText(detail.value_or(QString()));
    m_detail->setVisible(detail.has_value());
}

void QVSettingsRow::setAccessory(QWidget* accessory)
{
    // Passing the current control again must stop here, or the code below would hide and delete
    // the very widget it is to show.
    if (accessory == m_accessory)
        return;
    if (m_accessory) {
        // The old control may be the sender of the click that led here.
        m_accessory->hide();
        m_accessory->deleteLater();
    }
    // Null is allowed and leaves the row without a control.
    m_accessory = accessory;
    if (accessory)
        m_row->addWidget(accessory, 0, Qt::AlignVCenter);
}
