#pragma once

#include <QWidget>

#include <functional>

class QHBoxLayout;
class QVBoxLayout;
class QVRevealBox;

// A collapsible section: a label row that toggles the content below it. It
// starts closed; the content is made the first time it opens, so long
// outputs cost nothing while folded. Opening and closing move on the reveal
// spring: the room grows, the content fades in and the chevron turns.
class ChatDisclosure final : public QWidget {
    Q_OBJECT
public:
    explicit ChatDisclosure(QWidget* parent = nullptr);

    // The row's widgets, after the chevron.
    QHBoxLayout* labelLayout() const { return m_labelLayout; }
    void setContentFactory(std::function<QWidget*()> factory);
    // Space between the label row and the content.
    void setContentSpacing(int spacing);
    void setAccessibleLabel(const QString& label);

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    void toggle() { setExpanded(!m_expanded); }
    QWidget* content() const { return m_content; }
    QWidget* header() const { return m_header; }
    QVRevealBox* revealBox() const { return m_box; }

Q_SIGNALS:
    void expandedChanged(bool expanded);

private:
    QWidget* m_header;
    QHBoxLayout* m_labelLayout;
    QVBoxLayout* m_layout;
    class ChevronView* m_chevron;
    QVRevealBox* m_box;
    std::function<QWidget*()> m_factory;
    QWidget* m_content = nullptr;
    bool m_expanded = false;
};
