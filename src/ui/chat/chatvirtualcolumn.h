#pragma once

#include <QAbstractScrollArea>
#include <QStringView>

class QVariantAnimation;

// A scrolling column of rows, at most a given width. Rows are made only when
// they come near the visible part and released again when they are far from
// it; rows not made take an estimated height, or the one they had when
// released. A change of width lays out again only the rows that are made.
// A subclass keeps one Slot per row beside what the row shows, makes a row's
// widget when asked and estimates the height of one not made.
class ChatVirtualColumn : public QAbstractScrollArea {
    Q_OBJECT
public:
    struct Geometry {
        int maximumWidth = 900;
        int horizontalPadding = 24;
        int topPadding = 20;
        int bottomPadding = 20;
        int spacing = 24;
        bool centred = true; // else the column keeps to the left padding
    };

    int builtRowCount() const;
    int contentHeight() const { return m_contentHeight; }
    bool isAtBottom() const;
    void scrollToBottom(bool animated);
    // Scrolls so that `widget`, a part of a made row, is seen near the top.
    void scrollToShow(const QWidget* widget);

protected:
    struct Slot {
        int y = 0;
        int height = 0;
        QWidget* row = nullptr;
    };

    ChatVirtualColumn(const Geometry& geometry, QWidget* parent);

    virtual size_t slotCount() const = 0;
    virtual Slot& slotAt(size_t index) = 0;
    const Slot& slotAt(size_t index) const { return const_cast<ChatVirtualColumn*>(this)->slotAt(index); }
    // The height of a row not made, at the column's width.
    virtual int estimateHeight(size_t index) const = 0;
    // A row's widget, a child of `canvas`, showing what the row holds.
    virtual QWidget* makeRow(size_t index, QWidget* canvas) = 0;
    // After a row was made and placed.
    virtual void rowMade(size_t index, QWidget* row);
    // Whether a row far from the visible part keeps its widget (one with the focus always does).
    virtual bool keepsRow(size_t index) const;
    // Whether a made row still makes its parts a batch at a time; its parts
    // take their Tab places once it is done, not after every batch.
    virtual bool rowIsGrowing(size_t index) const;

    // A rough height of prose at the column's width: a line of 19 px per
    // 7 px of width a character takes, a line at least per line feed.
    int estimateTextHeight(QStringView text) const { return estimateTextHeight(text, columnWidth()); }
    // The same at a given column width, on any thread.
    static int estimateTextHeight(QStringView text, int columnWidth);

    int columnWidth() const;
    int columnX() const;
    int measure(size_t index) const;
    void placeFrom(size_t first);
    void materialize();
    void releaseRow(size_t index);
    // The row's widget, made now if it was released or never made.
    QWidget* makeRowNow(size_t index);

    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    bool m_stickToBottom = true;
    int m_laidOutWidth = -1;
    // Rows near the visible part but outside it are made after it, one per
    // event loop turn, so that a turn makes only what is seen (rows that
    // take long to make).
    bool m_nearRowsLater = false;

private:
    void materialize(int nearRows);
    void build(size_t index);
    void keepScreenOrder(size_t index, QWidget* row);
    void keepTabOrder();
    void releaseFarRows(int reach);
    void relayoutAll();
    void scheduleRelayout();
    void updateScrollRange();
    void positionCanvas();

    Geometry m_geometry;
    QWidget* m_canvas;
    int m_contentHeight = 0;
    int m_laidOutX = -1;
    bool m_relayoutPending = false;
    bool m_inLayout = false;
    bool m_nearRowsPending = false;
    QVariantAnimation* m_scrollAnimation;
};
