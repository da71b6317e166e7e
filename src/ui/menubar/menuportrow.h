#pragma once

#include "models/localport.h"
#include "ui/components/qvpressbutton.h"

// A development server in the popover: project, service and its local
// address. Clicking it opens the server in the browser.
class MenuPortRow final : public QVPressButton {
    Q_OBJECT
public:
    explicit MenuPortRow(QWidget* parent = nullptr);

    void setPort(const LocalPort& port);
    const LocalPort& port() const { return m_port; }
    QString hostText() const;

    QSize sizeHint() const override;

protected:
    void paintButton(QPainter& painter, const QRectF& rect) override;

private:
    LocalPort m_port;
};
