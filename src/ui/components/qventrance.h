#pragma once

#include "ui/theme/qvmotion.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

// A widget's entrance where its owner places it by hand (a row of a list):
// the widget waits hidden while its picture, in its place, fades in rising
// `rise` points into it; a widget that changes size meanwhile is pictured
// again. At the end the live widget shows and the entrance deletes itself,
// so no effect sits on the widget and nothing runs afterwards.
class QVEntrance final : public QWidget {
    Q_OBJECT
public:
    // Nothing starts under Reduce Motion or while the widget cannot be seen:
    // nullptr, and the widget stays as it is.
    static QVEntrance* run(QWidget* widget, qreal rise, const QVAnimationSpec& spec);
    // The entrance of `widget` under way, if any.
    static QVEntrance* of(const QWidget* widget);
    ~QVEntrance() override;

    qreal progress() const { return m_progress; }
    qreal offset() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVEntrance(QWidget* widget, qreal rise);
    void follow();
    void setProgress(qreal progress);
    void finish();

    QPointer<QWidget> m_widget;
    QPixmap m_picture;
    qreal m_rise;
    qreal m_progress = 0;
};
