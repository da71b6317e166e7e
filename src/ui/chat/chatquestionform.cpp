/*
 * Builds a column of controls for a list of questions and turns their state into answer strings.
 * setQuestions() stores the list and rebuild() makes one entry per question, so the entries and
 * the questions share their indices, which answers() relies on. Edits and toggles in any entry are
 * passed on as answersChanged(), after which a listener can read answers() or isComplete().
 * draft() and restore() carry the raw control state across forms, matched by position and not by
 * label.
 */
#include "ui/chat/chatquestionform.h"

#include "chat/chatmarkdown.h"
#include "ui/components/qvlabels.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvpalette.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Counts the ellipsis: a longer label is cut to 119 characters plus the ellipsis.
constexpr int shownLabelLimit = 120;

QLabel* wrapped(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    QLabel* label = QVLabels::make(ChatMarkdown::withVisibleControls(text), font, color, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

ChatQuestionForm::ChatQuestionForm(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(14);
}

// Controls are made visible before the white space is collapsed, and the cut comes last, so the
// limit holds for the text as it is finally shown. A label of 130 characters comes out as 120, one
// of exactly 120 unchanged.
QString ChatQuestionForm::plainLabel(const QString& label)
{
    QString shown = ChatMarkdown::withVisibleControls(label).simplified();
    if (shown.size() > shownLabelLimit)
        shown = shown.left(shownLabelLimit - 1) + QChar(0x2026);
    return shown;
}

// Qt reads a single ampersand in button text as a mnemonic marker, so "R&D" has to be set as
// "R&&D". Doubling after the cut keeps a pair from being split and leaves the limit counting
// visible characters.
QString ChatQuestionForm::shownLabel(const QString& label)
{
    return plainLabel(label).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void ChatQuestionForm::setQuestions(const QList<AgentQuestion>& questions)
{
    // Rebuilding destroys the controls along with what was chosen and typed in them, so an equal
    // list must stop here.
    if (questions == m_questions)
        return;
    m_questions = questions;
    rebuild();
}

void ChatQuestionForm::rebuild()
{
    // takeAt() hands over the layout item, but deleting an item does not delete its widget, hence
    // the two deletes. Each widget is a question's box and takes its labels, buttons, group and
    // line edit with it, so the pointers in m_entries dangle until the clear below.
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_entries.clear();
    const QFont optionFont = QVFont::style(QVFont::TextStyle::Caption);
    for (const AgentQuestion& question : std::as_const(m_questions)) {
        auto* box = new QWidget(this);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        if (!question.header.isEmpty())
            column->addWidget(wrapped(question.header.toUpper(),
                QVFont::style(QVFont::TextStyle::Caption2, QFont::DemiBold), QVPalette::secondary(), box));
        column->addWidget(wrapped(
            question.question, QVFont::style(QVFont::TextStyle::Callout, QFont::DemiBold), QVPalette::primary(), box));
        if (question.multiSelect)
            column->addWidget(wrapped(QStringLiteral("Choose any that apply."),
                QVFont::style(QVFont::TextStyle::Caption2), QVPalette::secondary(), box));

        Entry entry;
        entry.group = new QButtonGroup(box);
        // Exclusive makes checking one choice uncheck the others; "Other" is in the same group, so
        // for a single-choice question it replaces an option and does not add to it.
        entry.group->setExclusive(!question.multiSelect);
        auto addChoice = [&](const QString& label, const QString& accessible) {
            QAbstractButton* button = question.multiSelect ? static_cast<QAbstractButton*>(new QCheckBox(box))
                                                           : static_cast<QAbstractButton*>(new QRadioButton(box));
            button->setText(label);
            button->setFont(optionFont);
            QPalette palette = button->palette();
            palette.setColor(QPalette::WindowText, QVPalette::primary());
            palette.setColor(QPalette::ButtonText, QVPalette::primary());
            button->setPalette(palette);
            button->setAccessibleName(accessible);
            button->setCursor(Qt::PointingHandCursor);
            entry.group->addButton(button);
            // The order of these calls is the contract: options first, "Other" last. answers()
            // finds an option by its index and "Other" as the last element.
            entry.choices.append(button);
            column->addWidget(button);
            return button;
        };
        for (const AgentQuestion::Option& option : question.options) {
            // The accessible name gets the full label with no cut and no doubled ampersand; only
            // the visible text is shortened and escaped.
            QAbstractButton* button
                = addChoice(shownLabel(option.label), ChatMarkdown::withVisibleControls(option.label).simplified());
            button->setToolTip(option.description);
            if (!option.description.isEmpty()) {
                auto* description = wrapped(
                    option.description, QVFont::style(QVFont::TextStyle::Caption2), QVPalette::secondary(), box);
                description->setContentsMargins(22, 0, 0, 2);
                button->setAccessibleDescription(description->text());
                column->addWidget(description);
            }
        }
        // An answer of the user's own, instead of or besides the options.
        auto* ownRow = new QHBoxLayout;
        ownRow->setSpacing(8);
        QAbstractButton* other = addChoice(QStringLiteral("Other:"), QStringLiteral("Other answer"));
        // addChoice() has already put the button in the column. It is taken out so that it can
        // share a row with the field; it stays a child of the box and a member of the group.
        column->removeWidget(other);
        ownRow->addWidget(other);
        entry.own = new QLineEdit(box);
        entry.own->setPlaceholderText(QStringLiteral("Type your own answer"));
        entry.own->setAccessibleName(QStringLiteral("Your own answer to: ") + plainLabel(question.question));
        entry.own->setMaxLength(4000);
        ownRow->addWidget(entry.own, 1);
        column->addLayout(ownRow);
        // textEdited comes only from the user's typing, not from setText(), so restore() can fill
        // the field without checking "Other". Clearing the field leaves "Other" checked, and
        // answers() then skips the empty text.
        connect(entry.own, &QLineEdit::textEdited, other, [other](const QString& text) {
            if (!text.trimmed().isEmpty())
                other->setChecked(true);
        });
        connect(entry.own, &QLineEdit::textChanged, this, &ChatQuestionForm::answersChanged);
        // In an exclusive group, moving from one choice to another toggles two buttons, so
        // answersChanged() is emitted twice for one click.
        connect(entry.group, &QButtonGroup::buttonToggled, this, &ChatQuestionForm::answersChanged);
        m_entries.append(entry);
        m_layout->addWidget(box);
    }
    Q_EMIT answersChanged();
}

ChatQuestionForm::Draft ChatQuestionForm::draft() const
{
    Draft draft;
    for (const Entry& entry : m_entries) {
        QList<bool> chosen;
        for (const QAbstractButton* choice : entry.choices)
            chosen.append(choice->isChecked());
        draft.chosen.append(chosen);
        draft.own.append(entry.own->text());
    }
    return draft;
}

// The number of questions and the number of choices in each are compared before any control is
// touched, so a draft that does not fit changes nothing. Changed texts and toggles emit
// answersChanged() along the way, when later entries are not restored yet.
void ChatQuestionForm::restore(const Draft& draft)
{
    if (draft.chosen.size() != m_entries.size() || draft.own.size() != m_entries.size())
        return;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (draft.chosen.at(i).size() != m_entries.at(i).choices.size())
            return;
    }
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Entry& entry = m_entries.at(i);
        entry.own->setText(draft.own.at(i));
        // An exclusive group lets no button be unchecked by hand.
        const bool exclusive = entry.group->exclusive();
        entry.group->setExclusive(false);
        for (qsizetype c = 0; c < entry.choices.size(); ++c)
            entry.choices.at(c)->setChecked(draft.chosen.at(i).at(c));
        entry.group->setExclusive(exclusive);
    }
}

// Uses the labels as the questions gave them, not the shortened ones on the buttons. With "A" and
// "B, C" checked and "x" typed under a checked "Other", a multi-select question gives: A, "B, C",
// x.
QStringList ChatQuestionForm::answers() const
{
    QStringList answers;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Entry& entry = m_entries.at(i);
        const AgentQuestion& question = m_questions.at(i);
        QStringList parts;
        for (qsizetype option = 0; option < question.options.size(); ++option) {
            if (entry.choices.at(option)->isChecked())
                parts.append(question.options.at(option).label);
        }
        const QString own = entry.own->text().trimmed();
        // Typed text counts only while "Other" is checked, and "Other" without text adds nothing,
        // so such a question stays unanswered.
        if (entry.choices.constLast()->isChecked() && !own.isEmpty())
            parts.append(own);
        // Several choices reach the model as one list: a part that holds the
        // list's separator (or a quote) is quoted, so that it reads as one.
        if (question.multiSelect) {
            // Backslashes are escaped before quotes; the other way round, the backslashes added
            // for the quotes would be doubled too. A part reading a"b becomes "a\"b".
            for (QString& part : parts) {
                if (part.contains(u',') || part.contains(u'"'))
                    part = u'"'
                        + QString(part).replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""))
                        + u'"';
            }
        }
        answers.append(parts.join(QStringLiteral(", ")));
    }
    return answers;
}

bool ChatQuestionForm::isComplete() const
{
    const QStringList given = answers();
    // none_of() is true for an empty list, so a form without questions needs the first test to
    // count as incomplete.
    return !given.isEmpty() && std::none_of(given.cbegin(), given.cend(), [](const QString& a) { return a.isEmpty(); });
}

QList<QAbstractButton*> ChatQuestionForm::choices(int index) const
{
    return index >= 0 && index < m_entries.size() ? m_entries.at(index).choices : QList<QAbstractButton*>();
}

QLineEdit* ChatQuestionForm::ownAnswer(int index) const
{
    return index >= 0 && index < m_entries.size() ? m_entries.at(index).own : nullptr;
}
