#pragma once

#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

// One setting: its title, an optional explanation that wraps, and the
// control (the accessory) at the trailing edge. At least 54 px high.
class QVSettingsRow final : public QWidget {
    Q_OBJECT
public:
    QVSettingsRow(
        const QString& title, const std::optional<QString>& detail, QWidget* accessory, QWidget* parent = nullptr);

    QString title() const;
    std::optional<QString> detail() const;
    void setTitle(const QString& title);
    // Shows, changes or (with none) hides the detail line.
    void setDetail(const std::optional<QString>& detail);
    // Replaces the control; the old one is deleted.
    void setAccessory(QWidget* accessory);
    QWidget* accessory() const { return m_accessory; }

private:
    QLabel* m_title;
    QLabel* m_detail = nullptr;
    QVBoxLayout* m_texts;
    QHBoxLayout* m_row;
    QWidget* m_accessory;
};
