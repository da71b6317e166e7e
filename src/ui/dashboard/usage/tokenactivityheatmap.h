#pragma once

#include "models/tokenactivitygrid.h"

#include <QDateTime>
#include <QWidget>

#include <optional>

class QVAnimatedValue;
struct QVAnimationSpec;
class ChartValues;

// The 52-week heatmap of the Profile page: a square per day, Sunday on top,
// the current week last, coloured by the day's share of the busiest day
// (Daily) or filled from the bottom as a bar of the week's or the running
// total; the month names below. In Daily a click on a day up to today
// reports it. A change of mode cross-fades the squares' colours, and a hovered
// square grows to 1.08 and back along the hover animation. The arrow keys move
// through the squares up to today, the one with the keyboard showing its
// tooltip; Return chooses it as a click does.
class TokenActivityHeatmap final : public QWidget {
    Q_OBJECT
public:
    static constexpr int gridHeight = 95;
    static constexpr qreal gap = 3;

    explicit TokenActivityHeatmap(QWidget* parent = nullptr);

    void setPoints(const QList<DailyUsagePoint>& points);
    void setMode(TokenActivityMode mode);
    void setSelectedDay(const QDateTime& day);
    void setLoading(bool loading);
    // Fixes "today" (tests); an invalid date follows the clock.
    void setToday(const QDate& today);

    TokenActivityMode mode() const { return m_mode; }
    const TokenActivityGrid& grid() const { return m_grid; }
    int squareSide() const;
    QRectF squareRect(int week, int row) const;
    // The square under a position, as (week, row).
    std::optional<QPair<int, int>> squareAt(const QPointF& position) const;
    // 0 to 1: how far the colours have gone from the last mode, loading state
    // or number of points to these.
    qreal coloursShown() const;
    // The colour a square is filled with now.
    QColor shownFill(int week, int row) const;
    // The scale a square is drawn at now (1 unless hovered or just left).
    qreal squareScale(int week, int row) const;
    // The square the keyboard is on, as (week, row).
    std::optional<QPair<int, int>> focusedSquare() const { return m_focused; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void daySelected(const QDateTime& day);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void rebuild();
    void updateValues();
    QDate today() const;
    std::optional<QPair<int, int>> squareOf(const QDate& day) const;
    void focusSquare(std::optional<QPair<int, int>> square);
    void showFocusedTooltip();
    void chooseDay(int week, int row);
    QList<QList<QColor>> shownFills() const;
    void fadeFrom(const QList<QList<QColor>>& fills, const QVAnimationSpec& spec);

    QList<DailyUsagePoint> m_points;
    TokenActivityMode m_mode = TokenActivityMode::Daily;
    QDate m_selectedDay;
    bool m_loading = false;
    QDate m_fixedToday;
    TokenActivityGrid m_grid;
    QList<HeatmapMonth> m_months;
    void setHovered(std::optional<QPair<int, int>> square);

    TokenActivityMode m_previousMode = TokenActivityMode::Daily;
    QList<QList<QColor>> m_fromFills; // per week, per day, while colours fade
    QVAnimatedValue* m_coloursShown;
    std::optional<QPair<int, int>> m_hovered;
    std::optional<QPair<int, int>> m_left; // the square the pointer just left
    QVAnimatedValue* m_hoverGrowth;
    QVAnimatedValue* m_leftGrowth;
    std::optional<QPair<int, int>> m_focused;
    ChartValues* m_values;
};
