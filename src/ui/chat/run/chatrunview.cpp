/*
 * Builds the pane where a project, scheme and simulator are picked, builds are started and the
 * simulator's screenshot stands above the build log. The menus and run buttons only call the
 * ChatRunModel; the controls change when its changed signal makes refresh read the state again.
 * Log text takes a path of its own: queueOutput gathers it in m_pendingOutput, and a timer lets
 * flushOutput move it into the console in slices. Screenshots come in through refreshPreview. The
 * model's preview is held from showEvent until hideEvent or the destructor. Without the tools,
 * m_toolsAvailable makes these handlers return early and a fixed message stays up.
 */
#include "ui/chat/run/chatrunview.h"

#include "chat/run/chatrunmodel.h"
#include "ui/chat/chatmenubutton.h"
#include "ui/chat/run/runpanepresentation.h"
#include "ui/chat/workspace/workspacepanesupport.h"
#include "ui/components/handoff.h"
#include "ui/components/qvdot.h"
#include "ui/components/qvhover.h"
#include "ui/components/qvlabels.h"
#include "ui/components/qvspinner.h"
#include "ui/components/qvsurface.h"
#include "ui/components/qvsymbolbutton.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Text that arrives within this time of the first queued piece goes into the console in one
// insertion. A backlog drains one slice per interval, so at most about 20 slices or 655,360
// characters a second.
constexpr int outputFlushMs = 50;
// What one flush adds to the console at most, so that each stays short.
constexpr qsizetype outputSlice = 32 * 1024;

// The button shows nothing but a symbol, so the tip also becomes its accessible name; a screen
// reader would have no text to read otherwise.
QVSymbolButton* symbolButton(const QString& symbol, const QString& tip, qreal glyph, const QSize& size, QWidget* parent)
{
    auto* button = new QVSymbolButton(symbol, QVPalette::primary(), glyph, size, parent);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setCursor(Qt::PointingHandCursor);
    qvHover(button, 6);
    return button;
}

// Lines centred; the label takes its column's width so that wrapping knows
// its room.
QLabel* centredText(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    QLabel* label = QVLabels::make(text, font, color, parent);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

// A column of the empty states, as wide as its texts may become.
QVBoxLayout* stateColumn(QWidget* widget, int spacing)
{
    widget->setFixedWidth(270);
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

// Half the height as corner radius makes the ends semicircles: a rect 25 high gets a radius of
// 12.5. The painter keeps the antialiasing, the missing pen and the brush afterwards, and
// LiveBadge counts on the first two when it draws its dot.
void fillCapsule(QPainter& painter, const QRectF& rect, const QColor& color)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(rect, rect.height() / 2, rect.height() / 2);
}

// A small bordered text button of the unavailable state.
ChatMenuButton* borderedButton(const QString& text, QWidget* parent)
{
    ChatMenuButton::Look look;
    look.font = QVFont::style(QVFont::TextStyle::Caption, QFont::Medium);
    look.tint = QVPalette::primary();
    look.height = 24;
    look.horizontalPadding = 10;
    look.fill = QVPalette::white(0.06);
    look.border = QVCanvas::hairline();
    auto* button = new ChatMenuButton(look, parent);
    button->setText(text);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

namespace ChatRunViewParts {

// A selection menu's label: symbol, title and chevron on a faint rounded
// plate, as wide as the row allows.
class SelectionMenu final : public QVPressButton {
public:
    SelectionMenu(const QString& symbol, const QString& placeholder, QWidget* parent)
        : QVPressButton(parent)
        , m_symbol(symbol)
        , m_placeholder(placeholder)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(25);
        setCursor(Qt::PointingHandCursor);
        qvHover(this, 6);
        // An empty title shows the placeholder, so the button has a text and an accessible name
        // before the first refresh.
        setTitle({});
        // The menu is built at the click from the items set last, and a later setItems does not
        // alter one that is already open. It deletes itself on closing; otherwise every click
        // would leave one more menu behind as a child of the button.
        connect(this, &QAbstractButton::clicked, this, [this] {
            QMenu* menu = buildMenu(this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(mapToGlobal(QPoint(0, height())));
        });
    }

    // The id is what the action receives, the text what the menu shows. For schemes both are the
    // same string.
    struct Item {
        QString id;
        QString text;
    };

    // The text is kept in full here and shortened only while painting, so the tooltip can show
    // what the plate cuts off. The accessible name puts the placeholder in front, as in "Scheme:
    // App" for the title "App".
    void setTitle(const QString& title)
    {
        setText(title.isEmpty() ? m_placeholder : title);
        setToolTip(text());
        setAccessibleName(m_placeholder + u": "_s + text());
        update();
    }
    // This leaves the title alone, so a caller that changes the selection has to call setTitle as
    // well. With no current id, no item gets the checkmark, because an empty optional equals no
    // string.
    void setItems(const QList<Item>& items, const std::optional<QString>& current)
    {
        m_items = items;
        m_current = current;
    }
    // Has to be set before an item can be chosen, as calling an empty std::function throws.
    void setAction(std::function<void(const QString&)> action) { m_action = std::move(action); }

    QMenu* buildMenu(QWidget* parent) const
    {
        auto* menu = new QMenu(parent);
        for (const Item& item : m_items) {
            const bool chosen = m_current == item.id;
            QAction* action = chosen ? menu->addAction(QVIcons::icon(u"checkmark"_s, QVPalette::primary()), item.text)
                                     : menu->addAction(item.text);
            // The action and the id are captured by value, so a refresh that replaces m_items
            // while the menu is open cannot change what a click on an entry selects.
            connect(action, &QAction::triggered, menu, [action = m_action, id = item.id] { action(id); });
        }
        return menu;
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        return { int(7 + 9 + 5 + metrics.horizontalAdvance(text()) + 5 + 7 + 7) + 1, 25 };
    }
    // Lets the layout squeeze the three menus below the width of their texts in a narrow pane;
    // paintButton then elides. A rect 64 wide leaves 64 - 14 for the margins - 27 for the symbols
    // and gaps = 23 for the text.
    QSize minimumSizeHint() const override { return { 64, 25 }; }

protected:
    void paintButton(QPainter& painter, const QRectF& rect) override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        // The inset is half of the 0.75 pen, so the outline falls wholly inside the rect and is
        // not clipped at the widget's edge.
        plate.addRoundedRect(rect.adjusted(0.375, 0.375, -0.375, -0.375), 6, 6);
        painter.fillPath(plate, QVPalette::white(0.04));
        painter.setPen(QPen(QVCanvas::hairline(), 0.75));
        painter.drawPath(plate);
        const QRectF inner = rect.adjusted(7, 0, -7, 0);
        const qreal cy = inner.center().y();
        QVIcons::paint(painter, QRectF(inner.left(), cy - 5, 10, 10), m_symbol, QVPalette::tertiary());
        QVIcons::paint(painter, QRectF(inner.right() - 7, cy - 3.5, 7, 7), u"chevron.down"_s, QVPalette::tertiary());
        const QFont caption = QVFont::style(QVFont::TextStyle::Caption2);
        // On the left 15 is the 10 wide symbol and a gap of 5, on the right 12 is the 7 wide
        // chevron and a gap of 5. A change to either symbol's size has to be carried over here.
        const QRectF textRect = inner.adjusted(15, 0, -12, 0);
        painter.setFont(caption);
        painter.setPen(QVPalette::primary());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(caption).elidedText(text(), Qt::ElideRight, textRect.width()));
    }

private:
    QString m_symbol;
    QString m_placeholder;
    QList<Item> m_items;
    std::optional<QString> m_current;
    std::function<void(const QString&)> m_action;
};

// The phase on a faint capsule: a spinner while busy, otherwise a dot in the
// phase's colour.
class PhasePill final : public QWidget {
public:
    // Spinner and dot both sit in the row, and it is setPhase that hides one of them, so it has to
    // run before the pill is seen; the view's constructor sees to that through refresh.
    explicit PhasePill(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(25);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(7, 0, 8, 0);
        row->setSpacing(5);
        m_spinner = new QVSpinner(11, this);
        m_spinner->setColor(QVPalette::secondary());
        m_dot = new QVDot(6, QVTheme::accent(), this);
        m_label = QVLabels::make(
            {}, QVFont::style(QVFont::TextStyle::Caption2, QFont::Medium), QVPalette::secondary(), this);
        row->addWidget(m_spinner);
        row->addWidget(m_dot);
        row->addWidget(m_label);
    }

    // Exactly one of spinner and dot is left visible. The dot takes its colour even while hidden,
    // so it never appears in that of an earlier phase.
    void setPhase(const ChatRunPhase& phase)
    {
        const bool busy = phase.isBusy();
        m_spinner->setVisible(busy);
        m_dot->setVisible(!busy);
        m_dot->setColor(RunPanePresentation::color(RunPanePresentation::phaseTone(phase.kind)));
        m_label->setText(phase.displayName());
        setAccessibleName(u"Phase: "_s + phase.displayName());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        fillCapsule(painter, rect(), QVPalette::white(0.045));
    }

private:
    QVSpinner* m_spinner;
    QVDot* m_dot;
    QLabel* m_label;
};

// "LIVE" with a green light on a dark capsule.
class LiveBadge final : public QWidget {
public:
    explicit LiveBadge(QWidget* parent)
        : QWidget(parent)
    {
        setAccessibleName(u"LIVE"_s);
        setFixedSize(sizeHint());
    }

    // Hides QWidget::font() on purpose of measure: sizeHint and paintEvent both call this one, so
    // the width computed is that of the text drawn.
    static QFont font() { return QVFont::system(9, QFont::Bold); }
    QSize sizeHint() const override
    {
        // Margin 7, dot 6 and gap 5 add up to the 18 at which paintEvent starts the text. The
        // extra 1 makes up for the fraction that int cuts off.
        return { int(7 + 6 + 5 + QFontMetricsF(font()).horizontalAdvance(u"LIVE"_s) + 7) + 1, 22 };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRectF r = rect();
        fillCapsule(painter, r, QColor(0, 0, 0, qRound(0.62 * 255)));
        // Only the brush is changed, since fillCapsule has already turned the pen off and
        // antialiasing on.
        painter.setBrush(QColor(0x34, 0xc7, 0x59));
        painter.drawEllipse(QRectF(7, r.center().y() - 3, 6, 6));
        painter.setFont(font());
        painter.setPen(QVPalette::secondary());
        painter.drawText(r.adjusted(18, 0, -7, 0), Qt::AlignLeft | Qt::AlignVCenter, u"LIVE"_s);
    }
};

// The empty preview's phone: an outlined rounded body with the play symbol.
class PhoneOutline final : public QWidget {
public:
    explicit PhoneOutline(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(68, 116);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QVPalette::withOpacity(QVPalette::secondary(), 0.32), 1.5));
        painter.setBrush(Qt::NoBrush);
        // Inset by half of the 1.5 pen, so that the stroke is not cut off at the widget's edges.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 13, 13);
        const QPointF c = QRectF(rect()).center();
        QVIcons::paint(painter, QRectF(c.x() - 9, c.y() - 9, 18, 18), u"play.fill"_s, QVTheme::accent());
    }
};

// The simulator's screenshot, or the empty preview with its hint.
class PreviewCanvas final : public QWidget {
public:
    // The canvas knows nothing of the model: the button just runs the function passed in. The hint
    // and the button live in m_empty, which setImage hides as a whole, while the screenshot itself
    // is painted by paintEvent.
    PreviewCanvas(std::function<void()> buildAndRun, QWidget* parent)
        : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setMinimumHeight(180);
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(24, 24, 24, 24);
        m_empty = new QWidget(this);
        auto* column = stateColumn(m_empty, 14);
        column->addWidget(new PhoneOutline(m_empty), 0, Qt::AlignHCenter);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(5);
        texts->addWidget(centredText(u"iOS preview"_s, QVFont::style(QVFont::TextStyle::Callout, QFont::DemiBold),
            QVPalette::primary(), m_empty));
        m_prompt = centredText({}, QVFont::style(QVFont::TextStyle::Caption), QVPalette::secondary(), m_empty);
        texts->addWidget(m_prompt);
        column->addLayout(texts);
        ChatMenuButton::Look look;
        look.font = QVFont::style(QVFont::TextStyle::Caption, QFont::DemiBold);
        look.tint = QVPalette::primary();
        look.height = 30;
        look.horizontalPadding = 12;
        look.cornerRadius = 15;
        look.leadingSize = 10;
        look.fill = QVPalette::withOpacity(QVTheme::accent(), 0.18);
        m_buildRun = new ChatMenuButton(look, m_empty);
        m_buildRun->setLeadingSymbol(u"play.fill"_s);
        m_buildRun->setText(u"Build and run"_s);
        m_buildRun->setCursor(Qt::PointingHandCursor);
        qvHover(m_buildRun, 15);
        connect(m_buildRun, &QAbstractButton::clicked, this, std::move(buildAndRun));
        column->addWidget(m_buildRun, 0, Qt::AlignHCenter);
        outer->addStretch(1);
        QVLabels::addCentredRow(outer, m_empty);
        outer->addStretch(1);
        // The badge is in no layout; resizeEvent places it. Being created after m_empty, it is
        // stacked above it.
        m_live = new LiveBadge(this);
        m_live->hide();
        setAccessibleName(u"No iOS preview"_s);
    }

    // A null pixmap is a valid argument and brings the empty state back. The badge is not touched
    // here, so setLive has to follow for it to match the new image.
    void setImage(const QPixmap& image)
    {
        m_image = image;
        m_empty->setVisible(image.isNull());
        setAccessibleName(image.isNull() ? u"No iOS preview"_s : u"Live iOS Simulator preview"_s);
        update();
    }
    bool hasImage() const { return !m_image.isNull(); }
    void setPrompt(const QString& prompt) { m_prompt->setText(prompt); }
    void setBuildAndRunOffered(bool offered) { m_buildRun->setVisible(offered); }
    // Without an image the badge stays hidden even if the model reports live. The answer depends
    // on the image at the time of the call, so the image must be set first.
    void setLive(bool live) { m_live->setVisible(live && hasImage()); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // Keeps the badge 10 from the top and right edges; at a width of 300 and a badge 50 wide
        // it sits at x = 240.
        m_live->move(width() - 10 - m_live->width(), 10);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, qRound(0.20 * 255)));
        if (m_image.isNull())
            return;
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The margins leave space around the screen for part of its shadow. A pane no wider than
        // 44 or no higher than 32 has no room left, and the check below stops before a size is
        // scaled into an empty or negative area.
        const QRectF room = QRectF(rect()).adjusted(22, 16, -22, -16);
        if (room.width() <= 0 || room.height() <= 0)
            return;
        QSizeF size = m_image.deviceIndependentSize();
        // The largest size of the image's proportions that fits, enlarging small images too. For
        // example, 1170 x 2532 in a room of 300 x 600 is limited by its height and becomes about
        // 277 x 600, then is centred.
        size.scale(room.size(), Qt::KeepAspectRatio);
        const QRectF target(room.center() - QPointF(size.width() / 2, size.height() / 2), size);
        // A soft shadow under the screen, a little below it.
        painter.setPen(Qt::NoPen);
        // Six translucent shapes, from 18 beyond the screen's edges down to 3, stand in for a
        // blur. Each has an alpha of 13 out of 255; at the outer rim only one counts, while close
        // to the screen all six overlap to about 27 percent black.
        for (int i = 6; i >= 1; --i) {
            const qreal spread = i * 3.0;
            painter.setBrush(QColor(0, 0, 0, qRound(0.42 * 255 / 8)));
            painter.drawRoundedRect(
                target.translated(0, 8).adjusted(-spread, -spread, spread, spread), 22 + spread, 22 + spread);
        }
        // The clip rounds the screenshot's corners with the same radius the shadow grows from. It
        // is set after the shadow, which it would otherwise cut away, as the shadow lies outside
        // the target.
        QPainterPath clip;
        clip.addRoundedRect(target, 22, 22);
        painter.setClipPath(clip);
        // The source rect is in the pixmap's own pixels, unlike the target, so it comes from
        // rect() and not from the device independent size used above.
        painter.drawPixmap(target, m_image, QRectF(m_image.rect()));
    }

private:
    QPixmap m_image;
    QWidget* m_empty;
    QLabel* m_prompt;
    ChatMenuButton* m_buildRun;
    LiveBadge* m_live;
};

// What fills the pane when there is nothing to preview: the reason and the
// ways on.
class UnavailableState final : public QWidget {
public:
    explicit UnavailableState(QWidget* parent)
        : QWidget(parent)
    {
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(26, 26, 26, 26);
        outer->setSpacing(15);
        outer->addStretch(1);
        auto* content = new QWidget(this);
        auto* column = stateColumn(content, 15);
        auto* badge = new QLabel(content);
        badge->setFixedSize(52, 52);
        // Drawn once, for the pixel ratio the label has at construction.
        badge->setPixmap(symbolPlate(badge->devicePixelRatioF()));
        column->addWidget(badge, 0, Qt::AlignHCenter);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(5);
        texts->addWidget(centredText(u"iOS preview unavailable"_s,
            QVFont::style(QVFont::TextStyle::Callout, QFont::DemiBold), QVPalette::primary(), content));
        m_message = centredText({}, QVFont::style(QVFont::TextStyle::Caption), QVPalette::secondary(), content);
        texts->addWidget(m_message);
        column->addLayout(texts);
        QVLabels::addCentredRow(outer, content);
        m_actions = new QWidget(this);
        auto* row = new QHBoxLayout(m_actions);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        tryAgain = borderedButton(u"Try again"_s, m_actions);
        reveal = borderedButton(u"Reveal project"_s, m_actions);
        openInXcode = borderedButton(u"Open in Xcode"_s, m_actions);
        row->addWidget(tryAgain);
        row->addWidget(reveal);
        row->addWidget(openInXcode);
        outer->addWidget(m_actions, 0, Qt::AlignHCenter);
        outer->addStretch(1);
    }

    // Without actions only the message shows (nothing to try again with).
    void show(const QString& message, bool actions, bool hasContainer)
    {
        // Of reveal and openInXcode one is offered and the other hidden, depending on whether
        // there is a container to open; tryAgain comes and goes with the whole row. This overload
        // hides QWidget::show(), so a call without arguments does not compile on this type; the
        // stacked widget does the showing.
        m_message->setText(message);
        m_actions->setVisible(actions);
        reveal->setVisible(!hasContainer);
        openInXcode->setVisible(hasContainer);
    }
    QString message() const { return m_message->text(); }

    // The three buttons are public so that the owner can connect their clicks; this widget
    // attaches no behaviour to them.
    ChatMenuButton* tryAgain;
    ChatMenuButton* reveal;
    ChatMenuButton* openInXcode;

private:
    static QPixmap symbolPlate(qreal ratio)
    {
        // The pixmap is made in device pixels and then told its ratio, so the painting below can
        // use 52 x 52 coordinates at any scale: a ratio of 2 gives 104 x 104 pixels.
        QPixmap pixmap(QSize(52, 52) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        // A new pixmap's contents are undefined, so the area outside the circle has to be cleared
        // first.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QVPalette::withOpacity(QVPalette::orange(), 0.10));
        painter.drawEllipse(QRectF(0, 0, 52, 52));
        QVIcons::paint(painter, QRectF(15.5, 15.5, 21, 21), u"iphone.slash"_s, QVPalette::orange());
        return pixmap;
    }

    QLabel* m_message;
    QWidget* m_actions;
};

} // namespace ChatRunViewParts

using namespace ChatRunViewParts;

// The model is kept by reference and the destructor may still call it, so it has to outlive the
// view. Whether the tools exist is asked once here; tools that turn up later are noticed only by a
// new view.
ChatRunView::ChatRunView(ChatRunModel& model, const QUrl& projectURL, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_projectURL(projectURL)
    , m_toolsAvailable(ChatRunModel::toolsAvailable())
{
    setAccessibleName(u"Run"_s);
    qvFilled(this, QVCanvas::canvas());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Toolbar: the three selections over the phase and the run controls.
    m_toolbar = qvFilled(new QWidget(this), QVPalette::withOpacity(QVCanvas::surface(), 0.72));
    auto* rows = new QVBoxLayout(m_toolbar);
    rows->setContentsMargins(9, 7, 9, 7);
    rows->setSpacing(5);
    auto* first = new QHBoxLayout();
    first->setSpacing(6);
    m_projectMenu = new SelectionMenu(u"shippingbox"_s, u"Project"_s, m_toolbar);
    m_schemeMenu = new SelectionMenu(u"square.stack.3d.up"_s, u"Scheme"_s, m_toolbar);
    m_deviceMenu = new SelectionMenu(u"iphone"_s, u"Simulator"_s, m_toolbar);
    // The menus do not record the choice themselves. Their titles and checkmarks come from the
    // model in refresh, so a selection the model does not take up is not shown as made.
    m_projectMenu->setAction([this](const QString& id) { m_model.selectContainer(id); });
    m_schemeMenu->setAction([this](const QString& id) { m_model.selectScheme(id); });
    m_deviceMenu->setAction([this](const QString& id) { m_model.selectDevice(id); });
    first->addWidget(m_projectMenu);
    first->addWidget(m_schemeMenu);
    first->addWidget(m_deviceMenu);
    rows->addLayout(first);
    auto* second = new QHBoxLayout();
    second->setSpacing(6);
    m_pill = new PhasePill(m_toolbar);
    second->addWidget(m_pill);
    second->addStretch(1);
    m_build = symbolButton(u"hammer"_s, u"Build"_s, 12, QSize(25, 25), m_toolbar);
    m_buildRun = symbolButton(u"play.fill"_s, u"Build and run"_s, 11, QSize(25, 25), m_toolbar);
    m_stop = symbolButton(u"stop.fill"_s, u"Stop"_s, 11, QSize(25, 25), m_toolbar);
    m_more = symbolButton(u"ellipsis"_s, u"More"_s, 13, QSize(25, 25), m_toolbar);
    // Takes back the tip that symbolButton set but leaves the accessible name "More" in place.
    m_more->setToolTip({});
    for (QWidget* w : { m_build, m_buildRun, m_stop, m_more })
        second->addWidget(w);
    rows->addLayout(second);
    layout->addWidget(m_toolbar);
    QWidget* toolbarLine = qvHairline(this);
    layout->addWidget(toolbarLine);

    // Body: either the reason there is nothing to preview, or the preview
    // with the console under it.
    m_body = new QStackedWidget(this);
    m_unavailable = new UnavailableState(m_body);
    m_body->addWidget(m_unavailable);
    auto* page = new QWidget(m_body);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_canvas = new PreviewCanvas([this] { m_model.startOperation(true); }, page);
    column->addWidget(m_canvas, 1);
    column->addWidget(qvHairline(page));

    auto* console = qvFilled(new QWidget(page), QVPalette::mix(QVCanvas::canvas(), Qt::black, 0.16));
    auto* consoleColumn = new QVBoxLayout(console);
    consoleColumn->setContentsMargins(0, 0, 0, 0);
    consoleColumn->setSpacing(0);
    auto* header = new QWidget(console);
    header->setFixedHeight(31);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(10, 0, 10, 0);
    headerRow->setSpacing(7);
    auto* glyph = new QLabel(header);
    glyph->setPixmap(QVIcons::pixmap(u"text.alignleft"_s, 10, QVPalette::secondary(), devicePixelRatioF()));
    headerRow->addWidget(glyph);
    headerRow->addWidget(QVLabels::make(
        u"Build output"_s, QVFont::style(QVFont::TextStyle::Caption, QFont::Medium), QVPalette::primary(), header));
    headerRow->addStretch(1);
    m_consoleToggle = symbolButton(u"chevron.down"_s, u"Hide build output"_s, 10, QSize(22, 22), header);
    m_consoleSend = symbolButton(u"text.bubble"_s, u"Send build output to chat"_s, 11, QSize(22, 22), header);
    m_consoleClear = symbolButton(u"eraser"_s, u"Clear build output"_s, 11, QSize(22, 22), header);
    headerRow->addWidget(m_consoleToggle);
    headerRow->addWidget(m_consoleSend);
    headerRow->addWidget(m_consoleClear);
    consoleColumn->addWidget(header);
    // The log has a widget of its own below the header, so that hiding it leaves the header with
    // its toggle in reach and gives the height to the canvas, which has the column's stretch.
    m_consoleBody = new QWidget(console);
    auto* bodyColumn = new QVBoxLayout(m_consoleBody);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(0);
    bodyColumn->addWidget(qvHairline(m_consoleBody));
    m_console = new QPlainTextEdit(m_consoleBody);
    m_console->setAccessibleName(u"Build output"_s);
    m_console->setReadOnly(true);
    // The log only grows and is trimmed: an undo history would keep every byte.
    m_console->setUndoRedoEnabled(false);
    m_console->setFrameShape(QFrame::NoFrame);
    m_console->setFixedHeight(142);
    m_console->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Lines wrap at the viewport's width, so a bar that appeared with the first overflow would
    // narrow it and wrap the text anew.
    m_console->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_console->setPlaceholderText(u"Build and simulator output will appear here."_s);
    m_console->document()->setDocumentMargin(10);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    m_console->setFont(mono);
    QPalette consolePalette = m_console->palette();
    // A transparent base lets the darker fill of the panel behind show through.
    consolePalette.setColor(QPalette::Base, Qt::transparent);
    consolePalette.setColor(QPalette::Text, QVPalette::withOpacity(QVPalette::primary(), 0.84));
    consolePalette.setColor(QPalette::PlaceholderText, QVPalette::withOpacity(QVPalette::secondary(), 0.65));
    m_console->setPalette(consolePalette);
    bodyColumn->addWidget(m_console);
    consoleColumn->addWidget(m_consoleBody);
    column->addWidget(console);
    // Added second, this page has index 1, which refresh passes to setCurrentIndex. A page
    // inserted before it would have to change that number as well.
    m_body->addWidget(page);
    layout->addWidget(m_body, 1);

    // The argument tells a plain build from a build followed by a run, for which the other button
    // and the canvas pass true.
    connect(m_build, &QAbstractButton::clicked, this, [this] { m_model.startOperation(false); });
    connect(m_buildRun, &QAbstractButton::clicked, this, [this] { m_model.startOperation(true); });
    connect(m_stop, &QAbstractButton::clicked, this, [this] { m_model.stop(); });
    connect(m_more, &QAbstractButton::clicked, this, [this] {
        QMenu* menu = buildOverflowMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_more->mapToGlobal(QPoint(0, m_more->height())));
    });
    connect(m_unavailable->tryAgain, &QAbstractButton::clicked, this, [this] { m_model.refreshConfiguration(); });
    connect(m_unavailable->reveal, &QAbstractButton::clicked, this, &ChatRunView::revealProject);
    connect(m_unavailable->openInXcode, &QAbstractButton::clicked, this, &ChatRunView::openInXcode);
    connect(m_consoleToggle, &QAbstractButton::clicked, this, [this] { setConsoleShown(!m_showsConsole); });
    connect(m_consoleSend, &QAbstractButton::clicked, this, [this] { m_model.sendOutputToChat(); });
    connect(m_consoleClear, &QAbstractButton::clicked, this, [this] { m_model.clearOutput(); });

    connect(&m_model, &ChatRunModel::changed, this, &ChatRunView::refresh);
    m_outputFlush = new QTimer(this);
    // Single shot, so that nothing ticks while no output comes in; flushOutput starts it again as
    // long as text is left.
    m_outputFlush->setSingleShot(true);
    m_outputFlush->setInterval(outputFlushMs);
    connect(m_outputFlush, &QTimer::timeout, this, &ChatRunView::flushOutput);
    connect(&m_model, &ChatRunModel::outputAppended, this, &ChatRunView::queueOutput);
    connect(&m_model, &ChatRunModel::outputReset, this, &ChatRunView::reloadOutput);
    connect(&m_model, &ChatRunModel::previewChanged, this, &ChatRunView::refreshPreview);
    // LIVE goes out when captures stop arriving, without a model change.
    auto* liveTimer = new QTimer(this);
    // The badge can therefore stay lit for up to about a second after the model stops being live.
    liveTimer->setInterval(1000);
    connect(liveTimer, &QTimer::timeout, this, [this] { m_canvas->setLive(m_model.isLive()); });
    liveTimer->start();

    if (m_toolsAvailable) {
        m_model.setProjectURL(projectURL);
    } else {
        // Nothing here can run the tools: no toolbar, no retry.
        m_toolbar->hide();
        toolbarLine->hide();
        // This page stays for the life of the view, since refresh, the one other place that
        // switches pages, returns early without the tools. The row of buttons is hidden, so the
        // last argument makes no visible difference.
        m_unavailable->show(QString::fromLatin1(unavailableText), false, false);
        m_body->setCurrentWidget(m_unavailable);
    }
    // The model may already hold a state, output and a screenshot from before the connections were
    // made. No signal repeats those, so they are fetched once by hand.
    refresh();
    reloadOutput();
    refreshPreview();
}

// The address is kept even without the tools. With them the model gets it at once, and again from
// showEvent each time the pane appears.
void ChatRunView::setProjectURL(const QUrl& projectURL)
{
    m_projectURL = projectURL;
    if (m_toolsAvailable)
        m_model.setProjectURL(projectURL);
}

ChatRunView::~ChatRunView()
{
    // Gone without being hidden first (its window closed): the model's
    // preview loop and discovery stop with the pane.
    if (m_holdsPreview)
        m_model.setPreviewVisible(false);
}

void ChatRunView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_toolsAvailable)
        return;
    // The model is pointed at this pane's project before the preview is switched on, so that the
    // preview does not start on another one.
    m_model.setProjectURL(m_projectURL);
    m_holdsPreview = true;
    m_model.setPreviewVisible(true);
    // What happened while the pane was away is presented now.
    refresh();
}

void ChatRunView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The flag is cleared as it is read, so each hold is given up once: after a hide the
    // destructor finds it false and does nothing, and a hide without an earlier hold leaves the
    // model alone.
    if (std::exchange(m_holdsPreview, false))
        m_model.setPreviewVisible(false);
}

// What is enabled is read from the model while the menu is built and not updated later, so a new
// menu is needed for each opening. Without a selected device, for instance, both "Refresh preview"
// and "Open Simulator" are greyed out.
QMenu* ChatRunView::buildOverflowMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    const QColor tint = QVPalette::primary();
    auto add = [&](const QString& title, const QString& symbol, bool enabled, auto action) {
        QAction* a = menu->addAction(QVIcons::icon(symbol, tint), title);
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, action);
    };
    const bool hasDevice = m_model.selectedDeviceID().has_value();
    add(u"Refresh preview"_s, u"arrow.clockwise"_s, hasDevice, [this] { m_model.capturePreviewNow(true); });
    add(u"Attach preview to chat"_s, u"paperclip"_s, !m_model.previewPng().isEmpty(),
        [this] { m_model.attachPreviewToChat(); });
    menu->addSeparator();
    add(u"Open Simulator"_s, u"arrow.up.forward.app"_s, hasDevice, [this] { m_model.openSimulator(); });
    add(u"Open in Xcode"_s, u"hammer"_s, m_model.selectedContainer().has_value(), [this] { openInXcode(); });
    menu->addSeparator();
    // Not offered while there is something to stop, so the project is not searched again from here
    // in the middle of an operation.
    add(u"Rediscover project"_s, u"arrow.triangle.2.circlepath"_s, !m_model.canStop(),
        [this] { m_model.refreshConfiguration(); });
    return menu;
}

void ChatRunView::openInXcode()
{
    // The selection is looked up again at the click, because it may have gone since the menu or
    // button was last brought up to date; then nothing happens.
    if (const auto container = m_model.selectedContainer())
        HandOff::open(container->url, this);
}

void ChatRunView::revealProject()
{
    if (!m_projectURL.isEmpty())
        HandOff::open(m_projectURL, this);
}

// Only the visibility changes. Output keeps flowing into the hidden console and is trimmed there
// as usual, so nothing has to be reloaded when it is shown again. The tip and accessible name
// state what the next click will do.
void ChatRunView::setConsoleShown(bool shown)
{
    m_showsConsole = shown;
    m_consoleBody->setVisible(shown);
    m_consoleToggle->setSymbol(shown ? u"chevron.down"_s : u"chevron.up"_s);
    const QString tip = shown ? u"Hide build output"_s : u"Show build output"_s;
    m_consoleToggle->setToolTip(tip);
    m_consoleToggle->setAccessibleName(tip);
}

// Sets every control from the model's present state and keeps no record of what changed, so it may
// be called at any time and repeatedly. It leaves the console's text alone.
void ChatRunView::refresh()
{
    if (!m_toolsAvailable)
        return;
    const ChatRunPhase phase = m_model.phase();
    const bool locked = m_model.isConfigurationLocked();

    QList<SelectionMenu::Item> containers;
    for (const auto& c : m_model.containers())
        containers.append({ c.id(), c.name() });
    const auto container = m_model.selectedContainer();
    m_projectMenu->setItems(containers, m_model.selectedContainerID());
    // Without a container the empty string makes the menu fall back to its placeholder; the scheme
    // and simulator menus below work the same way.
    m_projectMenu->setTitle(container ? container->name() : QString());
    QList<SelectionMenu::Item> schemes;
    for (const auto& s : m_model.schemes())
        schemes.append({ s, s });
    m_schemeMenu->setItems(schemes, m_model.selectedScheme());
    m_schemeMenu->setTitle(m_model.selectedScheme().value_or(QString()));
    QList<SelectionMenu::Item> devices;
    for (const auto& d : m_model.devices())
        devices.append({ d.id, RunPanePresentation::deviceItemText(d) });
    const auto device = m_model.selectedDevice();
    m_deviceMenu->setItems(devices, m_model.selectedDeviceID());
    m_deviceMenu->setTitle(device ? device->name : QString());
    // A menu without items is disabled too, as a click would open an empty popup.
    m_projectMenu->setEnabled(!locked && !containers.isEmpty());
    m_schemeMenu->setEnabled(!locked && !schemes.isEmpty());
    m_deviceMenu->setEnabled(!locked && !devices.isEmpty());

    m_pill->setPhase(phase);
    m_build->setEnabled(m_model.canBuild());
    m_buildRun->setEnabled(m_model.canBuild());
    m_stop->setVisible(m_model.canStop());

    // A message here means the preview page cannot be used and the other page takes its place. The
    // actions are offered only when a project address is set, and the container decides between
    // opening in Xcode and revealing the project.
    const auto blocking = RunPanePresentation::blockingMessage(phase, !m_model.containers().isEmpty());
    if (blocking) {
        m_unavailable->show(*blocking, !m_model.projectURL().isEmpty(), container.has_value());
        m_body->setCurrentWidget(m_unavailable);
    } else {
        m_body->setCurrentIndex(1);
    }
    m_canvas->setPrompt(RunPanePresentation::previewPrompt(phase, m_model.selectedScheme()));
    m_canvas->setBuildAndRunOffered(m_model.canBuild());
    m_canvas->setLive(m_model.isLive());

    // While the pane is hidden the error stays in the model, and the refresh in showEvent presents
    // it later. It is cleared by the callback, which holds the model through a QPointer and so
    // does nothing if the model is gone by then.
    if (m_model.errorMessage() && isVisible())
        WorkspacePaneSupport::showError(
            this, u"Run error"_s, *m_model.errorMessage(), m_alertOpen, [model = QPointer<ChatRunModel>(&m_model)] {
                if (model)
                    model->clearErrorMessage();
            });
}

void ChatRunView::queueOutput(const QString& text)
{
    if (!m_toolsAvailable)
        return;
    // Only the backlog grows here. The console and its buttons follow at the next flush, so a
    // burst of small pieces costs one document edit instead of many.
    m_pendingOutput += text;
    // Further behind than the model keeps: start again from what it keeps.
    if (m_pendingOutput.size() > ChatRunModel::outputLimit + outputSlice) {
        // Without this a build that writes faster than the flushes drain would grow the backlog
        // without bound, and text would be inserted only to be trimmed. The console is emptied
        // because the model's output replaces what it shows. The model must have stored the new
        // text before signalling it, or that piece would be lost here.
        m_console->clear();
        m_pendingOutput = m_model.output();
    }
    // A running timer is not restarted; a steady stream would otherwise keep pushing the flush
    // back and nothing would appear.
    if (!m_outputFlush->isActive())
        m_outputFlush->start();
}

void ChatRunView::reloadOutput()
{
    if (!m_toolsAvailable)
        return;
    m_console->clear();
    // Assigned, not appended: the model's output already includes whatever was still waiting,
    // which would otherwise appear twice.
    m_pendingOutput = m_model.output();
    if (!m_pendingOutput.isEmpty() && !m_outputFlush->isActive())
        m_outputFlush->start();
    // Needed here because after a reset to empty output no flush follows that would update the
    // buttons.
    updateConsoleButtons();
}

// Moves one slice from the backlog to the end of the console, trims the start, restores the scroll
// position if the reader was at the bottom, and arranges the next slice. The scroll state has to
// be read before the text changes and applied after the trim.
void ChatRunView::flushOutput()
{
    if (m_pendingOutput.isEmpty())
        return;
    qsizetype take = std::min<qsizetype>(m_pendingOutput.size(), outputSlice);
    // A character outside the basic plane takes two code units, and a slice must not part them.
    // With 40,000 units waiting and a high surrogate as the last of the 32,768, only 32,767 are
    // taken and 7,233 wait for the next flush.
    if (take < m_pendingOutput.size() && m_pendingOutput.at(take - 1).isHighSurrogate())
        --take;
    QScrollBar* bar = m_console->verticalScrollBar();
    // Read before the insertion, which raises the maximum. A log too short to scroll counts as
    // being at the bottom, so following starts by itself.
    const bool following = bar->value() >= bar->maximum();
    QTextDocument* document = m_console->document();
    // Read-only bars only the user's edits; a cursor on the document can still write.
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(m_pendingOutput.first(take));
    m_pendingOutput.remove(0, take);
    // The console keeps about what the model keeps; the oldest lines go.
    const int excess = document->characterCount() - ChatRunModel::outputLimit;
    // Trimming waits until a whole slice is over the limit. A cut brings the length back to about
    // the limit, so more than another slice has to arrive before the next one, and the text is not
    // moved at every flush.
    if (excess > outputSlice) {
        // Cut after the line the limit falls in, unless that line is long.
        const QTextBlock block = document->findBlock(excess);
        // A block's length includes its separator, so this is where the next line starts.
        const int lineEnd = block.position() + block.length();
        QTextCursor start(document);
        // With an excess of 33,000 in a line that ends at 33,050, the cut goes to 33,050 and the
        // console begins with a whole line. If the line ended at 42,950, the cut would be at
        // 33,000, inside it, rather than lose 9,950 more. The min covers the last line, whose end
        // lies one past the last position a cursor can take.
        start.setPosition(lineEnd - excess < 4096 ? std::min(lineEnd, document->characterCount() - 1) : excess,
            QTextCursor::KeepAnchor);
        start.removeSelectedText();
    }
    // A reader who has scrolled up is not pulled back down to the end.
    if (following)
        bar->setValue(bar->maximum());
    // The rest waits for the timer instead of a loop here, so painting and input get their turn
    // between slices.
    if (!m_pendingOutput.isEmpty())
        m_outputFlush->start();
    updateConsoleButtons();
}

// Asks the model and not the console, since sending and clearing act on the model's output and
// part of it may still be waiting in the backlog.
void ChatRunView::updateConsoleButtons()
{
    const bool hasOutput = !m_model.output().isEmpty();
    m_consoleSend->setEnabled(hasOutput);
    m_consoleClear->setEnabled(hasOutput);
}

void ChatRunView::refreshPreview()
{
    if (!m_toolsAvailable)
        return;
    // Stays null when there are no bytes or they cannot be decoded as PNG, and either way the
    // canvas returns to its empty state.
    QPixmap pixmap;
    if (!m_model.previewPng().isEmpty())
        pixmap.loadFromData(m_model.previewPng(), "PNG");
    m_canvas->setImage(pixmap);
    // Comes after setImage because it also sets the badge, which depends on whether the canvas has
    // an image.
    refresh();
}
