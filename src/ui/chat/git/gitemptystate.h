#pragma once

#include <QWidget>

// The Git pane's placeholder block: a symbol (or a spinner while work runs),
// a title and a short detail, centred in the space it is given.
class GitEmptyState final : public QWidget {
    Q_OBJECT
public:
    GitEmptyState(const QString& icon, const QString& title, const QString& detail, bool showsProgress,
        QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setDetail(const QString& detail);
    // The detail can be selected and copied (a command it names, for one).
    void setDetailSelectable(bool selectable);
    // Widgets placed under the block (the pane's "Initialize Repository" button).
    void addBelow(QWidget* widget, int spacing);

private:
    class QLabel* m_title;
    class QLabel* m_detail;
    class QVBoxLayout* m_stack;
};
