#pragma once

#include "models/agentplatform.h"

#include <QWidget>

// An agent platform's icon in a square: its desktop application's icon when
// the application is installed, otherwise the platform's symbol in the
// platform's colour at 0.72 of the side. Cursor's always sits on a light
// rounded tile.
class PlatformIcon final : public QWidget {
    Q_OBJECT
public:
    PlatformIcon(AgentPlatform platform, qreal size, QWidget* parent = nullptr);

    AgentPlatform platform() const { return m_platform; }
    void setPlatform(AgentPlatform platform);
    qreal side() const { return m_size; }
    bool showsArtwork() const;

    // The symbol shown when the platform has no application icon.
    static QString symbolName(AgentPlatform platform);
    // Paints the icon into the square of side `size` centred in `rect`, for
    // views that draw their rows themselves.
    static void paint(QPainter& painter, const QRectF& rect, AgentPlatform platform);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AgentPlatform m_platform;
    qreal m_size;
};
