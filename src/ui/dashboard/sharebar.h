#pragma once

#include <QColor>
#include <QWidget>

// One fraction of a whole as a thin bar: a faint track and, from the leading
// edge, a capsule in the colour as wide as the share (full from 1 up, never
// under 2 px).
class ShareBar final : public QWidget {
    Q_OBJECT
public:
    ShareBar(double share, const QColor& color, QWidget* parent = nullptr);
    void setShare(double share);
    double share() const { return m_share; }
    // The filled width for a track `width` wide.
    static qreal fillWidth(double share, qreal width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_share;
    QColor m_color;
};
