#include "ui/dashboard/usage/modelusageheaderview.h"

#include "models/modelusagetablemodel.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvpalette.h"

#include <QPainter>

ModelUsageHeaderView::ModelUsageHeaderView(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setHighlightSections(false);
    setSortIndicatorShown(false);
    setFont(QVFont::style(QVFont::TextStyle::Caption2, QFont::DemiBold));
}

QSize ModelUsageHeaderView::sizeHint() const { return QSize(QHeaderView::sizeHint().width(), 30); }

void ModelUsageHeaderView::paintEvent(QPaintEvent* event)
{
    QHeaderView::paintEvent(event);
    QPainter painter(viewport());
    painter.fillRect(QRectF(0, height() - 1, width(), 1), QVPalette::withOpacity(QVCanvas::hairline(), 1.6));
}

void ModelUsageHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    const auto* table = qobject_cast<const ModelUsageTableModel*>(model());
    if (!table)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const int last = ModelUsageTableModel::ColumnCount - 1;
    const QRectF area = QRectF(rect).adjusted(logicalIndex == 0 ? 12 : 0, 0, logicalIndex == last ? -12 : 0, 0);
    const QString title = table->headerData(logicalIndex, Qt::Horizontal).toString();
    const std::optional<ModelUsageTable::SortKey> key = ModelUsageTableModel::sortKey(logicalIndex);
    const ModelUsageTable::SortState sort = table->sortState();
    const bool active = key && *key == sort.key;
    const bool alignRight = logicalIndex > ModelUsageTableModel::Model;
    painter->setFont(font());
    QColor color = active ? QVPalette::primary() : QVPalette::secondary();
    if (logicalIndex == ModelUsageTableModel::Platform)
        color = QVPalette::withOpacity(color, 0.48); // a button that does not sort
    const qreal textWidth = painter->fontMetrics().horizontalAdvance(title);
    const qreal chevron = active ? 8 + 3 : 0;
    const qreal width = textWidth + chevron;
    const qreal x = alignRight ? area.right() - width : area.left();
    painter->setPen(color);
    painter->drawText(QRectF(x, area.top(), textWidth + 1, area.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    if (active) {
        QVIcons::paint(*painter, QRectF(x + textWidth + 3, area.center().y() - 4, 8, 8),
            sort.ascending ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"), QVPalette::secondary());
    }
    painter->restore();
}
