/*
 * Presents a permission request as a card and turns a button press into one approve or deny
 * signal. setRequest() derives the state through stateFor(), stores it with the request, fills the
 * action text, makes the question form or plan view when first needed, and ends in updateLook(),
 * which sets the texts and what is visible or enabled from the stored fields. answer() locks the
 * buttons through m_answering before it emits; setRequest() with a closed or different request, or
 * setAnswerFailed(), releases them. The form and the plan view stay null until a request needs
 * them and are then kept for later ones.
 */
#include "ui/chat/chatapprovalbanner.h"

#include "ui/chat/chatblockstyle.h"
#include "ui/chat/chatblocksurface.h"
#include "ui/chat/chatcopybutton.h"
#include "ui/chat/chatplanview.h"
#include "ui/chat/chatquestionform.h"
#include "ui/chat/chatsymbolview.h"
#include "ui/chat/chattextview.h"
#include "ui/components/qvlabels.h"
#include "ui/components/qvpagetransition.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvmotion.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QColor tintFor(ChatApprovalBanner::State state)
{
    using Tone = ChatBlockStyle::Tone;
    // Each state is named and there is no default, so a compiler that checks enum switches can
    // point out a state added later. The return after the switch serves only values outside the
    // enumeration.
    switch (state) {
    case ChatApprovalBanner::State::Pending:
        return ChatBlockStyle::color(Tone::Orange);
    case ChatApprovalBanner::State::Approved:
        return ChatBlockStyle::color(Tone::Green);
    case ChatApprovalBanner::State::Denied:
        return ChatBlockStyle::color(Tone::Red);
    case ChatApprovalBanner::State::Expired:
    case ChatApprovalBanner::State::Withdrawn:
    case ChatApprovalBanner::State::Information:
    case ChatApprovalBanner::State::Undelivered:
        return QVPalette::white(0.7);
    }
    return ChatBlockStyle::color(Tone::Orange);
}

QString symbolFor(ChatApprovalBanner::State state, const PermissionRequest& request)
{
    // Questions and plans have their own symbol only while pending; afterwards the symbol tells
    // the outcome, whatever was asked. Questions are tested before plans, the same order as in
    // updateLook(), so symbol and words agree.
    if (state == ChatApprovalBanner::State::Pending && request.asksQuestions())
        return QStringLiteral("questionmark.bubble");
    if (state == ChatApprovalBanner::State::Pending && request.proposesPlan())
        return QStringLiteral("checklist");
    switch (state) {
    case ChatApprovalBanner::State::Approved:
        return QStringLiteral("checkmark.shield.fill");
    case ChatApprovalBanner::State::Denied:
        return QStringLiteral("xmark.shield.fill");
    case ChatApprovalBanner::State::Expired:
        return QStringLiteral("clock");
    case ChatApprovalBanner::State::Withdrawn:
        return QStringLiteral("arrow.uturn.backward");
    case ChatApprovalBanner::State::Undelivered:
        return QStringLiteral("minus.circle.fill");
    // Reached by a pending request for an ordinary tool and by Information.
    default:
        return QStringLiteral("exclamationmark.shield.fill");
    }
}

QString buttonStyle(const QColor& fill, const QColor& text, const QColor& border)
{
    // HexArgb keeps the alpha channel in the colour's name; the default form drops it, and a
    // translucent fill would come out opaque.
    return QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 5px;"
                          " padding: 3px 12px; font-size: 11px; }"
                          "QPushButton:disabled { color: rgba(255,255,255,90); }")
        .arg(fill.name(QColor::HexArgb), text.name(QColor::HexArgb), border.name(QColor::HexArgb));
}

} // namespace

ChatApprovalBanner::ChatApprovalBanner(QWidget* parent)
    : QWidget(parent)
    , m_icon(new ChatSymbolView({}, Qt::white, 14, { 26, 26 }, this))
    , m_title(
          QVLabels::make({}, QVFont::style(QVFont::TextStyle::Caption, QFont::DemiBold), QVPalette::primary(), this))
    , m_message(QVLabels::make({}, QVFont::style(QVFont::TextStyle::Caption2), QVPalette::secondary(), this))
    , m_summary(new ChatTextView(ChatMarkdown::Presentation::Chat, this))
    , m_summaryBox(nullptr)
    , m_questions(nullptr)
    , m_plan(nullptr)
    , m_buttons(new QWidget(this))
    , m_deny(new QPushButton(QStringLiteral("Deny"), m_buttons))
    , m_approve(new QPushButton(QStringLiteral("Approve"), m_buttons))
    , m_errorLabel(QVLabels::make({}, QVFont::style(QVFont::TextStyle::Caption2), QVPalette::red(), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(m_icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_message->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_message);
    heading->addLayout(texts, 1);
    layout->addLayout(heading);

    auto* box = new ChatBlockSurface(QColor::fromRgbF(0, 0, 0, 0.2f), Qt::transparent, 7, this);
    m_summaryBox = box;
    auto* boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(8, 8, 8, 8);
    boxLayout->setSpacing(8);
    boxLayout->addWidget(m_summary, 1, Qt::AlignTop);
    // The callback reads m_request at the moment of the press, so after setRequest() the same
    // button copies the new request's summary. It copies the stored summary, not the form that
    // withVisibleControls() makes for display.
    auto* copy = new ChatCopyButton([this] { return m_request.summary; }, false, box);
    copy->setFixedSize(20, 20);
    copy->setToolTips(QStringLiteral("Copy action"), QStringLiteral("Copied"));
    boxLayout->addWidget(copy, 0, Qt::AlignTop);
    layout->addWidget(box);

    m_errorLabel->setWordWrap(true);
    m_errorLabel->hide();
    layout->addWidget(m_errorLabel);

    auto* buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(m_deny);
    buttons->addWidget(m_approve);
    layout->addWidget(m_buttons);
    for (QPushButton* button : { m_deny, m_approve })
        button->setCursor(Qt::PointingHandCursor);
    // Deny looks the same for each platform and is styled once here. Approve takes the platform's
    // colour, so updateLook() styles it.
    m_deny->setStyleSheet(buttonStyle(QVPalette::white(0.06), QVPalette::red(), QVPalette::white(0.12)));
    connect(m_approve, &QPushButton::clicked, this, [this] { answer(true); });
    connect(m_deny, &QPushButton::clicked, this, [this] { answer(false); });
}

// The first matching test wins, so their order is the rule. An undelivered answer is tested before
// the response, or it would show as Approved or Denied although the agent never read it.
ChatApprovalBanner::State ChatApprovalBanner::stateFor(const PermissionRequest& request, bool agentWaits)
{
    if (request.undelivered())
        return State::Undelivered;
    if (request.response == ApprovalResponse::Approved)
        return State::Approved;
    if (request.response == ApprovalResponse::Denied)
        return State::Denied;
    // Stands before the withdrawn and expired tests: an unanswered request of an agent that does
    // not wait stays Information even when it is also marked expired.
    if (!agentWaits)
        return State::Information;
    if (request.withdrawn)
        return State::Withdrawn;
    // With no response, a waiting agent and both marks set, the test above has already returned
    // Withdrawn; Expired is left for requests that carry that mark alone. Pending is what remains
    // when nothing else matched.
    return request.expired ? State::Expired : State::Pending;
}

void ChatApprovalBanner::setRequest(const PermissionRequest& request, AgentPlatform platform, bool agentWaits)
{
    // Both flags, like the state comparison further down, must be worked out before m_request and
    // m_state are overwritten. The same request may come in repeatedly as it changes.
    const bool answered = !request.isOpen();
    const bool another = request.id != m_request.id;
    // The same request arriving again while still open keeps the lock, so a refresh during
    // delivery does not enable the buttons for a second press.
    if (answered || another)
        m_answering = false;
    if (answered)
        m_error.clear();
    const State state = stateFor(request, agentWaits);
    // An answer changes the card's look on the state curve: the old look fades
    // into the new one.
    QVPageTransition::Snapshot before;
    // The picture has to be taken while the old look is still on the card. An empty stored id
    // means that no request was shown before, and then, as on a hidden card, there is nothing to
    // fade from.
    if (state != m_state && !m_request.id.isEmpty() && isVisible())
        before = QVPageTransition::snapshot(this, this);
    m_request = request;
    m_platform = platform;
    m_state = state;
    // The action exactly as it will run: nothing in it may hide or reorder
    // text. Questions once answered read with their answers.
    QString summary = request.summary;
    // Answers are matched to questions by index and may be fewer. Two questions with one answer
    // give three lines: the first question, its answer behind an arrow, the second question.
    if (request.asksQuestions()) {
        QStringList lines;
        for (qsizetype i = 0; i < request.questions.size(); ++i) {
            lines.append(request.questions.at(i).question);
            if (i < request.answers.size())
                lines.append(QStringLiteral("\u2192 ") + request.answers.at(i));
        }
        summary = lines.join(QLatin1Char('\n'));
    }
    const QString shown = ChatMarkdown::withVisibleControls(summary);
    // Text that has not changed is not set again, so repeated updates leave the view alone. An
    // empty document is filled even when the sources match.
    if (m_summary->markdownSource() != shown || m_summary->document()->isEmpty())
        m_summary->setPlainContent(
            shown, ChatBlockStyle::monospace(10), QVPalette::withOpacity(QVPalette::primary(), 0.88));
    if (request.asksQuestions() && !m_questions) {
        // Made when first needed, under the action box.
        m_questions = new ChatQuestionForm(this);
        // The cast holds because the constructor installs a QVBoxLayout, and insertWidget() is not
        // part of QLayout. The index is looked up rather than fixed, so the form lands directly
        // under the action box whatever stands above it.
        static_cast<QVBoxLayout*>(layout())->insertWidget(layout()->indexOf(m_summaryBox) + 1, m_questions);
        // Connected once, when the form is made. The handler reads the members instead of
        // capturing `request`, so it also serves the requests that follow.
        connect(m_questions, &ChatQuestionForm::answersChanged, this, [this] {
            // This repeats the enabling rule at the end of updateLook() for the Approve button
            // alone, without redoing the card at each change. The two conditions have to stay in
            // step.
            if (m_state == State::Pending && m_request.asksQuestions())
                m_approve->setEnabled(!m_answering && m_questions->isComplete());
            // The draft is stored at each change under the request's id. Only open requests are
            // kept, so a change signalled after the answer does not bring back the draft that is
            // removed below.
            if (m_drafts && m_request.asksQuestions() && m_request.isOpen())
                m_drafts->insert(m_request.id, m_questions->draft());
        });
    }
    if (request.proposesPlan() && !m_plan) {
        m_plan = new ChatPlanView(this);
        static_cast<QVBoxLayout*>(layout())->insertWidget(layout()->indexOf(m_summaryBox) + 1, m_plan);
    }
    if (m_questions) {
        // Copied out before setQuestions(): m_request is already the new request, so an
        // answersChanged emitted from there would write over the stored draft under this very id.
        const std::optional<ChatQuestionForm::Draft> kept
            = m_drafts && m_drafts->contains(request.id) ? std::optional(m_drafts->value(request.id)) : std::nullopt;
        m_questions->setQuestions(request.questions);
        // A draft is put back only when the card turns to a different request. For the same one
        // the form has been in use here, and the draft was taken from it.
        if (another && kept && request.isOpen())
            m_questions->restore(*kept);
        // A closed request needs no draft; removing it keeps the store from growing with each
        // answered form.
        if (m_drafts && answered)
            m_drafts->remove(request.id);
    }
    if (m_plan && request.plan)
        m_plan->setPlan(*request.plan, state == State::Pending);
    // Repeated on each call, because the form or plan may have replaced its controls while taking
    // the new content. The list holds null for a part that was not made.
    for (QWidget* part : { static_cast<QWidget*>(m_questions), static_cast<QWidget*>(m_plan) }) {
        if (part)
            readBefore(part);
    }
    // The look must be complete before the transition starts, since it fades from the old picture
    // to the card as it now stands. A null picture means that none was taken above.
    updateLook();
    if (!before.picture.isNull())
        QVPageTransition::run(this, before, this, 0, QVMotion::state(), QVCanvas::canvas());
}

// Made after the buttons (and its controls made again as its content
// changes), a form or plan still comes before them where a screen reader and
// the Tab key meet the card's parts: as it is shown.
void ChatApprovalBanner::readBefore(QWidget* part)
{
    // stackUnder() puts a widget directly before the buttons among the card's children. Doing the
    // part first and the error label second gives the order part, error, buttons.
    part->stackUnder(m_buttons);
    m_errorLabel->stackUnder(m_buttons);
    // Ends as the last descendant that takes focus by Tab, or stays the part itself when there is
    // none. The chain then runs from there to Deny and on to Approve.
    QWidget* last = part;
    for (QWidget* child : part->findChildren<QWidget*>()) {
        if (child->focusPolicy() & Qt::TabFocus)
            last = child;
    }
    QWidget::setTabOrder(last, m_deny);
    QWidget::setTabOrder(m_deny, m_approve);
}

// The state is not touched: the card was still Pending while it waited, so unlocking is enough to
// allow another try, and updateLook() shows the reason.
void ChatApprovalBanner::setAnswerFailed(const QString& message)
{
    m_answering = false;
    m_error = message;
    updateLook();
}

void ChatApprovalBanner::answer(bool approve)
{
    // Drops a second press while the first is under way, and a press on a card that is no longer
    // pending.
    if (m_answering || m_state != State::Pending)
        return;
    // The lock is set before the signal goes out, because a directly connected slot may call
    // setRequest() or setAnswerFailed() during the emit. Locking afterwards would undo their
    // release and leave the buttons disabled.
    m_answering = true;
    m_error.clear();
    updateLook();
    // An incomplete form sends nothing and unlocks again, leaving the card pending. Past this
    // point an approved question request has a form, which the call to answers() below relies on.
    if (approve && m_request.asksQuestions() && !(m_questions && m_questions->isComplete())) {
        m_answering = false;
        updateLook();
        return;
    }
    // The details are filled by kind: the answers are empty unless questions were asked, and the
    // edited plan is unset unless a plan was proposed and its view exists.
    if (approve)
        Q_EMIT approveRequested(m_request,
            { m_request.asksQuestions() ? m_questions->answers() : QStringList(),
                m_request.proposesPlan() && m_plan ? m_plan->editedPlan() : std::nullopt });
    else
        Q_EMIT denyRequested(m_request);
}

QString ChatApprovalBanner::title() const { return m_title->text(); }
QString ChatApprovalBanner::message() const { return m_message->text(); }
// Gives the stored message even in states where the label that shows it is hidden.
QString ChatApprovalBanner::errorText() const { return m_error; }

// Works only from the stored fields, so it can be called after any change to them. Each path
// through the switch sets title, message and accessible name; one that left any out would keep the
// words of the card's previous state.
void ChatApprovalBanner::updateLook()
{
    const QString agent = AgentPlatforms::displayName(m_platform);
    const QColor tint = tintFor(m_state);
    m_icon->setSymbol(symbolFor(m_state, m_request), tint);
    m_icon->setBackdrop(QVPalette::withOpacity(tint, 0.12));
    switch (m_state) {
    case State::Pending:
        // The kinds are told apart in a fixed order: questions, then plan, then ordinary tool. The
        // break inside each block leaves the whole switch, so the tool wording below is not
        // reached.
        if (m_request.asksQuestions()) {
            const qsizetype count = m_request.questions.size();
            // One question reads "has a question", three read "has 3 questions". arg() is applied
            // to the literal before the agent's name is joined on, so a percent sign in the name
            // is left alone.
            m_title->setText(count == 1 ? agent + QStringLiteral(" has a question")
                                        : agent + QStringLiteral(" has %1 questions").arg(count));
            m_message->setText(QStringLiteral("Choose an answer for each, or type your own. ") + agent
                + QStringLiteral(" waits for your answers."));
            setAccessibleName(QStringLiteral("Question from ") + agent);
            break;
        }
        if (m_request.proposesPlan()) {
            m_title->setText(QStringLiteral("Plan ready for review"));
            m_message->setText(agent
                + QStringLiteral(" proposes this plan. Approving it lets the agent leave plan mode and start on it;"
                                 " until then it makes no edits."));
            setAccessibleName(QStringLiteral("Plan from ") + agent);
            break;
        }
        m_title->setText(QStringLiteral("Action requires approval"));
        m_message->setText(agent + QStringLiteral(" wants to use ") + m_request.toolName
            + QStringLiteral(". Review the exact action before continuing."));
        setAccessibleName(QStringLiteral("Approval required for ") + m_request.toolName);
        break;
    case State::Approved:
        if (m_request.asksQuestions()) {
            m_title->setText(QStringLiteral("Questions answered"));
            m_message->setText(agent + QStringLiteral(" was given your answers."));
            setAccessibleName(QStringLiteral("Questions answered"));
            break;
        }
        if (m_request.proposesPlan()) {
            m_title->setText(QStringLiteral("Plan approved"));
            m_message->setText(agent + QStringLiteral(" may now carry out this plan."));
            setAccessibleName(QStringLiteral("Plan approved"));
            break;
        }
        m_title->setText(QStringLiteral("Action approved"));
        m_message->setText(QStringLiteral("This request was allowed."));
        setAccessibleName(QStringLiteral("Action approved"));
        break;
    case State::Denied:
        if (m_request.asksQuestions()) {
            m_title->setText(QStringLiteral("Questions declined"));
            m_message->setText(agent + QStringLiteral(" was told you declined to answer."));
            setAccessibleName(QStringLiteral("Questions declined"));
            break;
        }
        if (m_request.proposesPlan()) {
            m_title->setText(QStringLiteral("Plan not approved"));
            m_message->setText(agent + QStringLiteral(" stays in plan mode."));
            setAccessibleName(QStringLiteral("Plan not approved"));
            break;
        }
        m_title->setText(QStringLiteral("Action denied"));
        m_message->setText(QStringLiteral("This request was blocked."));
        setAccessibleName(QStringLiteral("Action denied"));
        break;
    case State::Expired:
        // The title is shared by all three kinds; only the message and the accessible name differ.
        m_title->setText(QStringLiteral("Expired"));
        if (m_request.asksQuestions()) {
            m_message->setText(QStringLiteral("The turn ended before these questions were answered. ") + agent
                + QStringLiteral(" got no answer."));
            setAccessibleName(QStringLiteral("Expired: questions from ") + agent);
        } else if (m_request.proposesPlan()) {
            m_message->setText(
                QStringLiteral("The turn ended before this plan was reviewed. The plan was not approved."));
            setAccessibleName(QStringLiteral("Expired: plan from ") + agent);
        } else {
            m_message->setText(
                QStringLiteral("The turn ended before this request was answered. The action was not approved."));
            setAccessibleName(QStringLiteral("Expired: ") + m_request.toolName);
        }
        break;
    case State::Withdrawn:
        // The turn goes on; only this question is gone.
        m_title->setText(QStringLiteral("Withdrawn"));
        if (m_request.asksQuestions()) {
            m_message->setText(agent + QStringLiteral(" withdrew these questions before they were answered."));
            setAccessibleName(QStringLiteral("Withdrawn: questions from ") + agent);
        } else if (m_request.proposesPlan()) {
            m_message->setText(agent + QStringLiteral(" withdrew this plan before it was reviewed."));
            setAccessibleName(QStringLiteral("Withdrawn: plan from ") + agent);
        } else {
            m_message->setText(
                agent + QStringLiteral(" withdrew this request before it was answered. The action did not run."));
            setAccessibleName(QStringLiteral("Withdrawn: ") + m_request.toolName);
        }
        break;
    case State::Undelivered:
        // The user answered; the agent's program ended before it read the answer.
        m_title->setText(QStringLiteral("Answer not delivered"));
        if (m_request.asksQuestions()) {
            m_message->setText(QStringLiteral("Your answers did not reach ") + agent
                + QStringLiteral(": it ended before it read them."));
        } else if (m_request.proposesPlan()) {
            m_message->setText(QStringLiteral("Your answer did not reach ") + agent
                + QStringLiteral(": it ended before it read it. The plan was not carried out."));
        } else {
            m_message->setText(QStringLiteral("Your answer did not reach ") + agent
                + QStringLiteral(": it ended before it read it. The action did not run."));
        }
        setAccessibleName(QStringLiteral("Answer not delivered: ") + m_request.toolName);
        break;
    case State::Information:
        // Not split by kind: a question or a plan from an agent that does not wait gets these same
        // words.
        m_title->setText(QStringLiteral("Action requested"));
        m_message->setText(agent + QStringLiteral(" used ") + m_request.toolName
            + QStringLiteral(". The agent did not wait for approval."));
        setAccessibleName(QStringLiteral("Action requested: ") + m_request.toolName);
        break;
    }
    const QColor platformColor = QVTheme::platform(m_platform);
    m_approve->setStyleSheet(buttonStyle(platformColor, Qt::white, platformColor.lighter(115)));
    // Hiding the container takes both buttons away at once, so no other state needs to hide them
    // singly.
    m_buttons->setVisible(m_state == State::Pending);
    const bool asks = m_request.asksQuestions();
    m_approve->setText(asks ? QStringLiteral("Answer") : QStringLiteral("Approve"));
    // A question is answered in its form; once answered, with its answers.
    if (m_questions)
        m_questions->setVisible(asks && m_state == State::Pending);
    if (m_plan)
        m_plan->setVisible(m_request.proposesPlan());
    // An open question shows its form, a plan its own view, and everything else the action box. A
    // question that was answered has its form hidden, and the box shows the lines of questions and
    // answers built in setRequest().
    m_summaryBox->setVisible(!m_request.proposesPlan() && !(asks && m_state == State::Pending));
    // Denying needs no complete form, so Deny depends on the lock alone, while Approve also waits
    // for an answer to each question.
    m_approve->setEnabled(!m_answering && (!asks || (m_questions && m_questions->isComplete())));
    m_deny->setEnabled(!m_answering);
    m_errorLabel->setText(m_error);
    // A failure message concerns a request that can still be answered; in other states it stays
    // hidden even if one is stored.
    m_errorLabel->setVisible(m_state == State::Pending && !m_error.isEmpty());
    // The card's own background depends on the state through paintEvent(), and changing the child
    // widgets does not promise a repaint of it.
    update();
}

void ChatApprovalBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = tintFor(m_state);
    // A pending card is filled more strongly than a settled one, so that it stands out; the border
    // has the same strength in both.
    const qreal fill = m_state == State::Pending ? 0.075 : 0.045;
    QVMaterial::surface(
        painter, QRectF(rect()), 10, QVPalette::withOpacity(tint, fill), QVPalette::withOpacity(tint, 0.24));
}
