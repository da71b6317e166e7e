#pragma once

#include "ui/components/qvpagetransition.h"

#include <functional>

// A dimming overlay's scale-and-fade, in or out, drawn from pictures so the
// overlay's live widgets carry no effect. The overlay is seen as two layers: a
// flat backdrop over the whole host, which only fades, and a panel (with its
// shadow) pictured without that backdrop, which also grows from `fromScale`
// about the host's centre. Coming in, both fade in over a picture of what lay
// beneath; input reaching the overlay has it pictured afresh, so what is typed
// into it shows at once. Going out, the panel's last picture shrinks back and
// fades with the backdrop over a picture of the window, or over the live
// window once something in it is shown or hidden (a page switch started by
// the overlay's command). Clicks pass through; the transition deletes itself
// once the spring settles. Every frame draws one unscaled picture, one flat
// fill and one panel-sized picture, whatever the window holds.
class QVRevealTransition final : public QWidget {
    Q_OBJECT
public:
    struct Layers {
        QColor backdrop;
        QVPageTransition::Snapshot panel; // without the backdrop, in the host's coordinates
    };

    // The host as it stands, for the ground of a reveal; a transition still
    // running over it gives way first, so it is not in the picture.
    static QVPageTransition::Snapshot ground(QWidget* host);
    // `overlay` has just been shown over `host`, whose picture without it is
    // `ground`; `layers` pictures it.
    static QVRevealTransition* reveal(QWidget* host, const QVPageTransition::Snapshot& ground, QWidget* overlay,
        const std::function<Layers()>& layers, qreal fromScale, const QVAnimationSpec& spec);
    // The overlay, pictured just before it went, leaves `host`.
    static QVRevealTransition* conceal(
        QWidget* host, const Layers& overlay, qreal toScale, const QVAnimationSpec& spec);

    bool revealing() const { return m_revealing; }
    // How much of the overlay shows: 0 to 1 coming in, 1 to 0 going out.
    qreal shown() const;
    qreal scale() const;
    // Whether the window beneath is painted from a picture (not live).
    bool pictured() const { return !m_ground.picture.isNull(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QVRevealTransition(QWidget* host, bool revealing, qreal edgeScale, const QVPageTransition::Snapshot& ground);
    static void giveWay(QWidget* host);
    static QVRevealTransition* start(QVRevealTransition* transition, const QVAnimationSpec& spec);
    void setProgress(qreal progress);

    bool m_revealing;
    qreal m_edgeScale;
    qreal m_progress = 0;
    QVPageTransition::Snapshot m_ground;
    Layers m_overlay;
    std::function<Layers()> m_picture;
    QPointer<QWidget> m_liveOverlay;
    bool m_stale = false;
};
