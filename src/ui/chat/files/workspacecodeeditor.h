#pragma once

#include "chat/files/workspacefiletypes.h"
#include "chat/files/workspacesyntax.h"
#include "ui/components/qvplaintextedit.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <vector>

class QLineEdit;
class QTextBlock;
class QTimer;

// The Files pane's source editor: a plain-text edit with a line-number ruler,
// a band behind the caret's line, indent guides, colouring and a small find
// bar. It edits an exact copy of the file's text: every edit is spliced into
// that copy, so line endings, no-break spaces and line separators the user
// did not touch keep their bytes (the text document itself folds them).
// Undo and redo work on that copy too, so they bring back the exact bytes an
// edit removed, and each file keeps its own history while its tab is open.
// A large text shows its first screen at once; the document is filled with the
// rest a slice per event loop turn, while its count and colours are worked
// out on another thread. Edits before the end of what is filled land in the
// copy where they belong; anything that needs the whole text fills it first.
// A line longer than a piece is shown cut into pieces, each a block of the
// document, so no key lays out more than a piece or two; the text keeps the
// line whole.
class WorkspaceCodeEditor final : public QVPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int rulerWidth = 45;
    static constexpr int highlightDelayMs = 80;
    // Texts up to this length are shown, counted and coloured in one go.
    static constexpr qsizetype immediateLength = 128 * 1024;
    static constexpr qsizetype fillLength = 8 * 1024;
    static constexpr int fillSliceMs = 6;
    // Lines up to this length are shown whole, as hand-written code is;
    // longer ones (minified bundles, data) are shown in pieces of about
    // pieceLength.
    static constexpr qsizetype wholeLineLength = 1024;
    static constexpr qsizetype pieceLength = 128;

    explicit WorkspaceCodeEditor(QWidget* parent = nullptr);
    ~WorkspaceCodeEditor() override;

    // The edited text, byte for byte what the user has not changed.
    const QString& text() const { return m_buffer; }
    // Replaces the text from outside (another file, a re-read); nothing is
    // reported back. The caret keeps its offset, or moves to the end of a
    // shorter text, and the view keeps its scroll position. A text other than
    // the one the file's history ends with starts a new history.
    void setText(const QString& text);
    // The file the text belongs to: its extension colours the text (a new one
    // at once), and its undo history is put aside until it comes back.
    void setFileURL(const QUrl& url);
    // Drops the put-aside histories of files no longer open.
    void keepHistoriesOf(const QList<QUrl>& openFiles);
    // Files renamed: their histories go with them.
    void moveHistories(const std::function<QUrl(const QUrl&)>& moved);

    // These hide QPlainTextEdit's own, which would restore the folded text.
    void undo();
    void redo();
    bool isUndoAvailable() const { return !m_history.undo.empty(); }
    bool isRedoAvailable() const { return !m_history.redo.empty(); }

    // The status bar's counts, kept up to date edit by edit; -1 while a large
    // text is still being counted.
    qsizetype characterCount() const { return m_countBase < 0 ? -1 : m_countBase + m_countDelta; }
    // Whether the document holds the whole text yet.
    bool isComplete() const { return m_filled >= m_buffer.size(); }
    // Fills the rest of the document at once.
    void complete();
    void setWrapLines(bool wrap);
    bool wrapLines() const { return m_wrapLines; }

    WorkspaceEditorPosition position() const;
    // A document position as an offset into text() and back, for assistive tools.
    int offsetOf(int documentPosition) const { return int(bufferPosition(documentPosition)); }
    int positionOf(int offset) const { return int(documentPosition(offset)); }
    // The colouring now in effect, in document positions.
    const QList<WorkspaceSyntax::Run>& runs() const { return m_runs; }
    // Colours at once instead of after the typing pause.
    void highlightNow();
    int highlightPasses() const { return m_highlightPasses; }
    QString lineEnding() const { return m_lineEnding; }

    QLineEdit* findField() const { return m_findField; }
    void showFindBar();

Q_SIGNALS:
    void textEdited(const QString& text);
    // The same edit as a change of `removedLength` characters at `at` into
    // `inserted`, so a holder of a copy can follow it without copying the whole text.
    void textSpliced(qsizetype at, qsizetype removedLength, const QString& inserted);
    void positionChanged(const WorkspaceEditorPosition& position);
    void characterCountChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    // One change of the buffer: `removed` at `at` gave way to `inserted`.
    struct Splice {
        qsizetype at = 0;
        QString removed;
        QString inserted;
    };
    struct History {
        std::vector<Splice> undo;
        std::vector<Splice> redo;
        QString text; // the buffer the history ends with, while put aside
    };
    // Where the user left a file: caret and scroll positions.
    struct Place {
        int caret = 0;
        int horizontal = 0;
        int vertical = 0;
    };
    struct LineAnchor {
        qsizetype offset = 0;
        int line = 1;
    };
    // A buffer offset where a user-perceived character surely starts, and its column.
    struct ColumnAnchor {
        qsizetype offset = -1;
        qsizetype column = 0;
    };

    friend class WorkspaceLineNumberRuler;
    void paintRuler(QPaintEvent* event);
    // Where the band behind the caret's line is painted, in viewport coordinates.
    QRect caretBand() const;
    void contentsDidChange(int position, int removed, int added);
    qsizetype bufferPosition(qsizetype documentPosition) const;
    // The first document position at the buffer offset (before a piece break standing there).
    qsizetype documentPosition(qsizetype bufferPosition) const;
    // Piece breaks before a document position.
    qsizetype piecesBefore(qsizetype documentPosition) const;
    bool isPieceBreak(qsizetype documentPosition) const;
    // The document's text for the buffer's [from, to), piece breaks included.
    QString documentText(qsizetype from, qsizetype to) const;
    // The document's character at a position, as it stands before a change the document reports.
    QChar formerDocumentCharacter(qsizetype documentPosition) const;
    // Keeps the break positions true across a change of the document's [start, oldEnd) into [start, newEnd).
    void breaksWillMove(qsizetype start, qsizetype oldEnd, qsizetype newEnd, const std::vector<qsizetype>& newCrlf);
    // Cuts the blocks over [from, to] that grew far past a piece into pieces.
    void cutLongBlocks(qsizetype from, qsizetype to);
    qsizetype columnAt(qsizetype offset) const;
    void colourVisibleBlocks();
    // The blocks over [from, to] are coloured again when next shown.
    void markStale(qsizetype from, qsizetype to);
    void record(Splice splice);
    // Takes the last splice of `from` back (undoing) or forward, and keeps it in `to`.
    void replay(std::vector<Splice>& from, std::vector<Splice>& to, bool undoing);
    // Applies a splice to the buffer and the document alike; returns the document position after it.
    qsizetype apply(qsizetype at, qsizetype removedLength, const QString& inserted);
    // Keeps the counts and the line anchor true across a change of [begin, end) into `replacement`.
    void bufferWillChange(qsizetype begin, qsizetype end, const QString& replacement);
    int lineAt(qsizetype offset) const;
    void rebuildLineBreaks();
    // The buffer offset where the document's first fill ends: past the first
    // screen, the caret and the scroll position to come back to.
    qsizetype firstFillEnd(qsizetype caret, int scroll) const;
    // Where a fill slice from `from` of about `length` characters ends.
    qsizetype fillCut(qsizetype from, qsizetype length) const;
    void fillSlice(quint64 generation);
    void appendToDocument(qsizetype end);
    void prepareLayouts(QTextBlock block);
    void countInBackground();
    void colourInBackground();
    void adoptRuns(QList<WorkspaceSyntax::Run> runs);
    void reportPosition();
    void applyWrapping();
    void findNext(bool backwards);
    // Takes the caret to the end of the text once it is all filled (Ctrl+End).
    void reachPendingEnd();
    void layoutChrome();

    QString m_buffer;
    History m_history;
    QHash<QUrl, History> m_histories;
    QHash<QUrl, Place> m_places; // of the files put aside
    Place m_placeToRestore; // of the file set last, for its text
    QUrl m_url;
    bool m_restoringHistory = false;
    bool m_canMerge = false; // the next typed splice may join the last one
    qsizetype m_countBase = 0; // the count of the text set last; -1 until known
    qsizetype m_countDelta = 0; // what the edits since added to it
    quint64 m_countGeneration = 0;
    quint64 m_editGeneration = 0; // one more for every change of the buffer
    quint64 m_fillGeneration = 0;
    qsizetype m_filled = 0; // the buffer offset up to which the document holds the text
    qsizetype m_filledDocumentLength = 0;
    mutable LineAnchor m_lineAnchor;
    mutable ColumnAnchor m_columnAnchor;
    // Document positions of the block breaks that stand for CR LF in the buffer.
    std::vector<qsizetype> m_crlfBreaks;
    // Document positions of the block breaks that cut a long line into pieces: they stand for nothing in the buffer.
    std::vector<qsizetype> m_pieceBreaks;
    bool m_endPending = false; // Ctrl+End waits for the fill
    bool m_endSelects = false;
    QString m_lineEnding = QStringLiteral("\n");
    QString m_extension;
    bool m_wrapLines = false;
    bool m_applyingExternalText = false;
    QList<WorkspaceSyntax::Run> m_runs;
    int m_highlightPasses = 0;
    int m_colouredState = 0; // the state of blocks coloured with the current runs
    QTimer* m_highlightTimer;
    QWidget* m_ruler;
    QRect m_caretBand; // the band as last painted for the caret
    QWidget* m_findBar;
    QLineEdit* m_findField;
};
