#pragma once

#include "ui/components/qvpagetransition.h"

// An overlay's scale-and-fade, in or out, drawn from pictures so the overlay's
// live widgets carry no effect. Coming in, the overlay grows from `fromScale`
// about its centre while it fades in over a picture of what lay beneath; input
// reaching it has it pictured afresh, so what is typed into it shows at once. Going
// out, its last picture shrinks back and fades over the live window. Clicks
// pass through; the transition deletes itself once the spring settles.
class QVRevealTransition final : public QWidget {
    Q_OBJECT
public:
    // `overlay` has just been shown over `host`, whose picture without it is `ground`.
    static QVRevealTransition* reveal(QWidget* host, const QVPageTransition::Snapshot& ground, QWidget* overlay,
        qreal fromScale, const QVAnimationSpec& spec);
    // `overlay`, pictured just before it went, leaves `host`.
    static QVRevealTransition* conceal(
        QWidget* host, const QVPageTransition::Snapshot& overlay, qreal toScale, const QVAnimationSpec& spec);

    bool revealing() const { return m_revealing; }
    // How much of the overlay shows: 0 to 1 coming in, 1 to 0 going out.
    qreal shown() const;
    qreal scale() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QVRevealTransition(QWidget* host, bool revealing, qreal edgeScale);
    static QVRevealTransition* start(QVRevealTransition* transition, const QVAnimationSpec& spec);
    void setProgress(qreal progress);

    bool m_revealing;
    qreal m_edgeScale;
    qreal m_progress = 0;
    QVPageTransition::Snapshot m_ground;
    QVPageTransition::Snapshot m_overlay;
    QPointer<QWidget> m_liveOverlay;
    bool m_stale = false;
};
