/*
 * Shows a plan as Markdown in a scroll area and swaps that for a plain text editor while the user
 * edits. setPlan stores the proposed text and decides whether it may be edited; setEditing, also
 * run by the button, moves between the two and carries text from plan to editor and from editor to
 * preview. Whether the editor is hidden serves as the record of the mode, and the button's label
 * and the widget's height follow from it.
 */
#include "ui/chat/chatplanview.h"

#include "ui/chat/chatmarkdownview.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvpalette.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The box follows the plan's height up to its bound, and scrolls beyond.
class BoundedScrollArea final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const QWidget* content = widget();
        // Room for the vertical bar is taken off even when none shows, so the answer does not
        // depend on the bar. With a 14 px bar, a width of 400 is measured at 386; a plan 500 px
        // tall there gives 320, one of 10 px gives 24.
        const int inner = std::max(1, width - verticalScrollBar()->sizeHint().width());
        const int wanted = content ? content->heightForWidth(inner) : 0;
        return std::clamp(wanted, 24, ChatPlanView::maximumBoxHeight);
    }
    QSize sizeHint() const override { return { 400, heightForWidth(400) }; }
    QSize minimumSizeHint() const override { return { 120, 24 }; }
};

} // namespace

ChatPlanView::ChatPlanView(QWidget* parent)
    : QWidget(parent)
    , m_scroll(new BoundedScrollArea(this))
    , m_markdown(new ChatMarkdownView(ChatMarkdown::Presentation::Chat))
    , m_editor(new QPlainTextEdit(this))
    , m_edit(new QPushButton(QStringLiteral("Edit plan"), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setAccessibleName(QStringLiteral("Plan"));
    m_markdown->setAutoFillBackground(false);
    // The scroll area gives the plan the height it needs at the box's width.
    QSizePolicy policy = m_markdown->sizePolicy();
    policy.setHeightForWidth(true);
    m_markdown->setSizePolicy(policy);
    m_scroll->setWidget(m_markdown);
    layout->addWidget(m_scroll);

    m_editor->setAccessibleName(QStringLiteral("Edit the plan"));
    m_editor->setFont(QVFont::style(QVFont::TextStyle::Caption));
    m_editor->setFixedHeight(maximumBoxHeight);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->hide();
    layout->addWidget(m_editor);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    m_edit->setCheckable(true);
    m_edit->setCursor(Qt::PointingHandCursor);
    m_edit->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none;"
                                         " font-size: 11px; padding: 2px 4px; }")
                              .arg(QVPalette::secondary().name(QColor::HexArgb)));
    row->addWidget(m_edit);
    layout->addLayout(row);
    connect(m_edit, &QPushButton::toggled, this, &ChatPlanView::setEditing);
    updateLook();
}

void ChatPlanView::setPlan(const QString& plan, bool editable)
{
    // An empty first plan equals the initial m_plan; the test for an empty preview still lets it
    // reach the placeholder text.
    const bool changed = plan != m_plan || m_markdown->text().isEmpty();
    m_plan = plan;
    m_editable = editable && plan.size() <= editableLimit;
    if (changed) {
        m_editorLoaded = false;
        m_editor->clear();
        m_markdown->setText(
            plan.trimmed().isEmpty() ? QStringLiteral("*The agent gave no text for this plan.*") : plan);
    }
    if (changed || !m_editable)
        setEditing(false);
    updateLook();
}

std::optional<QString> ChatPlanView::editedPlan() const
{
    // An unopened editor holds no edit, and text put back to the original counts as none. An edit
    // is still reported after a return to the preview, since the editor keeps its text.
    if (!m_editable || !m_editorLoaded || m_editor->toPlainText() == m_plan)
        return std::nullopt;
    return m_editor->toPlainText();
}

// isHidden tells what was set on the editor itself, so the answer holds even while a parent is not
// shown.
bool ChatPlanView::isEditing() const { return !m_editor->isHidden(); }

void ChatPlanView::setEditing(bool editing)
{
    // A request to edit a plan that may not be edited ends up as a switch to the preview.
    editing = editing && m_editable;
    // Loaded on first opening only, so going to the preview and back keeps the user's changes.
    if (editing && !m_editorLoaded) {
        m_editor->setPlainText(m_plan);
        m_editorLoaded = true;
    }
    // The preview shows the plan as it will be approved.
    if (!editing && isEditing())
        m_markdown->setText(m_editor->toPlainText());
    m_editor->setVisible(editing);
    m_scroll->setVisible(!editing);
    if (m_edit->isChecked() != editing) {
        // setChecked would emit toggled, which is connected to this method, and so run it a second
        // time.
        const QSignalBlocker blocker(m_edit);
        m_edit->setChecked(editing);
    }
    updateLook();
    updateGeometry();
}

void ChatPlanView::updateLook()
{
    m_edit->setVisible(m_editable);
    m_edit->setText(isEditing() ? QStringLiteral("Preview") : QStringLiteral("Edit plan"));
}

int ChatPlanView::heightForWidth(int width) const
{
    const int box = isEditing() ? maximumBoxHeight : m_scroll->heightForWidth(width);
    // The 6 is the layout's spacing, which falls away together with a hidden button.
    const int button = m_edit->isHidden() ? 0 : m_edit->sizeHint().height() + 6;
    return box + button;
}

QSize ChatPlanView::sizeHint() const { return { 400, heightForWidth(400) }; }
