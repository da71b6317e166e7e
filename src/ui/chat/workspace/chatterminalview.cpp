/*
 * Shows a terminal model's folder, output and command line, and hands what the user types and
 * clicks to that model. The constructor builds the widgets, connects them in both directions and
 * then draws the model's present state, since the signals report later changes alone. Output
 * signals do not touch the text at once: they note an append, a shift or a reset, and a short
 * timer later settles the notes together in flushOutput. The model is asked to start its shell
 * whenever the pane is shown, not when it is built.
 */
#include "ui/chat/workspace/chatterminalview.h"

#include "chat/workspace/chatterminalmodel.h"
#include "ui/chat/workspace/activitypresentation.h"
#include "ui/chat/workspace/terminaloutputview.h"
#include "ui/components/qvhover.h"
#include "ui/components/qvlabels.h"
#include "ui/components/qvsurface.h"
#include "ui/components/qvsymbolbutton.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Output signals that arrive within this time share one redraw; the first of them starts the wait.
constexpr int flushIntervalMs = 30;

// Pixel sizes are whole numbers in QFont, so a fraction is rounded: 11.5 gives 12.
QFont monospaced(qreal pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(weight);
    return font;
}

// The tooltip doubles as the accessible name, because the button shows a symbol and no text.
QVSymbolButton* toolButton(const QString& symbol, const QString& tooltip, QWidget* parent)
{
    auto* button = new QVSymbolButton(symbol, QVPalette::secondary(), 11, QSize(24, 24), parent);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    qvHover(button, 6);
    return button;
}

// "/work/app" gives "app". A path that ends in a slash, the root among them, has no last part for
// QFileInfo, so the whole path is returned. A URL that is not a local file gives an empty string.
QString folderName(const QUrl& url)
{
    const QString path = url.toLocalFile();
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

} // namespace

// The view holds a plain reference to the model and reads it from signals, events and the flush
// timer, so the model must outlive it.
ChatTerminalView::ChatTerminalView(ChatTerminalModel& model, const QUrl& projectURL, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_projectURL(projectURL)
    , m_flushTimer(new QTimer(this))
{
    setAccessibleName(QStringLiteral("Terminal"));
    qvFilled(this, QVPalette::mix(QVCanvas::canvas(), Qt::black, 0.16));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Toolbar.
    auto* toolbar = new QWidget(this);
    toolbar->setFixedHeight(38);
    auto* top = new QHBoxLayout(toolbar);
    top->setContentsMargins(12, 0, 12, 0);
    top->setSpacing(7);
    auto* glyph = new QLabel(toolbar);
    glyph->setPixmap(QVIcons::pixmap(QStringLiteral("terminal"), 11, QVPalette::secondary(), devicePixelRatioF()));
    top->addWidget(glyph);
    m_folder = QVLabels::make(QString(), monospaced(10, QFont::Medium), QVPalette::primary(), toolbar);
    top->addWidget(m_folder);
    top->addStretch(1);
    QFont exitFont = QVFont::style(QVFont::TextStyle::Caption2);
    m_exit = QVLabels::make(QString(), exitFont, QVPalette::secondary(), toolbar);
    m_exit->setAccessibleName(QStringLiteral("Exit status"));
    top->addWidget(m_exit);
    auto* send = toolButton(QStringLiteral("text.bubble"), QStringLiteral("Send output to chat"), toolbar);
    auto* clear = toolButton(QStringLiteral("eraser"), QStringLiteral("Clear"), toolbar);
    auto* restart = toolButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Restart shell"), toolbar);
    top->addWidget(send);
    top->addWidget(clear);
    top->addWidget(restart);
    layout->addWidget(toolbar);
    layout->addWidget(qvHairline(this));

    // Output.
    m_output = new TerminalOutputView(this);
    m_output->setAccessibleName(QStringLiteral("Terminal output"));
    m_output->setFrameShape(QFrame::NoFrame);
    m_output->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_output->setFont(monospaced(11.5));
    m_output->setPlaceholderText(QStringLiteral("Terminal output will appear here."));
    QPalette outputPalette = m_output->palette();
    // A transparent base, together with the viewport's auto-fill turned off below, lets the pane's
    // own darker fill show behind the text.
    outputPalette.setColor(QPalette::Base, Qt::transparent);
    outputPalette.setColor(QPalette::Text, QVPalette::withOpacity(QVPalette::primary(), 0.88));
    outputPalette.setColor(QPalette::PlaceholderText, QVPalette::withOpacity(QVPalette::secondary(), 0.65));
    m_output->setPalette(outputPalette);
    m_output->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_output, 1);
    layout->addWidget(qvHairline(this));

    // A command the agent proposed while the field held a draft.
    m_proposal = qvFilled(new QWidget(this), QVCanvas::surfaceRaised());
    m_proposal->setAccessibleName(QStringLiteral("Proposed command"));
    auto* proposalRow = new QHBoxLayout(m_proposal);
    proposalRow->setContentsMargins(12, 6, 12, 6);
    proposalRow->setSpacing(8);
    m_proposalText
        = QVLabels::make(QString(), QVFont::style(QVFont::TextStyle::Caption), QVPalette::secondary(), m_proposal);
    // The label would otherwise guess the format and could read a command with tags in it, such as
    // "<b>", as rich text instead of showing it as it is.
    m_proposalText->setTextFormat(Qt::PlainText);
    m_proposalText->setWordWrap(true);
    proposalRow->addWidget(m_proposalText, 1);
    auto* replace = new QPushButton(QStringLiteral("Replace"), m_proposal);
    auto* keep = new QPushButton(QStringLiteral("Keep mine"), m_proposal);
    replace->setAccessibleName(QStringLiteral("Replace the command"));
    keep->setAccessibleName(QStringLiteral("Keep my command"));
    proposalRow->addWidget(replace);
    proposalRow->addWidget(keep);
    layout->addWidget(m_proposal);

    // Command bar.
    auto* bar = qvFilled(new QWidget(this), QVPalette::withOpacity(QVCanvas::surface(), 0.75));
    bar->setFixedHeight(44);
    auto* bottom = new QHBoxLayout(bar);
    bottom->setContentsMargins(12, 0, 12, 0);
    bottom->setSpacing(8);
    bottom->addWidget(
        QVLabels::make(QStringLiteral("\u276F"), monospaced(13, QFont::DemiBold), QVTheme::accent(), bar));
    m_field = new QLineEdit(bar);
    m_field->setAccessibleName(QStringLiteral("Command"));
    m_field->setFrame(false);
    m_field->setFont(monospaced(12));
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette fieldPalette = m_field->palette();
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(fieldPalette);
    // The arrow keys have to be caught before the field handles them; eventFilter turns them into
    // steps through the history.
    m_field->installEventFilter(this);
    bottom->addWidget(m_field, 1);
    m_run = new QVSymbolButton(QStringLiteral("return"), QVPalette::primary(), 11, QSize(25, 25), bar);
    m_run->setToolTip(QStringLiteral("Run command"));
    m_run->setAccessibleName(QStringLiteral("Run command"));
    qvHover(m_run, 6);
    m_stop = new QVSymbolButton(QStringLiteral("stop.fill"), QVPalette::primary(), 9, QSize(25, 25), bar);
    m_stop->setToolTip(QStringLiteral("Interrupt command"));
    m_stop->setAccessibleName(QStringLiteral("Interrupt command"));
    qvHover(m_stop, 6);
    bottom->addWidget(m_run);
    bottom->addWidget(m_stop);
    layout->addWidget(bar);

    connect(send, &QAbstractButton::clicked, &m_model, &ChatTerminalModel::sendLastOutputToChat);
    connect(clear, &QAbstractButton::clicked, &m_model, &ChatTerminalModel::clearOutput);
    // The lambda keeps the signal's checked flag away from restart, which gets a fixed false.
    connect(restart, &QAbstractButton::clicked, this, [this] { m_model.restart(false); });
    connect(m_run, &QAbstractButton::clicked, &m_model, &ChatTerminalModel::run);
    connect(m_stop, &QAbstractButton::clicked, &m_model, &ChatTerminalModel::interrupt);
    connect(replace, &QAbstractButton::clicked, &m_model, &ChatTerminalModel::acceptProposedCommand);
    connect(keep, &QAbstractButton::clicked, &m_model, &ChatTerminalModel::dismissProposedCommand);
    // textEdited reports the user's typing alone, not setText, so a command the model puts into
    // the field is not sent back to it.
    connect(m_field, &QLineEdit::textEdited, &m_model, &ChatTerminalModel::setCommand);
    connect(m_field, &QLineEdit::returnPressed, &m_model, &ChatTerminalModel::run);

    connect(&m_model, &ChatTerminalModel::commandChanged, this, [this](const QString& command) {
        // What the user types comes back through this signal as well. Setting the same text again
        // would move the cursor to the end, so typing in the middle of a command would jump.
        if (m_field->text() != command)
            m_field->setText(command);
        updateState();
    });
    connect(&m_model, &ChatTerminalModel::stateChanged, this, &ChatTerminalView::updateState);
    connect(&m_model, &ChatTerminalModel::proposedCommandChanged, this, &ChatTerminalView::updateProposal);
    connect(&m_model, &ChatTerminalModel::outputAppended, this, [this](const QString& text) {
        // A pending reset reads the model's whole output, this text included. Nothing needs
        // scheduling either, since whatever set the flag has started the timer.
        if (m_pendingReset)
            return;
        m_pendingAppend += text;
        // More than the model keeps: the next flush takes the model's output whole.
        if (m_pendingAppend.size() > ChatTerminalModel::outputLimit) {
            m_pendingReset = true;
            m_pendingAppend.clear();
        }
        scheduleFlush();
    });
    connect(&m_model, &ChatTerminalModel::outputTrimmed, this, [this](qsizetype shift) {
        // Trims before the next flush add up: 100 characters and then 50 make one shift of 150.
        // Text queued for appending may stay queued, as flushOutput ignores it when there is a
        // shift.
        m_pendingShift = m_pendingShift.value_or(0) + shift;
        scheduleFlush();
    });
    connect(&m_model, &ChatTerminalModel::outputRewritten, this, [this] {
        // The text changed but its start did not move, so a shift of 0 is noted; a trim already
        // noted keeps its count. An empty value would mean that nothing but appends happened.
        m_pendingShift = m_pendingShift.value_or(0);
        scheduleFlush();
    });
    connect(&m_model, &ChatTerminalModel::outputReset, this, [this] {
        // The whole text is replaced, so earlier appends and shifts, which refer to the old one,
        // no longer apply.
        m_pendingReset = true;
        m_pendingAppend.clear();
        m_pendingShift.reset();
        scheduleFlush();
    });
    // Single shot: an idle terminal wakes nothing up, and the next output signal starts the wait
    // again.
    m_flushTimer->setSingleShot(true);
    m_flushTimer->setInterval(flushIntervalMs);
    connect(m_flushTimer, &QTimer::timeout, this, &ChatTerminalView::flushOutput);

    // A pane built for a model that has already run shows its output, draft and proposal from here
    // on. setProjectURL fills in only the labels at this point: the URL equals the member, and the
    // pane has not been shown.
    m_output->setText(m_model.output());
    m_field->setText(m_model.command());
    setProjectURL(projectURL);
    updateState();
    updateProposal();
    scrollToEnd();
}

void ChatTerminalView::setProjectURL(const QUrl& projectURL)
{
    // Compared before the member is overwritten. The labels are set in either case, because the
    // constructor calls this with the URL it has already stored.
    const bool changed = projectURL != m_projectURL;
    m_projectURL = projectURL;
    m_folder->setText(folderName(projectURL));
    m_folder->setToolTip(projectURL.toLocalFile());
    m_field->setPlaceholderText(QStringLiteral("Run a command in ") + folderName(projectURL));
    // Before the first showing the URL is only kept; showEvent hands it to the model. This way a
    // pane that is never shown starts no shell.
    if (changed && m_appeared) {
        m_model.setProjectURL(projectURL);
        m_model.ensureStarted();
    }
}

// isHidden tells whether the label itself was hidden, so the text can be read even while the pane
// or its window is not on screen.
QString ChatTerminalView::exitText() const { return m_exit->isHidden() ? QString() : m_exit->text(); }

void ChatTerminalView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_appeared = true;
    // The folder goes first, so that the model knows it by the time it is asked to start.
    m_model.setProjectURL(m_projectURL);
    m_model.ensureStarted();
    m_field->setFocus(Qt::OtherFocusReason);
}

// Up and Down are consumed here and never reach the field. Other keys pass on, Return among them,
// which the field reports through returnPressed.
bool ChatTerminalView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up) {
            m_model.showPreviousCommand();
            return true;
        }
        if (key == Qt::Key_Down) {
            m_model.showNextCommand();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ChatTerminalView::updateState()
{
    // Three cases: idle shows Run alone; idle with jobs in the background shows Run and Stop; a
    // running command hides Run and shows Stop if the model can interrupt it.
    const bool running = m_model.isRunning();
    m_run->setVisible(!running);
    // Beside Run while jobs left in the background write on: a command can still be run.
    m_stop->setVisible(m_model.canInterrupt());
    const QString stopText = !running && m_model.canInterrupt() ? QStringLiteral("Interrupt background jobs")
                                                                : QStringLiteral("Interrupt command");
    m_stop->setToolTip(stopText);
    m_stop->setAccessibleName(stopText);
    // A command of nothing but spaces counts as empty. This is why commandChanged calls
    // updateState too.
    m_run->setEnabled(!m_model.command().trimmed().isEmpty());
    // No value means there is no exit status to show, which differs from 0: that is shown as
    // "Exited 0" in green, and any other code in orange.
    const std::optional<int> code = m_model.lastExitCode();
    m_exit->setVisible(code.has_value());
    if (code) {
        m_exit->setText(QStringLiteral("Exited %1").arg(*code));
        QVLabels::setColor(
            m_exit, *code == 0 ? ActivityPresentation::color(ActivityPresentation::Tone::Green) : QVPalette::orange());
    } else {
        m_exit->clear();
    }
}

void ChatTerminalView::updateProposal()
{
    // Without a proposal the row is hidden and its old text left alone, as nobody sees it before
    // the next proposal replaces it.
    const std::optional<QString> proposed = m_model.proposedCommand();
    m_proposal->setVisible(proposed.has_value());
    if (proposed)
        m_proposalText->setText(QStringLiteral("The agent ran: %1\nReplace your command with it?").arg(*proposed));
}

// A running timer is not started again: with steady output, a restart at each signal would put the
// redraw off for as long as the output lasts.
void ChatTerminalView::scheduleFlush()
{
    if (!m_flushTimer->isActive())
        m_flushTimer->start();
}

void ChatTerminalView::flushOutput()
{
    // This can also be called directly, ahead of the timer; the flush still waiting would then
    // find nothing to do.
    m_flushTimer->stop();
    // The three notes are taken and cleared together, so each flush starts the next round from
    // nothing, whichever branch below is used.
    const QString appended = std::exchange(m_pendingAppend, QString());
    const std::optional<qsizetype> shift = std::exchange(m_pendingShift, std::nullopt);
    const bool reset = std::exchange(m_pendingReset, false);
    // A reader scrolled back keeps their place and selection; at the end,
    // the view follows the output.
    const bool follow = reset || m_output->isAtEnd();
    // From the strongest note to the weakest. A reset or a shift reads the model's whole output,
    // so adding the queued text as well would show it twice; that text is used only when nothing
    // else happened.
    if (reset)
        m_output->setText(m_model.output());
    else if (shift)
        m_output->replaceText(m_model.output(), *shift);
    else if (!appended.isEmpty())
        m_output->append(appended);
    else
        return;
    // The position was read before the text changed, because new lines alone would move the end
    // away from the view. A reset always goes to the end, also one caused by more output than the
    // model keeps.
    if (follow)
        scrollToEnd();
}

void ChatTerminalView::scrollToEnd() { m_output->scrollToEnd(); }
