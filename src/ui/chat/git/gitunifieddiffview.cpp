#include "ui/chat/git/gitunifieddiffview.h"

#include "ui/chat/git/gitpanepresentation.h"
#include "ui/theme/qvpalette.h"

#include <QFontDatabase>
#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>

namespace {

constexpr int colouredState = 1;

} // namespace

GitUnifiedDiffView::GitUnifiedDiffView(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFrameShape(QFrame::NoFrame);
    setUndoRedoEnabled(false);
    setAccessibleName(QStringLiteral("Diff"));
    setFont(GitPanePresentation::monospace(11));
    document()->setDocumentMargin(7);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, QColor(0, 0, 0, 26));
    colours.setColor(QPalette::Text, QVPalette::withOpacity(QVPalette::primary(), 0.88));
    setPalette(colours);
    setBackgroundVisible(false);
}

void GitUnifiedDiffView::setDiff(const QString& diff)
{
    if (diff == m_diff && !document()->isEmpty())
        return;
    m_diff = diff;
    setPlainText(diff);
}

void GitUnifiedDiffView::paintEvent(QPaintEvent* event)
{
    colourVisibleLines();
    QPlainTextEdit::paintEvent(event);
}

void GitUnifiedDiffView::colourVisibleLines()
{
    const qreal bottom = viewport()->height();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF geometry = blockBoundingGeometry(block).translated(contentOffset());
        if (geometry.top() > bottom)
            break;
        if (block.userState() == colouredState)
            continue;
        const auto kind = GitPanePresentation::diffLineClass(block.text());
        QTextCharFormat format;
        format.setForeground(GitPanePresentation::diffForeground(kind));
        const QColor background = GitPanePresentation::diffBackground(kind);
        if (background.alpha() > 0)
            format.setBackground(background);
        block.layout()->setFormats({ QTextLayout::FormatRange { 0, int(block.length()), format } });
        block.setUserState(colouredState);
        document()->markContentsDirty(block.position(), block.length());
    }
}
