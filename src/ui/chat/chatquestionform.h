#pragma once

#include "chat/chatrecords.h"

#include <QList>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QLineEdit;
class QVBoxLayout;

// The agent's questions as a form: for each, its header and text, its
// options with their descriptions (one to choose, or several where the
// question allows it) and a field for an answer of the user's own. Complete
// once every question has an answer.
class ChatQuestionForm final : public QWidget {
    Q_OBJECT
public:
    explicit ChatQuestionForm(QWidget* parent = nullptr);

    // Keeps what the user chose while the same questions come again.
    void setQuestions(const QList<AgentQuestion>& questions);
    QList<AgentQuestion> questions() const { return m_questions; }

    // One answer per question: the chosen labels and the typed text, joined
    // with ", "; empty for a question not answered yet.
    QStringList answers() const;
    bool isComplete() const;

    // The controls of question `index`: its options in order, then "Other".
    QList<QAbstractButton*> choices(int index) const;
    QLineEdit* ownAnswer(int index) const;

    // Shown text of an option's label: controls visible, no mnemonic, bounded.
    static QString shownLabel(const QString& label);

Q_SIGNALS:
    void answersChanged();

private:
    struct Entry {
        QList<QAbstractButton*> choices; // the options, then "Other"
        QLineEdit* own = nullptr;
        QButtonGroup* group = nullptr;
    };
    void rebuild();

    QList<AgentQuestion> m_questions;
    QList<Entry> m_entries;
    QVBoxLayout* m_layout;
};
