#pragma once

#include <QColor>
#include <QWidget>

// A symbol centred on a filled circle, as placeholders and empty states show it.
class QVSymbolBadge final : public QWidget {
    Q_OBJECT
public:
    QVSymbolBadge(const QString& symbol, const QColor& symbolColor, const QColor& circleColor, qreal side,
        qreal glyphSize, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QColor m_symbolColor;
    QColor m_circleColor;
    qreal m_glyphSize;
};
