#pragma once

#include <QWidget>

class ChatTextView;

// An error the agent reported, on an orange card.
class ChatErrorCard final : public QWidget {
    Q_OBJECT
public:
    explicit ChatErrorCard(QWidget* parent = nullptr);

    void setError(const QString& text);
    QString errorText() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ChatTextView* m_body;
    QString m_text;
};
