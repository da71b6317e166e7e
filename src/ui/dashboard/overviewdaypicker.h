#pragma once

#include <QWidget>

class AppStore;
class QLabel;
class QPushButton;
class QVSymbolButton;

// The usage day at the top of the Overview: previous and next day (next off on
// today), the day's title, "Today" and a caption. It changes the day only
// through the store.
class OverviewDayPicker final : public QWidget {
    Q_OBJECT
public:
    explicit OverviewDayPicker(AppStore& store, QWidget* parent = nullptr);
    QString title() const;

private:
    void refresh();

    AppStore& m_store;
    QVSymbolButton* m_previous;
    QVSymbolButton* m_next;
    QLabel* m_title;
    QLabel* m_caption;
    QPushButton* m_today;
};
