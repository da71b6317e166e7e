#pragma once

#include <QObject>

// The Computer pane's model: display captures of this computer.
class ChatComputerModel final : public QObject {
    Q_OBJECT
public:
    explicit ChatComputerModel(QObject* parent = nullptr);
};
