#pragma once

#include <QWidget>

// A horizontal rule 0.75 px thick in the hairline colour, across its width.
class ChatHairline final : public QWidget {
    Q_OBJECT
public:
    explicit ChatHairline(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
