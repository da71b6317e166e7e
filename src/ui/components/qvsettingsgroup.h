#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

// A titled group of settings rows on a panel. It draws no separators of its
// own: pages put a QVSettingsDivider between their rows.
class QVSettingsGroup final : public QWidget {
    Q_OBJECT
public:
    explicit QVSettingsGroup(const QString& title, QWidget* parent = nullptr);

    QString title() const;
    void addWidget(QWidget* widget);
    QVBoxLayout* contentLayout() const { return m_content; }

private:
    QLabel* m_title;
    QVBoxLayout* m_content;
};
