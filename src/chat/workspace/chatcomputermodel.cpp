#include "chat/workspace/chatcomputermodel.h"

ChatComputerModel::ChatComputerModel(QObject* parent)
    : QObject(parent)
{
}
