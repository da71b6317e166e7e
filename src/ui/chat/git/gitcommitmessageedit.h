#pragma once

#include "ui/components/qvplaintextedit.h"

#include <QTextCursor>

class QTimer;

// The commit message field. A large paste (a log, a whole file) goes in a
// slice per turn of the event loop, so the window keeps answering while it
// lands; the field takes no typing until it has.
class GitCommitMessageEdit final : public QVPlainTextEdit {
    Q_OBJECT
public:
    // The most characters laid out in one turn of the event loop.
    static constexpr qsizetype sliceCharacters = 16 * 1024;

    explicit GitCommitMessageEdit(QWidget* parent = nullptr);

    bool isPasting() const { return !m_pending.isEmpty(); }
    // Puts in at once what is still to come of a paste.
    void finishPasting();

Q_SIGNALS:
    void pastingChanged();

protected:
    void insertFromMimeData(const QMimeData* source) override;

private:
    void insertSlice(qsizetype limit);

    QString m_pending;
    qsizetype m_pendingAt = 0;
    QTextCursor m_at;
    bool m_firstSlice = true;
    QTimer* m_slices;
};
