#pragma once

#include <QPlainTextEdit>

// One diff text, read-only, one line per row in a monospaced font; each line
// is coloured by its first characters alone. Colouring happens as lines come
// into view, so a long diff shows as fast as a plain text.
class GitUnifiedDiffView final : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit GitUnifiedDiffView(QWidget* parent = nullptr);

    void setDiff(const QString& diff);
    QString diff() const { return m_diff; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void colourVisibleLines();

    QString m_diff;
};
