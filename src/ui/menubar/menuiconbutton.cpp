/*
 * Draws a fixed-size icon tile that swaps its symbol for a spinner while busy. A timer advances
 * the spinner step and requests a repaint, and paintButton() draws whichever step is current.
 * updateSpinner() alone starts and stops that timer, from the busy flag and the visibility
 * together.
 */
#include "ui/menubar/menuiconbutton.h"

#include "ui/components/qvspinner.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"

#include <QPainter>
#include <QTimer>

namespace {

constexpr int kSpinnerSpokes = QVSpinner::spokes;

} // namespace

MenuIconButton::MenuIconButton(const QString& helpText, const QString& symbol, QWidget* parent)
    : QVPressButton(parent)
    , m_helpText(helpText)
    , m_symbol(symbol)
    , m_spinner(new QTimer(this))
{
    setFixedSize(28, 28);
    setToolTip(helpText);
    setAccessibleName(helpText);
    // One step per spoke makes a full turn take about a second; the division is in whole
    // milliseconds.
    m_spinner->setInterval(1000 / kSpinnerSpokes);
    connect(m_spinner, &QTimer::timeout, this, [this] {
        m_spinnerStep = (m_spinnerStep + 1) % kSpinnerSpokes;
        update();
    });
}

void MenuIconButton::setSymbol(const QString& symbol)
{
    m_symbol = symbol;
    update();
}

void MenuIconButton::setBusy(bool busy)
{
    // A repeated call must not reach the timer, since starting a running QTimer begins its
    // interval again and would delay the next step.
    if (busy == m_busy)
        return;
    m_busy = busy;
    updateSpinner();
    update();
}

// The timer runs only while busy and visible, so a hidden popover causes no wake-ups. Qt updates
// isVisible() before it delivers the event of a show() or hide(), so both handlers can rely on it
// here.
void MenuIconButton::updateSpinner()
{
    if (m_busy && isVisible())
        m_spinner->start();
    else
        m_spinner->stop();
}

void MenuIconButton::showEvent(QShowEvent* event)
{
    QVPressButton::showEvent(event);
    updateSpinner();
}

void MenuIconButton::hideEvent(QHideEvent* event)
{
    QVPressButton::hideEvent(event);
    updateSpinner();
}

void MenuIconButton::paintButton(QPainter& painter, const QRectF& rect)
{
    const qreal h = hoverProgress();
    QVMaterial::fill(painter, rect, 8, QVPalette::white(0.042 + (0.085 - 0.042) * h));
    const QColor foreground = QVPalette::mix(QVPalette::secondary(), QVPalette::primary(), h);
    const QPointF c = rect.center();
    if (m_busy) {
        QVSpinner::paint(painter, c, m_spinnerStep, foreground, 3, 6);
    } else {
        const qreal glyph = 13;
        QVIcons::paint(painter, QRectF(c.x() - glyph / 2, c.y() - glyph / 2, glyph, glyph), m_symbol, foreground);
    }
    QVMaterial::strokeInside(painter, rect, 8, QVPalette::white(0.075 + (0.14 - 0.075) * h), QVMaterial::outlineWidth);
}
