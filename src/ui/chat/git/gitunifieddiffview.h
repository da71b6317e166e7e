#pragma once

#include "ui/chat/git/gitpanepresentation.h"

#include <QAbstractScrollArea>
#include <QList>
#include <QString>

#include <memory>
#include <unordered_map>

class QTextLayout;

// One diff text, read-only, one line per row in a monospaced font; each line
// is coloured by its first characters alone. Only the rows on screen are laid
// out, and of a very long line only the pieces on screen, so neither a diff of
// many lines nor a minified file on one line holds up the window.
class GitUnifiedDiffView final : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit GitUnifiedDiffView(QWidget* parent = nullptr);
    ~GitUnifiedDiffView() override;

    void setDiff(const QString& diff);
    // Whether lines take the diff's colours (the default); off for other text, such as git's messages.
    void setColoursLines(bool colours);
    const QString& diff() const { return m_diff; }
    // A row for each line feed, and one after the last.
    qsizetype lineCount() const { return m_lineStarts.size(); }
    // Where the line's row is, in the viewport's coordinates.
    QRect lineRect(qsizetype line) const;

    QString selectedText() const;
    qsizetype selectionStart() const;
    qsizetype selectionEnd() const;
    void setSelection(qsizetype start, qsizetype end);
    void selectAll();
    void copy() const;
    // The offset in the text nearest a point of the viewport.
    qsizetype offsetAt(const QPoint& point) const;
    void scrollToOffset(qsizetype offset);

    // What is laid out now: the layout of a line's piece (the whole line
    // unless it is very long), none when it is not; and the characters held
    // by all the layouts together.
    const QTextLayout* laidOut(qsizetype line, qsizetype piece = 0) const;
    qsizetype laidOutCharacters() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    qsizetype lineStart(qsizetype line) const { return m_lineStarts.at(line); }
    // Where the line's text ends: before its line feed, and before a carriage return that precedes it.
    qsizetype lineEnd(qsizetype line) const;
    qsizetype lineOfOffset(qsizetype offset) const;
    qsizetype pieceCount(qsizetype line) const;
    qsizetype pieceStart(qsizetype line, qsizetype piece) const;
    qsizetype pieceEnd(qsizetype line, qsizetype piece) const;
    qreal pieceX(qsizetype line, qsizetype piece) const;
    QTextLayout& layoutOf(qsizetype line, qsizetype piece) const;
    qreal lineWidth(qsizetype line) const;
    qreal rowTop(qsizetype line) const;
    GitPanePresentation::DiffLineClass lineClass(qsizetype line) const;
    // Moves the selection's moving end to `offset` (from the first line on
    // screen when nothing is selected) and keeps it in view.
    void extendSelectionTo(qsizetype offset);
    qsizetype lineAtColumn(qsizetype line, qsizetype column) const;
    void updateMetrics();
    void updateScrollBars();

    QString m_diff;
    QList<qsizetype> m_lineStarts { 0 };
    qsizetype m_widestColumns = 0; // a tab counted as the columns it can take
    mutable qreal m_widestMeasured = 0;
    qreal m_charWidth = 7;
    int m_rowHeight = 17;
    mutable std::unordered_map<quint64, std::unique_ptr<QTextLayout>> m_layouts;
    qsizetype m_anchor = -1; // selection: anchor and cursor offsets, -1 for none
    qsizetype m_cursor = -1;
    bool m_coloursLines = true;
};
