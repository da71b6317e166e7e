/*
 * Shows what to do when an agent's command-line program was not found: open the install docs, run
 * a command in a terminal, check again. The constructor builds the card and connects the buttons
 * once; setAvailability() then fits texts and links to a platform. Docs and terminal are opened
 * from here through m_desktop, but the check is only asked for with retryRequested(), and its
 * progress is reported back through setChecking().
 */
#include "ui/chat/chatbackendsetup.h"

#include "platform/desktopservices.h"
#include "ui/chat/chatblockstyle.h"
#include "ui/components/handoff.h"
#include "ui/components/platformicon.h"
#include "ui/components/qvlabels.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton* smallButton(const QString& text, bool bordered, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(QVFont::style(QVFont::TextStyle::Caption));
    // Only the borderless style has a rule for the disabled look: it is the one used by "Check
    // again", which setChecking() disables. Its zero side padding lets the text line up with the
    // card's left edge. arg() belongs to the second literal alone.
    button->setStyleSheet(bordered ? QStringLiteral("QPushButton { background: rgba(255,255,255,14); color: "
                                                    "rgba(255,255,255,215); border: 1px solid rgba(255,255,255,28);"
                                                    " border-radius: 5px; padding: 3px 10px; }"
                                                    "QPushButton:hover { background: rgba(255,255,255,24); }")
                                   : QStringLiteral("QPushButton { background: transparent; color: %1; border: none;"
                                                    " padding: 3px 0px; }"
                                                    "QPushButton:disabled { color: rgba(255,255,255,90); }")
                                         .arg(QVPalette::white(0.85).name(QColor::HexArgb)));
    return button;
}

// A label with a rounded background of its own, drawn first so that the text lies on top.
class Chip final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QVMaterial::fill(painter, QRectF(rect()), 6, QVPalette::white(0.06));
        // QLabel opens its own painter on this widget, and Qt allows one active painter per
        // device, so this one has to end first.
        painter.end();
        QLabel::paintEvent(event);
    }
};

} // namespace

QString ChatBackendSetup::commandFor(AgentPlatform platform)
{
    switch (platform) {
    case AgentPlatform::Claude:
        return QStringLiteral("claude");
    case AgentPlatform::Cursor:
        return QStringLiteral("agent login");
    case AgentPlatform::Zevev:
        return QStringLiteral("zevev login");
    }
    // Reached only by a value outside the named platforms; the chip then stays empty.
    return {};
}

QUrl ChatBackendSetup::docsFor(AgentPlatform platform)
{
    switch (platform) {
    case AgentPlatform::Claude:
        return QUrl(QStringLiteral("https://docs.anthropic.com/en/docs/claude-code/setup"));
    case AgentPlatform::Cursor:
        return QUrl(QStringLiteral("https://docs.cursor.com/en/cli/overview"));
    case AgentPlatform::Zevev:
        return QUrl(QStringLiteral("https://zevev.dev/docs/cli"));
    }
    // An empty QUrl is not valid, which setAvailability() uses to hide the docs button.
    return {};
}

ChatBackendSetup::ChatBackendSetup(DesktopServices& desktop, QWidget* parent)
    : QWidget(parent)
    , m_desktop(desktop)
    , m_icon(new PlatformIcon(AgentPlatform::Claude, 28, this))
    , m_title(QVLabels::make({}, QVFont::style(QVFont::TextStyle::Headline), QVPalette::primary(), this))
    , m_message(QVLabels::make({}, QVFont::style(QVFont::TextStyle::Caption), QVPalette::secondary(), this))
    , m_docs(smallButton(QStringLiteral("Open install docs"), true, this))
    , m_chip(new Chip(this))
    , m_terminal(smallButton(QStringLiteral("Open Terminal"), true, this))
    , m_terminalError(QVLabels::make({}, QVFont::style(QVFont::TextStyle::Caption), QVPalette::orange(), this))
    , m_checkAgain(smallButton(QStringLiteral("Check again"), false, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(m_icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_message->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_message);
    heading->addLayout(texts, 1);
    layout->addLayout(heading);

    layout->addWidget(m_docs, 0, Qt::AlignLeft);

    auto* command = new QHBoxLayout;
    command->setSpacing(8);
    command->addWidget(QVLabels::make(QStringLiteral("In a terminal, run:"), QVFont::style(QVFont::TextStyle::Caption),
                           QVPalette::secondary(), this),
        0, Qt::AlignVCenter);
    // Keeps the label from guessing at rich text, so a command is shown character for character.
    m_chip->setTextFormat(Qt::PlainText);
    m_chip->setFont(ChatBlockStyle::monospace(10));
    m_chip->setContentsMargins(8, 3, 8, 3);
    QVLabels::setColor(m_chip, QVPalette::primary());
    command->addWidget(m_chip, 0, Qt::AlignVCenter);
    m_terminal->setIcon(QVIcons::icon(QStringLiteral("terminal"), QVPalette::white(0.85), 12));
    m_terminal->setIconSize(QSize(12, 12));
    command->addWidget(m_terminal, 0, Qt::AlignVCenter);
    command->addStretch(1);
    layout->addLayout(command);
    m_terminalError->setWordWrap(true);
    // A hidden widget takes no room in the layout, so the gap for an error appears only with one.
    m_terminalError->hide();
    layout->addWidget(m_terminalError);

    layout->addWidget(m_checkAgain, 0, Qt::AlignLeft);

    // The platform is looked up at the press, so the one connection stays right after
    // setAvailability() changes it.
    connect(m_docs, &QPushButton::clicked, this, [this] { HandOff::openUrl(m_desktop, docsFor(m_platform), this); });
    connect(m_terminal, &QPushButton::clicked, this, [this] {
        // Each press replaces the result of the last: success empties and hides an earlier error,
        // failure shows the new one.
        const Status status = m_desktop.openTerminal();
        m_terminalError->setText(status ? QString() : status.error());
        m_terminalError->setVisible(!status);
    });
    connect(m_checkAgain, &QPushButton::clicked, this, &ChatBackendSetup::retryRequested);
}

void ChatBackendSetup::setAvailability(AgentPlatform platform, const CLIAvailability& availability)
{
    m_platform = platform;
    m_icon->setPlatform(platform);
    const QString name = AgentPlatforms::displayName(platform);
    m_title->setText(QStringLiteral("Install ") + name + QStringLiteral(" CLI"));
    // The program's name comes from the availability result, while the command in the chip comes
    // from commandFor(), since what is typed to sign in can have more words, as in "agent login".
    m_message->setText(QStringLiteral("The ") + availability.executableName
        + QStringLiteral(" CLI wasn't found. Install it, then sign in."));
    m_chip->setText(commandFor(platform));
    m_docs->setVisible(docsFor(platform).isValid());
    // Taken from the title, so it must follow the change of the title's text.
    setAccessibleName(m_title->text());
}

// Disabling the button while a check runs prevents a second request. The caller must pass false
// when the check ends, as nothing here enables it again.
void ChatBackendSetup::setChecking(bool checking)
{
    m_checkAgain->setEnabled(!checking);
    m_checkAgain->setText(checking ? QStringLiteral("Checking\u2026") : QStringLiteral("Check again"));
}

QString ChatBackendSetup::title() const { return m_title->text(); }
QString ChatBackendSetup::message() const { return m_message->text(); }
QString ChatBackendSetup::command() const { return m_chip->text(); }
QString ChatBackendSetup::terminalError() const
{
    // isHidden() asks only whether the label itself was hidden. isVisible() would also be false
    // while the card is not on screen, and an existing error would be lost.
    return m_terminalError->isHidden() ? QString() : m_terminalError->text();
}

// The height is worked out for the intended width, because the wrapping labels need more lines,
// and so more height, on a narrower card.
QSize ChatBackendSetup::sizeHint() const { return { intendedWidth, heightForWidth(intendedWidth) }; }

int ChatBackendSetup::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

void ChatBackendSetup::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QVMaterial::card(painter, QRectF(rect()), 9);
}
