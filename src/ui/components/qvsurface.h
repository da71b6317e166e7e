#pragma once

#include <QWidget>

// A container drawn as a panel or a card (QVMaterial) behind its content,
// which it pads by the same amount on every edge.
class QVSurface final : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Panel, Card };

    QVSurface(Kind kind, qreal cornerRadius, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    qreal cornerRadius() const { return m_cornerRadius; }
    // Puts `content` inside, padded by `padding` px; replaces earlier content.
    void setContent(QWidget* content, int padding);
    QWidget* content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind m_kind;
    qreal m_cornerRadius;
    QWidget* m_content = nullptr;
};

// `content` padded and backed by a panel (corner radius 10) or a card (9).
QVSurface* qvPanel(QWidget* content, int padding);
QVSurface* qvCard(QWidget* content, int padding);

// `widget` with its background filled in `color`.
QWidget* qvFilled(QWidget* widget, const QColor& color);
// A 1 px separator in the hairline colour, as wide as its layout makes it.
QWidget* qvHairline(QWidget* parent);
