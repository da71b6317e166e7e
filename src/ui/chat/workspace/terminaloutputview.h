#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QString>

// The Terminal pane's output: a long monospaced text, wrapped at the view's
// width and selectable, that grows at its end. Only the rows on screen are
// drawn and appending only indexes the new text, so a flood of short lines
// costs little; a general text document would lay out every line. Rows are
// filled by display width, as a terminal does: a wide character (CJK, most
// emoji) takes two columns, a combining mark none, and no character is split.
class TerminalOutputView final : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TerminalOutputView(QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    void append(const QString& text);
    // New text that holds the old one moved `shift` characters towards the
    // start, perhaps with its end changed: the selection and the rows on
    // screen stay where they were in the text.
    void replaceText(const QString& text, qsizetype shift);

    void setPlaceholderText(const QString& text);
    QString placeholderText() const { return m_placeholder; }

    QString selectedText() const;
    void selectAll();
    void copy() const;
    void scrollToEnd();
    bool isAtEnd() const;

    // Rows of text at the current width (a line longer than the width takes several).
    qsizetype rowCount() const { return m_lineFirstRow.isEmpty() ? 0 : m_lineFirstRow.constLast(); }
    int columns() const { return m_columns; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void indexFrom(qsizetype line);
    void updateMetrics();
    void updateScrollBar();
    qsizetype offsetAt(const QPoint& point) const;
    qsizetype offsetOfRow(qsizetype row) const;
    qsizetype rowOfOffset(qsizetype offset) const;
    qsizetype lineEnd(qsizetype line) const;
    qsizetype rowsOf(qsizetype line);
    // The offset where row `row` of `line` starts.
    qsizetype rowStart(qsizetype line, qsizetype row) const;
    qsizetype rowEnd(qsizetype line, qsizetype row) const;
    qsizetype lineOfRow(qsizetype row) const;

    QString m_text;
    QString m_placeholder;
    QList<qsizetype> m_lineStarts { 0 }; // offset of each line's first character
    QList<qsizetype> m_lineFirstRow { 0, 1 }; // first row of each line, and the total at the end
    // The row starts of lines that hold other than one-column characters;
    // the others wrap every m_columns characters.
    QHash<qsizetype, QList<qsizetype>> m_wrapped;
    int m_columns = 80;
    qreal m_charWidth = 7;
    int m_lineHeight = 14;
    qsizetype m_anchor = -1; // selection: anchor and cursor offsets, -1 for none
    qsizetype m_cursor = -1;
};
