/*
 * Presents one changed file as a card whose diff is built only when the card is first opened.
 * setChange() stores the change and fills the label row at once; the diff part goes through
 * updateContent(), which does nothing until makeContent() has run. makeContent() calls
 * updateContent() itself, so it does not matter whether the change arrives before or after the
 * opening.
 */
#include "ui/chat/chatfilechangeblock.h"

#include "chat/chatmarkdown.h"
#include "ui/chat/chatblockstyle.h"
#include "ui/chat/chatblocksurface.h"
#include "ui/chat/chatdisclosure.h"
#include "ui/chat/chatplaintextview.h"
#include "ui/chat/chatsymbolview.h"
#include "ui/components/qvlabels.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

ChatFileChangeBlock::ChatFileChangeBlock(QWidget* parent)
    : QWidget(parent)
    , m_disclosure(new ChatDisclosure(this))
    , m_symbol(new ChatSymbolView({}, QVPalette::secondary(), 11, { 16, 16 }, this))
    , m_name(QVLabels::make({}, ChatBlockStyle::monospace(10, QFont::DemiBold), QVPalette::primary(), this))
    , m_path(QVLabels::make({}, ChatBlockStyle::monospace(10), QVPalette::tertiary(), this))
    , m_status(
          QVLabels::make({}, QVFont::style(QVFont::TextStyle::Caption2, QFont::Medium), QVPalette::secondary(), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(m_disclosure);
    // Ignored widths keep a long name or path from forcing the card wider; the two labels get
    // whatever room the symbol and the status word leave.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->setContentsMargins(0, 0, 0, 0);
    names->addWidget(m_name);
    names->addWidget(m_path);
    QHBoxLayout* label = m_disclosure->labelLayout();
    label->addWidget(m_symbol, 0, Qt::AlignVCenter);
    label->addLayout(names, 1);
    label->addWidget(m_status, 0, Qt::AlignVCenter);
    // Called by the disclosure on first opening, so m_diffArea, m_diff and m_noDiff stay null
    // until then.
    m_disclosure->setContentFactory([this] { return makeContent(); });
}

QWidget* ChatFileChangeBlock::makeContent()
{
    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    m_diffArea = new ChatBlockSurface(QColor::fromRgbF(0, 0, 0, 0.22f), Qt::transparent, 7, content);
    auto* areaLayout = new QVBoxLayout(m_diffArea);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    m_diff = new ChatPlainTextView(ChatBlockStyle::monospace(10), QVPalette::secondary(), 12, 280, m_diffArea);
    m_diff->setDiffColouring(true);
    m_diff->setAccessibleName(QStringLiteral("Diff"));
    areaLayout->addWidget(m_diff);
    // Both the diff area and this note are always made, and updateContent() shows one of them. A
    // later change can therefore switch between them without rebuilding anything.
    m_noDiff = QVLabels::make(noDiffText(), QVFont::style(QVFont::TextStyle::Caption2), QVPalette::tertiary(), content);
    layout->addWidget(m_diffArea);
    layout->addWidget(m_noDiff);
    // Fills the new widgets from the stored change, since setChange() has usually run before they
    // existed.
    updateContent();
    return content;
}

void ChatFileChangeBlock::setChange(const FileChange& change)
{
    // Kept because the content may be made much later and is then filled from this copy.
    m_change = change;
    const ChatBlockStyle::StatusLook look = ChatBlockStyle::fileStatus(change.status);
    const QColor tint = ChatBlockStyle::color(look.tone);
    m_symbol->setSymbol(look.symbol, tint);
    // File names may contain control characters such as line feeds, so both labels show the text
    // through withVisibleControls().
    m_name->setText(ChatMarkdown::withVisibleControls(ChatBlockStyle::fileName(change.path)));
    m_path->setText(ChatMarkdown::withVisibleControls(change.path));
    m_status->setText(look.label);
    QVLabels::setColor(m_status, tint);
    m_disclosure->setAccessibleLabel(ChatBlockStyle::fileName(change.path) + QStringLiteral(", ") + look.label);
    updateContent();
}

QString ChatFileChangeBlock::statusLabel() const { return m_status->text(); }

void ChatFileChangeBlock::updateContent()
{
    // Null means the card has never been opened; makeContent() catches up when it is.
    if (!m_diffArea)
        return;
    // A missing diff and an empty one count the same: both show the note.
    const bool hasDiff = m_change.diff && !m_change.diff->isEmpty();
    m_diffArea->setVisible(hasDiff);
    m_noDiff->setVisible(!hasDiff);
    if (hasDiff)
        m_diff->setText(*m_change.diff);
}

void ChatFileChangeBlock::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QVMaterial::surface(painter, QRectF(rect()), 9, QVPalette::white(0.035), QVCanvas::hairline());
}
