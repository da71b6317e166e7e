#pragma once

#include "chat/chatmarkdown.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractScrollArea;
class QPushButton;
class QVBoxLayout;

// Markdown as widgets: each prose segment a text view, each fenced block a
// code block, one under another. Given the whole text on every change, it
// updates the segments in place and rebuilds only those whose text changed,
// so a streaming answer re-lays out just its growing tail. A giant text is
// folded: its first part is shown with "Show all", which brings in the rest
// a part per event loop turn so that the window keeps answering. Each part
// after the first is a view of its own that later parts leave alone, so the
// cost of every turn is that of one part, however much is shown already.
// Inside a scroll area, parts far from what is seen let go of their views
// and keep their height; they are made again when scrolled near.
class ChatMarkdownView final : public QWidget {
    Q_OBJECT
public:
    explicit ChatMarkdownView(ChatMarkdown::Presentation presentation, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    // Receives every clicked link; the caller decides whether to open it.
    void setLinkHandler(std::function<void(const QUrl&)> handler);

    // The segment views, in order (those of later parts included).
    QList<QWidget*> segmentViews() const;
    // How much of the text is shown; less than its length while folded.
    qsizetype shownLength() const { return m_shown; }
    QPushButton* showAllButton() const { return m_showAll; }

    static constexpr qsizetype foldCharacters = 24'000;
    static constexpr int foldFences = 24;
    // What each turn of "Show all" brings in.
    static constexpr qsizetype partCharacters = 16'000;
    static constexpr int partFences = 8;

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;

private:
    void present(const QString& text);
    void revealMore();
    void scheduleReveal();
    void showPart(qsizetype index, qsizetype end);
    qsizetype partEnd(qsizetype start) const;
    void dropLaterParts();
    void refreshShowAll();
    void watchScrolling();
    void scheduleSettle();
    void settleParts();
    void release();
    void rebuild();
    // The code of the block whose fence starts at `opening` in the text, to its closing fence.
    QString wholeCode(qsizetype opening) const;

    struct Part {
        qsizetype start = 0;
        ChatMarkdownView* view = nullptr; // null for the first part, shown by this view itself
    };

    ChatMarkdown::Presentation m_presentation;
    QVBoxLayout* m_layout;
    QPushButton* m_showAll = nullptr;
    QString m_text;
    qsizetype m_shown = 0;
    bool m_unfolding = false; // "Show all" was pressed
    bool m_foldable = true; // false for the views of later parts
    bool m_revealScheduled = false;
    bool m_settleScheduled = false;
    // A part's view without its segment views, at the height it had.
    bool m_released = false;
    // The view a part belongs to, where its text starts in that view's text,
    // and where in that text the fence open at its start is, -1 for none (the
    // part's text then begins with a made-up one).
    const ChatMarkdownView* m_owner = this;
    qsizetype m_offset = 0;
    qsizetype m_openFence = -1;
    QPointer<QAbstractScrollArea> m_area;
    QList<Part> m_parts { Part {} };
    QList<QWidget*> m_groups; // the later parts' views, a few dozen in each
    static constexpr int partsPerGroup = 32;
    QList<ChatMarkdown::Segment> m_segments;
    QList<QWidget*> m_views;
    std::function<void(const QUrl&)> m_linkHandler;
};
