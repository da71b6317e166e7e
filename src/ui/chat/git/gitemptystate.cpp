/*
 * Builds a centred column of a symbol or spinner, a title and a wrapped detail. The symbol is
 * chosen once in the constructor, while the two texts can be replaced later, so one instance can
 * serve changing messages. Widgets added afterwards join the same inner layout and are centred
 * with the block.
 */
#include "ui/chat/git/gitemptystate.h"

#include "ui/components/qvlabels.h"
#include "ui/components/qvspinner.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvpalette.h"

#include <QLabel>
#include <QVBoxLayout>

GitEmptyState::GitEmptyState(
    const QString& icon, const QString& title, const QString& detail, bool showsProgress, QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    // Equal stretches above and below keep the block in the vertical middle, also after addBelow()
    // has made it taller.
    outer->addStretch(1);
    m_stack = new QVBoxLayout;
    m_stack->setSpacing(8);
    outer->addLayout(m_stack);
    outer->addStretch(1);

    if (showsProgress) {
        m_stack->addWidget(new QVSpinner(16), 0, Qt::AlignHCenter);
    } else {
        auto* symbol = new QLabel;
        symbol->setPixmap(QVIcons::pixmap(icon, 22, QVPalette::tertiary(), devicePixelRatioF()));
        symbol->setAlignment(Qt::AlignCenter);
        m_stack->addWidget(symbol, 0, Qt::AlignHCenter);
    }
    m_title = QVLabels::make(title, QVFont::style(QVFont::TextStyle::Callout, QFont::DemiBold), QVPalette::primary());
    m_title->setAlignment(Qt::AlignCenter);
    m_stack->addWidget(m_title, 0, Qt::AlignHCenter);
    m_detail = QVLabels::make(detail, QVFont::style(QVFont::TextStyle::Caption), QVPalette::secondary());
    QVLabels::addCentredWrapped(m_stack, m_detail, 280);
}

void GitEmptyState::setTitle(const QString& title) { m_title->setText(title); }

void GitEmptyState::setDetail(const QString& detail) { m_detail->setText(detail); }

void GitEmptyState::setDetailSelectable(bool selectable)
{
    m_detail->setTextInteractionFlags(
        selectable ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard : Qt::NoTextInteraction);
    // The cursor follows the flag, so the text beam appears only where text can be selected.
    m_detail->setCursor(selectable ? Qt::IBeamCursor : Qt::ArrowCursor);
}

void GitEmptyState::addBelow(QWidget* widget, int spacing)
{
    // The layout puts its own spacing between the neighbours as well, so only the difference is
    // added. With the layout's 8, a spacing of 14 gives a spacer of 6 and a gap of 14 in all; a
    // value under 8 would ask for a negative spacer.
    m_stack->addSpacing(spacing - m_stack->spacing());
    m_stack->addWidget(widget, 0, Qt::AlignHCenter);
}
