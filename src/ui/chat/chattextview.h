#pragma once

#include "chat/chatmarkdown.h"

#include <QTextBrowser>

#include <array>
#include <functional>
#include <memory>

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

    // The shown text without what only the layout needs (break points,
    // isolates; line separators read as line feeds): what copying and
    // assistive tools get. Offsets count its characters; positions are the
    // document's.
    QString textAsWritten() const;
    QString textAsWritten(int fromPosition, int toPosition) const;
    int offsetOf(int position) const;
    int positionOf(int offset) const;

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
    QList<int> m_inserted; // sorted positions of the characters only the layout needs
    std::function<void(const QUrl&)> m_linkHandler;
    // The heights at the last few widths asked: layouts ask at several in
    // turn, and each new width lays the whole text out again.
    struct MeasuredHeight {
        int width = -1;
        int height = 0;
    };
    mutable std::array<MeasuredHeight, 4> m_heights {};
    mutable std::size_t m_nextHeight = 0;
    // A copy of the text to measure other widths on: the shown document stays
    // laid out at the view's own width.
    mutable std::unique_ptr<QTextDocument> m_measured;
};
