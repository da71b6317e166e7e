/*
 * Lays out a pressable card with a symbol on the left and a title above a detail text on the
 * right. The constructor builds all of the content as child widgets, while paintButton() draws
 * only the surface behind them. Presses and hovering belong to the card as a whole, so its
 * children must let the mouse through.
 */
#include "ui/chat/chatstartercard.h"

#include "ui/chat/chatsymbolview.h"
#include "ui/components/qvhover.h"
#include "ui/components/qvlabels.h"
#include "ui/components/qvtextlabel.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

ChatStarterCard::ChatStarterCard(const QString& symbol, const QString& title, const QString& detail, QWidget* parent)
    : QVPressButton(parent, rowPressedScale, rowPressedOpacity)
{
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    setAccessibleDescription(detail);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    auto* icon = new ChatSymbolView(symbol, QVTheme::accent(), 12, { 24, 24 }, this);
    icon->setBackdrop(QVPalette::withOpacity(QVTheme::accent(), 0.10));
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* titleLabel
        = QVLabels::make(title, QVFont::style(QVFont::TextStyle::Caption, QFont::DemiBold), QVPalette::primary(), this);
    // Without this the label would be the widget under the pointer, and not the card. The detail
    // label needs the same; the symbol view sets it for itself.
    titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(titleLabel);
    auto* detailLabel = new QVTextLabel(detail, this);
    detailLabel->setFont(QVFont::style(QVFont::TextStyle::Caption2));
    detailLabel->setColor(QVPalette::secondary());
    detailLabel->setMaxLines(2);
    detailLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(detailLabel);
    // Takes up spare height below the texts, so they stay at the top, level with the symbol, when
    // the card is stretched.
    texts->addStretch(1);
    layout->addLayout(texts, 1);
    qvHover(this, 10);
}

QSize ChatStarterCard::sizeHint() const
{
    const QSize hint = layout()->sizeHint();
    // The layout decides the height once it needs more than 68: a hint of 50 gives 68, one of 90
    // stays 90.
    return { hint.width(), std::max(68, hint.height()) };
}

QSize ChatStarterCard::minimumSizeHint() const { return { 120, 68 }; }

void ChatStarterCard::paintButton(QPainter& painter, const QRectF& rect)
{
    QVMaterial::surface(painter, rect, 10, QVPalette::white(0.035), QVCanvas::hairline());
}
