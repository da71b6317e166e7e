/*
 * Lays out one listening port as a fixed-height row and turns clicks on its controls into signals.
 * The constructor decides from the listener which optional parts exist, the network badge and the
 * Open button; their pointers stay null otherwise. The listener is fixed for the row's lifetime,
 * and only the copied state changes later, through setCopiedValue. Copy text, help text and menu
 * entries come from PortsPageModel, so the row holds no rules about them.
 */
#include "ui/dashboard/ports/portendpointrow.h"

#include "models/portspagemodel.h"
#include "ui/components/qvdot.h"
#include "ui/components/qvelidedlabel.h"
#include "ui/components/qvhover.h"
#include "ui/components/qvlabels.h"
#include "ui/components/qvsymbolbutton.h"
#include "ui/dashboard/ports/portcontrolbutton.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>

namespace {

// Takes the text style's font and swaps only the family for the system's fixed-width one, so
// digits line up between rows.
QFont monospaced(QVFont::TextStyle style)
{
    QFont font = QVFont::style(style);
    font.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    return font;
}

class NetworkBadge final : public QWidget {
public:
    explicit NetworkBadge(QWidget* parent)
        : QWidget(parent)
    {
        setToolTip(QStringLiteral("Listening on all network interfaces"));
        setAccessibleName(QStringLiteral("Network"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        auto* icon = new QLabel(this);
        // Rendered at the widget's device pixel ratio so that the 11 px glyph stays sharp on
        // high-density screens.
        icon->setPixmap(QVIcons::pixmap(QStringLiteral("wifi"), 11, QVPalette::orange(), devicePixelRatioF()));
        row->addWidget(icon);
        row->addWidget(QVLabels::make(QStringLiteral("Network"),
            QVFont::style(QVFont::TextStyle::Caption2, QFont::Medium), QVPalette::orange(), this));
    }
};

} // namespace

PortEndpointRow::PortEndpointRow(const LocalPort& listener, const std::optional<QString>& copiedValue, QWidget* parent)
    : QWidget(parent)
    , m_listener(listener)
    , m_copyButton(new QVSymbolButton(QStringLiteral("doc.on.doc"), QVPalette::secondary(), 12, QSize(24, 24), this))
    , m_menuButton(new QVSymbolButton(QStringLiteral("ellipsis"), QVPalette::secondary(), 14, QSize(24, 24), this))
{
    setObjectName(QStringLiteral("portEndpointRow"));
    setFixedHeight(46);
    setAccessibleName(QStringLiteral("localhost:") + QString::number(listener.port));
    qvHover(this, 7);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(12);
    row->addWidget(new QVDot(6, QVTheme::working(), this), 0, Qt::AlignVCenter);

    auto* address = new QWidget(this);
    // Fixed widths here and on the command label keep the columns of stacked rows aligned whatever
    // the length of the port number or command.
    address->setFixedWidth(168);
    auto* addressRow = new QHBoxLayout(address);
    addressRow->setContentsMargins(0, 0, 0, 0);
    addressRow->setSpacing(0);
    const QFont mono = monospaced(QVFont::TextStyle::Callout);
    // Two labels with no spacing read as one address, such as localhost:5173, while the port
    // stands out in the primary colour.
    addressRow->addWidget(QVLabels::make(QStringLiteral("localhost"), mono, QVPalette::secondary(), address));
    addressRow->addWidget(
        QVLabels::make(QLatin1Char(':') + QString::number(listener.port), mono, QVPalette::primary(), address));
    addressRow->addStretch(1);
    row->addWidget(address);

    auto* command = new QVElidedLabel(listener.displayCommand(),
        QVFont::style(QVFont::TextStyle::Caption, QFont::Medium), QVPalette::secondary(), Qt::ElideRight, this);
    command->setFixedWidth(104);
    row->addWidget(command);
    row->addWidget(QVLabels::make(QStringLiteral("PID ") + QString::number(listener.pid),
        monospaced(QVFont::TextStyle::Caption2), QVPalette::tertiary(), this));
    row->addStretch(1);
    row->addSpacing(12);

    if (!listener.isLocalOnly()) {
        m_networkBadge = new NetworkBadge(this);
        row->addWidget(m_networkBadge);
    }
    if (listener.isLikelyDevelopment()) {
        m_openButton = new PortControlButton(QStringLiteral("Open"), {}, PortControlButton::Tone::Neutral, 10, this);
        m_openButton->setAccessibleName(QStringLiteral("Open"));
        m_openButton->setToolTip(QStringLiteral("Open ") + listener.localURL().toString());
        // Uses the stored m_listener, not the constructor's reference parameter, which may be gone
        // by the time of the click.
        connect(m_openButton, &QAbstractButton::clicked, this, [this] { Q_EMIT openRequested(m_listener.localURL()); });
        row->addWidget(m_openButton);
    }

    qvHover(m_copyButton, 6);
    m_copyButton->setCursor(Qt::PointingHandCursor);
    connect(m_copyButton, &QAbstractButton::clicked, this,
        [this] { Q_EMIT copyRequested(PortsPageModel::quickCopyValue(m_listener)); });
    row->addWidget(m_copyButton);

    m_menuButton->setToolTip(QStringLiteral("Port actions"));
    m_menuButton->setAccessibleName(QStringLiteral("Port actions"));
    m_menuButton->setCursor(Qt::PointingHandCursor);
    connect(m_menuButton, &QAbstractButton::clicked, this, [this] {
        QMenu* menu = createActionMenu(this);
        // popup() returns at once, so the menu has to outlive this lambda. Deleting it on close
        // keeps menus from piling up under the row, since each click builds a new one.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height())));
    });
    row->addWidget(m_menuButton);

    m_copied = !copiedValue; // forces the first update
    setCopiedValue(copiedValue);
    // Open is created after the copy and menu buttons, so the default tab order would visit it
    // last; chaining neighbours puts it first. With Open there are two links, Open to copy and
    // copy to menu; without it only the second.
    const QList<QWidget*> order = focusOrder();
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));
}

QList<QWidget*> PortEndpointRow::focusOrder() const
{
    QList<QWidget*> order;
    if (m_openButton)
        order << m_openButton;
    order << m_copyButton << m_menuButton;
    return order;
}

// The row counts as copied only when the value equals its own quick-copy text, so the same value
// can be handed to many rows and marks just those it matches. No value clears the mark.
void PortEndpointRow::setCopiedValue(const std::optional<QString>& copiedValue)
{
    const bool copied = copiedValue && *copiedValue == PortsPageModel::quickCopyValue(m_listener);
    if (copied == m_copied)
        return;
    m_copied = copied;
    m_copyButton->setSymbol(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
    m_copyButton->setColor(copied ? QVTheme::working() : QVPalette::secondary());
    const QString help = PortsPageModel::copyHelp(m_listener, copied);
    m_copyButton->setToolTip(help);
    m_copyButton->setAccessibleName(help);
}

// The kind of each entry picks the signal its action emits. The row is the receiver, so the
// connections end with it even if the given parent lives longer.
QMenu* PortEndpointRow::createActionMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    for (const PortsPageModel::PortAction& item : PortsPageModel::actionMenu(m_listener)) {
        if (item.separatorBefore)
            menu->addSeparator();
        QAction* action = menu->addAction(QVIcons::icon(item.symbol, QVPalette::primary(), 14), item.title);
        // The lambdas capture their own copy because item is a reference that is valid only within
        // this loop pass.
        const QString value = item.value;
        switch (item.kind) {
        case PortsPageModel::PortAction::Kind::Copy:
            connect(action, &QAction::triggered, this, [this, value] { Q_EMIT copyRequested(value); });
            break;
        case PortsPageModel::PortAction::Kind::Reveal:
            connect(action, &QAction::triggered, this, [this, value] { Q_EMIT revealRequested(value); });
            break;
        case PortsPageModel::PortAction::Kind::Stop:
            // Stop passes on the whole listener, so item.value goes unused for this kind.
            connect(action, &QAction::triggered, this, [this] { Q_EMIT stopRequested(m_listener); });
            break;
        }
    }
    return menu;
}
