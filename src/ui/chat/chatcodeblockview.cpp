/*
 * Builds a code block from a header row, a hairline and a text view, and paints the rounded box
 * behind them itself. setCode() keeps the source as given for Copy and passes the view a slightly
 * trimmed text. For a long block spread over several of these widgets, setPiece() hides the header
 * of later pieces, and paintEvent() reads that hidden state to decide which edges stay open.
 */
#include "ui/chat/chatcodeblockview.h"

#include "ui/chat/chatblockstyle.h"
#include "ui/chat/chatcopybutton.h"
#include "ui/chat/chathairline.h"
#include "ui/chat/chatplaintextview.h"
#include "ui/components/qvlabels.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

class CodeSymbol final : public QWidget {
public:
    explicit CodeSymbol(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(11, 11);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QVIcons::paint(
            painter, QRectF(rect()), QStringLiteral("chevron.left.forwardslash.chevron.right"), QVPalette::tertiary());
    }
};

} // namespace

ChatCodeBlockView::ChatCodeBlockView(ChatMarkdown::Presentation presentation, QWidget* parent)
    : QWidget(parent)
    , m_presentation(presentation)
{
    const bool document = presentation == ChatMarkdown::Presentation::Document;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = m_header = new QWidget(this);
    header->setFixedHeight(document ? 33 : 30);
    header->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 0, 8, 0);
    row->setSpacing(8);
    row->addWidget(new CodeSymbol(header), 0, Qt::AlignVCenter);
    m_language = QVLabels::make(
        QStringLiteral("CODE"), ChatBlockStyle::monospace(10, QFont::DemiBold), QVPalette::secondary(), header);
    row->addWidget(m_language, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // The text is looked up when the button asks for it, so a later setCode() or setWholeCode()
    // needs no word to the button.
    auto* copy = new ChatCopyButton([this] { return m_wholeCode ? m_wholeCode() : m_source; }, true, header);
    copy->setToolTips(QStringLiteral("Copy code"), QStringLiteral("Copied"));
    row->addWidget(copy, 0, Qt::AlignVCenter);
    layout->addWidget(header);
    m_hairline = new ChatHairline(this);
    layout->addWidget(m_hairline);

    m_code = new ChatPlainTextView(ChatBlockStyle::monospace(document ? 11.5 : 11),
        QVPalette::withOpacity(QVPalette::primary(), 0.88), document ? 14 : 12, 320, this);
    layout->addWidget(m_code);
}

void ChatCodeBlockView::setCode(const std::optional<QString>& language, const QString& source)
{
    m_language->setText(language ? language->toUpper() : QStringLiteral("CODE"));
    m_code->setAccessibleName(language ? *language + QStringLiteral(" code") : QStringLiteral("Code"));
    m_source = source;
    // The line feed before the closing fence belongs to the source, not to the view.
    QString shown = source;
    // One line feed goes at most: "a\n\n" is shown as "a\n", so an empty last line of the code
    // stays visible.
    if (shown.endsWith(QLatin1Char('\n')))
        shown.chop(1);
    m_code->setText(shown);
}

QString ChatCodeBlockView::headerText() const { return m_language->text(); }

void ChatCodeBlockView::setPiece(bool continuesAbove, bool continuesBelow)
{
    m_header->setHidden(continuesAbove);
    m_hairline->setHidden(continuesAbove);
    // The lower edge is only painted, no child widget changes with it, so the repaint has to be
    // asked for here, and only when the value really changed.
    if (std::exchange(m_continuesBelow, continuesBelow) != continuesBelow)
        update();
}

void ChatCodeBlockView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Where a block is cut between pieces, its edges run on past the cut.
    const qreal open = 12;
    // The box reaches 12 px past an open edge, more than its corner radius of 9, so the rounded
    // corners and the outline there fall outside the widget and are clipped away. isHidden() tells
    // of setPiece() alone; isVisible() would also be false while a parent is not shown.
    const QRectF r = QRectF(rect()).adjusted(0, m_header->isHidden() ? -open : 0, 0, m_continuesBelow ? open : 0);
    const qreal opacity = m_presentation == ChatMarkdown::Presentation::Document ? 0.32 : 0.22;
    QVMaterial::fill(painter, r, 9, QColor::fromRgbF(0, 0, 0, float(opacity)));
    if (!m_header->isHidden())
        QVMaterial::fill(painter, QRectF(0, 0, r.width(), m_header->height()), 0, QVPalette::white(0.025));
    QVMaterial::strokeInside(painter, r, 9, QVCanvas::hairline(), QVMaterial::outlineWidth);
}
