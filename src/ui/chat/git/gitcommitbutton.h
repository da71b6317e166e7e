#pragma once

#include "ui/components/qvpressbutton.h"

// The commit box's prominent button: a check mark, the commit title and the
// keyboard hint, on the accent colour.
class GitCommitButton final : public QVPressButton {
    Q_OBJECT
public:
    explicit GitCommitButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintButton(QPainter& painter, const QRectF& rect) override;
};
