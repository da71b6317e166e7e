#pragma once

#include "ui/components/qvpressbutton.h"

class QTimer;

// The popover's square icon button: a symbol (or, while busy, a small
// spinning indicator) on a faint rounded tile that brightens on hover. The
// help text is both its tooltip and its accessible name.
class MenuIconButton final : public QVPressButton {
    Q_OBJECT
public:
    MenuIconButton(const QString& helpText, const QString& symbol, QWidget* parent = nullptr);

    QString helpText() const { return m_helpText; }
    QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    // Shows the indeterminate progress indicator in place of the symbol.
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

    QSize sizeHint() const override { return QSize(28, 28); }

protected:
    void paintButton(QPainter& painter, const QRectF& rect) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateSpinner();

    QString m_helpText;
    QString m_symbol;
    bool m_busy = false;
    int m_spinnerStep = 0;
    QTimer* m_spinner;
};
