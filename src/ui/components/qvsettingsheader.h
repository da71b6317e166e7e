#pragma once

#include <QWidget>

class QLabel;

// The title block at the top of a settings page.
class QVSettingsHeader final : public QWidget {
    Q_OBJECT
public:
    QVSettingsHeader(const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    QString title() const;
    QString subtitle() const;

private:
    QLabel* m_title;
    QLabel* m_subtitle;
};
