#pragma once

#include "chat/chatmarkdown.h"

#include <QWidget>

#include <optional>

class ChatPlainTextView;
class QLabel;

// A fenced code block: a header with the language (or "CODE") and Copy, a
// hairline, and the code in a no-wrap monospaced view at most 320 px tall.
class ChatCodeBlockView final : public QWidget {
    Q_OBJECT
public:
    explicit ChatCodeBlockView(ChatMarkdown::Presentation presentation, QWidget* parent = nullptr);

    void setCode(const std::optional<QString>& language, const QString& source);
    QString source() const { return m_source; }
    QString headerText() const;
    ChatPlainTextView* codeView() const { return m_code; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ChatMarkdown::Presentation m_presentation;
    QString m_source;
    QLabel* m_language;
    ChatPlainTextView* m_code;
};
