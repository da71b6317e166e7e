/*
 * Paints the table's column titles and turns clicks and keys into requests to sort. It sorts
 * nothing itself: the sort state is read from the ModelUsageTableModel whenever it is needed, and
 * a request leaves as sectionClicked. Its own state is m_keyboardSection, which starts at -1,
 * takes the active sort column when the focus first arrives and then follows the keys or
 * setKeyboardSection(). A change there repaints the header and is announced to assistive
 * technology as a child of the table.
 */
#include "ui/dashboard/usage/modelusageheaderview.h"

#include "models/modelusagetablemodel.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QPainter>

ModelUsageHeaderView::ModelUsageHeaderView(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setHighlightSections(false);
    // Qt's own indicator stays off because paintSection() draws the chevron.
    setSortIndicatorShown(false);
    // Focus comes by Tab and not by a click, so sorting with the mouse does not take the keyboard
    // away from the table.
    setFocusPolicy(Qt::TabFocus);
    setFont(QVFont::style(QVFont::TextStyle::Caption2, QFont::DemiBold));
}

// Looks for the column whose key equals the table's. A column without a key never matches; another
// kind of model, or none, gives -1.
int ModelUsageHeaderView::activeSection() const
{
    const auto* table = qobject_cast<const ModelUsageTableModel*>(model());
    if (!table)
        return -1;
    for (int column = 0; column < ModelUsageTableModel::ColumnCount; ++column)
        if (ModelUsageTableModel::sortKey(column) == table->sortState().key)
            return column;
    return -1;
}

// Ignores columns that do not sort and the column it is already on, so a repeated call announces
// nothing twice. The section is stored before the announcement, which reads it.
void ModelUsageHeaderView::setKeyboardSection(int section)
{
    if (!ModelUsageTableModel::sortKey(section) || section == m_keyboardSection)
        return;
    m_keyboardSection = section;
    viewport()->update();
    announceKeyboardSection();
}

// Emits the signal a mouse click emits, so whoever sorts on a click needs no second path for the
// keyboard.
void ModelUsageHeaderView::pressSection(int section)
{
    if (ModelUsageTableModel::sortKey(section))
        Q_EMIT sectionClicked(section);
}

void ModelUsageHeaderView::announceKeyboardSection()
{
    // The table answers for its header cells; the one with the keyboard is its focused child.
    QWidget* table = parentWidget();
    if (!hasFocus() || !table || m_keyboardSection < 0 || !QAccessible::isActive())
        return;
    QAccessibleEvent event(table, QAccessible::Focus);
    // The table's accessible counts its header cells first, so the column number is also the child
    // number.
    event.setChild(m_keyboardSection);
    QAccessible::updateAccessibility(&event);
}

void ModelUsageHeaderView::keyPressEvent(QKeyEvent* event)
{
    // Combinations with Ctrl, Shift or Alt are left to the base class. The keypad flag is let
    // through because the keypad's Enter carries it.
    if (event->modifiers() & ~Qt::KeypadModifier) {
        QHeaderView::keyPressEvent(event);
        return;
    }
    // Skips columns that do not sort and stops at the ends without wrapping: Left from the first
    // sorting column finds none and changes nothing.
    const auto step = [this](int by) {
        for (int column = m_keyboardSection + by; column >= 0 && column < ModelUsageTableModel::ColumnCount;
             column += by) {
            if (ModelUsageTableModel::sortKey(column)) {
                setKeyboardSection(column);
                return;
            }
        }
    };
    switch (event->key()) {
    case Qt::Key_Left:
        step(-1);
        break;
    case Qt::Key_Right:
        step(1);
        break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        pressSection(m_keyboardSection);
        break;
    default:
        QHeaderView::keyPressEvent(event);
        return;
    }
    // Also accepted when the step found no column, so an arrow key at either end does not travel
    // on to the parent.
    event->accept();
}

void ModelUsageHeaderView::focusInEvent(QFocusEvent* event)
{
    QHeaderView::focusInEvent(event);
    // Only the first focus takes the sort column; later ones return to where the keyboard was.
    if (m_keyboardSection < 0)
        m_keyboardSection = activeSection();
    viewport()->update();
    announceKeyboardSection();
}

void ModelUsageHeaderView::focusOutEvent(QFocusEvent* event)
{
    QHeaderView::focusOutEvent(event);
    // Takes the focus ring away, which paintSection() draws only while the header has the focus.
    viewport()->update();
}

QSize ModelUsageHeaderView::sizeHint() const { return QSize(QHeaderView::sizeHint().width(), 30); }

void ModelUsageHeaderView::paintEvent(QPaintEvent* event)
{
    QHeaderView::paintEvent(event);
    // Drawn after the base class has painted the sections, so the line lies over them and also
    // runs on past the last one.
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
    // The first and last titles keep 12 px from the table's edge, like the content of the cells
    // below them.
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
    // The chevron takes 8 px and a gap of 3, and right-aligned titles move left to make room. With
    // the area ending at 200 and a title 40 wide, x is 200 - 51 = 149 and the chevron fills 192 to
    // 200.
    const qreal chevron = active ? 8 + 3 : 0;
    const qreal width = textWidth + chevron;
    const qreal x = alignRight ? area.right() - width : area.left();
    painter->setPen(color);
    painter->drawText(QRectF(x, area.top(), textWidth + 1, area.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    // The ring encloses title and chevron with 5 px at each side and 3 px above and below.
    if (hasFocus() && logicalIndex == m_keyboardSection) {
        const qreal h = painter->fontMetrics().height() + 6;
        QVMaterial::strokeInside(
            *painter, QRectF(x - 5, area.center().y() - h / 2, width + 10, h), 5, QVPalette::white(0.35), 1);
    }
    if (active) {
        QVIcons::paint(*painter, QRectF(x + textWidth + 3, area.center().y() - 4, 8, 8),
            sort.ascending ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"), QVPalette::secondary());
    }
    painter->restore();
}
