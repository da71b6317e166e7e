/*
 * Paints the usage table cell by cell, so the highlight and the divider that seem to span a row
 * are pieced together from neighbouring cells. paint() first offers the cell to the row motion and
 * otherwise draws the highlight, the column's content and the divider in that order. Figures
 * arrive as display text and flags through the model's roles, while the mix bar reads the row
 * itself and takes its segments from the mix motion when one is set.
 */
#include "ui/dashboard/usage/modelusagedelegate.h"

#include "models/modelusagetablemodel.h"
#include "ui/components/platformicon.h"
#include "ui/components/qvlistmotion.h"
#include "ui/dashboard/usage/mixbarmotion.h"
#include "ui/dashboard/usage/usagechartkit.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QFontDatabase>
#include <QPainter>

namespace {

using C = ModelUsageTableModel::Column;

// Used by the default branch of paint(), after the columns with a drawing of their own have been
// handled; a column not listed here counts as Input.
BucketKind bucketOf(int column)
{
    switch (column) {
    case C::Output:
        return BucketKind::Output;
    case C::CacheRead:
        return BucketKind::CacheRead;
    case C::CacheWrite:
        return BucketKind::CacheWrite;
    case C::Reasoning:
        return BucketKind::Reasoning;
    default:
        return BucketKind::Input;
    }
}

// Only the family changes, so the size and weight of the style passed in are kept.
QFont monospaced(QFont font)
{
    font.setFamilies({ QFontDatabase::systemFont(QFontDatabase::FixedFont).family() });
    return font;
}

} // namespace

// The width comes from the column and not from the text, so a longer model name or figure does not
// ask for more room.
QSize ModelUsageDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    return QSize(ModelUsageTableModel::columnWidth(index.column()), rowHeight);
}

// Leaves 8 px before the bar and 12 px after it: a cell of 200 gives a bar of 180. A cell narrower
// than 20 gives 0 and never a negative width. paint() uses it too, so the painted bar agrees with
// what other callers work out.
qreal ModelUsageDelegate::mixBarWidth(qreal cellWidth) { return std::max(0.0, cellWidth - 12 - 8); }

void ModelUsageDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The index must come straight from a ModelUsageTableModel; with a proxy model in between,
    // nothing would be painted.
    const auto* model = qobject_cast<const ModelUsageTableModel*>(index.model());
    if (!model)
        return;
    // A row moving to its new place is painted on its way there, from its
    // picture when it has one. While mix bars glide to new totals the rows are
    // painted whole, so a picture never holds a bar halfway.
    const QVListMotion* motion = QVListMotion::of(option.widget);
    const bool barsGlide = m_mixMotion && m_mixMotion->running();
    if (motion && !barsGlide && motion->paintRow(painter, option, index))
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Reached during a motion when the mix bars glide or when paintRow() declined the cell: the
    // row's shift and fade are then applied here, to highlight, content and divider alike. The
    // fade multiplies the opacity the painter already has.
    if (motion && motion->running()) {
        painter->translate(motion->offset(index));
        painter->setOpacity(painter->opacity() * motion->opacity(index));
    }
    const QRectF cell = option.rect;
    const int column = index.column();
    const int lastColumn = C::ColumnCount - 1;
    if (index.row() == m_hoveredRow) {
        // One highlight across the row, rounded at its two ends.
        painter->setPen(Qt::NoPen);
        painter->setBrush(QVPalette::withOpacity(QVPalette::primary(), 0.048));
        QRectF band = cell.adjusted(0, 2, 0, -2);
        painter->save();
        painter->setClipRect(cell);
        // The end cells' bands run 20 px past their inner side, where the clip cuts them. In a
        // first cell 100 px wide the band ends at 120, so its right corners, rounded by 7, are out
        // of sight and the highlight joins the next cell with a straight edge.
        if (column == 0)
            band.setRight(band.right() + 20);
        if (column == lastColumn)
            band.setLeft(band.left() - 20);
        painter->drawPath(column == 0 || column == lastColumn ? QVMaterial::roundedRect(band, 7) : [&] {
            QPainterPath p;
            p.addRect(band);
            return p;
        }());
        painter->restore();
    }
    // Cells are padded so that the row's content sits 12 px inside the table.
    const qreal leftPad = column == 0 ? 12 : 0;
    const qreal rightPad = column == lastColumn ? 12 : 0;
    // The 8 px above and below leave 22 of the 38 px of a row, just the height of the mix bar.
    const QRectF content = cell.adjusted(leftPad, 8, -rightPad, -8);
    const QString text = index.data(Qt::DisplayRole).toString();
    const bool known = index.data(ModelUsageTableModel::KnownRole).toBool();
    const auto platform = AgentPlatform(index.data(ModelUsageTableModel::PlatformRole).toInt());

    switch (column) {
    case C::Platform: {
        PlatformIcon::paint(*painter, QRectF(content.left(), content.center().y() - 8, 16, 16), platform);
        painter->setFont(QVFont::style(QVFont::TextStyle::Caption, QFont::DemiBold));
        painter->setPen(QVTheme::platform(platform));
        // The text starts 22 px in: 16 for the icon and 6 of gap.
        painter->drawText(content.adjusted(22, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
        break;
    }
    case C::Model: {
        const QFont font = monospaced(QVFont::style(QVFont::TextStyle::Callout, QFont::Medium));
        painter->setFont(font);
        painter->setPen(QVPalette::primary());
        // Cut in the middle, so that names differing only in their beginning or their end can
        // still be told apart. The 6 px held back keep the text off the next column.
        const QString elided = QFontMetricsF(font).elidedText(text, Qt::ElideMiddle, content.width() - 6);
        painter->drawText(content, Qt::AlignLeft | Qt::AlignVCenter, elided);
        break;
    }
    case C::Total:
        painter->setFont(QVFont::style(QVFont::TextStyle::Callout, QFont::DemiBold));
        painter->setPen(QVPalette::primary());
        painter->drawText(content, Qt::AlignRight | Qt::AlignVCenter, text);
        break;
    case C::Cost:
        painter->setFont(QVFont::style(QVFont::TextStyle::Caption));
        painter->setPen(known ? QVPalette::secondary() : QVPalette::tertiary());
        painter->drawText(content, Qt::AlignRight | Qt::AlignVCenter, text);
        break;
    case C::Mix: {
        const QRectF bar(content.left() + 8, content.center().y() - 11, mixBarWidth(cell.width()), 22);
        const ModelUsageRow& row = model->rowAt(index.row());
        painter->save();
        painter->setPen(Qt::NoPen);
        // The bar's clip ends with it, so the row's divider below still spans this cell.
        painter->setClipRect(bar.adjusted(0, 0, 1, 0));
        // With a motion set, the segments are those of this moment, which may lie between the old
        // and new proportions; without one they come straight from the row's tokens. Their x
        // counts from the bar's left edge.
        const QList<ModelUsageTable::MixSegment> segments = m_mixMotion
            ? m_mixMotion->segments(row, bar.width())
            : ModelUsageTable::mixSegments(row.platform, row.tokens, bar.width());
        for (const ModelUsageTable::MixSegment& s : segments) {
            QVMaterial::fill(*painter, QRectF(bar.left() + s.x, bar.top(), s.width, bar.height()), 2,
                UsageChartKit::bucketColor(s.kind));
        }
        painter->restore();
        break;
    }
    default:
        painter->setFont(QVFont::style(QVFont::TextStyle::Caption));
        // A figure that is not known takes the tertiary colour instead of its bucket's, so it does
        // not read as a value.
        painter->setPen(known ? UsageChartKit::bucketColor(bucketOf(column)) : QVPalette::tertiary());
        painter->drawText(content, Qt::AlignRight | Qt::AlignVCenter, text);
        break;
    }
    // The divider under every row, the last one included.
    painter->fillRect(QRectF(cell.left(), cell.bottom(), cell.width(), 1), QVCanvas::hairline());
    painter->restore();
}
