/*
 * Lays out a warning strip once, in the constructor, and forwards clicks on its buttons to
 * callbacks the owner passed in. A click on dismiss does not hide the strip by itself; the owner's
 * callback has to do that, for instance with hideAnimated(). Both transitions share one helper
 * that animates height and opacity and then undoes its temporary changes to the widget.
 */
#include "ui/components/errorbanner.h"

#include "ui/components/qvhover.h"
#include "ui/components/qvsymbolbutton.h"
#include "ui/components/qvtextlabel.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvmotion.h"
#include "ui/theme/qvpalette.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>

namespace {

constexpr qreal kCornerRadius = 10;

// Runs the banner's transition between hidden (0) and shown (1): its
// maximum height and opacity move together, so it slides down from the top
// edge of its place while fading in.
void animateBanner(QWidget* banner, bool in, std::function<void()> done)
{
    const int fullHeight = banner->sizeHint().height();
    // The widget takes ownership of the effect, and an effect set earlier is deleted at this
    // point.
    auto* effect = new QGraphicsOpacityEffect(banner);
    banner->setGraphicsEffect(effect);
    auto* group = new QParallelAnimationGroup(banner);
    const QVAnimationSpec spec = QVMotion::reveal();
    auto* height = new QPropertyAnimation(banner, "maximumHeight", group);
    // Showing ends at the size hint because the strip may not have been laid out yet; hiding
    // starts from the height it really has.
    height->setStartValue(in ? 0 : banner->height());
    height->setEndValue(in ? fullHeight : 0);
    height->setDuration(spec.durationMs);
    height->setEasingCurve(spec.easing);
    auto* fade = new QPropertyAnimation(effect, "opacity", group);
    fade->setStartValue(in ? 0.0 : 1.0);
    fade->setEndValue(in ? 1.0 : 0.0);
    fade->setDuration(spec.durationMs);
    group->addAnimation(height);
    group->addAnimation(fade);
    // With the banner as context object the connection ends when the banner is destroyed, so the
    // lambda cannot run on a deleted widget.
    QObject::connect(group, &QAbstractAnimation::finished, banner, [banner, in, done = std::move(done)] {
        banner->setGraphicsEffect(nullptr);
        // Lifts the cap the animation left behind. After hiding it is 0, and the banner would have
        // no height the next time it is shown without animation.
        banner->setMaximumHeight(QWIDGETSIZE_MAX);
        if (!in)
            banner->hide();
        if (done)
            done();
    });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

// The child widgets are created without a parent; adding them to the row, which is installed on
// this widget, makes the banner their parent and so their owner.
ErrorBanner::ErrorBanner(const QString& message, std::function<void()> onDismiss, std::function<void()> onAction,
    const QString& actionLabel, QWidget* parent)
    : QWidget(parent)
    , m_message(message)
    , m_onDismiss(std::move(onDismiss))
    , m_onAction(std::move(onAction))
    , m_messageLabel(new QVTextLabel(message))
    , m_dismissButton(new QVSymbolButton(QStringLiteral("xmark.circle.fill"), QVPalette::tertiary(), 14, QSize(20, 20)))
{
    auto* triangle = new QLabel;
    triangle->setPixmap(
        QVIcons::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 14, QVPalette::orange(), devicePixelRatioF()));
    triangle->setFixedSize(16, 16);
    triangle->setAlignment(Qt::AlignCenter);

    m_messageLabel->setFont(QVFont::style(QVFont::TextStyle::Caption));
    m_messageLabel->setColor(QVPalette::primary());
    m_messageLabel->setMaxLines(2);
    // Together with stretch 1 in the row this gives the message the spare width and keeps the
    // buttons at the right end.
    m_messageLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);
    row->addWidget(triangle, 0, Qt::AlignVCenter);
    row->addWidget(m_messageLabel, 1, Qt::AlignVCenter);
    row->addSpacing(8);
    // Without both a callback and a label, m_actionButton stays null, so callers of actionButton()
    // must check it.
    if (m_onAction && !actionLabel.isEmpty()) {
        m_actionButton = new QPushButton(actionLabel);
        m_actionButton->setFont(QVFont::style(QVFont::TextStyle::Subheadline));
        m_actionButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(m_actionButton, &QPushButton::clicked, this, [this] {
            if (m_onAction)
                m_onAction();
        });
        row->addWidget(m_actionButton, 0, Qt::AlignVCenter);
    }
    m_dismissButton->setToolTip(QStringLiteral("Dismiss"));
    m_dismissButton->setAccessibleName(QStringLiteral("Dismiss"));
    qvHover(m_dismissButton, 6);
    connect(m_dismissButton, &QAbstractButton::clicked, this, [this] {
        if (m_onDismiss)
            m_onDismiss();
    });
    row->addWidget(m_dismissButton, 0, Qt::AlignVCenter);
    // Maximum makes the size hint the upper limit of the height, so a parent layout hands its
    // spare height to other widgets.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

void ErrorBanner::showAnimated()
{
    show();
    if (QVMotion::reduceMotion())
        return;
    animateBanner(this, true, {});
}

void ErrorBanner::hideAnimated(std::function<void()> done)
{
    // With nothing to see move, the end state is set directly. `done` then runs before this method
    // returns, whereas after an animation it runs later from the event loop; callers must cope
    // with both.
    if (QVMotion::reduceMotion() || !isVisible()) {
        hide();
        if (done)
            done();
        return;
    }
    animateBanner(this, false, std::move(done));
}

void ErrorBanner::paintEvent(QPaintEvent*)
{
    // Paints just the background; the child widgets draw themselves on top of it.
    QPainter painter(this);
    QVMaterial::surface(painter, QRectF(rect()), kCornerRadius, QVPalette::material(),
        QVPalette::withOpacity(QVPalette::orange(), 0.4), 1.0);
}
