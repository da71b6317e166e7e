/*
 * Lets the user write a prompt, attach file references, and choose project, provider and mode for
 * a new conversation, then hands the result to the store. Nearly everything shown is derived again
 * in refresh(), which store signals, edits and setters all lead to. The active session, if there
 * is one, decides agent, mode and folder; the composer's own choices count only until a
 * conversation exists. send() is the one way out for a prompt and clears the draft only after the
 * store has accepted it. Attachments live in a list, and refreshChips() brings the row of chips in
 * line with it.
 */
#include "ui/chat/chatcomposer.h"

#include "chat/appevents.h"
#include "chat/chatmarkdown.h"
#include "chat/chatstore.h"
#include "chat/files/workspacefilesystem.h"
#include "ui/chat/chatcomposerrules.h"
#include "ui/chat/chatdialogs.h"
#include "ui/chat/chatmenubutton.h"
#include "ui/chat/chatprojectpicker.h"
#include "ui/chat/chatpromptedit.h"
#include "ui/chat/chatsurface.h"
#include "ui/components/qvpressbutton.h"
#include "ui/components/qvrevealbox.h"
#include "ui/components/qvspinner.h"
#include "ui/components/qvsymbolbutton.h"
#include "ui/theme/qvanimatedvalue.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvpalette.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int cardMaximumWidth = 920;
// The reference a chip stands for.
const char* const chipURLProperty = "chipURL";

// The composer card: its surface, and a brighter edge while the editor has focus.
class Card final : public QWidget {
public:
    explicit Card(QWidget* parent)
        : QWidget(parent)
        , m_focus(new QVAnimatedValue(0, this))
    {
        connect(m_focus, &QVAnimatedValue::valueChanged, this, [this] { update(); });
    }
    void setFocused(bool focused) { m_focus->animateTo(focused ? 1 : 0, QVMotion::state()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The box ends three pixels above the widget's lower edge, which leaves a strip for the
        // shadow to show in.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -3);
        const qreal focus = std::clamp<qreal>(m_focus->value(), 0, 1);
        // A soft shadow below the card, deeper and darker with focus.
        for (int i = 3; i >= 1; --i) {
            // Three copies of the box lie on each other, moved down by 4, 3 and 2 px at rest and
            // by 5, 4 and 3 px with full focus, while the alpha of each goes from 22 to 30. Where
            // they overlap, next to the card, the shadow is darkest.
            QPainterPath shadow;
            shadow.addRoundedRect(box.translated(0, 1 + focus + i), 21, 21);
            painter.fillPath(shadow, QColor(0, 0, 0, int(std::lround(22 + 8 * focus))));
        }
        QPainterPath path;
        path.addRoundedRect(box, 21, 21);
        painter.fillPath(path, QVCanvas::composer());
        painter.setPen(QPen(QVPalette::mix(QVCanvas::hairline(), QVPalette::white(0.13), focus), 0.75));
        painter.drawPath(path);
    }

private:
    QVAnimatedValue* m_focus;
};

// The round send/stop button: its fill and its symbol ease between send,
// ready and stop on the state curve.
class SendButton final : public QVPressButton {
public:
    explicit SendButton(QWidget* parent)
        : QVPressButton(parent)
        , m_strong(new QVAnimatedValue(0, this))
        , m_stopShown(new QVAnimatedValue(0, this))
    {
        setFixedSize(34, 34);
        for (QVAnimatedValue* value : { m_strong, m_stopShown })
            connect(value, &QVAnimatedValue::valueChanged, this, [this] { update(); });
    }
    // Stop counts as strong even when nothing is ready to send, so emptying the draft during a
    // reply does not dim the button. setReady() uses the same condition, which lets the two be
    // called in either order.
    void setStop(bool stop)
    {
        m_stop = stop;
        setToolTip(stop ? QStringLiteral("Stop generating") : QStringLiteral("Send (Return)"));
        setAccessibleName(stop ? QStringLiteral("Stop generating") : QStringLiteral("Send message"));
        m_stopShown->animateTo(stop ? 1 : 0, QVMotion::state());
        m_strong->animateTo(m_stop || m_ready ? 1 : 0, QVMotion::state());
    }
    bool isStop() const { return m_stop; }
    void setReady(bool ready)
    {
        m_ready = ready;
        m_strong->animateTo(m_stop || m_ready ? 1 : 0, QVMotion::state());
    }

protected:
    void paintButton(QPainter& painter, const QRectF& rect) override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal strong = std::clamp<qreal>(m_strong->value(), 0, 1);
        const qreal stop = std::clamp<qreal>(m_stopShown->value(), 0, 1);
        painter.setPen(Qt::NoPen);
        // White from 6 % to 94 % opacity; halfway through the change, at 0.5, it stands at 50 %.
        painter.setBrush(QVPalette::white(0.06 + (0.94 - 0.06) * strong));
        painter.drawEllipse(rect.adjusted(0.5, 0.5, -0.5, -0.5));
        const QColor tint = QVPalette::mix(QVPalette::secondary(), QVCanvas::canvas(), strong);
        const QPointF c = rect.center();
        const qreal base = painter.opacity();
        // The two symbols cross-fade: at a stop value of 0.25 the arrow is drawn at 75 % and the
        // square at 25 %. A symbol with no share left is skipped.
        for (const bool stopSymbol : { false, true }) {
            const qreal shown = stopSymbol ? stop : 1 - stop;
            if (shown <= 0)
                continue;
            const qreal glyph = stopSymbol ? 9 : 12;
            // Multiplied with the opacity the painter arrived with, so that a fade set by the
            // caller still applies to the symbols.
            painter.setOpacity(base * shown);
            QVIcons::paint(painter, QRectF(c.x() - glyph / 2, c.y() - glyph / 2, glyph, glyph),
                stopSymbol ? QStringLiteral("stop.fill") : QStringLiteral("arrow.up"), tint);
        }
        painter.setOpacity(base);
    }

private:
    QVAnimatedValue* m_strong;
    QVAnimatedValue* m_stopShown;
    bool m_stop = false;
    bool m_ready = false;
};

QLabel* plainLabel(const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // QLabel guesses the format by default; notices, commands and file names must appear as
    // written, even when they look like markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

ChatMenuButton::Look controlLook()
{
    ChatMenuButton::Look look;
    look.font = QVFont::style(QVFont::TextStyle::Caption2, QFont::Medium);
    look.tint = QVPalette::secondary();
    look.trailingColor = QVPalette::tertiary();
    look.leadingSize = 12;
    return look;
}

// A menu takes a single "&" as the mark of a shortcut letter; "R&D" has to be passed as "R&&D" to
// be read as "R&D".
QString menuText(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

} // namespace

// The rows are added from top to bottom: notice, background work, waiting request, summary, card.
// Signals of the store and the first refresh come last because refresh() touches widgets from all
// of these rows.
ChatComposer::ChatComposer(ChatStore& store, AppEvents& events, ChatDialogs& dialogs, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_events(events)
    , m_dialogs(dialogs)
{
    auto* shell = new QVBoxLayout(this);
    shell->setContentsMargins(40, 10, 40, 18);
    shell->setSpacing(10);

    // A row takes the whole width up to 920 px and is centred beyond that. In a composer 1100 px
    // wide the margins leave 1020, so 50 px stay free on each side.
    auto centred = [shell](QWidget* widget) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(0);
        row->addWidget(widget, 1);
        row->addStretch(0);
        widget->setMaximumWidth(cardMaximumWidth);
        shell->addLayout(row);
    };

    m_notice = new QWidget(this);
    auto* notice = new QHBoxLayout(m_notice);
    notice->setContentsMargins(0, 0, 0, 0);
    notice->setSpacing(5);
    m_noticeIcon = new QLabel(m_notice);
    m_noticeIcon->setFixedSize(11, 11);
    m_noticeText = plainLabel(QVFont::style(QVFont::TextStyle::Caption2), QVPalette::orange(), m_notice);
    m_noticeText->setWordWrap(true);
    notice->addWidget(m_noticeIcon, 0, Qt::AlignTop);
    notice->addWidget(m_noticeText, 1);
    centred(m_notice);

    m_background = new QWidget(this);
    auto* background = new QHBoxLayout(m_background);
    background->setContentsMargins(0, 0, 0, 0);
    background->setSpacing(5);
    auto* backgroundIcon = new QLabel(m_background);
    backgroundIcon->setFixedSize(11, 11);
    backgroundIcon->setPixmap(
        QVIcons::pixmap(QStringLiteral("terminal"), 11, QVPalette::secondary(), devicePixelRatioF()));
    m_backgroundText = plainLabel(QVFont::style(QVFont::TextStyle::Caption2), QVPalette::secondary(), m_background);
    m_backgroundText->setWordWrap(true);
    ChatMenuButton::Look stopLook = controlLook();
    stopLook.height = 20;
    stopLook.leadingSize = 9;
    stopLook.tint = QVPalette::red();
    m_backgroundStop = new ChatMenuButton(stopLook, m_background);
    m_backgroundStop->setLeadingSymbol(QStringLiteral("stop.fill"));
    m_backgroundStop->setText(QStringLiteral("Stop"));
    m_backgroundStop->setAccessibleName(QStringLiteral("Stop what runs in the background"));
    // The session is looked up at the click instead of being captured, since this button outlives
    // any change of the active chat.
    connect(m_backgroundStop, &QAbstractButton::clicked, this, [this] {
        if (const auto current = session())
            m_store.stopBackgroundWork(current->id);
    });
    background->addWidget(backgroundIcon, 0, Qt::AlignVCenter);
    background->addWidget(m_backgroundText, 1);
    background->addWidget(m_backgroundStop, 0, Qt::AlignVCenter);
    centred(m_background);

    m_waiting = new QWidget(this);
    auto* waiting = new QHBoxLayout(m_waiting);
    waiting->setContentsMargins(0, 0, 0, 0);
    waiting->setSpacing(5);
    auto* waitingIcon = new QLabel(m_waiting);
    waitingIcon->setFixedSize(11, 11);
    waitingIcon->setPixmap(
        QVIcons::pixmap(QStringLiteral("exclamationmark.shield.fill"), 11, QVPalette::orange(), devicePixelRatioF()));
    m_waitingText = plainLabel(QVFont::style(QVFont::TextStyle::Caption2), QVPalette::orange(), m_waiting);
    m_waitingText->setWordWrap(true);
    ChatMenuButton::Look showLook = controlLook();
    showLook.height = 20;
    showLook.tint = QVPalette::orange();
    m_showRequest = new ChatMenuButton(showLook, m_waiting);
    m_showRequest->setText(QStringLiteral("Show request"));
    m_showRequest->setAccessibleName(QStringLiteral("Show request"));
    // The open request is looked up at the click too; if it has been answered meanwhile, nothing
    // is emitted.
    connect(m_showRequest, &QAbstractButton::clicked, this, [this] {
        const auto current = session();
        const auto open = current ? current->openRequest() : std::nullopt;
        if (open)
            Q_EMIT requestShown(open->messageId, open->request.id);
    });
    waiting->addWidget(waitingIcon, 0, Qt::AlignVCenter);
    waiting->addWidget(m_waitingText, 1);
    waiting->addWidget(m_showRequest, 0, Qt::AlignVCenter);
    centred(m_waiting);

    m_summary = new ChatSurface(-1, QVCanvas::surfaceRaised(), QVCanvas::hairline(), this);
    m_summary->setFixedHeight(34);
    auto* summary = new QHBoxLayout(m_summary);
    summary->setContentsMargins(13, 0, 13, 0);
    summary->setSpacing(8);
    m_summarySpinner = new QVSpinner(12, m_summary);
    m_summaryIcon = new QLabel(m_summary);
    m_summaryIcon->setFixedSize(11, 11);
    m_summaryText
        = plainLabel(QVFont::style(QVFont::TextStyle::Caption, QFont::Medium), QVPalette::secondary(), m_summary);
    summary->addWidget(m_summarySpinner);
    summary->addWidget(m_summaryIcon);
    summary->addWidget(m_summaryText);
    auto* summaryRow = new QHBoxLayout;
    summaryRow->addStretch(1);
    m_summaryBox = new QVRevealBox(this);
    m_summaryBox->setRise(4);
    m_summaryBox->setContent(m_summary);
    summaryRow->addWidget(m_summaryBox);
    summaryRow->addStretch(1);
    shell->addLayout(summaryRow);

    auto* card = new Card(this);
    // The member knows the card only as a widget, as Card is local to this file; the typed pointer
    // is kept for the focus connection further down.
    m_card = card;
    auto* cardLayout = new QVBoxLayout(m_card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(0);

    m_editor = new ChatPromptEdit(m_card);
    // Starts at the height of an empty draft, so the first refresh() aims at the height the editor
    // already has.
    m_editorHeight = new QVAnimatedValue(ChatComposerRules::editorHeight(QString()), this);
    m_editor->setFixedHeight(int(m_editorHeight->value()));
    connect(m_editorHeight, &QVAnimatedValue::valueChanged, m_editor,
        [this](qreal height) { m_editor->setFixedHeight(int(std::lround(height))); });
    m_editor->setFont(QVFont::style(QVFont::TextStyle::Body));
    QPalette editorPalette = m_editor->palette();
    // The editor paints no ground of its own, which lets the card's fill and rounded corners show
    // through.
    editorPalette.setColor(QPalette::Base, Qt::transparent);
    editorPalette.setColor(QPalette::PlaceholderText, QVPalette::tertiary());
    m_editor->setPalette(editorPalette);
    auto* editorArea = new QHBoxLayout;
    editorArea->setContentsMargins(16, 9, 16, 0);
    editorArea->addWidget(m_editor);
    cardLayout->addLayout(editorArea);

    m_strip = new QScrollArea(m_card);
    m_strip->setFrameShape(QFrame::NoFrame);
    m_strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setWidgetResizable(true);
    m_strip->setFixedHeight(25);
    m_strip->viewport()->setAutoFillBackground(false);
    m_chips = new QWidget(m_strip);
    m_chipsLayout = new QHBoxLayout(m_chips);
    m_chipsLayout->setContentsMargins(0, 0, 0, 0);
    m_chipsLayout->setSpacing(6);
    // This stretch must stay the last item: it pushes the chips to the left, and refreshChips()
    // inserts new ones right before it.
    m_chipsLayout->addStretch(1);
    m_strip->setWidget(m_chips);
    // QScrollArea paints the content's background unless told otherwise.
    m_chips->setAutoFillBackground(false);
    auto* stripArea = new QHBoxLayout;
    stripArea->setContentsMargins(14, 0, 14, 7);
    m_stripBox = new QVRevealBox(m_card);
    m_stripBox->setRise(4);
    m_stripBox->setContent(m_strip);
    stripArea->addWidget(m_stripBox);
    cardLayout->addLayout(stripArea);

    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(13, 0, 13, 11);
    controls->setSpacing(6);

    ChatMenuButton::Look attachLook = controlLook();
    attachLook.fixedWidth = 25;
    attachLook.horizontalPadding = 0;
    m_attach = new ChatMenuButton(attachLook, m_card);
    m_attach->setLeadingSymbol(QStringLiteral("plus"));
    m_attach->setToolTip(QStringLiteral("Add file references"));
    m_attach->setAccessibleName(QStringLiteral("Add file references"));
    m_attach->setMenuFactory([this](QWidget* parent) { return buildAttachmentMenu(parent); });
    controls->addWidget(m_attach);

    // Picker and label share this place in the row. refresh() shows the picker while the folder
    // can still be chosen and the label once a conversation has fixed it.
    m_picker = new ChatProjectPicker(m_store, m_dialogs, m_card);
    connect(m_picker, &ChatProjectPicker::projectChosen, this, [this](const QUrl& url) { setProjectURL(url); });
    controls->addWidget(m_picker);
    m_projectLabel = new ChatMenuButton(controlLook(), m_card);
    m_projectLabel->setLeadingSymbol(QStringLiteral("folder"));
    controls->addWidget(m_projectLabel);

    m_modeButton = new ChatMenuButton(controlLook(), m_card);
    controls->addWidget(m_modeButton);

    m_autoApply = new QCheckBox(QStringLiteral("Auto-apply"), m_card);
    m_autoApply->setFont(QVFont::style(QVFont::TextStyle::Caption2));
    m_autoApply->setToolTip(QStringLiteral("Apply Cursor file edits without a per-change prompt"));
    // toggled() also fires when code changes the box, so each setChecked() on it is wrapped in a
    // QSignalBlocker.
    connect(m_autoApply, &QCheckBox::toggled, this, &ChatComposer::autoApplyToggled);
    controls->addWidget(m_autoApply);

    controls->addStretch(1);
    controls->addSpacing(8);

    ChatMenuButton::Look providerLook = controlLook();
    providerLook.leadingSize = 14;
    m_providerButton = new ChatMenuButton(providerLook, m_card);
    controls->addWidget(m_providerButton);

    // The local `send` hides the method of that name, hence this->send() in the lambdas.
    auto* send = new SendButton(m_card);
    send->setObjectName(QStringLiteral("chat.send"));
    m_send = send;
    connect(m_send, &QAbstractButton::clicked, this, [this, send] {
        // The click follows what the button shows, not a fresh look at the store, so it does what
        // the user saw when pressing it.
        if (send->isStop()) {
            if (const auto current = session())
                m_store.interrupt(current->id);
        } else {
            this->send();
        }
    });
    controls->addWidget(m_send);
    cardLayout->addLayout(controls);
    centred(m_card);

    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    // Works from any child of the composer that has the focus, not just from the editor.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    // While the agent works, a prompt is refused with the reason, never dropped in silence.
    connect(shortcut, &QShortcut::activated, this, [this] { this->send(); });
    connect(m_editor, &ChatPromptEdit::sendRequested, this, [this] { this->send(); });
    connect(m_editor, &QPlainTextEdit::textChanged, this, &ChatComposer::draftEdited);
    connect(m_editor, &ChatPromptEdit::filesPasted, this, &ChatComposer::addAttachments);
    connect(m_editor, &ChatPromptEdit::focusChanged, this, [card](bool focused) { card->setFocused(focused); });

    // These signals only say that something changed; refresh() reads all of it again. A change of
    // the active chat has its own slot because attachments and refusal must go as well.
    connect(&m_store, &ChatStore::sessionsChanged, this, &ChatComposer::refresh);
    connect(&m_store, &ChatStore::backgroundWorkChanged, this, &ChatComposer::refresh);
    connect(&m_store, &ChatStore::availabilityChanged, this, &ChatComposer::refresh);
    connect(&m_store, &ChatStore::hydratingHistorySessionIDsChanged, this, &ChatComposer::refresh);
    connect(&m_store, &ChatStore::activeSessionIDChanged, this, &ChatComposer::activeSessionChanged);
    connect(&m_events, &AppEvents::chatInsertPrompt, this, &ChatComposer::insertPrompt);
    connect(&m_events, &AppEvents::chatAttachFile, this, &ChatComposer::attachFile);

    // Whoever gives the composer the focus thereby gives it to the editor.
    setFocusProxy(m_editor);
    refreshChips();
    refresh();
}

std::optional<ChatSession> ChatComposer::session() const { return m_store.activeSession(); }

// A conversation keeps the agent it began with; m_provider is only the choice for the next new
// one. effectiveProjectURL() treats the folder the same way, so a setter called during a
// conversation changes what a later chat starts with and not the current one.
AgentPlatform ChatComposer::effectiveAgent() const
{
    const auto current = session();
    return current ? current->platform : m_provider;
}

std::optional<QUrl> ChatComposer::effectiveProjectURL() const
{
    const auto current = session();
    return current ? std::optional(current->projectURL) : m_projectURL;
}

// A program counts as found when the store has a path for it. Whether a search is still going on
// is a separate question, which callers put to isDiscoveringPrograms().
bool ChatComposer::programFound(AgentPlatform platform) const
{
    return m_store.availabilityOf(platform).path.has_value();
}

QString ChatComposer::draft() const { return m_editor->toPlainText(); }

// Setting the same text again would fire textChanged and throw away the undo history, so it is
// skipped; the cursor goes to the end in either case.
void ChatComposer::setDraft(const QString& text)
{
    if (text != draft())
        m_editor->setPlainText(text);
    m_editor->moveCursor(QTextCursor::End);
}

// The order is the same in setMode() and setProjectURL(): store the value, refresh, then tell the
// outside, so a listener finds the composer already up to date. The early return also ends the
// loop when a listener sets the same value back.
void ChatComposer::setProvider(AgentPlatform provider)
{
    if (provider == m_provider)
        return;
    m_provider = provider;
    refresh();
    Q_EMIT providerChanged(provider);
}

void ChatComposer::setMode(ChatMode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    refresh();
    Q_EMIT modeChanged(mode);
}

void ChatComposer::setProjectURL(const std::optional<QUrl>& projectURL)
{
    if (projectURL == m_projectURL)
        return;
    m_projectURL = projectURL;
    refresh();
    Q_EMIT projectURLChanged(projectURL);
}

// Duplicates are sorted out by the rule, whose result says whether the chips need a new pass.
void ChatComposer::addAttachments(const QList<QUrl>& urls)
{
    if (ChatComposerRules::appendUnique(m_attachments, urls))
        refreshChips();
}

void ChatComposer::removeAttachment(const QUrl& url)
{
    if (m_attachments.removeAll(url) > 0)
        refreshChips();
}

void ChatComposer::removeAllAttachments()
{
    if (m_attachments.isEmpty())
        return;
    m_attachments.clear();
    refreshChips();
}

// Gathers what the rule needs and leaves the decision to it. `busy` says whether a running reply
// counts against sending: the button's state has to know, while send() lets such a prompt through
// to get the store's reason.
bool ChatComposer::canSend(SendWhileBusy busy) const
{
    const auto current = session();
    ChatComposerRules::SendInputs inputs;
    inputs.hasSession = current.has_value();
    inputs.hydrating = current && m_store.hydratingHistorySessionIDs().contains(current->id);
    // The rule reads only whether the draft is blank; a keystroke in a giant draft copies none of it.
    inputs.draft = m_editor->isBlank() ? QString() : QStringLiteral("\u2026");
    inputs.attachmentCount = m_attachments.size();
    inputs.hasProject = effectiveProjectURL().has_value();
    inputs.programFound = programFound(effectiveAgent());
    inputs.discovering = m_store.isDiscoveringPrograms();
    // With SendWhileBusy::Ask this is false even during a reply, so only the other conditions can
    // hold the prompt back.
    inputs.sessionBusy = busy == SendWhileBusy::No && current && m_store.isSending(current->id);
    return ChatComposerRules::canSend(inputs);
}

// Blank drafts, a missing project or program and the like end here without a word, as the button
// and the notice already tell of them. Beyond that a new conversation is started if none is
// active, and its id is used for the prompt just as an existing one would be.
void ChatComposer::send()
{
    // A busy chat is the store's to refuse, with its reason.
    if (!canSend(SendWhileBusy::Ask))
        return;
    // Built before startSession(): a change of the active chat clears m_attachments, and the
    // references would then be missing from the prompt.
    const QString prompt = ChatComposerRules::buildPrompt(draft(), m_attachments);
    QString id;
    if (const auto current = session()) {
        id = current->id;
    } else {
        // Guards the dereference below; without a session the folder can only come from
        // m_projectURL.
        if (!m_projectURL)
            return;
        id = m_store.startSession(m_provider, *m_projectURL, m_mode);
    }
    // Nothing typed is dropped: the draft goes only once the store took it.
    const Status status = m_store.send(prompt, id);
    if (!status.ok()) {
        // Set before setRefusal(), whose refresh() reads it. A refusal because of a running reply
        // goes away when that reply ends; one with another cause stays until the draft is edited,
        // the chat changes or a prompt is accepted.
        m_refusedWhileBusy = m_store.isSending(id);
        setRefusal(status.error());
        return;
    }
    setRefusal({});
    setDraft(QString());
    removeAllAttachments();
    refresh();
}

void ChatComposer::setRefusal(const QString& reason)
{
    m_refusal = reason;
    refresh();
}

void ChatComposer::pickFiles()
{
    // The dialog opens in the project folder, or with an empty URL when no folder is chosen yet.
    const std::optional<QUrl> start = effectiveProjectURL();
    // The files go to the chat that asked for them, and to no other.
    const std::optional<QString> asking = m_store.activeSessionID();
    m_dialogs.chooseFiles(window(),
        { QStringLiteral("Add file references to this chat"), QStringLiteral("Add Files"), start.value_or(QUrl()) },
        this, [this, asking](const QList<QUrl>& chosen) {
            // Two empty ids compare equal, so files picked before a conversation exists are still
            // taken as long as none has become active. An empty list means that nothing was
            // chosen.
            if (chosen.isEmpty() || m_store.activeSessionID() != asking)
                return;
            addAttachments(chosen);
            m_editor->setFocus();
        });
}

void ChatComposer::insertPrompt(const QString& text)
{
    if (text.isEmpty())
        return;
    // Goes through setDraft(), so the cursor ends up behind all the text and typing continues
    // there.
    setDraft(ChatComposerRules::insertText(draft(), text));
    m_editor->setFocus();
}

void ChatComposer::attachFile(const QUrl& url)
{
    if (!url.isValid() || url.isEmpty())
        return;
    // A file that is already attached adds no second chip, but the editor gets the focus all the
    // same.
    addAttachments({ url });
    m_editor->setFocus();
}

// References and refusal belong to the chat that was left and are dropped; the typed draft is not
// touched and comes along to the new one.
void ChatComposer::activeSessionChanged()
{
    m_attachments.clear();
    m_refusal.clear();
    refreshChips();
    refresh();
    m_editor->setFocus();
}

// Runs on every change of the text, whether typed or set by setDraft(). Any edit drops the
// refusal, since its reason was about the prompt as it stood.
void ChatComposer::draftEdited()
{
    const bool empty = m_editor->document()->isEmpty();
    // Only the step from empty to not empty takes the focus: "" to "a" does, "a" to "ab" does not.
    if (m_draftWasEmpty && !empty)
        m_editor->setFocus();
    m_draftWasEmpty = empty;
    if (!m_refusal.isEmpty())
        m_refusal.clear();
    refresh();
}

// Switching off takes effect at once, switching on only after the user has confirmed it. Between
// the click and the answer the box is put back to off, so it does not claim something the store
// does not hold.
void ChatComposer::autoApplyToggled(bool on)
{
    const auto current = session();
    if (!current)
        return;
    if (!on) {
        m_store.setAutoApply(false, current->id);
        return;
    }
    // The switch shows on only once the store holds the flag.
    {
        // Without the blocker this setChecked() would enter the slot again with `on` false and
        // write to the store.
        const QSignalBlocker blocker(m_autoApply);
        m_autoApply->setChecked(false);
    }
    const QString folder = chatLastPathComponent(current->projectURL);
    // The answer may come after the user has moved to another chat; the captured id keeps the
    // permission with the chat it was asked for.
    const QString id = current->id;
    m_dialogs.confirm(window(),
        { QStringLiteral("Auto-apply file edits?"),
            QStringLiteral("Cursor can write and run changes in ") + folder
                + QStringLiteral(" without asking each time. Only use this for work you trust."),
            QStringLiteral("Turn on"), true },
        this, [this, id](bool accepted) {
            if (accepted)
                m_store.setAutoApply(true, id);
            // Sets the box from the store's flag, after a refusal as well as after a yes.
            refresh();
        });
}

// Brings every row and button in line with the store and the composer's own fields. It runs often,
// so it may be called at any time and in any state, with or without a session. It must not change
// the draft: that would fire textChanged, and draftEdited() would call it again.
void ChatComposer::refresh()
{
    const auto current = session();
    // A refusal caused by a running reply has lost its reason once that chat is idle or no session
    // is active. This comes before the notice is filled, so the old text does not show for another
    // pass.
    if (m_refusedWhileBusy && !(current && m_store.isSending(current->id))) {
        m_refusedWhileBusy = false;
        m_refusal.clear();
    }
    // Stays empty without a session; the rules below take that as the state before a conversation.
    std::optional<ChatComposerRules::SessionState> state;
    if (current)
        state = ChatComposerRules::SessionState { *current, m_store.hydratingHistorySessionIDs().contains(current->id),
            m_store.isWaitingForDiscovery(current->id) };

    m_editor->setPlaceholderText(ChatComposerRules::placeholder(state));
    // The height needs the first lines only; a keystroke in a giant draft does not copy it all.
    m_editorHeight->animateTo(ChatComposerRules::editorHeight(m_editor->startOfText(16'384)), QVMotion::state());

    const AgentPlatform agent = effectiveAgent();
    const auto note = ChatComposerRules::availabilityNote(agent, programFound(agent), m_store.isDiscoveringPrograms());
    const bool warning = !m_refusal.isEmpty() || (note && note->warning);
    // The refusal goes before the note about the program. When there is neither, the text is empty
    // and the whole row is hidden further down.
    m_noticeText->setText(!m_refusal.isEmpty() ? m_refusal : note ? note->text : QString());
    QPalette palette = m_noticeText->palette();
    palette.setColor(QPalette::WindowText, warning ? QVPalette::orange() : QVPalette::secondary());
    m_noticeText->setPalette(palette);
    m_noticeIcon->setPixmap(QVIcons::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 11,
        warning ? QVPalette::orange() : QVPalette::secondary(), devicePixelRatioF()));
    m_noticeIcon->setVisible(warning);
    m_notice->setVisible(!m_noticeText->text().isEmpty());

    const QStringList running = current ? m_store.backgroundWork(current->id) : QStringList();
    QString runningText = ChatMarkdown::withVisibleControls(running.join(QStringLiteral(", ")));
    // Commands come from the agent: a long one keeps its start.
    constexpr qsizetype runningLimit = 300;
    // The limit counts UTF-16 units. If the 300th unit is the first half of a surrogate pair, 299
    // are kept, so the pair is not split in the middle; the ellipsis is added after that.
    if (runningText.size() > runningLimit)
        runningText = runningText.left(runningLimit - (runningText.at(runningLimit - 1).isHighSurrogate() ? 1 : 0))
            + QStringLiteral("\u2026");
    m_backgroundText->setText(
        running.isEmpty() ? QString() : QStringLiteral("Running in the background: ") + runningText);
    // Qt shows a tooltip as rich text when it looks like markup, and these words come from the
    // agent, so they pass through chatPlainToolTip() first.
    m_backgroundText->setToolTip(chatPlainToolTip(m_backgroundText->text()));
    m_background->setVisible(!running.isEmpty());

    // A request of work in the background waits far above; the prompt stays free.
    const std::optional<QString> waitingText = current ? ChatComposerRules::waitingRequestText(*current) : std::nullopt;
    m_waitingText->setText(waitingText.value_or(QString()));
    m_waitingText->setToolTip(chatPlainToolTip(m_waitingText->text()));
    m_waiting->setAccessibleName(m_waitingText->text());
    m_waiting->setVisible(waitingText.has_value());

    const std::optional<QString> summary = ChatComposerRules::activitySummary(state);
    m_summaryBox->setOpen(summary.has_value());
    // When there is nothing to say only the box is closed and the last text remains in the label,
    // which is why summaryText() asks isOpen(). A summary must come only with a session, as this
    // branch reads `current`.
    if (summary) {
        m_summaryText->setText(*summary);
        // Spinner and icon take turns in the same place. While the history is being loaded the
        // icon stands there even if the status says Streaming.
        const bool streaming = current->status == ChatSessionStatus::Streaming && !(state && state->hydrating);
        m_summarySpinner->setVisible(streaming);
        m_summaryIcon->setVisible(!streaming);
        m_summaryIcon->setPixmap(QVIcons::pixmap(current->status == ChatSessionStatus::AwaitingApproval
                ? QStringLiteral("exclamationmark.shield.fill")
                : QStringLiteral("checkmark.circle.fill"),
            11, QVPalette::secondary(), devicePixelRatioF()));
    }

    // Provider, mode and folder are fixed once a conversation exists.
    const bool fixed = current.has_value();
    m_providerButton->setLeadingPlatform(agent);
    m_providerButton->setText(AgentPlatforms::displayName(agent));
    m_providerButton->setTrailingSymbol(fixed ? QString() : QStringLiteral("chevron.up.chevron.down"));
    // An empty function leaves the button without a menu. The type is spelled out because the two
    // branches of the conditional need a common one; the mode button below does the same.
    m_providerButton->setMenuFactory(
        fixed ? std::function<QMenu*(QWidget*)>() : [this](QWidget* parent) { return buildProviderMenu(parent); });
    m_providerButton->setToolTip(fixed ? QStringLiteral("Provider is fixed for this task") : QString());
    m_providerButton->setAccessibleName(QStringLiteral("Provider: ") + AgentPlatforms::displayName(agent));

    const ChatMode mode = current ? current->mode : m_mode;
    // The symbol, label and tint come from the conversation's mode if there is one, otherwise from
    // the choice made here.
    m_modeButton->setLeadingSymbol(ChatComposerRules::modeIcon(mode));
    m_modeButton->setText(ChatComposerRules::modeLabel(mode));
    m_modeButton->setTint(mode == ChatMode::Agent ? QVPalette::orange() : QVPalette::secondary());
    m_modeButton->setTrailingSymbol(fixed ? QString() : QStringLiteral("chevron.up.chevron.down"));
    m_modeButton->setMenuFactory(
        fixed ? std::function<QMenu*(QWidget*)>() : [this](QWidget* parent) { return buildModeMenu(parent); });
    m_modeButton->setToolTip(ChatComposerRules::modeHelp(mode, m_store.supportsApprovals(agent)));
    m_modeButton->setAccessibleName(QStringLiteral("Mode: ") + ChatComposerRules::modeLabel(mode));

    m_picker->setVisible(!fixed);
    m_picker->setProjectURL(m_projectURL);
    m_projectLabel->setVisible(fixed);
    if (current) {
        m_projectLabel->setText(chatLastPathComponent(current->projectURL));
        m_projectLabel->setToolTip(chatPlainToolTip(current->projectURL.toLocalFile()));
        m_projectLabel->setAccessibleName(
            QStringLiteral("Project folder: ") + chatLastPathComponent(current->projectURL));
    }

    // The switch exists for Cursor conversations in Agent mode only; before the first prompt there
    // is no session to hold the flag, so it is hidden then too.
    const bool autoApply = current && current->platform == AgentPlatform::Cursor && current->mode == ChatMode::Agent;
    m_autoApply->setVisible(autoApply);
    {
        // Moving to a chat whose flag is on would otherwise look like a click and open the
        // confirmation.
        const QSignalBlocker blocker(m_autoApply);
        m_autoApply->setChecked(current && current->autoApply);
    }

    // The cast holds because the constructor puts nothing but a SendButton into m_send.
    auto* send = static_cast<SendButton*>(m_send);
    const bool sending = current && m_store.isSending(current->id);
    send->setStop(sending);
    const bool ready = canSend();
    send->setReady(ready);
    // During a reply the button must work even with a blank draft, since it is then the way to
    // stop.
    send->setEnabled(sending || ready);
}

// Compares the open chips with m_attachments, closes those whose reference is gone and adds the
// missing ones. Chips that stay are not rebuilt, so they neither flicker nor animate again. Each
// change of the list has to be followed by a call of this.
void ChatComposer::refreshChips()
{
    // A chip stays as long as its reference: new ones come in, removed ones go.
    QList<QUrl> shown;
    for (int i = 0; i < m_chipsLayout->count(); ++i) {
        auto* box = qobject_cast<QVRevealBox*>(m_chipsLayout->itemAt(i)->widget());
        // Skips the stretch at the end, which has no widget, and boxes that are already closing. A
        // reference added again while its old chip closes therefore gets a new chip.
        if (!box || !box->isOpen())
            continue;
        const QUrl url = box->property(chipURLProperty).toUrl();
        if (m_attachments.contains(url)) {
            shown.append(url);
            continue;
        }
        // Connected before the box is told to close, so the signal is caught even if it comes at
        // once. The box stays in the layout until it has settled, and deleteLater() lets it finish
        // its own signal first.
        connect(box, &QVRevealBox::settled, box, [box](bool open) {
            if (!open)
                box->deleteLater();
        });
        box->setOpen(false);
    }
    // The new chips follow the order of the list, behind those already shown.
    for (const QUrl& url : std::as_const(m_attachments)) {
        if (shown.contains(url))
            continue;
        auto* chip = new ChatSurface(7, QVPalette::white(0.05), QVCanvas::hairline(), m_chips);
        chip->setFixedHeight(25);
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(8, 0, 4, 0);
        row->setSpacing(6);
        auto* icon = new QLabel(chip);
        icon->setPixmap(QVIcons::pixmap(QStringLiteral("doc"), 11, QVPalette::secondary(), devicePixelRatioF()));
        const QString name = ChatComposerRules::referenceName(url);
        QLabel* label
            = plainLabel(QVFont::style(QVFont::TextStyle::Caption2, QFont::Medium), QVPalette::primary(), chip);
        label->setText(name);
        label->setToolTip(
            chatPlainToolTip(url.isLocalFile() ? WorkspaceFileSystem::displayName(ChatComposerRules::referencePath(url))
                                               : url.toString()));
        auto* remove = new QVSymbolButton(QStringLiteral("xmark"), QVPalette::tertiary(), 8, QSize(16, 16), chip);
        remove->setToolTip(chatPlainToolTip(QStringLiteral("Remove ") + name));
        remove->setAccessibleName(QStringLiteral("Remove ") + name);
        // The URL is captured by value, as the list entry is gone before the handler ends. The
        // click closes the very chip it came from, which survives because its deletion is
        // deferred.
        connect(remove, &QAbstractButton::clicked, this, [this, url] { removeAttachment(url); });
        row->addWidget(icon);
        row->addWidget(label);
        row->addWidget(remove);
        // Chips grow from 96 % about their centre as they fade in; going, the
        // chips after one slide into its place.
        auto* box = new QVRevealBox(m_chips);
        box->setAnimatesHeight(false);
        box->setNarrowsAsItGoes(true);
        box->setStartScale(0.96);
        // Read back by the next pass to tell which reference the box belongs to.
        box->setProperty(chipURLProperty, url);
        box->setContent(chip);
        // With two chips and the stretch the count is 3, so the new box goes in at index 2 and the
        // stretch stays last.
        m_chipsLayout->insertWidget(m_chipsLayout->count() - 1, box);
        box->setOpen(true);
    }
    m_stripBox->setOpen(!m_attachments.isEmpty());
    // References count towards whether a prompt can be sent, so the send button has to be worked
    // out again.
    refresh();
}

// isHidden() reflects what refresh() decided, even while the window itself is not on screen;
// isVisible() would be false then. The next two getters rely on the same.
QString ChatComposer::noticeText() const { return m_notice->isHidden() ? QString() : m_noticeText->text(); }

QString ChatComposer::backgroundText() const { return m_background->isHidden() ? QString() : m_backgroundText->text(); }

QString ChatComposer::waitingRequestText() const { return m_waiting->isHidden() ? QString() : m_waitingText->text(); }

QString ChatComposer::summaryText() const { return m_summaryBox->isOpen() ? m_summaryText->text() : QString(); }

// Lists the buttons in the order of the chips. Chips that are closing are left out, though they
// are still in the layout.
QList<QAbstractButton*> ChatComposer::chipRemoveButtons() const
{
    QList<QAbstractButton*> buttons;
    for (int i = 0; i < m_chipsLayout->count(); ++i) {
        auto* box = qobject_cast<QVRevealBox*>(m_chipsLayout->itemAt(i)->widget());
        // A chip contains a single button, so the first one found is its remove button.
        if (box && box->isOpen() && box->content())
            buttons.append(box->content()->findChild<QAbstractButton*>());
    }
    return buttons;
}

bool ChatComposer::isShowingStop() const { return static_cast<SendButton*>(m_send)->isStop(); }

// The content depends on the moment: the panes are offered only with an active conversation, and
// "Remove all files" only when there are some. The menu belongs to `parent`.
QMenu* ChatComposer::buildAttachmentMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    const QColor color = QVPalette::secondary();
    menu->addAction(QVIcons::icon(QStringLiteral("paperclip"), color), QStringLiteral("Add files\u2026"), this,
        &ChatComposer::pickFiles);
    if (session()) {
        menu->addSeparator();
        const std::pair<ChatToolKind, std::pair<const char*, const char*>> panes[] = {
            { ChatToolKind::Files, { "Open files", "folder" } },
            { ChatToolKind::Browser, { "Open browser", "globe" } },
            { ChatToolKind::Computer, { "Open computer use", "rectangle.on.rectangle" } },
        };
        for (const auto& [kind, texts] : panes) {
            const ChatToolKind pane = kind;
            menu->addAction(QVIcons::icon(QString::fromLatin1(texts.second), color), QString::fromLatin1(texts.first),
                this, [this, pane] { Q_EMIT m_events.chatOpenWorkspace(pane); });
        }
    }
    if (!m_attachments.isEmpty()) {
        menu->addSeparator();
        menu->addAction(QVIcons::icon(QStringLiteral("xmark"), color), QStringLiteral("Remove all files"), this,
            &ChatComposer::removeAllAttachments);
    }
    return menu;
}

// Offered only while no conversation is active, so the check mark goes by m_provider and not by
// effectiveAgent().
QMenu* ChatComposer::buildProviderMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    for (const AgentPlatform platform : AgentPlatforms::allCases) {
        QAction* item = menu->addAction(
            menuText(AgentPlatforms::displayName(platform)), this, [this, platform] { setProvider(platform); });
        if (platform == m_provider)
            item->setIcon(QVIcons::icon(QStringLiteral("checkmark"), QVPalette::primary()));
    }
    return menu;
}

QMenu* ChatComposer::buildModeMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    // QMenu shows no tooltips of its actions by default; without this the help texts set below
    // would never appear.
    menu->setToolTipsVisible(true);
    for (const ChatMode mode : ChatModes::allCases) {
        QAction* item = menu->addAction(QVIcons::icon(ChatComposerRules::modeIcon(mode),
                                            mode == ChatMode::Agent ? QVPalette::orange() : QVPalette::secondary()),
            ChatComposerRules::modeLabel(mode), this, [this, mode] { setMode(mode); });
        // Asks about the chosen provider, since what a mode means can depend on whether its
        // approvals are supported.
        item->setToolTip(ChatComposerRules::modeHelp(mode, m_store.supportsApprovals(m_provider)));
    }
    return menu;
}

// Fades from nothing at the top edge to nearly solid, so what lies behind the composer runs out
// softly above the card. At a height of 200 px the full 98 % is reached at 56 px and kept down to
// the bottom.
void ChatComposer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    QColor clear = QVCanvas::canvas();
    clear.setAlphaF(0);
    QColor solid = QVCanvas::canvas();
    solid.setAlphaF(0.98);
    gradient.setColorAt(0, clear);
    gradient.setColorAt(0.28, solid);
    gradient.setColorAt(1, solid);
    painter.fillRect(rect(), gradient);
}
