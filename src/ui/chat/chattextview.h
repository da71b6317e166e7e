#pragma once

#include "chat/chatmarkdown.h"

#include <QTextBrowser>

#include <functional>

// Prose of one markdown segment: its blocks laid into one read-only,
// selectable text document as tall as its text. Built from the parsed runs
// with text cursors, never from HTML. Links show their address as a tooltip;
// a click hands the address to the link handler.
class ChatTextView final : public QTextBrowser {
    Q_OBJECT
public:
    explicit ChatTextView(ChatMarkdown::Presentation presentation, QWidget* parent = nullptr);

    void setMarkdownSource(const QString& source);
    QString markdownSource() const { return m_source; }
    void setLinkHandler(std::function<void(const QUrl&)> handler) { m_linkHandler = std::move(handler); }
    // Plain text in one colour and font, without markdown.
    void setPlainContent(const QString& text, const QFont& font, const QColor& color);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    void rebuild();
    void contentChanged();

    ChatMarkdown::Presentation m_presentation;
    QString m_source;
    QList<ChatMarkdown::ProseBlock> m_blocks; // what the document shows, one text block each
    std::function<void(const QUrl&)> m_linkHandler;
    mutable int m_cachedWidth = -1;
    mutable int m_cachedHeight = 0;
};
