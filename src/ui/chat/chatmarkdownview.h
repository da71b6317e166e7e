#pragma once

#include "chat/chatmarkdown.h"

#include <QWidget>

#include <functional>

class QVBoxLayout;

// Markdown as widgets: each prose segment a text view, each fenced block a
// code block, one under another. Given the whole text on every change, it
// updates the segments in place and rebuilds only those whose text changed,
// so a streaming answer re-lays out just its growing tail.
class ChatMarkdownView final : public QWidget {
    Q_OBJECT
public:
    explicit ChatMarkdownView(ChatMarkdown::Presentation presentation, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    // Receives every clicked link; the caller decides whether to open it.
    void setLinkHandler(std::function<void(const QUrl&)> handler);

    // The segment views, in order.
    QList<QWidget*> segmentViews() const { return m_views; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    ChatMarkdown::Presentation m_presentation;
    QVBoxLayout* m_layout;
    QString m_text;
    QList<ChatMarkdown::Segment> m_segments;
    QList<QWidget*> m_views;
    std::function<void(const QUrl&)> m_linkHandler;
};
