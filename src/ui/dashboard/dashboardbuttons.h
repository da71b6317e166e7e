#pragma once

#include "ui/components/qvpressbutton.h"

#include <QColor>
#include <QFont>

// A pressable row of the dashboard's frame: an optional leading symbol, a
// text and an optional trailing symbol, left-aligned, on a highlight while
// `highlighted`. The text is plain.
class DashboardLabelButton final : public QVPressButton {
    Q_OBJECT
public:
    struct Look {
        QString symbol;
        qreal symbolSize = 13;
        qreal symbolBox = 18; // the width the symbol sits in
        QFont font;
        QColor color;
        QString trailingSymbol;
        qreal trailingSize = 8;
        QColor trailingColor;
        qreal spacing = 10;
        qreal padding = 10;
        int height = 34;
        qreal cornerRadius = 8;
        qreal pressedScale = QVPressButton::rowPressedScale;
        qreal pressedOpacity = QVPressButton::rowPressedOpacity;
    };

    DashboardLabelButton(const QString& text, const Look& look, QWidget* parent = nullptr);

    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    void setSymbol(const QString& symbol);
    QSize sizeHint() const override;

protected:
    void paintButton(QPainter& painter, const QRectF& rect) override;

private:
    Look m_look;
    bool m_highlighted = false;
};

// A 27 × 27 symbol button with an accent dot in its top trailing corner while
// `badged` (the sidebar's bell).
class BadgeSymbolButton final : public QVPressButton {
    Q_OBJECT
public:
    BadgeSymbolButton(const QString& symbol, QWidget* parent = nullptr);
    bool isBadged() const { return m_badged; }
    void setBadged(bool badged);
    QSize sizeHint() const override { return { 27, 27 }; }

protected:
    void paintButton(QPainter& painter, const QRectF& rect) override;

private:
    QString m_symbol;
    bool m_badged = false;
};

// A small spinning arc, for work in progress.
class MiniSpinner final : public QWidget {
    Q_OBJECT
public:
    explicit MiniSpinner(int side, QWidget* parent = nullptr);
    // Paints one frame of the spinner into `rect` (for delegates).
    static void paint(QPainter& painter, const QRectF& rect, int frame);
    QSize sizeHint() const override { return { m_side, m_side }; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_side;
    int m_frame = 0;
    int m_timer = 0;
};
