#pragma once

#include "ui/chat/chatvirtualcolumn.h"

#include <QString>

#include <vector>

class ChatMarkdownView;

// The Markdown preview of a file: its text cut into parts after blank lines,
// each part a document of its own, made only when it comes near the visible
// part. A new text keeps the parts (and heights) whose text is unchanged.
class WorkspaceMarkdownPreview final : public ChatVirtualColumn {
    Q_OBJECT
public:
    explicit WorkspaceMarkdownPreview(QWidget* parent = nullptr);

    // `keepPlace`: the text is the same file's, changed; the reader stays
    // where they were. Else the preview starts at the top.
    void setText(const QString& text, bool keepPlace);
    QString text() const { return m_text; }

    // Every part's text, in order, made or not.
    QStringList partTexts() const;
    // The parts that exist as documents now, in order.
    QList<ChatMarkdownView*> builtParts() const;

    // A part ends after the first blank line outside a fenced block once it
    // holds this many characters (or at four times as many, whatever comes).
    static constexpr qsizetype partCharacters = 3 * 1024;

protected:
    size_t slotCount() const override { return m_parts.size(); }
    Slot& slotAt(size_t index) override { return m_parts[index]; }
    int estimateHeight(size_t index) const override;
    QWidget* makeRow(size_t index, QWidget* canvas) override;

private:
    struct Part : Slot {
        qsizetype start = 0;
        qsizetype length = 0;
    };

    QStringView partText(const Part& part) const { return QStringView(m_text).sliced(part.start, part.length); }

    QString m_text;
    std::vector<Part> m_parts;
};
