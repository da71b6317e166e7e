#pragma once

#include "chat/files/workspacefiletypes.h"
#include "chat/files/workspacesyntax.h"

#include <QList>
#include <QPlainTextEdit>
#include <QString>
#include <QUrl>

#include <vector>

class QLineEdit;
class QTimer;
class WorkspaceSyntaxHighlighter;

// The Files pane's source editor: a plain-text edit with a line-number ruler,
// a band behind the caret's line, indent guides, colouring and a small find
// bar. It edits an exact copy of the file's text: every edit is spliced into
// that copy, so line endings, no-break spaces and line separators the user
// did not touch keep their bytes (the text document itself folds them).
class WorkspaceCodeEditor final : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int rulerWidth = 45;
    static constexpr int highlightDelayMs = 80;

    explicit WorkspaceCodeEditor(QWidget* parent = nullptr);
    ~WorkspaceCodeEditor() override;

    // The edited text, byte for byte what the user has not changed.
    const QString& text() const { return m_buffer; }
    // Replaces the text from outside (another file, a re-read); nothing is
    // reported back. The caret keeps its offset, or moves to the end of a shorter text.
    void setText(const QString& text);
    // Only the extension is used; a new one colours again at once.
    void setFileURL(const QUrl& url);
    void setWrapLines(bool wrap);
    bool wrapLines() const { return m_wrapLines; }

    WorkspaceEditorPosition position() const;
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
    void positionChanged(const WorkspaceEditorPosition& position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class WorkspaceLineNumberRuler;
    void paintRuler(QPaintEvent* event);
    void contentsDidChange(int position, int removed, int added);
    qsizetype bufferPosition(qsizetype documentPosition) const;
    void rebuildLineBreaks();
    void reportPosition();
    void applyWrapping();
    void findNext(bool backwards);
    void layoutChrome();

    QString m_buffer;
    // Document positions of the block breaks that stand for CR LF in the buffer.
    std::vector<qsizetype> m_crlfBreaks;
    QString m_lineEnding = QStringLiteral("\n");
    QString m_extension;
    bool m_wrapLines = false;
    bool m_applyingExternalText = false;
    QList<WorkspaceSyntax::Run> m_runs;
    int m_highlightPasses = 0;
    WorkspaceSyntaxHighlighter* m_highlighter = nullptr;
    QTimer* m_highlightTimer;
    QWidget* m_ruler;
    QWidget* m_findBar;
    QLineEdit* m_findField;
};
