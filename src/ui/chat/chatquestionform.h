#pragma once

#include "chat/chatrecords.h"

#include <QHash>
#include <QList>
#include <QStringList>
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

    // What the user has chosen and typed so far, per question: each choice's
    // state (the options, then "Other") and the own answer's text.
    struct Draft {
        QList<QList<bool>> chosen;
        QStringList own;
        friend bool operator==(const Draft&, const Draft&) = default;
    };
    // Drafts by request id, kept while the form that holds one goes away
    // (another chat shown, the row scrolled out).
    using Drafts = QHash<QString, Draft>;

    // Keeps what the user chose while the same questions come again.
    void setQuestions(const QList<AgentQuestion>& questions);
    Draft draft() const;
    // A draft made for other questions is left aside.
    void restore(const Draft& draft);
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
    // The same as read out: no mnemonic to escape.
    static QString plainLabel(const QString& label);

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
