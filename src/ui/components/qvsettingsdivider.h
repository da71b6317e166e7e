#pragma once

#include <QWidget>

// A hairline between settings rows, indented to line up with their text.
class QVSettingsDivider final : public QWidget {
    Q_OBJECT
public:
    explicit QVSettingsDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
