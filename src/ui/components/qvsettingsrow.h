#pragma once

#include <QWidget>

#include <optional>

class QLabel;

// One setting: its title, an optional explanation that wraps, and the
// control (the accessory) at the trailing edge. At least 54 px high.
class QVSettingsRow final : public QWidget {
    Q_OBJECT
public:
    QVSettingsRow(
        const QString& title, const std::optional<QString>& detail, QWidget* accessory, QWidget* parent = nullptr);

    QString title() const;
    std::optional<QString> detail() const;
    QWidget* accessory() const { return m_accessory; }

private:
    QLabel* m_title;
    QLabel* m_detail = nullptr;
    QWidget* m_accessory;
};
