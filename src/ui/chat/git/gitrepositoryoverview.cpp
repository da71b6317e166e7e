/*
 * Shows a scrolling column with a status header and, when there are any, the recent commits. The
 * widget keeps its own copy of the last snapshot and builds the column anew from it in rebuild(),
 * rather than updating labels in place. Three things lead there: the constructor, a new snapshot
 * and a timer that fires each minute. The commit rows are throwaway widgets that fix their texts,
 * including the relative date, when they are built.
 */
#include "ui/chat/git/gitrepositoryoverview.h"

#include "ui/chat/git/gitpanepresentation.h"
#include "ui/components/qvelidedlabel.h"
#include "ui/components/qvlabels.h"
#include "ui/components/qvtextlabel.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// One commit: the short hash on the left, the subject over author and date on the right, on a
// faint rounded background. It copies what it needs into labels and doesn't keep the commit.
class CommitRow final : public QWidget {
public:
    explicit CommitRow(const GitCommit& commit, QWidget* parent = nullptr)
        : QWidget(parent)
    {
        setAccessibleName(commit.subject);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 8, 8, 8);
        row->setSpacing(8);
        const QFont hashFont = GitPanePresentation::monospace(QVFont::style(QVFont::TextStyle::Caption2).pixelSize());
        row->addWidget(QVLabels::make(commit.shortHash, hashFont, QVTheme::accent()), 0, Qt::AlignTop);
        auto* text = new QVBoxLayout;
        text->setSpacing(2);
        auto* subject = new QVTextLabel(commit.subject);
        subject->setFont(QVFont::style(QVFont::TextStyle::Caption, QFont::Medium));
        subject->setColor(QVPalette::primary());
        // A long subject may take two lines at most, so one commit can't push the others far down.
        subject->setMaxLines(2);
        text->addWidget(subject);
        auto* byline = new QHBoxLayout;
        byline->setSpacing(5);
        const QFont small = QVFont::system(9.5);
        // The name gives way first: it is cut with an ellipsis, the date stays whole.
        auto* author = new QVElidedLabel(commit.author, small, QVPalette::tertiary());
        author->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        byline->addWidget(author, 0);
        // The date is optional. Without it the separating dot is left out too, so the byline
        // doesn't end in a stray dot.
        if (commit.authoredAt) {
            byline->addWidget(QVLabels::make(u"\u00B7"_s, small, QVPalette::tertiary()));
            auto* date
                = new QVElidedLabel(GitPanePresentation::relativeDate(*commit.authoredAt, QDateTime::currentDateTime()),
                    small, QVPalette::tertiary());
            date->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
            byline->addWidget(date, 0);
        }
        // Takes up the spare width, so the author and date stay together on the left.
        byline->addStretch(1);
        text->addLayout(byline);
        row->addLayout(text, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 7, 7);
        painter.fillPath(shape, QVPalette::white(0.025));
    }
};

} // namespace

GitRepositoryOverview::GitRepositoryOverview(QWidget* parent)
    : QScrollArea(parent)
    , m_clock(new QTimer(this))
{
    // The content follows the viewport's width, which lets the texts wrap. With the horizontal bar
    // switched off there would be no other way to reach text cut off at the side.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAccessibleName(u"Repository overview"_s);
    viewport()->setAutoFillBackground(false);
    // Relative dates are worked out only while the rows are built, so without this clock "5
    // minutes ago" would stay on screen unchanged. A minute is the smallest step that matters for
    // all but the newest commits.
    m_clock->setInterval(60000);
    connect(m_clock, &QTimer::timeout, this, &GitRepositoryOverview::rebuild);
    m_clock->start();
    // Gives the area its content before the first snapshot arrives, built from a default one.
    rebuild();
}

void GitRepositoryOverview::setSnapshot(const GitRepositorySnapshot& snapshot)
{
    // The copy lets the clock rebuild the column later without asking anyone for the data again.
    m_snapshot = snapshot;
    rebuild();
}

// Builds the whole column off screen and hands it over at the end. The labels and rows are created
// without a parent; they become children of the content widget once their layout is part of its
// layout.
void GitRepositoryOverview::rebuild()
{
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(13, 13, 13, 13);
    stack->setSpacing(14);

    // Decides the symbol, its colour and both texts together, so they can't contradict each other.
    const bool clean = m_snapshot.changes.isEmpty();
    auto* header = new QVBoxLayout;
    header->setContentsMargins(0, 20, 0, 20);
    header->setSpacing(7);
    auto* symbol = new QLabel;
    symbol->setPixmap(QVIcons::pixmap(clean ? u"checkmark.circle"_s : u"doc.text.magnifyingglass"_s, 22,
        clean ? GitPanePresentation::green() : QVPalette::secondary(), devicePixelRatioF()));
    header->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* title = QVLabels::make(clean ? u"Everything is committed"_s : u"Select a change"_s,
        QVFont::style(QVFont::TextStyle::Callout, QFont::DemiBold), QVPalette::primary());
    auto* detail = QVLabels::make(clean ? u"The working tree has no local changes."_s
                                        : u"Choose a staged or working-tree file to review its diff."_s,
        QVFont::style(QVFont::TextStyle::Caption), QVPalette::secondary());
    // Both wrap within the column, however narrow it is.
    for (QLabel* label : { title, detail }) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        header->addWidget(label);
    }
    stack->addLayout(header);

    // The heading goes with the list: with no commits, both are left out.
    if (!m_snapshot.recentCommits.isEmpty()) {
        stack->addWidget(QVLabels::make(
            u"Recent commits"_s, QVFont::style(QVFont::TextStyle::Caption, QFont::DemiBold), QVPalette::primary()));
        auto* commits = new QVBoxLayout;
        commits->setSpacing(1);
        for (const GitCommit& commit : m_snapshot.recentCommits)
            commits->addWidget(new CommitRow(commit));
        stack->addLayout(commits);
    }
    // Keeps the column at the top when it is shorter than the viewport.
    stack->addStretch(1);
    // QScrollArea takes ownership of the new widget and deletes the one it held, so earlier
    // columns don't pile up with each rebuild.
    setWidget(content);
    m_content = content;
}
