#pragma once

#include <QColor>
#include <QWidget>

// A rounded rectangle behind the chat page's small groups (chips, pills, the
// tool group): a fill and an optional 0.75 px border. A negative radius draws
// a capsule. Disabled, it is drawn at `disabledOpacity`.
class ChatSurface final : public QWidget {
    Q_OBJECT
public:
    ChatSurface(qreal radius, const QColor& fill, const QColor& border = Qt::transparent, QWidget* parent = nullptr);

    void setDisabledOpacity(qreal opacity) { m_disabledOpacity = opacity; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
    QColor m_fill;
    QColor m_border;
    qreal m_disabledOpacity = 1.0;
};
