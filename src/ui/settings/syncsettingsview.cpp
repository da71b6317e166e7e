/*
 * Shows the cloud sync settings and turns edits and clicks into calls on the account and the
 * store. The constructor builds and wires the widgets; after that refresh() redraws the page from
 * the account's state, and the account's change signals lead back to it. What the view holds
 * itself is the unsaved token in its field and the outcome of the last action, kept in
 * m_statusMessage and m_statusIsFailure. Saving, signing out and uploading report through
 * callbacks that end in setStatus(). The account's last sync error has a row of its own, separate
 * from that status.
 */
#include "ui/settings/syncsettingsview.h"

#include "store/appstore.h"
#include "support/securehttprequest.h"
#include "sync/cloudaccount.h"
#include "sync/cloudsyncclient.h"
#include "ui/components/qvlabels.h"
#include "ui/components/qvscrollpage.h"
#include "ui/components/qvsettingsdivider.h"
#include "ui/components/qvsettingsgroup.h"
#include "ui/components/qvsettingsrow.h"
#include "ui/components/qvspinner.h"
#include "ui/components/qvswitch.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The pixmap is drawn for the parent's pixel ratio at the time of the call, so parent must not be
// null.
QLabel* symbolLabel(const QString& symbol, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(QVIcons::pixmap(symbol, 15, color, parent->devicePixelRatioF()));
    return label;
}

// A bordered field on the settings card.
void styleField(QLineEdit* field)
{
    // The border colours are written as #AARRGGBB because name() without a format drops the alpha
    // and would make them opaque.
    field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 6px; "
                                        "padding: 3px 7px; } QLineEdit:focus { border-color: %3; }")
                             .arg(QVCanvas::canvas().name(), QVPalette::white(0.12).name(QColor::HexArgb),
                                 QVPalette::withOpacity(QVTheme::accent(), 0.8).name(QColor::HexArgb)));
}

// The placeholder is how the field tells that a token exists, since the token itself is not put
// back into it.
QString tokenPlaceholder(bool saved)
{
    return saved ? QStringLiteral("A token is saved") : QStringLiteral("Access token");
}

} // namespace

// Builds the rows once; refresh() later changes their text, icons, visibility and enabled state
// but adds or removes none. The account and store are kept as references, so both must outlive the
// view.
SyncSettingsView::SyncSettingsView(CloudAccount& account, AppStore& store, QWidget* parent)
    : QWidget(parent)
    , m_account(account)
    , m_store(store)
{
    setObjectName(QStringLiteral("syncSettingsView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    outer->addWidget(QVScrollPage::make(content, 720, this));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 24);
    column->setSpacing(24);

    QLabel* intro = QVLabels::make(
        QStringLiteral("Connect an account to keep Claude and Zevev usage history available across your computers."),
        QVFont::style(QVFont::TextStyle::Callout), QVPalette::secondary(), content);
    intro->setWordWrap(true);
    column->addWidget(intro);

    // Connection
    auto* connection = new QVSettingsGroup(QStringLiteral("Connection"), content);
    auto* urlBox = new QWidget;
    auto* urlColumn = new QVBoxLayout(urlBox);
    urlColumn->setContentsMargins(0, 0, 0, 0);
    urlColumn->setSpacing(4);
    m_baseURL = new QLineEdit(account.apiBaseURL(), urlBox);
    m_baseURL->setPlaceholderText(QStringLiteral("https://\u2026"));
    m_baseURL->setAccessibleName(QStringLiteral("API base URL"));
    m_baseURL->setFixedWidth(290);
    styleField(m_baseURL);
    urlColumn->addWidget(m_baseURL);
    m_baseURLProblem = QVLabels::make({}, QVFont::style(QVFont::TextStyle::Caption2), QVPalette::orange(), urlBox);
    m_baseURLProblem->setWordWrap(true);
    // As wide as the field above, so a long message wraps beneath it instead of widening the row.
    m_baseURLProblem->setFixedWidth(290);
    urlColumn->addWidget(m_baseURLProblem);
    // Until the user sets or confirms an address, the default one gets nothing.
    m_baseURLUnchosen = new QWidget(urlBox);
    auto* unchosenRow = new QHBoxLayout(m_baseURLUnchosen);
    unchosenRow->setContentsMargins(0, 0, 0, 0);
    unchosenRow->setSpacing(8);
    m_baseURLNote = QVLabels::make(QStringLiteral("Nothing is sent until you set or confirm this address."),
        QVFont::style(QVFont::TextStyle::Caption2), QVPalette::secondary(), m_baseURLUnchosen);
    m_baseURLNote->setWordWrap(true);
    unchosenRow->addWidget(m_baseURLNote, 1);
    m_useBaseURL = new QPushButton(QStringLiteral("Use this address"), m_baseURLUnchosen);
    unchosenRow->addWidget(m_useBaseURL, 0, Qt::AlignTop);
    m_baseURLUnchosen->setFixedWidth(290);
    urlColumn->addWidget(m_baseURLUnchosen);
    connection->addWidget(new QVSettingsRow(
        QStringLiteral("API base URL"), QStringLiteral("The Vantrel sync service endpoint."), urlBox));
    connection->addWidget(new QVSettingsDivider);

    auto* tokenBox = new QWidget;
    auto* tokenColumn = new QVBoxLayout(tokenBox);
    tokenColumn->setContentsMargins(0, 0, 0, 0);
    tokenColumn->setSpacing(4);
    auto* tokenRow = new QHBoxLayout;
    tokenRow->setContentsMargins(0, 0, 0, 0);
    tokenRow->setSpacing(8);
    tokenColumn->addLayout(tokenRow);
    m_token = new QLineEdit(tokenBox);
    m_token->setEchoMode(QLineEdit::Password);
    m_token->setAccessibleName(QStringLiteral("Access token"));
    m_token->setFixedWidth(178);
    styleField(m_token);
    tokenRow->addWidget(m_token);
    m_save = new QPushButton(QStringLiteral("Save"), tokenBox);
    tokenRow->addWidget(m_save);
    m_tokenProblem = QVLabels::make({}, QVFont::style(QVFont::TextStyle::Caption2), QVPalette::orange(), tokenBox);
    m_tokenProblem->setWordWrap(true);
    m_tokenProblem->setFixedWidth(290);
    tokenColumn->addWidget(m_tokenProblem);
    connection->addWidget(new QVSettingsRow(
        QStringLiteral("Access token"), QStringLiteral("Stored securely in your system keyring."), tokenBox));
    connection->addWidget(new QVSettingsDivider);

    m_syncSwitch = new QVSwitch(QStringLiteral("Sync usage"));
    connection->addWidget(new QVSettingsRow(QStringLiteral("Sync usage"),
        QStringLiteral("Upload supported usage history in the background."), m_syncSwitch));
    column->addWidget(connection);

    // Account
    auto* accountGroup = new QVSettingsGroup(QStringLiteral("Account"), content);
    auto* connectionControl = new QWidget;
    auto* connectionStack = new QStackedLayout(connectionControl);
    m_signOut = new QPushButton(QStringLiteral("Sign out"));
    m_localOnly = QVLabels::make(
        QStringLiteral("Local only"), QVFont::style(QVFont::TextStyle::Caption), QVPalette::secondary());
    m_localOnly->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_tryAgain = new QPushButton(QStringLiteral("Try again"));
    // Adding the three widgets makes connectionControl their parent. refresh() finds this stack
    // through m_signOut's parent and casts its layout without a check, so the sign-out button has
    // to stay a direct page of a QStackedLayout.
    connectionStack->addWidget(m_signOut);
    connectionStack->addWidget(m_localOnly);
    connectionStack->addWidget(m_tryAgain);
    // Title and detail stay empty here; refresh() fills them from the sign-in and keyring state.
    m_connectionRow = new QVSettingsRow(QString(), QString(), connectionControl);
    accountGroup->addWidget(m_connectionRow);
    accountGroup->addWidget(new QVSettingsDivider);

    // The button and, while an upload runs, the progress indicator share one slot.
    auto* syncControl = new QWidget;
    auto* syncStack = new QStackedLayout(syncControl);
    m_syncButton = new QPushButton(QStringLiteral("Sync 14 days"));
    syncStack->addWidget(m_syncButton);
    // A stack shows one page at a time, so the spinner and Cancel need a common wrapper to appear
    // together. refresh() reaches that page as the spinner's parent.
    auto* spinnerSlot = new QWidget;
    auto* spinnerRow = new QHBoxLayout(spinnerSlot);
    spinnerRow->setContentsMargins(0, 0, 0, 0);
    spinnerRow->setSpacing(10);
    m_syncSpinner = new QVSpinner(14, spinnerSlot);
    spinnerRow->addWidget(m_syncSpinner, 0, Qt::AlignCenter);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), spinnerSlot);
    spinnerRow->addWidget(m_cancelButton, 0, Qt::AlignCenter);
    syncStack->addWidget(spinnerSlot);
    // The slot is as wide as the button asks for, but at least 88: a hint of 70 gives 88, a hint
    // of 120 gives 120.
    syncControl->setMinimumWidth(std::max(88, m_syncButton->sizeHint().width()));
    m_syncNowRow = new QVSettingsRow(QStringLiteral("Sync now"), QString(), syncControl);
    accountGroup->addWidget(m_syncNowRow);

    // The dividers of the error and status rows are kept as members so that they can be hidden
    // along with their rows.
    m_errorDivider = new QVSettingsDivider;
    accountGroup->addWidget(m_errorDivider);
    m_errorIcon = symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), QVPalette::red(), this);
    m_errorRow = new QVSettingsRow(QStringLiteral("Sync error"), QString(), m_errorIcon);
    accountGroup->addWidget(m_errorRow);
    m_statusDivider = new QVSettingsDivider;
    accountGroup->addWidget(m_statusDivider);
    m_statusIcon = new QLabel;
    m_statusRow = new QVSettingsRow(QStringLiteral("Status"), QString(), m_statusIcon);
    accountGroup->addWidget(m_statusRow);
    column->addWidget(accountGroup);

    m_deviceId = QVLabels::make(QStringLiteral("Device id: ") + account.deviceId(),
        QVFont::style(QVFont::TextStyle::Caption2), QVPalette::tertiary(), content);
    m_deviceId->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_deviceId);
    column->addStretch(1);

    // textEdited fires for the user's typing but not for setText(), so the text refresh() writes
    // into the field is not sent back to the account. The account gets the address at every edit,
    // and the problem text under the field follows as the user types.
    connect(m_baseURL, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_account.setApiBaseURL(text);
        refresh();
    });
    connect(m_useBaseURL, &QPushButton::clicked, this, [this] { m_account.confirmApiBaseURL(); });
    // textChanged, unlike textEdited, also fires when the code clears the field, so the Save
    // button follows that too.
    connect(m_token, &QLineEdit::textChanged, this, &SyncSettingsView::refresh);
    connect(m_token, &QLineEdit::returnPressed, this, &SyncSettingsView::save);
    connect(m_save, &QPushButton::clicked, this, &SyncSettingsView::save);
    connect(m_syncSwitch, &QAbstractButton::toggled, this, [this](bool on) { m_account.setSyncEnabled(on); });
    connect(m_signOut, &QPushButton::clicked, this, &SyncSettingsView::signOut);
    connect(m_tryAgain, &QPushButton::clicked, this, [this] { m_account.retryTokenRead(); });
    connect(m_syncButton, &QPushButton::clicked, this, &SyncSettingsView::syncNow);
    // Cancelling goes through the store, and its outcome comes back to the callback given in
    // syncNow(). The spinner stays until the account stops reporting an upload.
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { m_store.cancelSync(); });
    // The braced list deduces a single element type, so a signal added here must have the same
    // signature as the others.
    for (auto signal : { &CloudAccount::accessTokenChanged, &CloudAccount::apiBaseURLChanged,
             &CloudAccount::syncEnabledChanged, &CloudAccount::lastSyncAtChanged, &CloudAccount::lastSyncErrorChanged,
             &CloudAccount::isSyncingChanged, &CloudAccount::keyringProblemChanged, &CloudAccount::tokenReadFinished })
        connect(&m_account, signal, this, &SyncSettingsView::refresh);
    // Has to come last: refresh() touches nearly every widget built above, and the connection row
    // has no text until it runs.
    refresh();
}

// Returns the message for the first check that fails, or nothing when the address can be used. The
// parse comes first because the second check needs the parsed URL. A problem found here disables
// the sync button, not the saving of a token.
std::optional<QString> SyncSettingsView::addressProblem(const QString& baseURL)
{
    const auto url = CloudSyncClient::endpoint(baseURL);
    if (!url)
        return CloudSyncClient::SyncError::invalidURL();
    if (!SecureHttpRequest::mayCarrySecret(*url))
        return CloudSyncClient::SyncError::insecureURL();
    return std::nullopt;
}

// isHidden() tells whether the row itself was hidden. isVisible() would also be false while the
// window is not yet on screen, and the row would then be reported as absent.
QVSettingsRow* SyncSettingsView::errorRow() const { return m_errorRow->isHidden() ? nullptr : m_errorRow; }
QVSettingsRow* SyncSettingsView::statusRow() const { return m_statusRow->isHidden() ? nullptr : m_statusRow; }

void SyncSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // An unsaved token is not kept across visits; a saved one is never read back.
    m_token->clear();
    // Clearing a field that is already empty emits no textChanged, so the refresh can't be left to
    // that signal.
    refresh();
}

// Copies the account's state and the kept status into the widgets. It can run at any time after
// construction and as often as needed, since it derives everything afresh.
void SyncSettingsView::refresh()
{
    const bool signedIn = m_account.isSignedIn();
    const bool syncing = m_account.isSyncing();
    // setText() moves the cursor to the end and drops the undo history, so it is skipped while the
    // field already matches. Otherwise typing in the middle of the address would throw the cursor
    // to the end at each key.
    if (m_baseURL->text() != m_account.apiBaseURL())
        m_baseURL->setText(m_account.apiBaseURL());
    const std::optional<QString> problem = addressProblem(m_account.apiBaseURL());
    m_baseURLProblem->setText(problem.value_or(QString()));
    m_baseURLProblem->setVisible(problem.has_value());
    const bool chosen = m_account.isApiBaseURLChosen();
    m_baseURLUnchosen->setVisible(!chosen);

    m_token->setPlaceholderText(tokenPlaceholder(signedIn));
    const std::optional<QString> keyring = m_account.keyringProblem();
    m_tokenProblem->setText(keyring.value_or(QString()));
    m_tokenProblem->setVisible(keyring.has_value());
    // Without a saved token, Save needs more than spaces: "  " trims to nothing and leaves it off.
    // When signed in it is on even with an empty field, so that save() can hand over an empty
    // token.
    m_save->setEnabled(signedIn || !m_token->text().trimmed().isEmpty());

    // The switch's toggled signal writes to the account, so the account's own value is put back
    // through the silent setter.
    m_syncSwitch->setCheckedSilently(m_account.syncEnabled());
    m_syncSwitch->setEnabled(signedIn);

    // A token the keyring would not hand over is still there: not "Not connected".
    const bool unread = !signedIn && keyring.has_value();
    // The order of the branches decides the text. A locked keyring is tested before the absence of
    // a saved token, so when both hold the user is asked to unlock it. With no keyring problem at
    // all, the last branch simply asks for a token.
    if (signedIn) {
        m_connectionRow->setTitle(QStringLiteral("Connected"));
        m_connectionRow->setDetail(QStringLiteral("Your access token is stored on this computer."));
    } else if (unread && m_account.isKeyringLocked()) {
        m_connectionRow->setTitle(QStringLiteral("System keyring locked"));
        m_connectionRow->setDetail(
            QStringLiteral("Your access token is kept there. Unlock the keyring, then try again."));
    } else if (unread && m_account.hasSavedToken() == false) {
        // Nothing to hand over: the keyring is missing, not a token.
        m_connectionRow->setTitle(QStringLiteral("Not connected"));
        m_connectionRow->setDetail(
            QStringLiteral("No access token has been saved, and the system keyring is not available to keep one."));
    } else if (unread) {
        m_connectionRow->setTitle(QStringLiteral("Token not read"));
        m_connectionRow->setDetail(QStringLiteral("The system keyring did not hand over your access token."));
    } else {
        m_connectionRow->setTitle(QStringLiteral("Not connected"));
        m_connectionRow->setDetail(QStringLiteral("Add an access token to enable sync."));
    }
    // Off while a read is running, so a second one can't be started from here; tokenReadFinished
    // brings the refresh that turns it on again.
    m_tryAgain->setEnabled(!m_account.isReadingToken());
    // Follows the same cases as the text above: Sign out when signed in, Try again when the
    // keyring reported a problem, otherwise the plain label. The casts give the branches a common
    // type, as a button pointer and a label pointer have none.
    static_cast<QStackedLayout*>(m_signOut->parentWidget()->layout())
        ->setCurrentWidget(signedIn ? static_cast<QWidget*>(m_signOut)
                : unread            ? static_cast<QWidget*>(m_tryAgain)
                                    : m_localOnly);

    // Decided by the account's state and not by a click on the button, so an upload started
    // elsewhere shows here as well.
    if (syncing) {
        m_syncNowRow->setDetail(QStringLiteral("Uploading the last 14 days\u2026"));
    } else if (const auto at = m_account.lastSyncAt()) {
        const QLocale locale;
        // Seconds are cut from the locale's short time format: HH:mm:ss becomes HH:mm, and
        // 14:07:33 reads 14:07.
        m_syncNowRow->setDetail(QStringLiteral("Last synced ")
            + locale.toString(at->date(), QStringLiteral("d MMM yyyy")) + QStringLiteral(", ")
            + locale.toString(at->time(), locale.timeFormat(QLocale::ShortFormat).remove(QStringLiteral(":ss")))
            + QLatin1Char('.'));
    } else {
        m_syncNowRow->setDetail(QStringLiteral("Upload the last 14 days of supported usage."));
    }
    static_cast<QStackedLayout*>(m_syncButton->parentWidget()->layout())
        ->setCurrentWidget(syncing ? m_syncSpinner->parentWidget() : static_cast<QWidget*>(m_syncButton));
    // Needs a signed-in account, no upload under way, a usable address and one the user has set or
    // confirmed. A valid default address that was not confirmed keeps the button off. syncNow()
    // relies on this state instead of testing the conditions again.
    m_syncButton->setEnabled(signedIn && !syncing && !problem && chosen);

    // An upload under way is the answer to the last one's error: it comes back if this one fails too.
    const std::optional<QString> error = syncing ? std::nullopt : m_account.lastSyncError();
    m_errorRow->setDetail(error.value_or(QString()));
    m_errorRow->setVisible(error.has_value());
    m_errorDivider->setVisible(error.has_value());

    // The message belongs to the view, so refreshes caused by the account leave it standing until
    // setStatus() replaces it.
    m_statusRow->setDetail(m_statusMessage.value_or(QString()));
    m_statusIcon->setPixmap(m_statusIsFailure
            ? QVIcons::pixmap(
                QStringLiteral("exclamationmark.triangle.fill"), 15, QVPalette::red(), devicePixelRatioF())
            : QVIcons::pixmap(QStringLiteral("checkmark.circle.fill"), 15, QVTheme::working(), devicePixelRatioF()));
    m_statusRow->setVisible(m_statusMessage.has_value());
    m_statusDivider->setVisible(m_statusMessage.has_value());
}

// Passing no message hides the status row and its divider. Both members are set before refresh(),
// which reads them for the text and the icon.
void SyncSettingsView::setStatus(std::optional<QString> message, bool failure)
{
    m_statusMessage = std::move(message);
    m_statusIsFailure = failure;
    refresh();
}

void SyncSettingsView::save()
{
    // The Return key in the token field also leads here and does not pass through the button, so
    // the button's state is checked again.
    if (!m_save->isEnabled())
        return;
    // The keyring answers later (it may first ask the user to unlock it).
    m_account.setAccessToken(m_token->text(), this, [this](const Status& saved) {
        if (!saved) {
            // The typed token stays in the field after a failure, so the user can try again
            // without entering it anew.
            setStatus(saved.error(), true);
            return;
        }
        m_token->clear();
        // The wording comes from the account's state after the save: an empty token that leaves it
        // signed out reads "Cleared.", a real one reads as saved.
        setStatus(
            m_account.isSignedIn() ? QStringLiteral("Token saved in system keyring.") : QStringLiteral("Cleared."));
    });
}

void SyncSettingsView::signOut()
{
    // A token typed but not saved is dropped at once, whether or not the sign-out then succeeds.
    m_token->clear();
    m_account.signOut(this, [this](const Status& done) {
        if (!done)
            setStatus(done.error(), true);
        else
            setStatus(QStringLiteral("Signed out."));
    });
}

void SyncSettingsView::syncNow()
{
    // The enabled state stands for the conditions worked out in refresh(), so a call that doesn't
    // come from a click is held to them too.
    if (!m_syncButton->isEnabled())
        return;
    // What the last action came to is not this upload's.
    setStatus(std::nullopt);
    // A complete upload shows its summary and a cancelled one shows as a failure in the status
    // row. For other results the status stays empty and the error row does the telling, so the
    // same failure isn't shown twice.
    m_store.uploadNow(this, [this](const Result<CloudSyncClient::SyncResult>& result) {
        // A shortfall reads as the account's error, like any failed upload.
        if (result && result->isComplete())
            setStatus(result->summary());
        else if (!result && result.error() == CloudSyncClient::SyncError::cancelled())
            setStatus(result.error(), true);
        else
            setStatus(std::nullopt);
    });
}
