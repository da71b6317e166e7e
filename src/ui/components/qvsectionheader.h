/*
 * Declares a title with a caption that can come and go: std::nullopt means no caption, while an
 * empty string is a caption without text.
 */
#pragma once

#include <QWidget>

#include <optional>

class QLabel;

// A section title with an optional caption below it.
class QVSectionHeader final : public QWidget {
    Q_OBJECT
public:
    explicit QVSectionHeader(
        const QString& title, const std::optional<QString>& subtitle = std::nullopt, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(const std::optional<QString>& subtitle);
    QString title() const;
    std::optional<QString> subtitle() const;

private:
    QLabel* m_title;
    QLabel* m_subtitle;
};
