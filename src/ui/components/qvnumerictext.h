#pragma once

#include "ui/theme/qvmotion.h"

#include <QObject>
#include <QRectF>
#include <QString>

class QLabel;
class QPainter;
class QVAnimatedValue;
class QWidget;

// A text whose changes count up like a counter: what the old and the new text
// share at their start and end stays (sliding sideways when the width
// changes), the part that differs rolls up out of sight while the new part
// rolls in from below and fades in. Under Reduce Motion the new text is simply
// there. The host repaints on every frame and paints with paint().
class QVNumericText final : public QObject {
    Q_OBJECT
public:
    explicit QVNumericText(QWidget* host, const QString& text = {});

    QString text() const { return m_text; }
    // The text being replaced while a change runs, else empty.
    QString previousText() const { return running() ? m_previous : QString(); }
    void setText(const QString& text, const QVAnimationSpec& spec = QVMotion::navigation());

    bool running() const;
    // 0 when a change starts, 1 once it has settled (and while nothing changes).
    qreal progress() const;

    // Draws the text (or the change in progress) in `rect` with the painter's
    // font and pen; `alignment` places it horizontally and vertically.
    void paint(QPainter& painter, const QRectF& rect, Qt::Alignment alignment) const;

    // Gives a label its text through a transition: the label holds the new
    // text at once (for its size, accessibility and readers of text()), and is
    // painted by the transition while it runs.
    static void setText(QLabel* label, const QString& text, const QVAnimationSpec& spec = QVMotion::navigation());
    // The transition a label was given by setText(), or null.
    static QVNumericText* of(const QLabel* label);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_host;
    QString m_text;
    QString m_previous;
    QVAnimatedValue* m_progress;
};
