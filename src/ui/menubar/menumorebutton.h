#pragma once

#include "ui/components/qvpressbutton.h"

// The centred "+n more" row under a shortened list. It has no tooltip.
class MenuMoreButton final : public QVPressButton {
    Q_OBJECT
public:
    explicit MenuMoreButton(const QString& title, QWidget* parent = nullptr);

    QString title() const { return text(); }
    void setTitle(const QString& title);

    QSize sizeHint() const override;

protected:
    void paintButton(QPainter& painter, const QRectF& rect) override;
};
