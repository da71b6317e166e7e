#pragma once

#include <QHeaderView>

// The header row of the per-model table: the active sort column in the
// primary colour with its direction's chevron, the others secondary; the
// Platform title dimmed (it does not sort) and Mix plain text. It is a Tab
// stop: Left and Right move along the columns that sort, Space and Return
// sort by the one the keyboard is on.
class ModelUsageHeaderView final : public QHeaderView {
    Q_OBJECT
public:
    explicit ModelUsageHeaderView(QWidget* parent = nullptr);

    // The column the keyboard is on (the active sort column until a key moves it).
    int keyboardSection() const { return m_keyboardSection; }
    // Puts the keyboard on `section` when that column sorts.
    void setKeyboardSection(int section);
    // Sorts by `section` as a click on it does.
    void pressSection(int section);
    // The column the table is sorted by, or -1.
    int activeSection() const;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    QSize sizeHint() const override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void announceKeyboardSection();

    int m_keyboardSection = -1;
};
