/*
 * Shows Git's message in a plain-coloured diff view and sizes the dialog to the text within the
 * limits of its parent's window. setMessage() may be called before or during display: a hidden
 * dialog is measured when it is shown, a visible one at once. Both ways end in fitToWindow(),
 * which sets the view's height, the dialog's size and then its position.
 */
#include "ui/chat/git/gitfailuredialog.h"

#include "ui/chat/git/gitunifieddiffview.h"
#include "ui/components/qvlabels.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvpalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int preferredWidth = 560;
// Room kept between the dialog and the edges of its window.
constexpr int windowMargin = 24;

} // namespace

GitFailureDialog::GitFailureDialog(QWidget* parent)
    : QDialog(parent)
    , m_output(new GitUnifiedDiffView(this))
    , m_ok(new QPushButton(u"OK"_s, this))
{
    setWindowTitle(u"Git operation failed"_s);
    // Blocks input to the parent's window only, not to the whole application.
    setWindowModality(Qt::WindowModal);
    setAccessibleName(u"Git operation failed"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 14);
    layout->setSpacing(10);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(QVIcons::pixmap(u"exclamationmark.triangle"_s, 18, QVPalette::orange(), devicePixelRatioF()));
    heading->addWidget(symbol);
    heading->addWidget(QVLabels::make(u"Git operation failed"_s,
                           QVFont::style(QVFont::TextStyle::Callout, QFont::DemiBold), QVPalette::primary(), this),
        1);
    layout->addLayout(heading);
    // The text is a message, not a diff, so a line that happens to start with "-" or "+" must not
    // be coloured as one.
    m_output->setColoursLines(false);
    m_output->setAccessibleName(u"What Git said"_s);
    layout->addWidget(m_output, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_ok->setDefault(true);
    m_ok->setAccessibleName(u"OK"_s);
    buttons->addWidget(m_ok);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
}

void GitFailureDialog::setMessage(const QString& message)
{
    // An empty message gets a fallback text, so the dialog doesn't open with a blank view.
    m_output->setDiff(message.isEmpty() ? u"Unknown Git error"_s : message);
    if (isVisible())
        fitToWindow();
}

// Read back from the view; the dialog keeps no copy of its own.
QString GitFailureDialog::message() const { return m_output->diff(); }

void GitFailureDialog::showEvent(QShowEvent* event)
{
    // Sized and centred before QDialog handles the event. The focus goes to OK last, so the
    // keyboard starts on the button and not in the text.
    fitToWindow();
    QDialog::showEvent(event);
    m_ok->setFocus(Qt::OtherFocusReason);
}

void GitFailureDialog::fitToWindow()
{
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    const QSize room = owner ? owner->size() - QSize(2 * windowMargin, 2 * windowMargin) : QSize(800, 600);
    // A window 500 wide leaves 452, which becomes the width; one 200 wide leaves 152 and the width
    // stays at 240. The inner std::max keeps the upper bound from falling below the lower one,
    // which std::clamp requires.
    const int width = std::clamp(preferredWidth, 240, std::max(240, room.width()));
    // The text's own height, up to what the window leaves after the heading and the button.
    const int rowHeight = m_output->lineRect(0).height();
    // Counting at most 1000 lines keeps the product well within int; longer text scrolls in any
    // case.
    const int textHeight = int(std::min<qsizetype>(m_output->lineCount(), 1000)) * rowHeight + 12
        + m_output->horizontalScrollBar()->sizeHint().height();
    const int chrome = layout()->sizeHint().height() - m_output->sizeHint().height();
    // At least two rows stay visible, even in a window too low for them.
    const int height = std::clamp(textHeight, 2 * rowHeight, std::max(2 * rowHeight, room.height() - chrome));
    m_output->setFixedHeight(height);
    // Set before resize(), which obeys the maximum size.
    setMaximumSize(std::max(width, 240), std::max(room.height(), chrome + 2 * rowHeight));
    resize(width, std::min(chrome + height, maximumHeight()));
    if (owner) {
        // Comes after resize(), so the centring uses the new size. The "this->" matters: plain
        // width and height are the local values here.
        const QPoint centre = owner->mapToGlobal(owner->rect().center());
        move(centre - QPoint(this->width() / 2, this->height() / 2));
    }
}
