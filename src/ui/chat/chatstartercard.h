#pragma once

#include "ui/components/qvpressbutton.h"

// One starter prompt of the new-task welcome, drawn as a card.
class ChatStarterCard final : public QVPressButton {
    Q_OBJECT
public:
    ChatStarterCard(const QString& symbol, const QString& title, const QString& detail, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintButton(QPainter& painter, const QRectF& rect) override;
};
