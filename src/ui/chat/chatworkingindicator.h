#pragma once

#include <QWidget>

// "Working…" beside a small spinner, under an answer that is still streaming.
class ChatWorkingIndicator final : public QWidget {
    Q_OBJECT
public:
    explicit ChatWorkingIndicator(QWidget* parent = nullptr);
};
