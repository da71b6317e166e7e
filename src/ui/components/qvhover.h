#pragma once

#include <QObject>

class QVAnimatedValue;
class QWidget;

// Hover highlight for any widget: while the pointer is over it, a rounded
// rectangle in the primary colour at opacity 0.048 lies behind its content,
// outlined inside its edge by 0.75 px of white at opacity 0.045. The change
// fades along QVMotion::hover (at once under Reduce Motion). It works as an
// event filter on the widget and paints before the widget's own paint event.
class QVHover final : public QObject {
    Q_OBJECT
public:
    // Decorates `widget` (once: a second call returns the first decorator
    // with the new radius). The decorator belongs to the widget.
    static QVHover* install(QWidget* widget, qreal cornerRadius);
    static QVHover* of(const QWidget* widget);

    bool isHovered() const { return m_hovered; }
    qreal progress() const;
    qreal cornerRadius() const { return m_cornerRadius; }

Q_SIGNALS:
    void hoveredChanged(bool hovered);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QVHover(QWidget* widget, qreal cornerRadius);
    void setHovered(bool hovered);
    void paintHighlight();

    QWidget* m_widget;
    qreal m_cornerRadius;
    bool m_hovered = false;
    QVAnimatedValue* m_progress;
};

// The decorator in one call, as views apply it.
inline QVHover* qvHover(QWidget* widget, qreal cornerRadius) { return QVHover::install(widget, cornerRadius); }
