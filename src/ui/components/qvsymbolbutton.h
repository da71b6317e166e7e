/*
 * Holds a symbol, its colour, a glyph size and a widget size for a press button, and draws them by
 * overriding the paintButton() hook of its base.
 */
#pragma once

#include "ui/components/qvpressbutton.h"

#include <QColor>

// A small button that is just a symbol in one colour.
class QVSymbolButton final : public QVPressButton {
    Q_OBJECT
public:
    QVSymbolButton(
        const QString& symbol, const QColor& color, qreal glyphSize, const QSize& size, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    void setColor(const QColor& color);

    // The hint is the stored size, not a measurement of the glyph.
    QSize sizeHint() const override { return m_size; }

protected:
    void paintButton(QPainter& painter, const QRectF& rect) override;

private:
    QString m_symbol;
    QColor m_color;
    qreal m_glyphSize;
    QSize m_size;
};
