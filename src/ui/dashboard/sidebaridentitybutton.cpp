/*
 * Draws the local user as a button and fades a highlight behind it. reload reads the account once
 * and keeps the strings, so painting never asks the system. setHighlighted only sets the target;
 * the animated value moves towards it and asks for a repaint at each change, and paintButton reads
 * its present value.
 */
#include "ui/dashboard/sidebaridentitybutton.h"

#include "ui/components/qvhover.h"
#include "ui/dashboard/localuser.h"
#include "ui/theme/qvanimatedvalue.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"

#include <QPainter>

SidebarIdentityButton::SidebarIdentityButton(QWidget* parent)
    : QVPressButton(parent, rowPressedScale, rowPressedOpacity)
    , m_highlight(new QVAnimatedValue(0, this))
{
    // update has several overloads; the empty qOverload picks the one without arguments, so the
    // signal can be connected to it.
    connect(m_highlight, &QVAnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
    setMinimumHeight(40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    qvHover(this, 8);
    reload();
}

void SidebarIdentityButton::reload()
{
    const LocalUser::Account account = LocalUser::current();
    m_name = LocalUser::name(account);
    // The initials are made from m_name, which therefore has to be set first.
    m_initials = LocalUser::initials(m_name);
    m_handle = LocalUser::handle(account);
    setAccessibleName(m_name);
    setToolTip(QStringLiteral("Profile"));
    update();
}

void SidebarIdentityButton::setHighlighted(bool highlighted)
{
    // A repeated state returns early and leaves a running fade alone.
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    // Shown for the first time, the button is simply in its state.
    if (isVisible())
        m_highlight->animateTo(highlighted ? 1 : 0, QVMotion::state());
    else
        m_highlight->jumpTo(highlighted ? 1 : 0);
}

qreal SidebarIdentityButton::highlightShown() const { return m_highlight->value(); }

void SidebarIdentityButton::paintButton(QPainter& painter, const QRectF& rect)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // The fade scales the fill's opacity: halfway, at 0.5, it is 0.0375. At 0 nothing is filled.
    if (const qreal shown = m_highlight->value(); shown > 0)
        QVMaterial::fill(painter, rect, 8, QVPalette::white(0.075 * shown));
    const QRectF avatar(rect.left() + 8, rect.center().y() - 11, 22, 22);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0.96f, 0.74f, 0.08f));
    painter.drawEllipse(avatar);
    painter.setFont(QVFont::system(8, QFont::Bold));
    painter.setPen(QColor::fromRgbF(0, 0, 0, 0.72f));
    painter.drawText(avatar, Qt::AlignCenter, m_initials);

    // In a button 200 wide from 0, the avatar spans 8 to 30, the text starts at 39 and has 157
    // left, ending 4 before the edge.
    const qreal x = avatar.right() + 9;
    const qreal width = rect.right() - 4 - x;
    const QFont nameFont = QVFont::style(QVFont::TextStyle::Caption, QFont::Medium);
    const QFont handleFont = QVFont::style(QVFont::TextStyle::Caption2);
    const qreal nameHeight = QFontMetricsF(nameFont).height();
    const qreal handleHeight = QFontMetricsF(handleFont).height();
    // Centres both lines as one block with 1 px between them. Heights of 14 and 12 make 27, so the
    // name starts 13.5 above the centre.
    const qreal top = rect.center().y() - (nameHeight + 1 + handleHeight) / 2;
    painter.setFont(nameFont);
    painter.setPen(QVPalette::primary());
    painter.drawText(QRectF(x, top, width, nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetricsF(nameFont).elidedText(m_name, Qt::ElideRight, width));
    painter.setFont(handleFont);
    painter.setPen(QVPalette::tertiary());
    painter.drawText(QRectF(x, top + nameHeight + 1, width, handleHeight), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetricsF(handleFont).elidedText(QLatin1Char('@') + m_handle, Qt::ElideRight, width));
}
