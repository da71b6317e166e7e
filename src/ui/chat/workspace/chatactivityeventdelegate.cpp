/*
 * Draws one activity event as a rounded row: a tinted symbol tile, a title with its status at the
 * right, up to two lines of detail, the time, and a chevron when the event opens. All content is
 * read from the model's roles. sizeHint and paint share the same fonts, textWidth and detailLines,
 * so a change to the layout in one has to be made in the other or the text will not fit its row.
 */
#include "ui/chat/workspace/chatactivityeventdelegate.h"

#include "ui/chat/workspace/chatactivityeventmodel.h"
#include "ui/components/qvpressbutton.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

namespace {

constexpr qreal inset = 9;
constexpr qreal tileSide = 27;
constexpr qreal chevronWidth = 8;
constexpr int detailMaxLines = 2;

QFont titleFont() { return QVFont::style(QVFont::TextStyle::Caption, QFont::DemiBold); }
QFont statusFont() { return QVFont::system(9.5, QFont::Medium); }
QFont timeFont() { return QVFont::system(9); }
QFont detailFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(10);
    return font;
}
QColor quaternary() { return QVPalette::white(0.16); }

// Width left for text beside the tile, and beside the chevron if there is one. A 320 wide row
// gives 320 - 18 - 27 - 9 = 266, or 249 when it opens. The floor of 40 keeps the line layout
// usable in a very narrow view.
qreal textWidth(qreal rowWidth, bool opens)
{
    return std::max<qreal>(40, rowWidth - 2 * inset - tileSide - inset - (opens ? chevronWidth + inset : 0));
}

// The detail's lines at `width`, the last one elided when more remains.
QStringList detailLines(const QString& text, qreal width)
{
    QString flat = text;
    // One character replaces one, so the detail is laid out as a single paragraph and wraps only
    // by width.
    flat.replace(u'\n', u' ');
    const QFont font = detailFont();
    QTextLayout layout(flat, font);
    QTextOption option;
    // Breaks inside a word when it has to, since a long path may offer no word boundary that fits.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // The last permitted line takes all the remaining text, not just what the layout put on
        // it, so elidedText adds the ellipsis exactly when something is cut off.
        if (lines.size() == detailMaxLines - 1) {
            lines.append(QFontMetricsF(font).elidedText(flat.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        lines.append(flat.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

} // namespace

QSize ChatActivityEventDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The view may ask before the option has a width; 320 then stands in so that wrapping can
    // still be estimated.
    const qreal width = option.rect.width() > 0 ? option.rect.width() : 320;
    const bool opens = index.data(ChatActivityEventModel::OpensRole).toBool();
    const int lines = std::max<qsizetype>(
        1, detailLines(index.data(ChatActivityEventModel::DetailRole).toString(), textWidth(width, opens)).size());
    // Adds up the steps by which paint moves y: title, gap of 3, detail lines, gap of 3, time,
    // with the inset above and below.
    const qreal height = inset + QFontMetricsF(titleFont()).height() + 3
        + lines * QFontMetricsF(detailFont()).lineSpacing() + 3 + QFontMetricsF(timeFont()).height() + inset;
    // A row is never lower than the tile with its insets, 27 + 18 = 45. The spacing is added on
    // top, and paint takes it off again to leave the gap between rows.
    return QSize(
        static_cast<int>(width), static_cast<int>(std::ceil(std::max(height, tileSide + 2 * inset))) + rowSpacing);
}

void ChatActivityEventDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The view's painter is used for other rows too, so the opacity, font and pen set below must
    // be undone by the restore at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool opens = index.data(ChatActivityEventModel::OpensRole).toBool();
    // Set before anything is drawn, so the whole row is dimmed, tile and text included.
    if (!opens)
        painter->setOpacity(QVPressButton::disabledOpacity);
    const QRectF row = QRectF(option.rect).adjusted(0, 0, 0, -rowSpacing);
    QVMaterial::surface(*painter, row, 9, QVPalette::white(0.028), QVCanvas::hairline());
    // The hover surface goes over the base one, and only for rows that open, so the highlight
    // appears just where a click leads somewhere.
    if (opens && (option.state & QStyle::State_MouseOver)) {
        QVMaterial::surface(
            *painter, row, 9, QVPalette::withOpacity(QVPalette::primary(), 0.048), QVPalette::white(0.045));
    }

    const QColor color = index.data(ChatActivityEventModel::ColorRole).value<QColor>();
    const QRectF tile(row.left() + inset, row.top() + inset, tileSide, tileSide);
    QVMaterial::fill(*painter, tile, 6, QVPalette::withOpacity(color, 0.10));
    // The 11 by 11 symbol is shifted by half its side, 5.5, to sit in the middle of the tile.
    QVIcons::paint(*painter, QRectF(0, 0, 11, 11).translated(tile.center() - QPointF(5.5, 5.5)),
        index.data(ChatActivityEventModel::SymbolRole).toString(), color);

    const qreal left = tile.right() + inset;
    const qreal width = textWidth(row.width(), opens);
    qreal y = row.top() + inset;

    const QFontMetricsF titleMetrics(titleFont());
    const QFontMetricsF statusMetrics(statusFont());
    const QString status = index.data(ChatActivityEventModel::StatusRole).toString();
    // Measured before the title is drawn because the status keeps its full width and the title
    // gives way.
    const qreal statusWidth = statusMetrics.horizontalAdvance(status);
    painter->setFont(statusFont());
    painter->setPen(QVPalette::withOpacity(color, 0.9));
    painter->drawText(QRectF(left + width - statusWidth, y, statusWidth, titleMetrics.height()),
        Qt::AlignRight | Qt::AlignVCenter, status);
    painter->setFont(titleFont());
    painter->setPen(QVPalette::primary());
    // With a width of 249 and a status of 50, the title gets 195, which leaves a gap of 4. A
    // status wider than the row would make this negative, hence the clamp to 0.
    const QString title = titleMetrics.elidedText(
        index.data(Qt::DisplayRole).toString(), Qt::ElideRight, std::max<qreal>(0, width - statusWidth - 4));
    painter->drawText(QRectF(left, y, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    y += titleMetrics.height() + 3;

    const QFontMetricsF detailMetrics(detailFont());
    painter->setFont(detailFont());
    painter->setPen(QVPalette::secondary());
    for (const QString& line : detailLines(index.data(ChatActivityEventModel::DetailRole).toString(), width)) {
        painter->drawText(QRectF(left, y, width, detailMetrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += detailMetrics.lineSpacing();
    }
    if (index.data(ChatActivityEventModel::DetailRole).toString().isEmpty())
        y += detailMetrics.lineSpacing();
    y += 3;
    painter->setFont(timeFont());
    painter->setPen(quaternary());
    painter->drawText(QRectF(left, y, width, QFontMetricsF(timeFont()).height()), Qt::AlignLeft | Qt::AlignVCenter,
        index.data(ChatActivityEventModel::TimeRole).toString());

    if (opens) {
        // Lies in the strip that textWidth set aside for rows that open, so the text cannot run
        // under it.
        QVIcons::paint(*painter,
            QRectF(row.right() - inset - chevronWidth, row.top() + inset + 4, chevronWidth, chevronWidth),
            QStringLiteral("chevron.right"), quaternary());
    }
    painter->restore();
}
