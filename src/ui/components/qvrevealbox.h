#pragma once

#include "ui/theme/qvmotion.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QVariantAnimation;

// Holds one widget that comes and goes with a motion: the box grows from
// nothing to the content's height (or keeps it, for content laid over
// others) while the content fades in, rising a few points or growing from a
// slightly smaller scale; going, the same backwards. While it moves, the live
// content is hidden and its picture is painted instead, so no effect ever sits
// on it and its ground shows through unchanged. Settled, the box is hidden
// when closed and only holds the live content when open: nothing ticks.
class QVRevealBox final : public QWidget {
    Q_OBJECT
public:
    explicit QVRevealBox(QWidget* parent = nullptr);

    // Takes the content over; it is placed at the box's top, at full width.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

    // Space above the content that comes and goes with it.
    void setTopGap(int gap);
    // How far below its place the content starts coming in (and ends going).
    void setRise(qreal rise) { m_rise = rise; }
    // The scale the content starts coming in from, about its centre.
    void setStartScale(qreal scale) { m_startScale = scale; }
    // Content laid over others keeps its room and only fades.
    void setAnimatesHeight(bool animates);
    // In a row: going, the box also narrows to nothing as the content fades,
    // so the widgets after it slide into its place; coming, it takes its full
    // width at once.
    void setNarrowsAsItGoes(bool narrows) { m_narrowsAsItGoes = narrows; }
    void setSpec(const QVAnimationSpec& spec) { m_spec = spec; }
    // Moves even under Reduce Motion: the motion that accompanies a user's own edit.
    void setIgnoresReduceMotion(bool ignores) { m_ignoresReduceMotion = ignores; }

    bool isOpen() const { return m_open; }
    // Opens or closes, moving unless Reduce Motion is on or the box cannot be
    // seen; `animated` false changes at once.
    void setOpen(bool open, bool animated = true);
    bool isMoving() const;
    // 0 closed, 1 open (a spring may overshoot a little on the way).
    qreal progress() const { return m_progress; }
    // How far below its place the content is painted now.
    qreal contentOffset() const;
    qreal contentScale() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void progressChanged(qreal progress);
    void settled(bool open);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int contentHeight(int width) const;
    int contentWidth() const;
    int narrowed(int width) const;
    int fullHeight(int width) const;
    void placeContent();
    void takePicture();
    void pictureAgain();
    void contentChanged();
    void setProgress(qreal progress);
    void settle();

    QPointer<QWidget> m_content;
    QPixmap m_picture;
    QVariantAnimation* m_animation = nullptr;
    QVAnimationSpec m_spec;
    int m_gap = 0;
    qreal m_rise = 0;
    qreal m_startScale = 1;
    bool m_animatesHeight = true;
    bool m_ignoresReduceMotion = false;
    bool m_narrowsAsItGoes = false;
    bool m_narrowing = false; // from a going's start until it settles
    bool m_open = false;
    bool m_moving = false; // also while the stopped clock holds a frame
    bool m_pictureStale = false;
    qreal m_progress = 0;
    mutable int m_measuredWidth = -1;
    mutable int m_measuredHeight = -1;
};
