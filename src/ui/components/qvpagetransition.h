#pragma once

#include "ui/theme/qvmotion.h"

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QVariantAnimation;

// Replaces one view with another without an effect on either: the outgoing
// view, painted from a picture taken before it went, fades out where it stood,
// while the incoming one, painted from a picture of it in its place, fades in
// rising `rise` points into that place. The transition lies over both places,
// lets clicks through to the live views beneath, and deletes itself once the
// motion has settled, so nothing runs or repaints after that.
class QVPageTransition final : public QWidget {
    Q_OBJECT
public:
    // A picture of a view and where it stood, in the coordinates of `host`.
    struct Snapshot {
        QPixmap picture;
        QRect rect;
    };
    static Snapshot snapshot(QWidget* view, QWidget* host);
    // The same of `part` of the view only (in its coordinates; empty when
    // none of the view is in it).
    static Snapshot snapshot(QWidget* view, QWidget* host, const QRect& part);
    // Lays out `host` and everything below it now, not on the next turn of
    // the event loop, so pictures and places taken next are final.
    static void settleLayouts(QWidget* host);

    // Starts the motion over `host` (the incoming view's ancestor), on a
    // ground of `background`. Under Reduce Motion nothing starts and nullptr
    // is returned: the incoming view is simply there.
    static QVPageTransition* run(QWidget* host, const Snapshot& outgoing, QWidget* incoming, qreal rise,
        const QVAnimationSpec& spec, const QColor& background);

    // 0 when the motion starts, 1 once it has settled.
    qreal progress() const { return m_progress; }
    // How far below its place the incoming view is painted now.
    qreal incomingOffset() const { return m_rise * (1 - m_progress); }
    // The outgoing view sinks `drop` points as it fades (none unless set).
    void setOutgoingDrop(qreal drop);
    qreal outgoingOffset() const { return m_drop * m_progress; }
    QWidget* incoming() const { return m_incomingView; }

Q_SIGNALS:
    void finished();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVPageTransition(
        QWidget* host, const Snapshot& outgoing, const Snapshot& incoming, qreal rise, const QColor& background);
    void setProgress(qreal progress);

    Snapshot m_outgoing;
    Snapshot m_incoming;
    QPointer<QWidget> m_incomingView;
    qreal m_rise;
    qreal m_drop = 0;
    QColor m_background;
    qreal m_progress = 0;
};
