/*
 * Turns mouse, keyboard and accessibility input into requests for a workspace width. Every request
 * goes through report(), which clamps it to the allowed range and emits resized(); nothing here
 * changes the shown width itself. The owner answers by calling setShownWidth(), and the next key
 * step or drag starts from that value. A drag is held in two optionals, the press position and the
 * width at its start, and both are cleared on release.
 */
#include "ui/chat/chatworkspaceresizehandle.h"

#include "ui/components/qvvalueaccessible.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

// Assistive tools read the workspace's width as the handle's value, within
// the widths it allows, and may set it.
class HandleAccessible final : public QVValueAccessible {
public:
    explicit HandleAccessible(ChatWorkspaceResizeHandle* handle)
        : QVValueAccessible(handle, QAccessible::Separator)
    {
    }
    QVariant currentValue() const override { return qRound64(handle()->shownWidth()); }
    void setCurrentValue(const QVariant& value) override { handle()->requestWidth(value.toDouble()); }
    QVariant maximumValue() const override { return qRound64(handle()->allowedRange().upper); }
    QVariant minimumValue() const override { return qRound64(handle()->allowedRange().lower); }
    QVariant minimumStepSize() const override { return qRound64(ChatWorkspaceWidth::step); }

protected:
    QString valueText() const override
    {
        return QString::number(qRound64(handle()->shownWidth())) + QStringLiteral(" pixels");
    }

private:
    ChatWorkspaceResizeHandle* handle() const { return static_cast<ChatWorkspaceResizeHandle*>(widget()); }
};

} // namespace

ChatWorkspaceResizeHandle::ChatWorkspaceResizeHandle(QWidget* parent)
    : QWidget(parent)
{
    // A local static runs its initialiser once, so the factory is installed with the first handle
    // and not again for later ones.
    static const bool accessible = [] {
        QAccessible::installFactory(&qvAccessibleFor<HandleAccessible, ChatWorkspaceResizeHandle>);
        return true;
    }();
    Q_UNUSED(accessible)
    setFixedWidth(static_cast<int>(ChatWorkspaceWidth::handleWidth));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setCursor(Qt::SizeHorCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setToolTip(QStringLiteral("Drag to resize the task workspace. Double-click to reset."));
    setAccessibleName(QStringLiteral("Resize task workspace"));
    updateAccessibleValue();
}

QSize ChatWorkspaceResizeHandle::sizeHint() const { return { static_cast<int>(ChatWorkspaceWidth::handleWidth), 100 }; }

void ChatWorkspaceResizeHandle::setShownWidth(double width)
{
    // Emits no resized(), so the owner can call this while answering that signal without starting
    // a loop.
    m_width = width;
    updateAccessibleValue();
}

void ChatWorkspaceResizeHandle::setAllowedRange(const ChatWorkspaceWidth::Range& range) { m_range = range; }

void ChatWorkspaceResizeHandle::updateAccessibleValue()
{
    // Spares building the event while no assistive tool is listening.
    if (!QAccessible::isActive())
        return;
    QAccessibleValueChangeEvent event(this, qRound64(m_width));
    QAccessible::updateAccessibility(&event);
}

void ChatWorkspaceResizeHandle::requestWidth(double width) { report(width); }

// m_width stays as it was until the owner calls setShownWidth().
void ChatWorkspaceResizeHandle::report(double width) { Q_EMIT resized(m_range.clamp(width)); }

void ChatWorkspaceResizeHandle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool strong = isHighlighted();
    const qreal lineWidth = strong ? 2.0 : 0.75;
    const QColor color = strong ? QVPalette::withOpacity(QVTheme::accent(), 0.75) : QVCanvas::hairline();
    // Centres the line in the strip: at a width of 8 the strong line covers 3 to 5, the thin one
    // 3.625 to 4.375.
    painter.fillRect(QRectF(width() / 2.0 - lineWidth / 2, 0, lineWidth, height()), color);
}

void ChatWorkspaceResizeHandle::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_hovering = true;
    update();
}

void ChatWorkspaceResizeHandle::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_hovering = false;
    update();
}

void ChatWorkspaceResizeHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // Global, because the handle itself moves as the workspace is resized; a position relative to
    // it would shift under a still pointer.
    m_pressX = event->globalPosition().x();
    event->accept();
}

void ChatWorkspaceResizeHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressX)
        return QWidget::mouseMoveEvent(event);
    const double translation = event->globalPosition().x() - *m_pressX;
    // The drag begins once the pointer has moved a whole pixel, so a plain click reports no width.
    // Later moves are measured from the press and this fixed start width, not added up: from 420,
    // a pointer 30 px to the left asks for 450.
    if (!m_dragStartWidth) {
        if (std::abs(translation) < 1)
            return;
        m_dragStartWidth = m_width;
        update();
    }
    // Towards the conversation widens the workspace.
    report(*m_dragStartWidth - translation);
}

void ChatWorkspaceResizeHandle::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    m_pressX.reset();
    m_dragStartWidth.reset();
    update();
}

void ChatWorkspaceResizeHandle::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    // The second press of a double click comes here and not to mousePressEvent, so m_pressX stays
    // empty and no drag follows from it.
    report(ChatWorkspaceWidth::defaultWidth);
}

void ChatWorkspaceResizeHandle::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Plus:
        // A step past the end is clamped by report(): 710 + 24 gives 720 where the upper bound is
        // 720.
        report(m_width + ChatWorkspaceWidth::step);
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_Minus:
        report(m_width - ChatWorkspaceWidth::step);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}
