/*
 * Puts a toolbar naming the selected change above a stack of pages and keeps both in step with
 * ChatGitModel. The pages are built once in the constructor; afterwards refresh() decides which
 * one is on top. Four model signals lead to refresh(), which reads the model's state afresh, so no
 * signal has to say what changed. The reveal button calls the model directly, while the discard
 * button only emits discardRequested and leaves the action to whoever listens.
 */
#include "ui/chat/git/gitdiffpane.h"

#include "chat/git/chatgitmodel.h"
#include "ui/chat/git/gitemptystate.h"
#include "ui/chat/git/gitpanepresentation.h"
#include "ui/chat/git/gitpanewidgets.h"
#include "ui/chat/git/gitrepositoryoverview.h"
#include "ui/chat/git/gitunifieddiffview.h"
#include "ui/components/qvelidedlabel.h"
#include "ui/components/qvhover.h"
#include "ui/components/qvsymbolbutton.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvpalette.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The button shows just a symbol, so the tooltip doubles as the name a screen reader speaks.
QVSymbolButton* toolbarButton(const QString& symbol, const QString& tooltip, QWidget* parent)
{
    auto* button = new QVSymbolButton(symbol, QVPalette::secondary(), 12, QSize(24, 24), parent);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    qvHover(button, 6);
    return button;
}

} // namespace

GitDiffPane::GitDiffPane(ChatGitModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* toolbar = new QWidget(this);
    toolbar->setFixedHeight(38);
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(6);
    const QFont headingFont
        = GitPanePresentation::monospace(QVFont::style(QVFont::TextStyle::Caption).pixelSize(), QFont::DemiBold);
    // A long path loses its middle: the file's own name stays in view.
    m_heading = new QVElidedLabel(QString(), headingFont, QVPalette::secondary(), Qt::ElideMiddle, toolbar);
    // With an Ignored width the label's size hint doesn't count: a long path can't widen the pane
    // and gets only the space the stretch leaves it.
    m_heading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_heading, 1);
    m_badge = new QLabel(toolbar);
    m_badge->setTextFormat(Qt::PlainText);
    m_badge->setFont(QVFont::system(8.5, QFont::Bold));
    m_badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(m_badge, 0, Qt::AlignVCenter);
    row->addSpacing(4);
    m_reveal = toolbarButton(u"finder"_s, u"Show in File Manager"_s, toolbar);
    row->addWidget(m_reveal);
    m_discard = toolbarButton(u"arrow.uturn.backward"_s, u"Discard changes"_s, toolbar);
    row->addWidget(m_discard);
    layout->addWidget(toolbar);
    layout->addWidget(GitPaneWidgets::hairline(this));

    m_stack = new QStackedWidget(this);
    // The icon name has no effect here, because GitEmptyState draws a spinner instead when
    // showsProgress is true.
    m_loading = new GitEmptyState(
        u"doc.text.magnifyingglass"_s, u"Loading diff"_s, u"Reading the selected change\u2026"_s, true, m_stack);
    m_overview = new GitRepositoryOverview(m_stack);
    m_noDiff = new GitEmptyState(
        u"doc"_s, u"No textual diff"_s, u"The file may be binary, empty, or unchanged in this area."_s, false, m_stack);
    // Starts blank: refresh() fills in the title and detail before it brings this page to the
    // front.
    m_note = new GitEmptyState(u"folder"_s, QString(), QString(), false, m_stack);
    m_note->setDetailSelectable(true);
    m_diffView = new GitUnifiedDiffView(m_stack);
    // The casts give the braced list one element type; with five different pointer types it would
    // not compile.
    for (QWidget* page : { static_cast<QWidget*>(m_loading), static_cast<QWidget*>(m_overview),
             static_cast<QWidget*>(m_noDiff), static_cast<QWidget*>(m_note), static_cast<QWidget*>(m_diffView) })
        m_stack->addWidget(page);
    layout->addWidget(m_stack, 1);

    connect(m_reveal, &QAbstractButton::clicked, &m_model, &ChatGitModel::revealSelectedChange);
    connect(m_discard, &QAbstractButton::clicked, this, &GitDiffPane::discardRequested);
    for (auto signal : { &ChatGitModel::snapshotChanged, &ChatGitModel::selectionChanged, &ChatGitModel::diffChanged,
             &ChatGitModel::busyOperationChanged })
        connect(&m_model, signal, this, &GitDiffPane::refresh);
    // The signals report later changes only, so the state the model already has is shown here.
    refresh();
}

QWidget* GitDiffPane::currentContent() const { return m_stack->currentWidget(); }

void GitDiffPane::refresh()
{
    // The selection and the change behind it are separate optionals. With a selection but no
    // change, the badge still shows, the heading falls back to "Repository" and the reveal button
    // is disabled.
    const auto& selection = m_model.selection();
    const auto change = m_model.selectedChange();
    m_heading->setText(change ? change->path : u"Repository"_s);
    m_badge->setVisible(selection.has_value());
    if (selection) {
        const QColor colour = GitPanePresentation::areaBadgeColor(selection->area);
        m_badge->setText(GitPanePresentation::areaBadge(selection->area));
        m_badge->setStyleSheet(u"QLabel { color: %1; background: rgba(255,255,255,11); border-radius: 7px; "
                               "padding: 2px 5px; }"_s.arg(colour.name()));
    }
    m_reveal->setEnabled(change.has_value());
    // Discarding concerns working-tree changes, so a staged selection hides the button; a running
    // operation merely disables it.
    m_discard->setVisible(selection && selection->area == GitChangeArea::WorkingTree);
    m_discard->setEnabled(!m_model.busyOperation());

    // The first match wins. Loading comes before the rest so that an earlier diff or note isn't
    // shown under the new heading, and a note comes before the empty-text test, so it is shown
    // even when there is no diff text.
    if (m_model.isLoadingDiff()) {
        m_stack->setCurrentWidget(m_loading);
    } else if (!selection) {
        // Without a snapshot the overview page still comes up and keeps the content it last had.
        if (m_model.snapshot())
            m_overview->setSnapshot(*m_model.snapshot());
        m_stack->setCurrentWidget(m_overview);
    } else if (const auto& note = m_model.diffNote()) {
        m_note->setTitle(note->title);
        m_note->setDetail(note->detail);
        m_stack->setCurrentWidget(m_note);
    } else if (m_model.diffText().isEmpty()) {
        m_stack->setCurrentWidget(m_noDiff);
    } else {
        m_diffView->setDiff(m_model.diffText());
        m_stack->setCurrentWidget(m_diffView);
    }
}
