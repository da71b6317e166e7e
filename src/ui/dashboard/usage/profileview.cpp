/*
 * Builds the profile page once, in the constructor, and from then on changes only what its widgets
 * show. Store signals and the mode buttons lead to refresh(), which reads the store anew and
 * passes the result to the figures, the spinner, the buttons, the heatmap and the legend. Showing
 * the page asks the store to load, and the outcome comes back through those same signals. A day
 * picked in the heatmap goes straight to the store, whose change signal brings it back as the
 * marked day. The lists of figures and buttons are filled in display order, and refresh() pairs
 * them with their data by index.
 */
#include "ui/dashboard/usage/profileview.h"

#include "store/appstore.h"
#include "ui/components/qvaccessiblebutton.h"
#include "ui/components/qvhover.h"
#include "ui/components/qvlabels.h"
#include "ui/components/qvnumerictext.h"
#include "ui/components/qvpressbutton.h"
#include "ui/components/qvspinner.h"
#include "ui/dashboard/localuser.h"
#include "ui/dashboard/usage/tokenactivityheatmap.h"
#include "ui/theme/qvanimatedvalue.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The round avatar with the initials.
class Avatar final : public QWidget {
public:
    explicit Avatar(const QString& initials)
        : m_initials(initials)
    {
        // The circle takes 12 to 92 across and 6 to 86 down. The shadow reaches 6 pixels past it
        // at the sides and 5 + 6 = 11 below, so it ends at 97 of the 102 pixels of height and is
        // not clipped.
        setFixedSize(80 + 24, 80 + 22); // room for the shadow
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(12, 6, 80, 80);
        // Six faint ellipses, 6 down to 1 pixels larger than the circle, lie over one another, so
        // the shadow is darkest near the circle and thins out at its edge. Each has an alpha of
        // int(255 * 0.18 / 6) = 7.
        for (int i = 6; i >= 1; --i) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, int(255 * 0.18 / 6)));
            painter.drawEllipse(circle.translated(0, 5).adjusted(-i, -i, i, i));
        }
        painter.setBrush(QColor::fromRgbF(0.96f, 0.74f, 0.08f));
        painter.drawEllipse(circle);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QVPalette::white(0.10), 0.75));
        // A pen is centred on its path, so insetting by half of its 0.75 width keeps the outline
        // within the circle.
        painter.drawEllipse(circle.adjusted(0.375, 0.375, -0.375, -0.375));
        painter.setFont(QVFont::system(24, QFont::DemiBold));
        painter.setPen(QColor(0, 0, 0, int(255 * 0.72)));
        painter.drawText(circle, Qt::AlignCenter, m_initials);
    }

private:
    QString m_initials;
};

// A rounded outline behind its children (the stats strip, the label pill).
class Outlined final : public QWidget {
public:
    explicit Outlined(qreal radius)
        : m_radius(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Child widgets paint after their parent, so the outline stays behind them.
        QVMaterial::strokeInside(painter, QRectF(rect()), m_radius, QVCanvas::hairline(), 0.75);
    }

private:
    qreal m_radius;
};

// One mode of the heatmap's picker.
class ModeButton final : public QVPressButton {
public:
    // Marks the button for the accessibility factory, which sees every
    // object of the process, the web engine's among them.
    static constexpr const char* marker = "vantrelModeButton";

    explicit ModeButton(const QString& title)
    {
        // The mark is set first: a change of text or name can raise an accessibility event, and
        // the factory knows the button by this property alone.
        setProperty(marker, true);
        setText(title);
        setAccessibleName(title);
        setCheckable(true);
        setFont(QVFont::style(QVFont::TextStyle::Callout));
        // Eight pixels are left on either side of the title. The font has to be set before this,
        // because fontMetrics() measures with the current one.
        setFixedSize(fontMetrics().horizontalAdvance(title) + 16, 26);
        qvHover(this, 6);
    }

protected:
    void paintButton(QPainter& painter, const QRectF& rect) override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        if (isChecked())
            QVMaterial::fill(painter, rect, 6, QVPalette::white(0.055));
        painter.setPen(isChecked() ? QVPalette::primary() : QVPalette::withOpacity(QVPalette::secondary(), 0.68));
        painter.drawText(rect, Qt::AlignCenter, text());
    }
};

// The picker's modes are one exclusive choice: assistive technology sees
// radio buttons whose press (or toggle) chooses the mode as a click does; a
// check box's own toggle would flip the button without choosing anything.
QAccessibleInterface* accessibleModeButton(const QString&, QObject* object)
{
    // Told by a property rather than by RTTI: the web engine asks for objects
    // whose type information cannot be walked while its view is replaced.
    if (!object || !object->isWidgetType() || !object->property(ModeButton::marker).toBool())
        return nullptr;
    // The cast is unchecked; it holds because the property tested above is set in ModeButton's
    // constructor.
    return new QVAccessibleButton(static_cast<ModeButton*>(object), QAccessible::RadioButton);
}

// The dot is created without a parent and gets one from the layout it is added to.
QWidget* legendDot(const QColor& color)
{
    auto* dot = new QLabel;
    dot->setFixedSize(5, 5);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(color.name()));
    return dot;
}

} // namespace

// Passes both the full name and the login name on and leaves the choice to ProfileActivity. The
// initials are made from this result, so the avatar agrees with the name below it.
QString ProfileView::localUserName()
{
    const LocalUser::Account account = LocalUser::current();
    return ProfileActivity::userName(account.fullName, account.loginName);
}
QString ProfileView::localUserInitials() { return ProfileActivity::initials(localUserName()); }

// Creates the widgets from top to bottom, then connects the store and fills them with a first
// refresh(). That order matters: refresh() uses the spinner, its animated value, the heatmap and
// the Cursor legend without checking them.
ProfileView::ProfileView(AppStore& store, TokenActivityMode mode, QWidget* parent)
    : QScrollArea(parent)
    , m_store(store)
    , m_mode(mode)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // The cards' controls are the Tab stops, not the scrolling area.
    setFocusPolicy(Qt::NoFocus);
    // Hiding the bars does not stop the page from scrolling with the wheel.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);

    // The outer widget fills the viewport, while the page inside it stays centred and no wider
    // than 732 pixels, the width the heatmap asks for.
    auto* outer = new QWidget;
    auto* centring = new QHBoxLayout(outer);
    centring->setContentsMargins(0, 24, 0, 40);
    auto* page = new QWidget;
    page->setMaximumWidth(732);
    centring->addWidget(page, 1, Qt::AlignTop);
    // Replaces the alignment given with addWidget() and adds the horizontal centring.
    centring->setAlignment(page, Qt::AlignHCenter | Qt::AlignTop);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(36);

    // Identity.
    auto* identity = new QVBoxLayout;
    identity->setSpacing(0);
    identity->addWidget(new Avatar(localUserInitials()), 0, Qt::AlignHCenter);
    QLabel* name = QVLabels::make(localUserName(), QVFont::system(24), QVPalette::primary());
    name->setAlignment(Qt::AlignHCenter);
    identity->addWidget(name);
    identity->addSpacing(4);
    auto* handleRow = new QHBoxLayout;
    handleRow->setSpacing(7);
    const QFont callout = QVFont::style(QVFont::TextStyle::Callout);
    // This stretch and its twin at the end of the row centre the handle, the dot and the pill as
    // one group.
    handleRow->addStretch(1);
    handleRow->addWidget(
        QVLabels::make(u'@' + LocalUser::handle(LocalUser::current()), callout, QVPalette::tertiary()));
    handleRow->addWidget(
        QVLabels::make(QStringLiteral("\u00b7"), callout, QVPalette::withOpacity(QVPalette::tertiary(), 0.6)));
    auto* pill = new Outlined(7);
    auto* pillLayout = new QHBoxLayout(pill);
    pillLayout->setContentsMargins(6, 0, 6, 0);
    pillLayout->addWidget(QVLabels::make(QStringLiteral("On this computer"), callout, QVPalette::tertiary()));
    pill->setFixedHeight(24);
    handleRow->addWidget(pill);
    handleRow->addStretch(1);
    identity->addLayout(handleRow);
    column->addLayout(identity);

    // Stats strip.
    auto* strip = new Outlined(16);
    strip->setAccessibleName(QStringLiteral("Profile figures"));
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->setSpacing(0);
    // The number of cells is fixed here. refresh() later rewrites their values but adds no cells
    // and leaves the labels alone, so the figures have to keep their order.
    const QList<ProfileStat> stats = profileStats();
    const QFont statFont = QVFont::style(QVFont::TextStyle::Callout);
    for (qsizetype i = 0; i < stats.size(); ++i) {
        // A divider precedes each cell but the first. Its box's margins of 12 keep the line clear
        // of the strip's outline.
        if (i > 0) {
            auto* divider = new QWidget;
            divider->setFixedWidth(1);
            divider->setStyleSheet(QStringLiteral("background: %1").arg(QVCanvas::hairline().name(QColor::HexArgb)));
            auto* dividerBox = new QVBoxLayout;
            dividerBox->setContentsMargins(0, 12, 0, 12);
            dividerBox->addWidget(divider);
            stripLayout->addLayout(dividerBox);
        }
        auto* cell = new QWidget;
        cell->setMinimumHeight(58);
        cell->setToolTip(stats.at(i).help);
        // The label serves as the accessible name; refresh() supplies the figure as the
        // description.
        cell->setAccessibleName(stats.at(i).label);
        auto* cellLayout = new QVBoxLayout(cell);
        cellLayout->setContentsMargins(10, 8, 10, 8);
        cellLayout->setSpacing(3);
        QLabel* value = QVLabels::make(stats.at(i).value, statFont, QVPalette::primary());
        value->setAlignment(Qt::AlignHCenter);
        QLabel* label = QVLabels::make(stats.at(i).label, statFont, QVPalette::secondary());
        label->setAlignment(Qt::AlignHCenter);
        cellLayout->addStretch(1);
        cellLayout->addWidget(value);
        cellLayout->addWidget(label);
        cellLayout->addStretch(1);
        // Equal stretch factors share out the strip's width, while the dividers keep their single
        // pixel.
        stripLayout->addWidget(cell, 1);
        // Both lists grow together, so one index finds a figure's label and its cell.
        m_statValues.append(value);
        m_statCells.append(cell);
    }
    column->addWidget(strip);

    // Token activity.
    auto* activity = new QVBoxLayout;
    activity->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    header->addWidget(QVLabels::make(QStringLiteral("Token activity"),
        QVFont::style(QVFont::TextStyle::Callout, QFont::Medium), QVPalette::primary()));
    m_spinner = new QVSpinner(12);
    m_spinner->hide();
    // Starts at 0 to match the hidden spinner, and belongs to the spinner so that it goes with it.
    m_spinnerShown = new QVAnimatedValue(0, m_spinner);
    // The fade works through the colour's opacity. The spinner is hidden only when the value is
    // back at 0, which keeps it on screen while it fades out.
    connect(m_spinnerShown, &QVAnimatedValue::valueChanged, m_spinner, [this](qreal shown) {
        m_spinner->setColor(QVPalette::withOpacity(QVPalette::secondary(), std::clamp<qreal>(shown, 0, 1)));
        if (shown <= 0)
            m_spinner->hide();
    });
    header->addWidget(m_spinner);
    header->addStretch(1);
    header->addSpacing(20);
    auto* picker = new QHBoxLayout;
    picker->setSpacing(14);
    // A static initialiser runs once, so the factory is installed a single time however many
    // profile views are created.
    static const bool accessibleModes = (QAccessible::installFactory(accessibleModeButton), true);
    Q_UNUSED(accessibleModes);
    // Buttons are appended in the order of allCases, which refresh() relies on to tell which one
    // to check.
    for (TokenActivityMode each : TokenActivityModes::allCases) {
        auto* button = new ModeButton(TokenActivityModes::title(each));
        // Setting the checked state from code does not emit clicked, so the setChecked() calls in
        // refresh() cannot lead back here.
        connect(button, &QAbstractButton::clicked, this, [this, each] {
            setActivityMode(each);
            refresh(); // a click on the current mode must not uncheck it
        });
        picker->addWidget(button);
        m_modeButtons.append(button);
    }
    header->addLayout(picker);
    activity->addLayout(header);

    m_heatmap = new TokenActivityHeatmap;
    m_heatmap->setMode(m_mode);
    connect(m_heatmap, &TokenActivityHeatmap::daySelected, &m_store, &AppStore::selectUsageDay);
    activity->addWidget(m_heatmap);

    auto* legend = new QHBoxLayout;
    legend->setSpacing(6);
    const QFont caption2 = QVFont::style(QVFont::TextStyle::Caption2);
    legend->addWidget(legendDot(QVTheme::claude()));
    legend->addWidget(QVLabels::make(QStringLiteral("Claude"), caption2, QVPalette::tertiary()));
    legend->addWidget(legendDot(QVTheme::zevev()));
    legend->addWidget(QVLabels::make(QStringLiteral("Zevev"), caption2, QVPalette::tertiary()));
    legend->addWidget(legendDot(QVTheme::cursor()));
    // Left empty here, as the text depends on the loading state and on whether Cursor is included;
    // refresh() fills it in.
    m_cursorLegend = QVLabels::make(QString(), caption2, QVPalette::tertiary());
    legend->addWidget(m_cursorLegend);
    legend->addSpacing(8);
    legend->addStretch(1);
    legend->addWidget(QVLabels::make(QStringLiteral("Combined billable tokens"), caption2, QVPalette::tertiary()));
    activity->addLayout(legend);
    // A layout cannot carry an accessible name, so the section gets a widget of its own.
    auto* activityBox = new QWidget;
    activityBox->setAccessibleName(QStringLiteral("Token activity"));
    activityBox->setLayout(activity);
    // As the top layout of a widget it would otherwise take the style's default margins and sit
    // out of line with the strip.
    activity->setContentsMargins(0, 0, 0, 0);
    column->addWidget(activityBox);
    column->addStretch(1);
    // The scroll area takes ownership of the widget and turns its background filling on, so
    // switching that off has to come afterwards.
    setWidget(outer);
    // The page lies on the window's canvas; the scroll area would fill it with the window colour.
    outer->setAutoFillBackground(false);

    connect(&m_store, &AppStore::profileUsageTrendChanged, this, &ProfileView::refresh);
    connect(&m_store, &AppStore::isLoadingProfileHistoryChanged, this, &ProfileView::refresh);
    connect(&m_store, &AppStore::profileIncludesCursorChanged, this, &ProfileView::refresh);
    connect(&m_store, &AppStore::selectedUsageDayChanged, this, &ProfileView::refresh);
    refresh();
}

QList<ProfileStat> ProfileView::profileStats() const
{
    const QList<DailyUsagePoint>& trend = m_store.profileUsageTrend();
    // Placeholders stand in only while a load runs with nothing to show yet; a reload over an
    // existing trend keeps the real figures.
    const bool placeholder = m_store.isLoadingProfileHistory() && trend.isEmpty();
    return ProfileActivity::stats(ProfileActivitySummary::from(trend, QDate::currentDate()), placeholder);
}

// isHidden() tells of the spinner's own hide(), so a page that is merely off screen does not count
// as a faded spinner.
qreal ProfileView::spinnerShown() const { return m_spinner->isHidden() ? 0 : m_spinnerShown->value(); }

QString ProfileView::cursorLegend() const { return m_cursorLegend->text(); }

// Reads the labels themselves rather than computing the figures again from the store.
QStringList ProfileView::statValues() const
{
    QStringList values;
    for (const QLabel* label : m_statValues)
        values.append(label->text());
    return values;
}

void ProfileView::setActivityMode(TokenActivityMode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    refresh();
}

void ProfileView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    // Runs at each showing, and nothing is awaited here: new data reaches the page through the
    // store's signals.
    m_store.loadProfileUsage(false);
}

// May run at any time after construction and as often as signals arrive, because the heatmap's
// setters return early when their value is unchanged.
void ProfileView::refresh()
{
    const bool loading = m_store.isLoadingProfileHistory();
    const QList<ProfileStat> stats = profileStats();
    for (qsizetype i = 0; i < stats.size() && i < m_statValues.size(); ++i) {
        QVNumericText::setText(m_statValues.at(i), stats.at(i).value);
        m_statCells.at(i)->setAccessibleDescription(stats.at(i).value);
    }
    // The spinner fades in and out with the loading state, along the state animation.
    if (loading != (m_spinnerShown->target() > 0)) {
        // The test above compares with the fade's target, not its present value, so a refresh in
        // the middle of a fade leaves it running. The spinner must be shown before it fades in;
        // hiding it is left to the value's callback.
        if (loading)
            m_spinner->show();
        // Off screen there is nobody to see a fade, so the value goes straight to its end.
        if (isVisible())
            m_spinnerShown->animateTo(loading ? 1 : 0, QVMotion::state());
        else
            m_spinnerShown->jumpTo(loading ? 1 : 0);
    }
    for (qsizetype i = 0; i < m_modeButtons.size(); ++i) {
        m_modeButtons.at(i)->setEnabled(!loading);
        // Sets the state of each button from m_mode, which also undoes the toggle that a click
        // makes by itself.
        m_modeButtons.at(i)->setChecked(TokenActivityModes::allCases[i] == m_mode);
    }
    m_heatmap->setPoints(m_store.profileUsageTrend());
    m_heatmap->setMode(m_mode);
    m_heatmap->setSelectedDay(m_store.selectedUsageDay());
    m_heatmap->setLoading(loading);
    m_cursorLegend->setText(ProfileActivity::cursorLegend(loading, m_store.profileIncludesCursor()));
}
