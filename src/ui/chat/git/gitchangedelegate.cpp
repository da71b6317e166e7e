/*
 * Draws the change list's rows by hand and works out the rectangles that painting and click tests
 * share. paint() chooses a routine by the row's kind, read from the index's roles; a change row
 * also asks GitChangeListModel for the whole change. contentRect() cuts the usable area out of a
 * row, actionRect() places the button inside it, and sizeHint() has to give the heights they count
 * on. The busy callback is asked whenever a button is painted, so a change of that state shows
 * only after a repaint.
 */
#include "ui/chat/git/gitchangedelegate.h"

#include "ui/chat/git/gitchangelistmodel.h"
#include "ui/chat/git/gitpanepresentation.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;
using RowKind = GitChangeListModel::RowKind;

namespace {

constexpr int rowHeight = 32;
constexpr int rowGap = 3;
constexpr int headerHeight = 18;
// The sum of paintClean()'s steps: margin 28, icon 20, gap 7, title 15, gap 7, caption 13, margin
// 28, together 118. Change both places together.
constexpr int cleanHeight = 28 + 20 + 7 + 15 + 7 + 13 + 28;

// A missing role converts to 0, which is RowKind::Header, so an index without KindRole is handled
// as a header.
RowKind kindOf(const QModelIndex& index)
{
    return static_cast<RowKind>(index.data(GitChangeListModel::KindRole).toInt());
}

QFont headerFont(QFont::Weight weight) { return QVFont::system(9.5, weight); }

// Both measured in actionRect() and drawn in paintHeader(), so the button's width fits its text.
// GitChangeListModel::actions() spells the same titles and has to be kept in step.
QString bulkTitle(const QModelIndex& index)
{
    return index.data(GitChangeListModel::AreaRole).toInt() == int(GitChangeArea::Staged) ? u"Unstage All"_s
                                                                                          : u"Stage All"_s;
}

} // namespace

GitChangeDelegate::GitChangeDelegate(std::function<bool()> isBusy, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_isBusy(std::move(isBusy))
{
}

QRect GitChangeDelegate::contentRect(const QModelIndex& index, const QRect& rowRect)
{
    switch (kindOf(index)) {
    case RowKind::Header: {
        // As tall as a change row, so that the list's rows are uniform: the
        // first header is centred, a later one sits on its section's first row.
        const int space = rowRect.height() - headerHeight;
        // In a row 35 high, space is 17: the first header moves down 8 and leaves 9 below, a later
        // one moves down 15 and leaves 2. Both stay 18 high.
        return index.row() == 0 ? rowRect.adjusted(0, space / 2, 0, -(space - space / 2))
                                : rowRect.adjusted(0, space - 2, 0, -2);
    }
    case RowKind::Change:
        return rowRect.adjusted(0, rowGap, 0, 0);
    case RowKind::Clean:
        return rowRect;
    }
    return rowRect;
}

// Depends only on the index and the row's rectangle, so a click can be tested without painting.
// The busy state plays no part: the rectangle is the same while the button is dimmed.
QRect GitChangeDelegate::actionRect(const QModelIndex& index, const QRect& rowRect)
{
    const QRect content = contentRect(index, rowRect);
    switch (kindOf(index)) {
    case RowKind::Header: {
        // Of the 8 spare pixels, paintHeader() leaves 4 to the right of the text, so 4 remain on
        // its left.
        const int width = QFontMetrics(headerFont(QFont::Medium)).horizontalAdvance(bulkTitle(index)) + 8;
        return QRect(content.right() - width + 1, content.top(), width, content.height());
    }
    case RowKind::Change:
        // QRect::right() is the last pixel inside, hence the + 1 for a flush right edge. With
        // content from y 3 to 34 the centre is 18, so the button covers 5 to 31.
        return QRect(content.right() - 25 + 1, content.center().y() - 13, 25, 27);
    case RowKind::Clean:
        break;
    }
    return {};
}

// The gap is added here because contentRect() takes it off the top again: 35 becomes 32 for a
// change.
QSize GitChangeDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    switch (kindOf(index)) {
    case RowKind::Header:
        return { 160, rowHeight + rowGap };
    case RowKind::Change:
        return { 160, rowHeight + rowGap };
    case RowKind::Clean:
        return { 160, cleanHeight };
    }
    return { 160, rowHeight };
}

// The base class is not called, so hover, focus and selection appear only where the routines below
// draw them.
void GitChangeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect content = contentRect(index, option.rect);
    switch (kindOf(index)) {
    case RowKind::Header:
        paintHeader(painter, option.rect, index);
        if (option.state & QStyle::State_HasFocus)
            paintFocus(painter, content);
        break;
    case RowKind::Change:
        paintChange(painter, option, content, index);
        break;
    case RowKind::Clean:
        paintClean(painter, content);
        break;
    }
    // paintChange() may return early, but only to here, so save() still gets its restore().
    painter->restore();
}

void GitChangeDelegate::paintHeader(QPainter* painter, const QRect& rowRect, const QModelIndex& index) const
{
    const QRect inner = contentRect(index, rowRect).adjusted(4, 0, -4, 0);
    const QRect action = actionRect(index, rowRect);
    const QString count = QString::number(index.data(GitChangeListModel::CountRole).toInt());
    const QFont titleFont = headerFont(QFont::DemiBold);
    const QFont countFont = headerFont(QFont::Normal);
    // A narrow column cuts the title, never the count or the bulk button.
    const int countWidth = QFontMetrics(countFont).horizontalAdvance(count);
    // What is left beside the button, the count and two gaps of 6. With the button at 200, a count
    // 10 wide and the text starting at 4, that is 200 - 6 - 10 - 6 - 4 = 174. Very narrow columns
    // would go negative, hence the floor of 0.
    const int titleRoom = std::max(0, action.left() - 6 - countWidth - 6 - inner.left());
    const QString title = QFontMetrics(titleFont).elidedText(
        index.data(Qt::DisplayRole).toString().toUpper(), Qt::ElideRight, titleRoom);
    painter->setFont(titleFont);
    painter->setPen(QVPalette::secondary());
    painter->drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, title);
    // Measured after eliding, so the count follows the text that is really shown.
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(title);
    painter->setFont(countFont);
    painter->setPen(QVPalette::tertiary());
    painter->drawText(inner.adjusted(titleWidth + 6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, count);

    painter->setFont(headerFont(QFont::Medium));
    painter->setOpacity(m_isBusy() ? 0.48 : 1.0);
    painter->setPen(QVTheme::accent());
    painter->drawText(action.adjusted(0, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, bulkTitle(index));
    // paint() may draw the focus ring next with this painter, and it must not be dimmed too.
    painter->setOpacity(1.0);
}

void GitChangeDelegate::paintChange(
    QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect, const QModelIndex& index) const
{
    // The half-pixel inset keeps the hover outline, 0.75 wide, inside the row's content.
    const QRectF box = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 6, 6);
    // The highlight follows the model's own selection through SelectedRole, not the view's
    // State_Selected.
    if (index.data(GitChangeListModel::SelectedRole).toBool())
        painter->fillPath(shape, QVPalette::white(0.075));
    if (option.state & QStyle::State_MouseOver) {
        painter->fillPath(shape, QVPalette::withOpacity(QVPalette::primary(), 0.048));
        painter->setPen(QPen(QVPalette::white(0.045), 0.75));
        painter->drawPath(shape);
    }
    if (option.state & QStyle::State_HasFocus)
        paintFocus(painter, rect);

    const auto area = static_cast<GitChangeArea>(index.data(GitChangeListModel::AreaRole).toInt());
    // The cast gives null when the view shows another model, such as a proxy; the row then keeps
    // its background but gets no text or button.
    const auto* model = qobject_cast<const GitChangeListModel*>(index.model());
    const auto change = model ? model->change(index) : std::nullopt;
    if (!change)
        return;

    int x = rect.left() + 5;
    painter->setFont(GitPanePresentation::monospace(9.5, QFont::Bold));
    painter->setPen(GitPanePresentation::changeColor(*change, area));
    painter->drawText(QRect(x, rect.top(), 12, rect.height()), Qt::AlignCenter,
        QString(GitPanePresentation::statusLetter(*change, area)));
    x += 12 + 6;

    const QRect action = actionRect(index, option.rect);
    // With content from 0 to 259 the button starts at 235 and x is 23, which leaves 211 for both
    // text lines.
    const int nameWidth = action.left() - 1 - x;
    const QString folder = GitPanePresentation::folderPart(change->path);
    const QFont nameFont = GitPanePresentation::monospace(11);
    const QFont folderFont = GitPanePresentation::monospace(9);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics folderMetrics(folderFont);
    // Name and folder are centred as one block; a file without a folder part has its name centred
    // alone.
    const int blockHeight = nameMetrics.height() + (folder.isEmpty() ? 0 : 1 + folderMetrics.height());
    int y = rect.top() + (rect.height() - blockHeight) / 2;
    painter->setFont(nameFont);
    painter->setPen(QVPalette::primary());
    painter->drawText(QRect(x, y, nameWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        nameMetrics.elidedText(GitPanePresentation::fileName(change->path), Qt::ElideRight, nameWidth));
    if (!folder.isEmpty()) {
        y += nameMetrics.height() + 1;
        painter->setFont(folderFont);
        painter->setPen(QVPalette::tertiary());
        painter->drawText(QRect(x, y, nameWidth, folderMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
            folderMetrics.elidedText(folder, Qt::ElideMiddle, nameWidth));
    }

    painter->setOpacity(m_isBusy() ? 0.48 : 1.0);
    const QPointF c = QRectF(action).center();
    QVIcons::paint(*painter, QRectF(c.x() - 5, c.y() - 5, 10, 10),
        area == GitChangeArea::Staged ? u"minus"_s : u"plus"_s, QVPalette::secondary());
    painter->setOpacity(1.0);
}

// The ring is inset by 1 because its 1.5 pen reaches 0.75 to either side of the path and would
// otherwise spill out of the rectangle.
void GitChangeDelegate::paintFocus(QPainter* painter, const QRect& rect) const
{
    QPainterPath ring;
    ring.addRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), 6, 6);
    painter->setPen(QPen(QVTheme::accent(), 1.5));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(ring);
}

void GitChangeDelegate::paintClean(QPainter* painter, const QRect& rect) const
{
    int y = rect.top() + 28;
    QVIcons::paint(
        *painter, QRectF(rect.center().x() - 10, y, 20, 20), u"checkmark.circle"_s, GitPanePresentation::green());
    y += 20 + 7;
    painter->setFont(QVFont::style(QVFont::TextStyle::Caption, QFont::DemiBold));
    painter->setPen(QVPalette::primary());
    painter->drawText(QRect(rect.left(), y, rect.width(), 15), Qt::AlignCenter, u"Working tree clean"_s);
    y += 15 + 7;
    painter->setFont(QVFont::style(QVFont::TextStyle::Caption2));
    painter->setPen(QVPalette::secondary());
    painter->drawText(QRect(rect.left(), y, rect.width(), 13), Qt::AlignCenter, u"No local changes"_s);
}
