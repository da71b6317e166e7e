#pragma once

#include "ui/chat/chatvirtualcolumn.h"

#include <QString>

#include <vector>

class ChatMarkdownView;

// The Markdown preview of a file: its text cut into parts after blank lines,
// each part a document of its own, made only when it comes near the visible
// part. A new text keeps the parts (and heights) whose text is unchanged.
//
// A long text is cut on another thread. Meanwhile another file shows its
// first parts, cut at once, and a changed one the parts it had; a text given
// meanwhile supersedes the one being cut.
class WorkspaceMarkdownPreview final : public ChatVirtualColumn {
    Q_OBJECT
public:
    explicit WorkspaceMarkdownPreview(QWidget* parent = nullptr);

    // `keepPlace`: the text is the same file's, changed; the reader stays
    // where they were. Else the preview starts at the top.
    void setText(const QString& text, bool keepPlace);
    // The text last given, its parts shown or still being cut.
    QString text() const { return m_text; }

    // Every part's text, in order, made or not.
    QStringList partTexts() const;
    // The parts that exist as documents now, in order.
    QList<ChatMarkdownView*> builtParts() const;

    // A part ends after the first blank line outside a fenced block once it
    // holds this many characters (or at four times as many, whatever comes).
    static constexpr qsizetype partCharacters = 1024;
    // Texts up to this many characters are cut at once, and of a longer one
    // the parts that start within them (far more than a screen holds).
    static constexpr qsizetype immediateCharacters = 64 * 1024;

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
    // A part as cut, its height estimated: what crosses from the cutting thread.
    struct Piece {
        qsizetype start = 0;
        qsizetype length = 0;
        int height = 0;
    };
    struct Cut {
        std::vector<Piece> pieces;
        // How many leading pieces are the parts shown before, text and all.
        size_t same = 0;
        bool whole = false;
    };

    // Where the reader is once a cut is shown: at the top (another file), where
    // they were (the same file changed), or where they were without following
    // the end (the rest of a text whose first parts are shown).
    enum class Place { Top, Kept, KeptOffTheEnd };

    static Cut cut(const QString& text, qsizetype upTo, int width, const QString& shown, const std::vector<Piece>& old);
    void cutInBackground(Place place);
    void adopt(const Cut& cut, Place place);
    std::vector<Piece> shownPieces() const;
    QStringView partText(const Part& part) const { return QStringView(m_shown).sliced(part.start, part.length); }

    QString m_text;
    QString m_shown; // the text the parts are cut from
    std::vector<Part> m_parts;
    quint64 m_cutGeneration = 0;
};
