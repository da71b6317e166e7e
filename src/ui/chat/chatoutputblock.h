#pragma once

#include <QWidget>

class ChatDisclosure;
class ChatPlainTextView;
class QLabel;

// Output of a tool, folded under its title, in a no-wrap monospaced view at
// most 220 px tall.
class ChatOutputBlock final : public QWidget {
    Q_OBJECT
public:
    explicit ChatOutputBlock(QWidget* parent = nullptr);

    void setOutput(const QString& title, const QString& text);
    ChatDisclosure* disclosure() const { return m_disclosure; }
    ChatPlainTextView* textView() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ChatDisclosure* m_disclosure;
    QLabel* m_title;
    QString m_text;
};
