#pragma once

#include <QPlainTextEdit>

// Read-only monospaced text that never wraps: code, tool output, results and
// diffs. It is as tall as its lines up to `maximumContentHeight`, and scrolls
// inside that height beyond it. With diff colouring, added, removed and hunk
// lines take their colours from a highlighter.
class ChatPlainTextView final : public QPlainTextEdit {
    Q_OBJECT
public:
    ChatPlainTextView(
        const QFont& font, const QColor& color, int padding, int maximumContentHeight, QWidget* parent = nullptr);

    // Replaces the text only when it differs; an empty text shows one blank line.
    void setText(const QString& text);
    QString text() const { return m_text; }
    void setDiffColouring(bool on);
    // Lines of the shown text.
    int lineCount() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateHeight();
    int contentHeight() const;

    QString m_text;
    int m_padding;
    int m_maximumHeight;
    int m_longestLine = 0;
    class QSyntaxHighlighter* m_highlighter = nullptr;
};
