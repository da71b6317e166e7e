#include "ui/dashboard/ports/portrowcolumn.h"

#include "ui/dashboard/ports/portendpointrow.h"
#include "ui/theme/qvcanvas.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int pitch = PortRowColumn::rowHeight + 1;
constexpr int hairlineInset = 16;

std::pair<qint32, qint64> keyOf(const LocalPort& listener) { return { listener.pid, listener.port }; }

bool holdsFocus(const QWidget* row)
{
    const QWidget* focused = QApplication::focusWidget();
    return focused && (focused == row || row->isAncestorOf(focused));
}

} // namespace

PortRowColumn::PortRowColumn(bool leadingHairline, QWidget* parent)
    : QWidget(parent)
    , m_leadingHairline(leadingHairline)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(0);
}

int PortRowColumn::heightFor(qsizetype count, bool leadingHairline)
{
    return count == 0 ? 0 : (leadingHairline ? 1 : 0) + int(count - 1) * pitch + rowHeight;
}

int PortRowColumn::rowTop(qsizetype index) const { return (m_leadingHairline ? 1 : 0) + int(index) * pitch; }

void PortRowColumn::setListeners(
    const QList<LocalPort>& listeners, const std::optional<QString>& copiedValue, bool searched)
{
    m_searched = searched;
    if (listeners == m_listeners && !listeners.isEmpty()) {
        setCopiedValue(copiedValue);
        if (!m_rowsBehind)
            forgetSetAside();
        return;
    }
    m_listeners = listeners;
    m_copiedValue = copiedValue;
    m_indexOf.clear();
    m_indexOf.reserve(listeners.size());
    for (qsizetype i = 0; i < listeners.size(); ++i)
        m_indexOf.insert(keyOf(listeners.at(i)), i);
    m_rowsBehind = true;
    setFixedHeight(heightFor(listeners.size(), m_leadingHairline));
    update();
    // Out of sight (its card out of view or hidden by the search) the rows
    // catch up when shown, so a keystroke in the search costs nothing for
    // the cards out of view. A new section makes its rows at once, in the
    // keyboard's order where it stands.
    if (isVisible() || (m_rows.isEmpty() && m_setAside.isEmpty()))
        place();
}

void PortRowColumn::sortRows()
{
    m_rowsBehind = false;
    // A row whose listener changed (another command behind the same pid and
    // port) is made again; rows of listeners that are gone go, or wait
    // hidden while a search leaves them out.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        const auto index = m_indexOf.constFind(it.key());
        if (index != m_indexOf.constEnd() && it.value()->listener() == m_listeners.at(*index)) {
            it.value()->setCopiedValue(m_copiedValue);
            ++it;
            continue;
        }
        it.value()->hide();
        if (m_searched && index == m_indexOf.constEnd() && !m_setAside.contains(it.key()))
            m_setAside.insert(it.key(), it.value());
        else
            it.value()->deleteLater();
        it = m_rows.erase(it);
    }
}

void PortRowColumn::forgetSetAside()
{
    // Once the search is erased, rows set aside are either back or gone for good.
    if (m_searched)
        return;
    for (PortEndpointRow* row : std::as_const(m_setAside))
        row->deleteLater();
    m_setAside.clear();
}

void PortRowColumn::setCopiedValue(const std::optional<QString>& copiedValue)
{
    m_copiedValue = copiedValue;
    for (PortEndpointRow* row : std::as_const(m_rows))
        row->setCopiedValue(copiedValue);
}

QList<PortEndpointRow*> PortRowColumn::rows() const
{
    QList<PortEndpointRow*> rows;
    rows.reserve(m_rows.size());
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        // Not yet caught up with a change made out of sight: only the rows that still stand.
        const auto index = m_indexOf.constFind(it.key());
        if (index != m_indexOf.constEnd() && it.value()->listener() == m_listeners.at(*index))
            rows.append(it.value());
    }
    std::sort(rows.begin(), rows.end(), [this](const PortEndpointRow* a, const PortEndpointRow* b) {
        return m_indexOf.value(keyOf(a->listener())) < m_indexOf.value(keyOf(b->listener()));
    });
    return rows;
}

std::pair<qsizetype, qsizetype> PortRowColumn::wantedRange() const
{
    const qsizetype count = m_listeners.size();
    if (count <= wholeListLimit)
        return { 0, count };
    const QRect shown = visibleRegion().boundingRect();
    if (shown.isEmpty())
        return { 0, 0 };
    // A screenful beyond each edge, so that scrolling meets rows already made.
    const int margin = std::max(600, window()->height());
    const qsizetype first = std::clamp<qsizetype>((shown.top() - margin) / pitch, 0, count);
    const qsizetype last = std::clamp<qsizetype>((shown.bottom() + margin) / pitch + 1, first, count);
    return { first, last };
}

void PortRowColumn::place()
{
    m_placeQueued = false;
    if (m_rowsBehind)
        sortRows();
    const auto forget = qScopeGuard([this] { forgetSetAside(); });
    const auto [first, last] = wantedRange();
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        const qsizetype index = m_indexOf.value(it.key(), -1);
        if ((index >= first && index < last) || holdsFocus(it.value())) {
            ++it;
            continue;
        }
        it.value()->hide();
        it.value()->deleteLater();
        it = m_rows.erase(it);
    }
    bool made = false;
    for (qsizetype i = first; i < last; ++i) {
        const Key key = keyOf(m_listeners.at(i));
        PortEndpointRow*& row = m_rows[key];
        if (row)
            continue;
        // A row set aside comes back where it stood in the keyboard's order.
        row = m_setAside.take(key);
        if (row && row->listener() == m_listeners.at(i)) {
            row->setCopiedValue(m_copiedValue);
            continue;
        }
        if (row)
            row->deleteLater();
        row = makeRow(m_listeners.at(i));
        made = true;
    }
    for (PortEndpointRow* row : std::as_const(m_rows)) {
        row->setGeometry(0, rowTop(m_indexOf.value(keyOf(row->listener()))), width(), rowHeight);
        if (row->isHidden())
            row->show();
    }
    if (!made)
        return;
    // New rows join the keyboard's order where they stand on screen.
    QWidget* previous = nullptr;
    for (PortEndpointRow* row : rows()) {
        for (QWidget* control : row->focusOrder()) {
            if (previous)
                QWidget::setTabOrder(previous, control);
            previous = control;
        }
    }
}

void PortRowColumn::placeSoon()
{
    if (m_placeQueued)
        return;
    m_placeQueued = true;
    QTimer::singleShot(0, this, &PortRowColumn::place);
}

PortEndpointRow* PortRowColumn::makeRow(const LocalPort& listener)
{
    auto* row = new PortEndpointRow(listener, m_copiedValue, this);
    connect(row, &PortEndpointRow::copyRequested, this, &PortRowColumn::copyRequested);
    connect(row, &PortEndpointRow::openRequested, this, &PortRowColumn::openRequested);
    connect(row, &PortEndpointRow::revealRequested, this, &PortRowColumn::revealRequested);
    connect(row, &PortEndpointRow::stopRequested, this, &PortRowColumn::stopRequested);
    return row;
}

void PortRowColumn::followScrolling()
{
    if (m_scrollBar)
        return;
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(ancestor)) {
            m_scrollBar = area->verticalScrollBar();
            connect(m_scrollBar, &QScrollBar::valueChanged, this, [this] {
                if (m_listeners.size() > wholeListLimit)
                    place();
            });
            return;
        }
    }
}

void PortRowColumn::paintEvent(QPaintEvent* event)
{
    if (m_listeners.isEmpty())
        return;
    QPainter painter(this);
    const QRect area = event->rect();
    const qsizetype first = std::max<qsizetype>(0, (area.top() - 1) / pitch);
    const qsizetype last = std::min<qsizetype>(m_listeners.size(), area.bottom() / pitch + 1);
    for (qsizetype i = first; i < last; ++i) {
        if (i > 0 || m_leadingHairline)
            painter.fillRect(QRectF(hairlineInset, rowTop(i) - 1, width() - hairlineInset, 0.75), QVCanvas::hairline());
    }
    // Whatever brought rows into view (a scroll, a card above that shrank),
    // they are made right after this frame.
    const auto [wantFirst, wantLast] = wantedRange();
    for (qsizetype i = std::max(first, wantFirst); i < std::min(last, wantLast); ++i) {
        if (!m_rows.contains(keyOf(m_listeners.at(i)))) {
            placeSoon();
            break;
        }
    }
}

void PortRowColumn::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void PortRowColumn::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    followScrolling();
    place();
}
