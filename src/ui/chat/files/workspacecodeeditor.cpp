#include "ui/chat/files/workspacecodeeditor.h"

#include "ui/chat/files/workspacecodeeditoraccessible.h"

#include "chat/files/workspaceeditortext.h"
#include "support/futurehandoff.h"
#include "ui/chat/files/workspaceeditorpalette.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace {

constexpr QChar paragraphBreak(0x2029);

// A break of the text document: LF, CR LF, CR or U+2029 in the buffer.
qsizetype breakLengthAt(const QString& buffer, qsizetype i)
{
    if (i >= buffer.size())
        return 0;
    const QChar c = buffer[i];
    if (c == u'\r')
        return i + 1 < buffer.size() && buffer[i + 1] == u'\n' ? 2 : 1;
    return c == u'\n' || c == paragraphBreak ? 1 : 0;
}

bool isBreakCharacter(QChar c) { return c == u'\n' || c == u'\r' || c == paragraphBreak; }

bool hasBreak(const QString& text)
{
    return text.contains(u'\n') || text.contains(u'\r') || text.contains(paragraphBreak);
}

// A place where a character surely starts, away from line breaks.
bool surelyStartsCharacter(QStringView text, qsizetype i)
{
    return i > 0 && i < text.size() && !isBreakCharacter(text[i - 1]) && !isBreakCharacter(text[i])
        && WorkspaceEditorText::surelyBreaksBetween(text[i - 1], text[i]);
}

// Where a run of user-perceived characters around an edit of [begin, end)
// may safely start and end: a cluster never spans a line break (CR LF aside)
// nor the place between two characters that stand alone, so counting what
// lies between two such places outside the edit is enough.
qsizetype clusterWindowStart(const QString& buffer, qsizetype begin)
{
    for (qsizetype i = begin - 1; i >= 0; --i) {
        if (buffer[i] == u'\n' || (buffer[i] == u'\r' && i + 1 < begin))
            return i + 1;
        if (surelyStartsCharacter(buffer, i))
            return i;
    }
    return 0;
}

qsizetype clusterWindowEnd(const QString& buffer, qsizetype end)
{
    for (qsizetype j = end; j < buffer.size(); ++j) {
        if (buffer[j] == u'\r' || (buffer[j] == u'\n' && j > end))
            return j;
        if (j > end && surelyStartsCharacter(buffer, j))
            return j;
    }
    return buffer.size();
}

// Where the piece of a long line that starts at `from` ends: about `length`
// characters on, just after a space or punctuation near there, never inside a
// surrogate pair or before a combining mark. The line's end when the rest fits.
qsizetype pieceEnd(QStringView line, qsizetype from, qsizetype length)
{
    if (line.size() - from <= length)
        return line.size();
    const qsizetype limit = from + length;
    const auto joinsPrevious = [&](qsizetype i) {
        const QChar c = line[i];
        return c.isLowSurrogate() || c.isMark() || c.unicode() == 0x200D || line[i - 1].unicode() == 0x200D
            || c.category() == QChar::Other_Format;
    };
    for (qsizetype i = limit; i > limit - length / 8; --i) {
        const QChar c = line[i - 1];
        if (c.unicode() < 0x80 && !c.isLetterOrNumber() && !joinsPrevious(i))
            return i;
    }
    for (qsizetype i = limit; i > from + length / 2; --i) {
        if (!joinsPrevious(i))
            return i;
    }
    return line[limit].isLowSurrogate() ? limit + 1 : limit;
}

// Where pieces are cut in a run of the document's text: positions in `text`
// before which a piece break goes, for each stretch between breaks longer
// than a line that is shown whole.
std::vector<qsizetype> pieceCuts(QStringView text, qsizetype length)
{
    std::vector<qsizetype> cuts;
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = start;
        while (end < text.size() && !isBreakCharacter(text[end]))
            ++end;
        if (end - start > WorkspaceCodeEditor::wholeLineLength) {
            const QStringView line = text.sliced(start, end - start);
            for (qsizetype at = pieceEnd(line, 0, length); at < line.size(); at = pieceEnd(line, at, length))
                cuts.push_back(start + at);
        }
        start = end + 1;
    }
    return cuts;
}

// The text as the document's lines, every break a line feed: the positions
// of its characters are the document's.
QString documentLines(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.replace(paragraphBreak, u'\n');
    return text;
}

} // namespace

class WorkspaceLineNumberRuler final : public QWidget {
public:
    explicit WorkspaceLineNumberRuler(WorkspaceCodeEditor* editor)
        : QWidget(editor)
        , m_editor(editor)
    {
    }

protected:
    void paintEvent(QPaintEvent* event) override { m_editor->paintRuler(event); }

private:
    WorkspaceCodeEditor* m_editor;
};

WorkspaceCodeEditor::WorkspaceCodeEditor(QWidget* parent)
    : QVPlainTextEdit(parent)
    , m_highlightTimer(new QTimer(this))
    , m_ruler(new WorkspaceLineNumberRuler(this))
    , m_findBar(new QWidget(this))
    , m_findField(new QLineEdit(m_findBar))
{
    // Before anything below makes an assistive tool ask for this editor's interface.
    static const bool accessible = [] {
        QAccessible::installFactory(&WorkspaceCodeEditorAccessible::create);
        return true;
    }();
    Q_UNUSED(accessible)
    setFrameShape(QFrame::NoFrame);
    setFont(WorkspaceEditorPalette::font());
    document()->setDefaultFont(WorkspaceEditorPalette::font());
    document()->setDocumentMargin(10);
    setTabStopDistance(4 * QFontMetricsF(WorkspaceEditorPalette::font()).horizontalAdvance(u' '));
    QPalette pal = palette();
    pal.setColor(QPalette::Base, WorkspaceEditorPalette::background());
    pal.setColor(QPalette::Text, WorkspaceEditorPalette::foreground());
    pal.setColor(QPalette::Highlight, WorkspaceEditorPalette::selection());
    pal.setColor(QPalette::HighlightedText, WorkspaceEditorPalette::foreground());
    setPalette(pal);
    setViewportMargins(rulerWidth + 2, 0, 0, 0);
    setAccessibleName(QStringLiteral("Source editor"));
    // The editor keeps its own history of the buffer (see undo()).
    document()->setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);

    connect(document(), &QTextDocument::contentsChange, this, &WorkspaceCodeEditor::contentsDidChange);

    m_highlightTimer->setSingleShot(true);
    m_highlightTimer->setInterval(highlightDelayMs);
    connect(m_highlightTimer, &QTimer::timeout, this, [this] {
        if (m_buffer.size() <= immediateLength)
            highlightNow();
        else
            colourInBackground();
    });
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        m_ruler->update();
        // Only the band behind the caret's line moves: repaint where it was and where it is.
        const QRect band = caretBand();
        viewport()->update(m_caretBand);
        viewport()->update(band);
        m_caretBand = band;
        reportPosition();
    });
    connect(this, &QPlainTextEdit::selectionChanged, this, [this] { viewport()->update(); });
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        if (dy != 0) {
            m_ruler->scroll(0, dy);
            // Scrolled pixels carry the band with them, whichever came first, the scroll or the caret's move.
            viewport()->update();
            m_caretBand = caretBand();
        } else
            m_ruler->update(0, rect.y(), m_ruler->width(), rect.height());
    });

    m_findBar->setAutoFillBackground(true);
    m_findBar->setAccessibleName(QStringLiteral("Find"));
    auto* row = new QHBoxLayout(m_findBar);
    row->setContentsMargins(6, 4, 6, 4);
    m_findField->setPlaceholderText(QStringLiteral("Find"));
    m_findField->setAccessibleName(QStringLiteral("Find in file"));
    m_findField->setClearButtonEnabled(true);
    m_findField->setFixedWidth(200);
    row->addWidget(m_findField);
    m_findBar->hide();
    m_findField->installEventFilter(this);
    connect(m_findField, &QLineEdit::textEdited, this, [this] {
        QTextCursor cursor = textCursor();
        cursor.setPosition(cursor.selectionStart());
        setTextCursor(cursor);
        findNext(false);
    });
    layoutChrome();
    reportPosition();
}

WorkspaceCodeEditor::~WorkspaceCodeEditor() = default;

void WorkspaceCodeEditor::setText(const QString& text)
{
    const bool restoring = std::exchange(m_restoringHistory, false);
    if (restoring ? text != m_history.text : text != m_buffer)
        m_history = {};
    m_history.text.clear();
    m_canMerge = false;
    // Another file opens where the user left it, or at its start; the same file read again stays put.
    const Place place = restoring
        ? std::exchange(m_placeToRestore, {})
        : Place { textCursor().selectionStart(), horizontalScrollBar()->value(), verticalScrollBar()->value() };
    if (text == m_buffer) {
        if (restoring) {
            QTextCursor cursor = textCursor();
            cursor.setPosition(std::min(place.caret, document()->characterCount() - 1));
            setTextCursor(cursor);
            verticalScrollBar()->setValue(place.vertical);
            horizontalScrollBar()->setValue(place.horizontal);
            reportPosition();
        }
        return;
    }
    const int start = place.caret;
    const int horizontal = place.horizontal;
    const int vertical = place.vertical;
    m_applyingExternalText = true;
    m_buffer = text;
    ++m_editGeneration;
    m_lineAnchor = {};
    m_columnAnchor = {};
    m_endPending = false;
    m_lineEnding = WorkspaceEditorText::dominantLineEnding(text);
    rebuildLineBreaks();
    countInBackground();
    m_highlightTimer->stop();
    if (text.size() <= immediateLength) {
        // Colours for the new text are ready before the document asks for them,
        // so loading it is the one colouring pass.
        adoptRuns(WorkspaceSyntax::runs(documentLines(text), m_extension));
    } else {
        m_runs.clear();
        ++m_colouredState;
        colourInBackground();
    }
    // The first screen (and the place to come back to) now, the rest behind it.
    m_filled = firstFillEnd(start, vertical);
    ++m_fillGeneration;
    setPlainText(documentText(0, m_filled));
    prepareLayouts(document()->firstBlock());
    m_filledDocumentLength = document()->characterCount() - 1;
    QTextCursor cursor = textCursor();
    cursor.setPosition(std::min(start, document()->characterCount() - 1));
    setTextCursor(cursor);
    verticalScrollBar()->setValue(vertical);
    horizontalScrollBar()->setValue(horizontal);
    m_applyingExternalText = false;
    if (!isComplete())
        QTimer::singleShot(0, this, [this, generation = m_fillGeneration] { fillSlice(generation); });
    reportPosition();
}

qsizetype WorkspaceCodeEditor::firstFillEnd(qsizetype caret, int scroll) const
{
    if (m_buffer.size() <= immediateLength)
        return m_buffer.size();
    const int lineHeight = std::max(1, QFontMetrics(WorkspaceEditorPalette::font()).lineSpacing());
    const qsizetype lines = qsizetype(scroll) + 2 * (std::max(viewport()->height(), 1200) / lineHeight) + 64;
    qsizetype end = 0;
    for (qsizetype seen = 0; end < m_buffer.size() && seen < lines;) {
        const qsizetype next = m_buffer.indexOf(u'\n', end);
        const qsizetype lineEnd = next < 0 ? m_buffer.size() : next + 1;
        // A long line shows as many lines as it has pieces.
        const qsizetype pieces
            = lineEnd - end > wholeLineLength ? std::max<qsizetype>(1, (lineEnd - end) / pieceLength) : 1;
        if (seen + pieces > lines) {
            end += (lines - seen) * pieceLength;
            break;
        }
        seen += pieces;
        end = lineEnd;
    }
    end = fillCut(std::max(end, bufferPosition(caret)), fillLength);
    // A short rest is not worth a second turn.
    return m_buffer.size() - end < fillLength ? m_buffer.size() : end;
}

qsizetype WorkspaceCodeEditor::fillCut(qsizetype from, qsizetype length) const
{
    qsizetype end = std::min(m_buffer.size(), from + length);
    if (end >= m_buffer.size())
        return m_buffer.size();
    // After a line feed where one comes soon, else never inside CR LF or a surrogate pair.
    const qsizetype feed = m_buffer.indexOf(u'\n', end);
    if (feed >= 0 && feed - end < length)
        return feed + 1;
    if ((m_buffer[end - 1] == u'\r' && m_buffer[end] == u'\n') || m_buffer[end - 1].isHighSurrogate())
        ++end;
    return end;
}

void WorkspaceCodeEditor::fillSlice(quint64 generation)
{
    if (generation != m_fillGeneration || isComplete())
        return;
    QElapsedTimer clock;
    clock.start();
    while (!isComplete() && clock.elapsed() < fillSliceMs)
        appendToDocument(fillCut(m_filled, fillLength));
    if (!isComplete()) {
        QTimer::singleShot(0, this, [this, generation] { fillSlice(generation); });
        return;
    }
    reachPendingEnd();
    QTimer::singleShot(0, this, [this, generation] {
        // The copy the first edit would make, made now: the buffer no longer shares its text.
        if (generation == m_fillGeneration)
            WorkspaceEditorText::splice(m_buffer, 0, 0, {});
    });
}

void WorkspaceCodeEditor::reachPendingEnd()
{
    if (!m_endPending)
        return;
    m_endPending = false;
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End, m_endSelects ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    setTextCursor(cursor);
    ensureCursorVisible();
}

QMimeData* WorkspaceCodeEditor::createMimeDataFromSelection() const
{
    const QTextCursor selection = textCursor();
    const qsizetype start = selection.selectionStart();
    const qsizetype end = selection.selectionEnd();
    auto it = std::lower_bound(m_pieceBreaks.begin(), m_pieceBreaks.end(), start);
    if (it == m_pieceBreaks.end() || *it >= end)
        return QPlainTextEdit::createMimeDataFromSelection();
    // The pieces of a long line go out as the one line they are.
    QString text;
    qsizetype from = start;
    const auto take = [&](qsizetype to) {
        QTextCursor part(document());
        part.setPosition(int(from));
        part.setPosition(int(to), QTextCursor::KeepAnchor);
        text += part.selection().toPlainText();
    };
    for (; it != m_pieceBreaks.end() && *it < end; ++it) {
        take(*it);
        from = *it + 1;
    }
    take(end);
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}

void WorkspaceCodeEditor::complete()
{
    if (!isComplete())
        appendToDocument(m_buffer.size());
    reachPendingEnd();
}

void WorkspaceCodeEditor::appendToDocument(qsizetype end)
{
    // The caret stays where it is, also when it stands at the end of what was filled.
    const QTextCursor caret = textCursor();
    const int position = caret.position();
    const int anchor = caret.anchor();
    m_applyingExternalText = true;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    const QTextBlock from = cursor.block();
    cursor.insertText(documentText(m_filled, end));
    m_applyingExternalText = false;
    prepareLayouts(from);
    m_filled = end;
    m_filledDocumentLength = document()->characterCount() - 1;
    if (textCursor().position() != position || textCursor().anchor() != anchor) {
        QTextCursor restored = textCursor();
        restored.setPosition(anchor);
        restored.setPosition(position, QTextCursor::KeepAnchor);
        setTextCursor(restored);
    }
}

void WorkspaceCodeEditor::prepareLayouts(QTextBlock block)
{
    // When the widest line gets shorter (Return in it), the plain-text layout
    // measures every line again, making a layout object for each line that has
    // none: in a large file that is a long pause on one key. Lines that have
    // one are skipped quickly, so each gets it here, with the text.
    for (; block.isValid(); block = block.next())
        block.layout();
}

void WorkspaceCodeEditor::countInBackground()
{
    const quint64 generation = ++m_countGeneration;
    m_countDelta = 0;
    if (m_buffer.size() <= immediateLength) {
        m_countBase = WorkspaceEditorText::characterCount(m_buffer);
        return;
    }
    // The edits made meanwhile are added to the count when it comes back.
    m_countBase = -1;
    handOffToMainThread(QtConcurrent::run([text = m_buffer] { return WorkspaceEditorText::characterCount(text); }),
        this, [this, generation](qsizetype count) {
            if (generation != m_countGeneration)
                return;
            m_countBase = count;
            Q_EMIT characterCountChanged();
        });
}

void WorkspaceCodeEditor::colourInBackground()
{
    if (m_buffer.size() > WorkspaceSyntax::maximumLength) {
        if (!m_runs.isEmpty())
            adoptRuns({});
        return;
    }
    const quint64 generation = m_editGeneration;
    handOffToMainThread(QtConcurrent::run([text = m_buffer, extension = m_extension] {
        return WorkspaceSyntax::runs(documentLines(text), extension);
    }),
        this, [this, generation](const QList<WorkspaceSyntax::Run>& runs) {
            // Runs for a text edited since are dropped; the edit asked for a pass of its own.
            if (generation == m_editGeneration)
                adoptRuns(runs);
        });
}

void WorkspaceCodeEditor::adoptRuns(QList<WorkspaceSyntax::Run> runs)
{
    m_runs = std::move(runs);
    ++m_highlightPasses;
    ++m_colouredState;
    viewport()->update();
    m_ruler->update();
}

void WorkspaceCodeEditor::keepHistoriesOf(const QList<QUrl>& openFiles)
{
    if (!openFiles.contains(m_url))
        m_history = {};
    for (auto it = m_histories.begin(); it != m_histories.end();)
        it = openFiles.contains(it.key()) ? std::next(it) : m_histories.erase(it);
    for (auto it = m_places.begin(); it != m_places.end();)
        it = openFiles.contains(it.key()) ? std::next(it) : m_places.erase(it);
}

void WorkspaceCodeEditor::moveHistories(const std::function<QUrl(const QUrl&)>& moved)
{
    QHash<QUrl, History> histories;
    for (auto it = m_histories.begin(); it != m_histories.end(); ++it)
        histories.insert(moved(it.key()), std::move(it.value()));
    m_histories = std::move(histories);
    QHash<QUrl, Place> places;
    for (auto it = m_places.cbegin(); it != m_places.cend(); ++it)
        places.insert(moved(it.key()), it.value());
    m_places = std::move(places);
    m_url = moved(m_url);
}

void WorkspaceCodeEditor::undo()
{
    complete();
    replay(m_history.undo, m_history.redo, true);
}

void WorkspaceCodeEditor::redo()
{
    complete();
    replay(m_history.redo, m_history.undo, false);
}

void WorkspaceCodeEditor::replay(std::vector<Splice>& from, std::vector<Splice>& to, bool undoing)
{
    if (from.empty())
        return;
    Splice splice = std::move(from.back());
    from.pop_back();
    const qsizetype caret = undoing ? apply(splice.at, splice.inserted.size(), splice.removed)
                                    : apply(splice.at, splice.removed.size(), splice.inserted);
    to.push_back(std::move(splice));
    m_canMerge = false;
    QTextCursor cursor = textCursor();
    cursor.setPosition(int(caret));
    setTextCursor(cursor);
    const Splice& done = to.back();
    if (undoing)
        Q_EMIT textSpliced(done.at, done.inserted.size(), done.removed);
    else
        Q_EMIT textSpliced(done.at, done.removed.size(), done.inserted);
    Q_EMIT textEdited(m_buffer);
}

void WorkspaceCodeEditor::record(Splice splice)
{
    m_history.redo.clear();
    const bool canMerge = std::exchange(m_canMerge, true);
    if (canMerge && !m_history.undo.empty()) {
        // Typing or deleting within a line makes one step, a word at a time.
        Splice& last = m_history.undo.back();
        if (last.removed.isEmpty() && splice.removed.isEmpty() && !splice.inserted.isEmpty()
            && last.at + last.inserted.size() == splice.at && !hasBreak(last.inserted) && !hasBreak(splice.inserted)
            && !(splice.inserted.front().isSpace() && !last.inserted.back().isSpace())) {
            last.inserted += splice.inserted;
            return;
        }
        if (last.inserted.isEmpty() && splice.inserted.isEmpty() && !hasBreak(last.removed)
            && !hasBreak(splice.removed)) {
            if (splice.at + splice.removed.size() == last.at) {
                last.at = splice.at;
                last.removed.prepend(splice.removed);
                return;
            }
            if (splice.at == last.at) {
                last.removed += splice.removed;
                return;
            }
        }
    }
    m_history.undo.push_back(std::move(splice));
}

qsizetype WorkspaceCodeEditor::apply(qsizetype at, qsizetype removedLength, const QString& inserted)
{
    const qsizetype docStart = documentPosition(at);
    const qsizetype docEnd = std::max(docStart, documentPosition(at + removedLength));
    QString documentText;
    documentText.reserve(inserted.size());
    std::vector<qsizetype> newBreaks;
    for (qsizetype i = 0; i < inserted.size(); ++i) {
        const QChar c = inserted[i];
        if (c == u'\r' && i + 1 < inserted.size() && inserted[i + 1] == u'\n') {
            newBreaks.push_back(docStart + documentText.size());
            documentText += paragraphBreak;
            ++i;
        } else {
            documentText += c == u'\r' || c == u'\n' ? paragraphBreak : c;
        }
    }
    // A long line brought back comes in pieces, so it is never laid out whole.
    const qsizetype foldedLength = documentText.size();
    const std::vector<qsizetype> cuts = pieceCuts(documentText, pieceLength);
    std::vector<qsizetype> newPieces;
    if (!cuts.empty()) {
        QString pieces;
        pieces.reserve(documentText.size() + qsizetype(cuts.size()));
        qsizetype from = 0;
        auto crlf = newBreaks.begin();
        for (const qsizetype cut : cuts) {
            pieces.append(QStringView(documentText).sliced(from, cut - from));
            // The CR LF breaks after this cut stand one further on.
            for (; crlf != newBreaks.end() && *crlf - docStart < cut; ++crlf)
                *crlf += qsizetype(newPieces.size());
            newPieces.push_back(docStart + pieces.size());
            pieces.append(paragraphBreak);
            from = cut;
        }
        for (; crlf != newBreaks.end(); ++crlf)
            *crlf += qsizetype(newPieces.size());
        documentText = pieces.append(QStringView(documentText).sliced(from));
    }
    bufferWillChange(at, at + removedLength, inserted);
    // The caret may report its place while the document changes and the
    // buffer has not yet: the line anchor from before the change stays.
    const LineAnchor anchor = m_lineAnchor;
    const ColumnAnchor column = m_columnAnchor;
    const qsizetype foldedStart = docStart - piecesBefore(docStart);
    const qsizetype foldedRemoved = docEnd - docStart - (piecesBefore(docEnd) - piecesBefore(docStart));
    WorkspaceSyntax::shift(m_runs, foldedStart, foldedRemoved, foldedLength);
    breaksWillMove(docStart, docEnd, docStart + documentText.size(), newBreaks);
    m_pieceBreaks.insert(
        std::lower_bound(m_pieceBreaks.begin(), m_pieceBreaks.end(), docStart), newPieces.begin(), newPieces.end());
    m_applyingExternalText = true;
    QTextCursor cursor(document());
    cursor.setPosition(int(docStart));
    cursor.setPosition(int(docEnd), QTextCursor::KeepAnchor);
    cursor.insertText(documentText);
    m_applyingExternalText = false;
    const bool complete = isComplete();
    WorkspaceEditorText::splice(m_buffer, at, removedLength, inserted);
    m_filled = complete ? m_buffer.size() : m_filled + inserted.size() - removedLength;
    m_filledDocumentLength = document()->characterCount() - 1;
    ++m_editGeneration;
    m_lineAnchor = anchor;

    m_columnAnchor = column;

    markStale(docStart, docStart + documentText.size());
    cutLongBlocks(docStart, docStart + documentText.size());
    m_highlightTimer->start();
    m_ruler->update();
    return documentPosition(at + inserted.size());
}

void WorkspaceCodeEditor::bufferWillChange(qsizetype begin, qsizetype end, const QString& replacement)
{
    if (m_lineAnchor.offset > begin)
        lineAt(begin);
    if (m_columnAnchor.offset >= begin) {
        // Kept on the same line where a character surely starts before the change, else dropped.
        const qsizetype before = clusterWindowStart(m_buffer, begin);
        const qsizetype span = m_columnAnchor.offset - before;
        if (span > 0 && span <= 4096 && surelyStartsCharacter(m_buffer, before)) {
            const QStringView between = QStringView(m_buffer).sliced(before, span);
            m_columnAnchor = between.contains(u'\n')
                ? ColumnAnchor {}
                : ColumnAnchor { before, m_columnAnchor.column - WorkspaceEditorText::characterCount(between) };
        } else {
            m_columnAnchor = {};
        }
    }
    const QStringView buffer(m_buffer);
    const qsizetype from = clusterWindowStart(m_buffer, begin);
    const qsizetype to = clusterWindowEnd(m_buffer, end);
    QString after;
    after.reserve(to - from - (end - begin) + replacement.size());
    after.append(buffer.sliced(from, begin - from)).append(replacement).append(buffer.sliced(end, to - end));
    m_countDelta += WorkspaceEditorText::characterCount(after)
        - WorkspaceEditorText::characterCount(buffer.sliced(from, to - from));
}

int WorkspaceCodeEditor::lineAt(qsizetype offset) const
{
    offset = std::clamp<qsizetype>(offset, 0, m_buffer.size());
    const QStringView buffer(m_buffer);
    const qsizetype anchor = std::min(m_lineAnchor.offset, m_buffer.size());
    int line = m_lineAnchor.line;
    if (offset >= anchor)
        line += int(buffer.sliced(anchor, offset - anchor).count(u'\n'));
    else
        line -= int(buffer.sliced(offset, anchor - offset).count(u'\n'));
    m_lineAnchor = { offset, line };
    return line;
}

void WorkspaceCodeEditor::setFileURL(const QUrl& url)
{
    if (url != m_url) {
        if (!m_url.isEmpty() && (!m_history.undo.empty() || !m_history.redo.empty())) {
            m_history.text = m_buffer;
            m_histories.insert(m_url, std::move(m_history));
        }
        m_history = m_histories.take(url);
        if (!m_url.isEmpty())
            m_places.insert(m_url,
                Place { textCursor().selectionStart(), horizontalScrollBar()->value(), verticalScrollBar()->value() });
        m_placeToRestore = m_places.take(url);
        m_restoringHistory = true;
        m_url = url;
    }
    const QString extension = url.isEmpty() ? QString() : QFileInfo(url.fileName()).suffix().toLower();
    if (extension == m_extension)
        return;
    m_extension = extension;
    if (m_buffer.size() <= immediateLength)
        highlightNow();
    else
        colourInBackground();
}

void WorkspaceCodeEditor::setWrapLines(bool wrap)
{
    if (wrap == m_wrapLines)
        return;
    m_wrapLines = wrap;
    setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

void WorkspaceCodeEditor::highlightNow()
{
    m_highlightTimer->stop();
    adoptRuns(WorkspaceSyntax::runs(documentLines(m_buffer), m_extension));
}

WorkspaceEditorPosition WorkspaceCodeEditor::position() const
{
    // The line from the last one asked for, so a caret move costs what it moved.
    const qsizetype offset = bufferPosition(textCursor().selectionStart());
    return { lineAt(offset), int(1 + columnAt(offset)) };
}

qsizetype WorkspaceCodeEditor::columnAt(qsizetype offset) const
{
    // Counted from the last place asked for where a character surely starts,
    // so a caret move in a long line costs what it moved.
    const QStringView buffer(m_buffer);
    const qsizetype from = m_columnAnchor.offset;
    qsizetype column = -1;
    if (from >= 0 && from <= offset && !buffer.sliced(from, offset - from).contains(u'\n')) {
        column = m_columnAnchor.column + WorkspaceEditorText::characterCount(buffer.sliced(from, offset - from));
    } else if (from > offset && !buffer.sliced(offset, from - offset).contains(u'\n')) {
        const qsizetype start = clusterWindowStart(m_buffer, std::min(offset + 1, m_buffer.size()));
        if (start <= offset && surelyStartsCharacter(buffer, start)) {
            column = m_columnAnchor.column - WorkspaceEditorText::characterCount(buffer.sliced(start, from - start))
                + WorkspaceEditorText::characterCount(buffer.sliced(start, offset - start));
        }
    }
    if (column < 0) {
        const qsizetype lineStart = buffer.first(offset).lastIndexOf(u'\n') + 1;
        column = WorkspaceEditorText::characterCount(buffer.sliced(lineStart, offset - lineStart));
    }
    // The next anchor: a sure start at or before the offset, close to it.
    const qsizetype start = clusterWindowStart(m_buffer, std::min(offset + 1, m_buffer.size()));
    if (start <= offset && offset - start <= 256 && surelyStartsCharacter(buffer, start))
        m_columnAnchor = { start, column - WorkspaceEditorText::characterCount(buffer.sliced(start, offset - start)) };
    else
        m_columnAnchor = {};
    return column;
}

void WorkspaceCodeEditor::reportPosition() { Q_EMIT positionChanged(position()); }

QRect WorkspaceCodeEditor::caretBand() const
{
    const QRectF block = blockBoundingGeometry(textCursor().block()).translated(contentOffset());
    // A line without geometry yet (an empty document) gets the band at the top; repaint all to be sure.
    if (block.height() <= 0)
        return viewport()->rect();
    return QRect(0, int(std::floor(block.top())), viewport()->width(), int(std::ceil(block.height())) + 1);
}

qsizetype WorkspaceCodeEditor::bufferPosition(qsizetype documentPosition) const
{
    const auto before = std::lower_bound(m_crlfBreaks.begin(), m_crlfBreaks.end(), documentPosition);
    return std::clamp<qsizetype>(
        documentPosition + qsizetype(before - m_crlfBreaks.begin()) - piecesBefore(documentPosition), 0,
        m_buffer.size());
}

void WorkspaceCodeEditor::markStale(qsizetype from, qsizetype to)
{
    const QTextBlock last = document()->findBlock(int(to));
    for (QTextBlock block = document()->findBlock(int(from)); block.isValid(); block = block.next()) {
        block.setUserState(-1);
        if (block == last)
            break;
    }
}

qsizetype WorkspaceCodeEditor::documentPosition(qsizetype bufferPosition) const
{
    if (!m_pieceBreaks.empty()) {
        // The first document position at or past the offset.
        qsizetype low = 0;
        qsizetype high = bufferPosition + qsizetype(m_pieceBreaks.size());
        while (low < high) {
            const qsizetype middle = (low + high) / 2;
            if (this->bufferPosition(middle) < bufferPosition)
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    }
    // Break k stands at buffer position m_crlfBreaks[k] + k; those before the position each took one more unit.
    qsizetype low = 0;
    qsizetype high = qsizetype(m_crlfBreaks.size());
    while (low < high) {
        const qsizetype middle = (low + high) / 2;
        if (m_crlfBreaks[size_t(middle)] + middle < bufferPosition)
            low = middle + 1;
        else
            high = middle;
    }
    return bufferPosition - low;
}

void WorkspaceCodeEditor::rebuildLineBreaks()
{
    m_crlfBreaks.clear();
    m_pieceBreaks.clear();
    const QStringView buffer(m_buffer);
    const std::vector<qsizetype> cuts = pieceCuts(buffer, pieceLength);
    auto cut = cuts.begin();
    qsizetype doc = 0;
    for (qsizetype i = 0; i < buffer.size(); ++i, ++doc) {
        if (cut != cuts.end() && *cut == i) {
            m_pieceBreaks.push_back(doc++);
            ++cut;
        }
        if (buffer[i] == u'\r' && i + 1 < buffer.size() && buffer[i + 1] == u'\n') {
            m_crlfBreaks.push_back(doc);
            ++i;
        }
    }
}

qsizetype WorkspaceCodeEditor::piecesBefore(qsizetype documentPosition) const
{
    return std::lower_bound(m_pieceBreaks.begin(), m_pieceBreaks.end(), documentPosition) - m_pieceBreaks.begin();
}

bool WorkspaceCodeEditor::isPieceBreak(qsizetype documentPosition) const
{
    return std::binary_search(m_pieceBreaks.begin(), m_pieceBreaks.end(), documentPosition);
}

QString WorkspaceCodeEditor::documentText(qsizetype from, qsizetype to) const
{
    const QStringView buffer = QStringView(m_buffer).sliced(from, to - from);
    auto it = std::lower_bound(m_pieceBreaks.begin(), m_pieceBreaks.end(), documentPosition(from));
    if (it == m_pieceBreaks.end() || bufferPosition(*it) >= to)
        return buffer.toString();
    QString text;
    text.reserve(buffer.size() + buffer.size() / pieceLength + 1);
    qsizetype at = from;
    for (; it != m_pieceBreaks.end(); ++it) {
        const qsizetype cut = bufferPosition(*it);
        if (cut >= to)
            break;
        text.append(QStringView(m_buffer).sliced(at, cut - at)).append(paragraphBreak);
        at = cut;
    }
    return text.append(QStringView(m_buffer).sliced(at, to - at));
}

QChar WorkspaceCodeEditor::formerDocumentCharacter(qsizetype documentPosition) const
{
    if (isPieceBreak(documentPosition))
        return paragraphBreak;
    const qsizetype at = bufferPosition(documentPosition);
    if (at >= m_buffer.size())
        return QChar();
    return breakLengthAt(m_buffer, at) ? paragraphBreak : m_buffer[at];
}

void WorkspaceCodeEditor::breaksWillMove(
    qsizetype start, qsizetype oldEnd, qsizetype newEnd, const std::vector<qsizetype>& newCrlf)
{
    const qsizetype delta = newEnd - oldEnd;
    for (std::vector<qsizetype>* breaks : { &m_crlfBreaks, &m_pieceBreaks }) {
        const auto first = std::lower_bound(breaks->begin(), breaks->end(), start);
        const auto last = std::lower_bound(first, breaks->end(), oldEnd);
        for (auto it = last; it != breaks->end(); ++it)
            *it += delta;
        const auto at = breaks->erase(first, last);
        if (breaks == &m_crlfBreaks)
            breaks->insert(at, newCrlf.begin(), newCrlf.end());
    }
}

void WorkspaceCodeEditor::cutLongBlocks(qsizetype from, qsizetype to)
{
    const QTextBlock last = document()->findBlock(int(to));
    for (QTextBlock block = document()->findBlock(int(from)); block.isValid();) {
        const QTextBlock next = block.next();
        if (block.length() - 1 > std::max(4 * pieceLength, wholeLineLength)) {
            const QString text = block.text();
            const std::vector<qsizetype> cuts = pieceCuts(text, pieceLength);
            QString pieces;
            pieces.reserve(text.size() + qsizetype(cuts.size()));
            qsizetype at = 0;
            std::vector<qsizetype> breaks;
            for (const qsizetype cut : cuts) {
                pieces.append(QStringView(text).sliced(at, cut - at));
                breaks.push_back(block.position() + pieces.size());
                pieces.append(paragraphBreak);
                at = cut;
            }
            pieces.append(QStringView(text).sliced(at));
            // The caret keeps its place in the buffer.
            const qsizetype caret = bufferPosition(textCursor().position());
            const qsizetype anchor = bufferPosition(textCursor().anchor());
            const qsizetype start = block.position();
            breaksWillMove(start + text.size(), start + text.size(), start + pieces.size(), {});
            m_pieceBreaks.insert(
                std::lower_bound(m_pieceBreaks.begin(), m_pieceBreaks.end(), start), breaks.begin(), breaks.end());
            m_applyingExternalText = true;
            QTextCursor cursor(document());
            cursor.setPosition(int(start));
            cursor.setPosition(int(start + text.size()), QTextCursor::KeepAnchor);
            cursor.insertText(pieces);
            m_applyingExternalText = false;
            m_filledDocumentLength = document()->characterCount() - 1;
            QTextCursor restored = textCursor();
            restored.setPosition(int(documentPosition(anchor)));
            restored.setPosition(int(documentPosition(caret)), QTextCursor::KeepAnchor);
            setTextCursor(restored);
            markStale(start, start + pieces.size());
        }
        if (block == last)
            break;
        block = next;
    }
}

void WorkspaceCodeEditor::contentsDidChange(int position, int removed, int added)
{
    if (m_applyingExternalText)
        return;
    // The document may report a wider range than changed (its final block
    // break included); it is narrowed below to what really differs.
    const qsizetype documentLength = document()->characterCount() - 1;
    const qsizetype oldDocumentLength = m_filledDocumentLength;
    m_filledDocumentLength = documentLength;
    qsizetype add = added, remove = removed;
    const qsizetype excess
        = std::max<qsizetype>({ 0, position + add - documentLength, position + remove - oldDocumentLength });
    add = std::max<qsizetype>(0, add - excess);
    remove = std::max<qsizetype>(0, remove - excess);

    QTextCursor cursor(document());
    cursor.setPosition(position);
    cursor.setPosition(int(position + add), QTextCursor::KeepAnchor);
    const QString inserted = cursor.selectedText();

    const qsizetype same = std::min(remove, add);
    qsizetype prefix = 0;
    while (prefix < same && inserted[prefix] == formerDocumentCharacter(position + prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (
        suffix < same - prefix && inserted[add - 1 - suffix] == formerDocumentCharacter(position + remove - 1 - suffix))
        ++suffix;
    const qsizetype docStart = position + prefix;
    const qsizetype docOldEnd = position + remove - suffix;
    const qsizetype docNewEnd = position + add - suffix;
    if (docStart == docOldEnd && docStart == docNewEnd)
        return;
    const qsizetype begin = bufferPosition(docStart);
    const qsizetype end = std::max(begin, bufferPosition(docOldEnd));

    // The new characters, a typed line break as the file's own line ending.
    QString replacement;
    std::vector<qsizetype> newBreaks;
    replacement.reserve(docNewEnd - docStart);
    for (qsizetype i = prefix; i < add - suffix; ++i) {
        const QChar c = inserted[i];
        if (c == paragraphBreak) {
            if (m_lineEnding == u"\r\n")
                newBreaks.push_back(position + i);
            replacement += m_lineEnding;
        } else {
            replacement += c;
        }
    }
    // Removing only where pieces met changes nothing in the text.
    const qsizetype foldedStart = docStart - piecesBefore(docStart);
    const qsizetype foldedRemoved = docOldEnd - docStart - (piecesBefore(docOldEnd) - piecesBefore(docStart));
    breaksWillMove(docStart, docOldEnd, docNewEnd, newBreaks);
    if (begin == end && replacement.isEmpty())
        return;
    Splice splice { begin, m_buffer.mid(begin, end - begin), replacement };
    bufferWillChange(begin, end, replacement);
    const bool complete = isComplete();
    WorkspaceEditorText::splice(m_buffer, begin, end - begin, replacement);
    // An edit before the end of what is filled moves that end with it.
    m_filled = complete ? m_buffer.size() : m_filled + replacement.size() - (end - begin);
    ++m_editGeneration;
    record(std::move(splice));

    WorkspaceSyntax::shift(m_runs, foldedStart, foldedRemoved, docNewEnd - docStart);
    markStale(docStart, docNewEnd);
    cutLongBlocks(docStart, docNewEnd);
    m_highlightTimer->start();
    m_ruler->update();
    Q_EMIT textSpliced(begin, end - begin, replacement);
    Q_EMIT textEdited(m_buffer);
}

void WorkspaceCodeEditor::colourVisibleBlocks()
{
    // Only what is on screen is coloured, when it comes on screen: colouring
    // every block of a large file up front would hold the window for long.
    const qreal bottom = viewport()->height();
    const QPointF offset = contentOffset();
    m_applyingExternalText = true;
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        if (blockBoundingGeometry(block).translated(offset).top() > bottom)
            break;
        if (block.userState() == m_colouredState || !block.layout())
            continue;
        // The runs count the text without the breaks between pieces.
        const qsizetype start = block.position() - piecesBefore(block.position());
        const qsizetype end = start + block.length() - 1;
        QList<QTextLayout::FormatRange> formats;
        auto it = std::lower_bound(m_runs.cbegin(), m_runs.cend(), start,
            [](const WorkspaceSyntax::Run& run, qsizetype at) { return run.start + run.length <= at; });
        for (; it != m_runs.cend() && it->start < end; ++it) {
            QTextCharFormat format;
            format.setForeground(WorkspaceEditorPalette::color(it->role));
            if (it->bold)
                format.setFontWeight(QFont::DemiBold);
            const qsizetype from = std::max(it->start, start);
            const qsizetype to = std::min(it->start + it->length, end);
            formats.append(QTextLayout::FormatRange { int(from - start), int(to - from), format });
        }
        block.setUserState(m_colouredState);
        if (formats.isEmpty() && block.layout()->formats().isEmpty())
            continue;
        block.layout()->setFormats(formats);
        document()->markContentsDirty(block.position(), block.length());
    }
    m_applyingExternalText = false;
}

void WorkspaceCodeEditor::paintEvent(QPaintEvent* event)
{
    colourVisibleBlocks();
    QPainter painter(viewport());
    const QPointF offset = contentOffset();
    const QFontMetricsF metrics(WorkspaceEditorPalette::font());

    // The band behind the caret's line, over all its wrapped fragments.
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) {
        const QTextBlock block = cursor.block();
        QRectF rect = blockBoundingGeometry(block).translated(offset);
        if (rect.height() <= 0 || document()->isEmpty())
            rect = QRectF(0, offset.y() + document()->documentMargin(), 0, metrics.ascent() + metrics.descent() + 3);
        painter.fillRect(QRectF(event->rect().left(), rect.top(), event->rect().width(), rect.height()),
            WorkspaceEditorPalette::activeLine());
    }

    // Indent guides every four space widths, over the first fragment of a line.
    const qreal spaceWidth = metrics.horizontalAdvance(u' ');
    painter.setPen(QPen(WorkspaceEditorPalette::indentGuide(), 0.5));
    const qreal left = offset.x() + document()->documentMargin();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF geometry = blockBoundingGeometry(block).translated(offset);
        if (geometry.top() > event->rect().bottom())
            break;
        if (isPieceBreak(block.position() - 1))
            continue;
        const QString text = block.text();
        int indent = 0;
        for (QChar c : text) {
            if (c == u' ')
                indent += 1;
            else if (c == u'\t')
                indent += 4;
            else
                break;
        }
        if (indent < 4 || !block.layout() || block.layout()->lineCount() == 0)
            continue;
        const QRectF line = block.layout()->lineAt(0).rect().translated(geometry.topLeft());
        for (int k = 1; k <= indent / 4; ++k) {
            const qreal x = left + 4 * k * spaceWidth;
            painter.drawLine(QPointF(x, line.top()), QPointF(x, line.bottom()));
        }
    }
    painter.end();
    QPlainTextEdit::paintEvent(event);
}

void WorkspaceCodeEditor::paintRuler(QPaintEvent* event)
{
    QPainter painter(m_ruler);
    painter.fillRect(event->rect(), WorkspaceEditorPalette::gutter());
    QFont regular = WorkspaceEditorPalette::font();
    regular.setPixelSize(10);
    QFont current = regular;
    current.setWeight(QFont::Medium);
    // Lines are numbered as the text has them: a long line's pieces share its number.
    const auto lineNumber
        = [this](const QTextBlock& block) { return block.blockNumber() + 1 - piecesBefore(block.position()); };
    const qsizetype caretLine = lineNumber(document()->findBlock(textCursor().selectionStart()));
    const QPointF offset = contentOffset();
    const int right = rulerWidth - 9;
    const QTextBlock lastBlock = document()->lastBlock();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF geometry = blockBoundingGeometry(block).translated(offset);
        if (geometry.top() > event->rect().bottom())
            break;
        // The empty line after a final line break carries no number, nor the pieces after a long line's first.
        if (block == lastBlock && block.length() == 1 && block.blockNumber() > 0)
            break;
        if (isPieceBreak(block.position() - 1))
            continue;
        const qsizetype line = lineNumber(block);
        const bool isCurrent = line == caretLine;
        painter.setFont(isCurrent ? current : regular);
        painter.setPen(isCurrent ? WorkspaceEditorPalette::foreground() : WorkspaceEditorPalette::secondary());
        qreal height = geometry.height();
        if (block.layout() && block.layout()->lineCount() > 0)
            height = block.layout()->lineAt(0).height();
        const QRectF label(0, geometry.top(), right, height);
        painter.drawText(label, Qt::AlignRight | Qt::AlignVCenter, QString::number(line));
    }
}

void WorkspaceCodeEditor::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    layoutChrome();
}

void WorkspaceCodeEditor::layoutChrome()
{
    const QRect area = contentsRect();
    m_ruler->setGeometry(area.left(), area.top(), rulerWidth, area.height());
    m_findBar->adjustSize();
    m_findBar->move(area.right() - m_findBar->width() - 16, area.top() + 6);
}

void WorkspaceCodeEditor::showFindBar()
{
    complete();
    m_findBar->show();
    m_findBar->raise();
    layoutChrome();
    m_findField->setFocus();
    m_findField->selectAll();
}

void WorkspaceCodeEditor::findNext(bool backwards)
{
    const QString needle = m_findField->text();
    if (needle.isEmpty())
        return;
    complete();
    // Searched in the text itself, so a match across two pieces of a long line is found too.
    const QTextCursor current = textCursor();
    qsizetype at = -1;
    if (backwards) {
        const qsizetype from = bufferPosition(current.selectionStart()) - 1;
        if (from >= 0)
            at = m_buffer.lastIndexOf(needle, from, Qt::CaseInsensitive);
        if (at < 0) // wrap around once
            at = m_buffer.lastIndexOf(needle, -1, Qt::CaseInsensitive);
    } else {
        at = m_buffer.indexOf(needle, bufferPosition(current.selectionEnd()), Qt::CaseInsensitive);
        if (at < 0)
            at = m_buffer.indexOf(needle, 0, Qt::CaseInsensitive);
    }
    if (at < 0)
        return;
    qsizetype start = documentPosition(at);
    if (isPieceBreak(start))
        ++start;
    QTextCursor found(document());
    found.setPosition(int(start));
    found.setPosition(int(documentPosition(at + needle.size())), QTextCursor::KeepAnchor);
    setTextCursor(found);
}

void WorkspaceCodeEditor::keyPressEvent(QKeyEvent* event)
{
    // A key before a pending end is reached: the end first, then the key there.
    if (m_endPending)
        complete();
    if (!isComplete()) {
        // Typing, deleting and moving within what is filled need nothing more;
        // whatever may reach past it (select all, paste, the end of the text)
        // gets the whole text first.
        const Qt::KeyboardModifiers modifiers = event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        const int key = event->key();
        const bool local = (modifiers == Qt::NoModifier
                               && (key == Qt::Key_Backspace || key == Qt::Key_Return || key == Qt::Key_Enter
                                   || key == Qt::Key_Tab || key == Qt::Key_Left || key == Qt::Key_Right
                                   || key == Qt::Key_Up || key == Qt::Key_Home || key == Qt::Key_End
                                   || (key == Qt::Key_Delete && textCursor().selectionEnd() < m_filledDocumentLength)
                                   || (!event->text().isEmpty() && event->text().front().isPrint())))
            || (modifiers == Qt::ControlModifier && key == Qt::Key_Home) || key == Qt::Key_Control
            || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta || key == Qt::Key_AltGr;
        if (modifiers == Qt::ControlModifier && key == Qt::Key_End) {
            // The end is reached once the fill, which goes on in slices, gets there.
            m_endPending = true;
            m_endSelects = event->modifiers().testFlag(Qt::ShiftModifier);
            return;
        }
        // Down and Page Down stay within what is filled while a page of whole
        // lines is left below the caret (the last filled line may be cut).
        const int lineHeight = std::max(1, QFontMetrics(WorkspaceEditorPalette::font()).lineSpacing());
        const int page = viewport()->height() / lineHeight + 2;
        const int below = document()->blockCount() - 2 - textCursor().blockNumber();
        const bool downWithin = modifiers == Qt::NoModifier
            && ((key == Qt::Key_Down && below > 1) || (key == Qt::Key_PageDown && below > 2 * page));
        if (!local && !downWithin)
            complete();
    }
    if (!m_pieceBreaks.empty()) {
        // Where two pieces of a long line meet is one place of the text: keys step over it.
        QTextCursor cursor = textCursor();
        const int at = cursor.position();
        const bool extend = event->modifiers().testFlag(Qt::ShiftModifier);
        const bool plain = (event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == Qt::NoModifier;
        int step = 0;
        if (event->key() == Qt::Key_Backspace && !cursor.hasSelection() && isPieceBreak(at - 1))
            step = -1;
        else if (event->key() == Qt::Key_Delete && !cursor.hasSelection() && isPieceBreak(at))
            step = 1;
        else if (event->key() == Qt::Key_Left && plain && (extend || !cursor.hasSelection()) && isPieceBreak(at - 1))
            step = -1;
        else if (event->key() == Qt::Key_Right && plain && (extend || !cursor.hasSelection()) && isPieceBreak(at))
            step = 1;
        if (step != 0) {
            cursor.setPosition(at + step, extend ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
            setTextCursor(cursor);
        }
    }
    // Tab is typed into the text; Ctrl+Tab and Ctrl+Shift+Tab lead out of it.
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)
        && event->modifiers().testFlag(Qt::ControlModifier)) {
        // The text edit itself refuses to pass focus on while it is editable.
        QWidget::focusNextPrevChild(event->key() == Qt::Key_Tab && !event->modifiers().testFlag(Qt::ShiftModifier));
        return;
    }
    if (event->matches(QKeySequence::Find)) {
        showFindBar();
        return;
    }
    if (event->matches(QKeySequence::Undo)) {
        if (!isReadOnly())
            undo();
        return;
    }
    if (event->matches(QKeySequence::Redo)) {
        if (!isReadOnly())
            redo();
        return;
    }
    if (event->key() == Qt::Key_Escape && m_findBar->isVisible()) {
        m_findBar->hide();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

bool WorkspaceCodeEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_findField && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            m_findBar->hide();
            setFocus();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Handled here: the field would pass the key on to the editor.
            findNext(key->modifiers().testFlag(Qt::ShiftModifier));
            return true;
        }
    }
    return QPlainTextEdit::eventFilter(watched, event);
}

void WorkspaceCodeEditor::inputMethodEvent(QInputMethodEvent* event)
{
    complete();
    QPlainTextEdit::inputMethodEvent(event);
}

void WorkspaceCodeEditor::mousePressEvent(QMouseEvent* event)
{
    // A click places the caret anew: a pending Ctrl+End is dropped.
    m_endPending = false;
    // A middle click pastes.
    if (event->button() == Qt::MiddleButton)
        complete();
    QPlainTextEdit::mousePressEvent(event);
}

void WorkspaceCodeEditor::dropEvent(QDropEvent* event)
{
    complete();
    QPlainTextEdit::dropEvent(event);
}

void WorkspaceCodeEditor::contextMenuEvent(QContextMenuEvent* event)
{
    complete();
    QMenu* menu = createStandardContextMenu(event->pos());
    for (QAction* action : menu->actions()) {
        const bool isUndo = action->objectName() == u"edit-undo";
        if (!isUndo && action->objectName() != u"edit-redo")
            continue;
        QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
        action->setEnabled(isUndo ? isUndoAvailable() : isRedoAvailable());
        connect(action, &QAction::triggered, this, isUndo ? &WorkspaceCodeEditor::undo : &WorkspaceCodeEditor::redo);
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
