#pragma once

#include "ui/components/qvpressbutton.h"

// The popover's full-width accent action row: symbol, title and a trailing arrow.
class MenuPrimaryButton final : public QVPressButton {
    Q_OBJECT
public:
    MenuPrimaryButton(const QString& title, const QString& symbol, QWidget* parent = nullptr);

    QString title() const { return text(); }
    QString symbol() const { return m_symbol; }

    QSize sizeHint() const override;

protected:
    void paintButton(QPainter& painter, const QRectF& rect) override;

private:
    QString m_symbol;
};
