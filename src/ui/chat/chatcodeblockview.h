#pragma once

#include "chat/chatmarkdown.h"

#include <QWidget>

#include <functional>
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
    // A block cut in pieces: its later pieces have no header, and the edges
    // where it is cut stay open.
    void setPiece(bool continuesAbove, bool continuesBelow);
    // What Copy gives when the block goes on past this piece; empty: the source.
    void setWholeCode(std::function<QString()> wholeCode) { m_wholeCode = std::move(wholeCode); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ChatMarkdown::Presentation m_presentation;
    QString m_source;
    std::function<QString()> m_wholeCode;
    bool m_continuesBelow = false;
    QWidget* m_header;
    QWidget* m_hairline;
    QLabel* m_language;
    ChatPlainTextView* m_code;
};
