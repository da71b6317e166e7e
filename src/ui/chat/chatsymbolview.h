#pragma once

#include <QColor>
#include <QWidget>

// One symbol in one colour, centred in a fixed box.
class ChatSymbolView final : public QWidget {
    Q_OBJECT
public:
    ChatSymbolView(
        const QString& symbol, const QColor& color, qreal glyphSize, const QSize& box, QWidget* parent = nullptr);

    void setSymbol(const QString& symbol, const QColor& color);
    QString symbol() const { return m_symbol; }
    QColor color() const { return m_color; }
    // A filled circle behind the symbol.
    void setBackdrop(const QColor& circle);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QColor m_color;
    QColor m_backdrop;
    qreal m_glyph;
};
