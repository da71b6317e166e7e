#pragma once

#include <QColor>
#include <QWidget>

// A rounded rectangle in a fill colour with an optional outline inside its
// edge, behind whatever layout the owner gives it.
class ChatSurface final : public QWidget {
    Q_OBJECT
public:
    ChatSurface(const QColor& fill, const QColor& outline, qreal cornerRadius, QWidget* parent = nullptr);

    void setColors(const QColor& fill, const QColor& outline);
    QColor fill() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    QColor m_outline;
    qreal m_radius;
};
