/*
 * Builds one gallery scene: a window with three approval cards stacked in a column. questions()
 * and plan() supply the sample content, and banner() turns a filled request into a card. The build
 * function works the first card's form as a user would, and reuses that card's request for the
 * answered card at the bottom.
 */
#include "galleryscene.h"

#include "ui/chat/chatapprovalbanner.h"
#include "ui/chat/chatquestionform.h"
#include "ui/theme/qvcanvas.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPalette>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The order matters: the scene reaches the questions by place, 0 for the database and 1 for the
// checks, and lists its answers in the same order.
QList<AgentQuestion> questions()
{
    return {
        { u"Which database should we use?"_s, u"Database"_s,
            { { u"PostgreSQL"_s, u"A server, for many writers"_s }, { u"SQLite"_s, u"One file beside the app"_s } } },
        { u"Which checks should run before each commit?"_s, u"Checks"_s,
            { { u"Unit tests"_s, u"The fast suite"_s }, { u"Lint"_s, u"Style and static checks"_s },
                { u"Type check"_s, u"The compiler without output"_s } },
            true },
    };
}

// arg() fills both %1 marks of a line, so step 3 reads "3. Step 3: change ...".
QString plan()
{
    QString text = u"# Plan\n\nMove the cache into its own type, then test the day boundary.\n\n"_s;
    for (int step = 1; step <= 14; ++step)
        text += u"%1. Step %1: change `UsageAggregator` and **check** the result.\n"_s.arg(step);
    // The leading line break leaves an empty line after step 14, so the table starts as a block of
    // its own.
    return text + u"\n| Step | Risk |\n|---|---|\n| Tests | low |\n| Fix | medium |\n"_s;
}

ChatApprovalBanner* banner(QWidget* parent, const PermissionRequest& request)
{
    auto* card = new ChatApprovalBanner(parent);
    card->setRequest(request, AgentPlatform::Claude, true);
    return card;
}

} // namespace

// Claude's questions and plan on their cards: a question being answered (an
// option chosen, an answer typed), a plan to read before approving it, and
// a question once answered.
VANTREL_GALLERY_SCENE({
    .name = u"chat-questions"_s,
    .size = { 760, 1560 },
    .build = [](const QDir&) -> QWidget* {
        auto* window = new QWidget;
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, QVCanvas::canvas());
        window->setPalette(palette);
        window->setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setSpacing(20);

        PermissionRequest ask { u"ask-1"_s, u"AskUserQuestion"_s, u"AskUserQuestion (questions)"_s, std::nullopt };
        ask.questions = questions();
        ChatApprovalBanner* asking = banner(window, ask);
        asking->questionForm()->choices(0).at(1)->setChecked(true);
        asking->questionForm()->choices(1).at(0)->setChecked(true);
        asking->questionForm()->choices(1).constLast()->setChecked(true);
        asking->questionForm()->ownAnswer(1)->setText(u"the smoke test"_s);
        layout->addWidget(asking);

        PermissionRequest proposal { u"plan-1"_s, u"ExitPlanMode"_s, u"ExitPlanMode (plan)"_s, std::nullopt };
        proposal.plan = plan();
        layout->addWidget(banner(window, proposal));

        // The copy brings the questions along; the checks and the typed text above were set on the
        // card's form, not on `ask`.
        PermissionRequest answered = ask;
        answered.id = u"ask-0"_s;
        answered.response = ApprovalResponse::Approved;
        // One entry per question, with several chosen labels joined by a comma.
        answered.answers = { u"SQLite"_s, u"Unit tests, Lint"_s };
        layout->addWidget(banner(window, answered));
        layout->addStretch(1);
        return window;
    },
})
