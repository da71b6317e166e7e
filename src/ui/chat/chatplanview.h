#pragma once

#include <QWidget>

#include <optional>

class ChatMarkdownView;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

// A plan the agent proposes, as Markdown in a box of bounded height that
// scrolls; while the plan waits for approval the user may edit its text.
class ChatPlanView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumBoxHeight = 320;
    // Longer plans are shown, not edited: the editor would hold them whole.
    static constexpr qsizetype editableLimit = 200'000;

    explicit ChatPlanView(QWidget* parent = nullptr);

    // A new plan drops an edit in progress; `editable` is false once answered.
    void setPlan(const QString& plan, bool editable);
    QString plan() const { return m_plan; }
    // The plan as the user edited it, when it differs from the proposed one.
    std::optional<QString> editedPlan() const;
    bool isEditing() const;
    void setEditing(bool editing);

    QPushButton* editButton() const { return m_edit; }
    QPlainTextEdit* editor() const { return m_editor; }
    ChatMarkdownView* markdown() const { return m_markdown; }
    QScrollArea* scrollArea() const { return m_scroll; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

private:
    void updateLook();

    QString m_plan;
    bool m_editable = false;
    bool m_editorLoaded = false; // the editor holds this plan (as the user left it)
    QScrollArea* m_scroll;
    ChatMarkdownView* m_markdown;
    QPlainTextEdit* m_editor;
    QPushButton* m_edit;
};
