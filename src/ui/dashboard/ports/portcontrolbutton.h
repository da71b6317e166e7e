#pragma once

#include "ui/components/qvpressbutton.h"

// The pill of the Ports page's small buttons ("Open", "Copy", "Open :5173"):
// a label, optionally after a symbol, on a 28 px rounded rectangle whose
// colours follow the tone and brighten on hover.
class PortControlButton final : public QVPressButton {
    Q_OBJECT
public:
    enum class Tone { Accent, Neutral, Success };

    PortControlButton(
        const QString& title, const QString& symbol, Tone tone, qreal horizontalPadding, QWidget* parent = nullptr);

    Tone tone() const { return m_tone; }
    void setTone(Tone tone);
    QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    void setTitle(const QString& title);

    QColor backgroundColor() const;
    QColor strokeColor() const;
    QColor labelColor() const;

    QSize sizeHint() const override;

protected:
    void paintButton(QPainter& painter, const QRectF& rect) override;

private:
    QString m_symbol;
    Tone m_tone;
    qreal m_padding;
};
