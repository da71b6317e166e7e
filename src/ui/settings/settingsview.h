#pragma once

#include <QWidget>

class QLabel;

// The Settings window's content; it opens on its General section.
class SettingsView final : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(QWidget* parent = nullptr);

    QString sectionTitle() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_title;
};
