/*
 * Draws one row of the command palette: an icon on the left, the title with an optional subtitle
 * beside it, and the category on the right. sizeHint() and paint() work from the same fonts,
 * padding and row gap, so a change to the measures in one has to be made in the other. All content
 * comes from the model's roles, including whether the row is selected.
 */
#include "ui/commandpalette/commandpalettedelegate.h"

#include "models/agentplatform.h"
#include "ui/commandpalette/commandpalettemodel.h"
#include "ui/components/platformicon.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"

#include <QPainter>

namespace {

// The gap is part of each row's height and is left unpainted at its bottom.
constexpr int rowSpacing = 2;

QFont titleFont() { return QVFont::style(QVFont::TextStyle::Body, QFont::Medium); }
QFont smallFont() { return QVFont::style(QVFont::TextStyle::Caption2); }

} // namespace

CommandPaletteDelegate::CommandPaletteDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

QSize CommandPaletteDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool hasSubtitle = !index.data(CommandPaletteModel::SubtitleRole).toString().isEmpty();
    const int text = QFontMetrics(titleFont()).height() + (hasSubtitle ? 1 + QFontMetrics(smallFont()).height() : 0);
    // With a title 18 high and a subtitle 13 high, the text is 18 + 1 + 13 = 32 and the row 8 + 32
    // + 8 + 2 = 50. Without a subtitle the icon's 20 wins over 18, giving 38.
    return { option.rect.width(), 8 + std::max(text, 20) + 8 + rowSpacing };
}

void CommandPaletteDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF row = QRectF(option.rect).adjusted(0, 0, 0, -rowSpacing);
    if (index.data(CommandPaletteModel::SelectedRole).toBool())
        QVMaterial::fill(*painter, row, 8, QVPalette::white(0.08));
    const QRectF inner = row.adjusted(12, 8, -12, -8);

    const QRectF iconBox(inner.left(), inner.center().y() - 10, 20, 20);
    const QVariant platform = index.data(CommandPaletteModel::PlatformRole);
    // A valid platform value, even 0, selects the platform's icon; otherwise the row's symbol is
    // drawn, slightly smaller, in the same box.
    if (platform.isValid())
        PlatformIcon::paint(*painter, iconBox.adjusted(1, 1, -1, -1), AgentPlatform(platform.toInt()));
    else
        QVIcons::paint(*painter, iconBox.adjusted(3, 3, -3, -3), index.data(CommandPaletteModel::SymbolRole).toString(),
            QVPalette::secondary());

    const QString category = index.data(CommandPaletteModel::CategoryRole).toString();
    const QFontMetricsF small(smallFont());
    // Measured first, because the category is drawn in full and the title and subtitle get only
    // what is left.
    const qreal categoryWidth = small.horizontalAdvance(category);
    painter->setFont(smallFont());
    painter->setPen(QVPalette::tertiary());
    painter->drawText(QRectF(inner.right() - categoryWidth, inner.top(), categoryWidth, inner.height()),
        Qt::AlignRight | Qt::AlignVCenter, category);

    const qreal x = iconBox.right() + 12;
    // For an inner area from 12 to 588, x is 44; a category 60 wide leaves 588 - 60 - 12 - 44 =
    // 472.
    const qreal width = inner.right() - categoryWidth - 12 - x;
    const QString title = index.data(Qt::DisplayRole).toString();
    const QString subtitle = index.data(CommandPaletteModel::SubtitleRole).toString();
    const QFontMetricsF titleMetrics(titleFont());
    const qreal height = titleMetrics.height() + (subtitle.isEmpty() ? 0 : 1 + small.height());
    // Title and subtitle are centred as one block, so a title alone sits in the middle of the row.
    const qreal top = inner.center().y() - height / 2;
    painter->setFont(titleFont());
    painter->setPen(QVPalette::primary());
    painter->drawText(QRectF(x, top, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        titleMetrics.elidedText(title, Qt::ElideRight, width));
    if (!subtitle.isEmpty()) {
        painter->setFont(smallFont());
        painter->setPen(QVPalette::secondary());
        painter->drawText(QRectF(x, top + titleMetrics.height() + 1, width, small.height()),
            Qt::AlignLeft | Qt::AlignVCenter, small.elidedText(subtitle, Qt::ElideRight, width));
    }
    painter->restore();
}
