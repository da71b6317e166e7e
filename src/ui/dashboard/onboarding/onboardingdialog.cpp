/*
 * Lays out the welcome sheet in the constructor: a header, a card with a row per entry of a
 * constant table, a privacy card and a footer with two buttons. Both buttons run finish(), which
 * stores the flag and accepts, while Escape or closing the window arrives at reject(). An event
 * filter on the application object notes the Quit event, and reject() reads that note to decide
 * whether the closing counts as an answer.
 */
#include "ui/dashboard/onboarding/onboardingdialog.h"

#include "models/agentplatform.h"
#include "support/settings.h"
#include "ui/components/platformicon.h"
#include "ui/components/qvlabels.h"
#include "ui/components/qvsettingsdivider.h"
#include "ui/components/qvsettingsgroup.h"
#include "ui/components/qvsettingsheader.h"
#include "ui/components/qvsettingsrow.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>

namespace {

struct Source {
    AgentPlatform platform;
    const char* name;
    const char* description;
};

// The card's rows follow this order. The size is written out, so a fourth entry needs the 3 raised
// with it or the array does not compile.
constexpr std::array<Source, 3> sources { {
    { AgentPlatform::Claude, "Claude", "~/.claude sessions + JSONL" },
    { AgentPlatform::Cursor, "Cursor", "Cursor state.vscdb + workers" },
    { AgentPlatform::Zevev, "Zevev", "~/.zevev state + rollouts" },
} };

// Builds a row without a parent; the constructor hands it to the group. The stretch between the
// two labels pushes the description to the trailing edge.
QWidget* sourceRow(const Source& source)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("onboardingSource"));
    row->setFixedHeight(54);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 0, 14, 0);
    layout->setSpacing(8);
    layout->addWidget(new PlatformIcon(source.platform, 22, row));
    layout->addWidget(QVLabels::make(
        QLatin1String(source.name), QVFont::style(QVFont::TextStyle::Body, QFont::Medium), QVPalette::primary(), row));
    layout->addStretch(1);
    QFont mono = QVFont::style(QVFont::TextStyle::Caption);
    // Just the family is taken from the system's fixed-width font, so the size and weight remain
    // those of the caption style.
    mono.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    layout->addWidget(QVLabels::make(QLatin1String(source.description), mono, QVPalette::secondary(), row));
    return row;
}

} // namespace

OnboardingDialog::OnboardingDialog(Settings& settings, QWidget* parent)
    : QDialog(parent)
    , m_settings(settings)
    , m_skip(new QPushButton(QStringLiteral("Skip for now")))
    , m_getStarted(new QPushButton(QStringLiteral("Get started")))
{
    setObjectName(QStringLiteral("onboardingDialog"));
    setWindowTitle(QStringLiteral("Welcome to Vantrel"));
    setAccessibleName(QStringLiteral("Welcome to Vantrel"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(620, 550);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(26);
    column->addWidget(new QVSettingsHeader(QStringLiteral("Welcome to Vantrel"),
        QStringLiteral("Local agent activity, chat, and usage in one focused workspace.")));

    auto* sourceGroup = new QVSettingsGroup(QStringLiteral("Local sources"));
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // The divider goes in before a row, except the first, so three rows get two dividers and
        // none hangs below the last.
        if (i > 0)
            sourceGroup->addWidget(new QVSettingsDivider);
        sourceGroup->addWidget(sourceRow(sources[i]));
    }
    column->addWidget(sourceGroup);

    // The desktop has no separate file-access permission to grant, so the
    // row only says what happens with the files.
    auto* privacy = new QVSettingsGroup(QStringLiteral("Privacy"));
    privacy->addWidget(new QVSettingsRow(QStringLiteral("Local files"),
        QStringLiteral("Vantrel reads these files locally on this computer and does not upload them."), nullptr));
    column->addWidget(privacy);
    // Takes up the spare height of the fixed-size sheet, which keeps the footer at the bottom.
    column->addStretch(1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(0, 4, 0, 0);
    m_skip->setFlat(true);
    m_skip->setAccessibleName(m_skip->text());
    footer->addWidget(m_skip);
    footer->addStretch(1);
    m_getStarted->setDefault(true);
    m_getStarted->setAccessibleName(m_getStarted->text());
    const QColor accent = QVTheme::accent();
    // The accent is read once, while the sheet is built. darker(115) divides the colour's
    // brightness by 1.15 for the pressed state, so a brightness of 230 becomes 200.
    m_getStarted->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                               "border-radius: 6px; padding: 6px 16px; font-weight: 600; }"
                                               "QPushButton:pressed { background: %2; }")
                                    .arg(accent.name(), accent.darker(115).name()));
    footer->addWidget(m_getStarted);
    column->addLayout(footer);

    // A filter on the application object is offered the events of other objects as well, which is
    // why eventFilter() checks the receiver before the type. Qt drops the filter when this dialog
    // is destroyed.
    QCoreApplication::instance()->installEventFilter(this);
    connect(m_skip, &QPushButton::clicked, this, &OnboardingDialog::finish);
    connect(m_getStarted, &QPushButton::clicked, this, &OnboardingDialog::finish);
}

QString OnboardingDialog::onboardedKey() { return QStringLiteral("onboarded"); }

void OnboardingDialog::finish()
{
    // Stored before accept(), so that code run by the dialog's finished or accepted signals
    // already finds the flag set. accept() does not pass through reject(), so the write is needed
    // here too.
    m_settings.setValue(onboardedKey(), true);
    accept();
}

// The visibility test keeps a reject() on a sheet that is not showing from being stored as an
// answer. The base call runs in either case, so the dialog still ends as rejected when nothing is
// stored.
void OnboardingDialog::reject()
{
    // Escape or the sheet's own close: the user's answer, while it is on screen.
    if (isVisible() && !m_appQuitting)
        m_settings.setValue(onboardedKey(), true);
    QDialog::reject();
}

bool OnboardingDialog::eventFilter(QObject* watched, QEvent* event)
{
    // A filter runs before the receiver handles the event, so the note is set before the
    // application starts closing windows in answer to Quit.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit)
        m_appQuitting = true;
    // The event is passed on, not consumed: returning true for Quit would keep the application
    // from acting on it.
    return QDialog::eventFilter(watched, event);
}

void OnboardingDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QVCanvas::canvas());
}
