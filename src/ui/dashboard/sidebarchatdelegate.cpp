/*
 * Sizes and paints the sidebar's rows, choosing the layout by the kind the model reports for each
 * index. sizeHint and paint hold the same vertical measures separately: what one adds for gaps the
 * other takes off again, so a change to one needs the same change in the other. Conversation rows
 * hand their status mark to a helper that also draws the spinner. The spinner frame is pushed in
 * from outside and only stored, so the view has to be repainted before a new frame shows.
 */
#include "ui/dashboard/sidebarchatdelegate.h"

#include "models/agentplatform.h"
#include "ui/components/platformicon.h"
#include "ui/dashboard/dashboardbuttons.h"
#include "ui/dashboard/sidebarchatmodel.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QPainter>

namespace {

using Kind = SidebarChatModel::RowKind;
using Mark = SidebarGroups::StatusMark;

// Rows stand 2 apart, as the list's spacing.
constexpr int rowGap = 2;

// Each mark has its own size and is placed around the centre of the box, so the box's width and
// height do not scale it. The dots change the painter's pen and brush and do not put them back;
// callers must set their own before drawing on.
void paintMark(QPainter& painter, const QRectF& box, Mark mark, AgentPlatform platform, int frame)
{
    const QPointF c = box.center();
    switch (mark) {
    case Mark::Spinner:
        MiniSpinner::paint(painter, QRectF(c.x() - 6, c.y() - 6, 12, 12), frame);
        return;
    case Mark::ApprovalDot:
    case Mark::ErrorDot:
        painter.setPen(Qt::NoPen);
        painter.setBrush(mark == Mark::ApprovalDot ? QVPalette::orange() : QVPalette::red());
        painter.drawEllipse(QRectF(c.x() - 3, c.y() - 3, 6, 6));
        return;
    case Mark::HistoryBranch:
        QVIcons::paint(painter, QRectF(c.x() - 5.5, c.y() - 5.5, 11, 11), QStringLiteral("arrow.triangle.branch"),
            QVPalette::withOpacity(QVTheme::accent(), 0.82));
        return;
    case Mark::PlatformIcon:
        // The opacity is multiplied into what the painter already has and then restored, otherwise
        // the title drawn after the mark would fade to 0.72 as well.
        painter.save();
        painter.setOpacity(painter.opacity() * 0.72);
        PlatformIcon::paint(painter, QRectF(c.x() - 6, c.y() - 6, 12, 12), platform);
        painter.restore();
        return;
    }
}

// The room above the list's first conversation, where later groups have their header.
int leadingGap(const QModelIndex& index) { return index.row() == 0 ? 4 : 0; }

} // namespace

SidebarChatDelegate::SidebarChatDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

QSize SidebarChatDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int width = option.rect.width();
    // The model hands its enums out as plain ints, so they are cast back here. A missing value
    // reads as 0, which is ProjectHeader, the first kind.
    switch (Kind(index.data(SidebarChatModel::KindRole).toInt())) {
    case Kind::ProjectHeader:
        // 11 above, a line of 20 and 4 below make 35; paint starts the line at top + 11 to match.
        return { width, 11 + 20 + 4 };
    case Kind::Chat:
        // The first row comes to 4 + 34 + 2 = 40, any later conversation row to 36. The fill
        // covers only the 34 in the middle.
        return { width, leadingGap(index) + 34 + rowGap };
    case Kind::ShowMore:
        return { width, 28 + rowGap };
    case Kind::SectionLabel:
        return { width, 8 + 16 + 4 };
    case Kind::Placeholder:
        return { width, 32 };
    }
    // Reached only by a number outside the enum; such a row takes no height.
    return { width, 0 };
}

void SidebarChatDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // One painter serves row after row, so font, pen and render hint must not leak into the next
    // one. The cases leave with break, not return, so that the restore at the end is reached.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF rect = QRectF(option.rect);
    // The keyboard's current row shows as the pointer's does.
    const bool hovered = option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus);
    const QString text = index.data(Qt::DisplayRole).toString();
    switch (Kind(index.data(SidebarChatModel::KindRole).toInt())) {
    case Kind::ProjectHeader: {
        const QColor color = QVPalette::withOpacity(QVPalette::primary(), 0.68);
        const QRectF line(rect.left() + 10, rect.top() + 11, rect.width() - 20, 20);
        QVIcons::paint(*painter, QRectF(line.left(), line.center().y() - 5.5, 11, 11), QStringLiteral("folder"), color);
        painter->setFont(QVFont::style(QVFont::TextStyle::Callout, QFont::Medium));
        painter->setPen(color);
        // The text starts 18 right of the icon's left edge: 11 for the icon and 7 for the gap.
        const QRectF textRect = line.adjusted(11 + 7, 0, 0, 0);
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
            painter->fontMetrics().elidedText(text, Qt::ElideRight, int(textRect.width())));
        break;
    }
    case Kind::Chat: {
        // Takes off the gaps that sizeHint added, so that the fills of neighbouring rows do not
        // touch.
        const QRectF row = rect.adjusted(0, leadingGap(index), 0, -rowGap);
        const bool current = index.data(SidebarChatModel::CurrentRole).toBool();
        if (current)
            QVMaterial::fill(*painter, row, 8, QVPalette::white(0.075));
        else if (hovered)
            QVMaterial::fill(*painter, row, 8, QVPalette::withOpacity(QVPalette::primary(), 0.048));
        // The mark ends 10 before the row's right edge and the title stops 4 before the mark. In a
        // row 200 wide from 0, the mark begins at 178 and the title runs from 10 to 174.
        const QRectF markBox(row.right() - 10 - 12, row.center().y() - 6, 12, 12);
        paintMark(*painter, markBox, Mark(index.data(SidebarChatModel::StatusMarkRole).toInt()),
            AgentPlatform(index.data(SidebarChatModel::PlatformRole).toInt()), m_frame);
        painter->setFont(QVFont::style(QVFont::TextStyle::Callout, current ? QFont::Medium : QFont::Normal));
        // Has to come after paintMark: a dot leaves Qt::NoPen behind, and with that the title
        // would not be drawn.
        painter->setPen(current ? QVPalette::primary() : QVPalette::withOpacity(QVPalette::primary(), 0.72));
        const QRectF textRect(row.left() + 10, row.top(), markBox.left() - 4 - (row.left() + 10), row.height());
        // The elided text is measured with the painter's current font, so setFont must come first;
        // the medium weight of the current row can cut a title earlier.
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
            painter->fontMetrics().elidedText(text, Qt::ElideRight, int(textRect.width())));
        break;
    }
    case Kind::ShowMore: {
        const QRectF row = rect.adjusted(0, 0, 0, -rowGap);
        if (hovered)
            QVMaterial::fill(*painter, row, 7, QVPalette::withOpacity(QVPalette::primary(), 0.048));
        painter->setFont(QVFont::style(QVFont::TextStyle::Caption));
        painter->setPen(QVPalette::tertiary());
        painter->drawText(row.adjusted(10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
        break;
    }
    case Kind::SectionLabel:
        painter->setFont(QVFont::style(QVFont::TextStyle::Caption2, QFont::DemiBold));
        painter->setPen(QVPalette::tertiary());
        // The insets 8 and 4 are those of sizeHint's 8 + 16 + 4, leaving 16 for the label.
        painter->drawText(rect.adjusted(10, 8, -10, -4), Qt::AlignVCenter | Qt::AlignLeft, text);
        break;
    case Kind::Placeholder: {
        const QRectF line = rect.adjusted(10, 0, -10, 0);
        const QRectF glyph(line.left(), line.center().y() - 6, 12, 12);
        if (index.data(SidebarChatModel::LoadingRole).toBool())
            MiniSpinner::paint(*painter, glyph, m_frame);
        else
            QVIcons::paint(*painter, glyph, QStringLiteral("bubble.left"), QVPalette::tertiary());
        painter->setFont(QVFont::style(QVFont::TextStyle::Caption));
        painter->setPen(QVPalette::tertiary());
        painter->drawText(line.adjusted(12 + 8, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
        break;
    }
    }
    painter->restore();
}
