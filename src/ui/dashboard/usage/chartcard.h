#pragma once

#include "ui/components/qvstate.h"

#include <QWidget>

class QLabel;
class QStackedLayout;
class QVBoxLayout;
class StateView;

// The body of every chart card: the title block over either the chart or
// its loading or empty state.
class ChartCard : public QWidget {
    Q_OBJECT
public:
    explicit ChartCard(const QString& title, QWidget* parent = nullptr);

    QString title() const;
    QString subtitle() const;
    void setSubtitle(const QString& subtitle);
    // The state shown in place of the content, or none when the content shows.
    bool showsContent() const;
    StateView* stateView() const { return m_state; }

protected:
    // The card's content, placed under the header; owned by the card.
    void setContent(QWidget* content);
    // The content as a chart over its legend.
    void setContent(QWidget* chart, QWidget* legend, int spacing = 6);
    void showContent();
    void showEmpty(const QString& text);
    void showState(const QVState& state);

private:
    QLabel* m_title;
    QLabel* m_subtitle;
    QStackedLayout* m_stack;
    StateView* m_state;
    QWidget* m_content = nullptr;
};
