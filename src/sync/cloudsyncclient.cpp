/*
 * Sends usage rows to the sync service in one POST and turns the answer into a stored-row count or
 * a text for the user. upload() checks the account and address, keeps what it read in a Job and
 * asks for the rows; send() compares that Job with the present state, builds the JSON and starts
 * the request, whose finished handler sorts the reply. Each outcome goes out through
 * Job::finish(). m_generation links the steps: cancel() raises it, so rows that arrive under an
 * older number are not sent.
 */
#include "sync/cloudsyncclient.h"
#include "support/futurehandoff.h"

#include "support/securehttprequest.h"
#include "sync/cloudaccount.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QStringDecoder>
#include <QSysInfo>

#include <cmath>

namespace {

// Counted in UTF-16 units of the decoded text, not in bytes of the reply.
constexpr qsizetype maxMessageLength = 2000;

QString trimSlashes(QString text)
{
    while (text.startsWith(QLatin1Char('/')))
        text.remove(0, 1);
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

bool isWebPage(const SecureHttpRequest::Response& response)
{
    // A prefix test, since the type may carry parameters, as in "text/html; charset=utf-8".
    if (response.contentType.trimmed().toLower().startsWith("text/html"))
        return true;
    // A page can also come with another content type or none, so the start of the body decides
    // too, whatever its case or leading blanks.
    const QByteArray start = response.body.left(256).trimmed().toLower();
    return start.startsWith("<!doctype html") || start.startsWith("<html");
}

// A server's error text as the user sees it: its own words, short enough for
// a banner, and never an echo of the token. A web page (a proxy's error page)
// is not words: its status and the reason given with it stand for it.
QString serverMessage(const SecureHttpRequest::Response& response, const QString& token)
{
    const QString status = QStringLiteral("HTTP ") + QString::number(response.status);
    if (isWebPage(response)) {
        const QString reason = response.reason.trimmed().left(80);
        return reason.isEmpty() ? status : status + QLatin1Char(' ') + reason;
    }
    // Stateless makes a character cut off at the end count as an error instead of being held back
    // for a next chunk.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // A character cut by the read bound is not a decoding error.
    const QByteArray body = response.truncated ? response.body.left(maxMessageLength * 4) : response.body;
    // UTF-8 spends at most three bytes on a UTF-16 unit, so the first 8000 bytes of a truncated
    // body still decode to more than the 2000 units shown.
    QString text = decoder.decode(body);
    if (!response.truncated && decoder.hasError())
        return status;
    if (response.truncated)
        text.remove(QChar::ReplacementCharacter);
    if (text.trimmed().isEmpty())
        return status;
    // Must come before the shortening below: a cut through the token would leave a piece that no
    // longer matches. An empty token is skipped because replace() would match it between the
    // characters.
    if (!token.isEmpty())
        text.replace(token, QStringLiteral("[token]"));
    text = text.trimmed();
    if (text.size() > maxMessageLength || response.truncated)
        text = text.left(maxMessageLength) + QChar(0x2026);
    return text;
}

// The service's answer: a JSON object whose "upserted" is a whole number of
// rows, never negative.
std::optional<qint64> upsertedCount(const QByteArray& body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonValue value = doc.object().value(QStringLiteral("upserted"));
    if (!value.isDouble())
        return std::nullopt;
    // A number held as an integer comes out as LongLong and stays exact; other numbers take the
    // double path below.
    const QVariant number = value.toVariant();
    if (number.typeId() == QMetaType::LongLong) {
        const qint64 count = number.toLongLong();
        return count >= 0 ? std::optional<qint64>(count) : std::nullopt;
    }
    // Beyond 2^53 a double no longer counts single rows.
    const double d = value.toDouble();
    // The negated range also turns away NaN, and it is tested before the cast, which is undefined
    // for a double outside qint64. A value of 2.5 fails the floor test.
    if (!(d >= 0 && d <= 9007199254740992.0) || d != std::floor(d))
        return std::nullopt;
    return static_cast<qint64>(d);
}

QString deviceLabel()
{
    const QString name = QSysInfo::machineHostName().trimmed();
    return name.isEmpty() ? QStringLiteral("computer") : name;
}

} // namespace

// What one upload needs after upload() has returned, copied by value into the callbacks. The
// account and context are guarded pointers because either may be destroyed while rows are built or
// the request runs.
struct CloudSyncClient::Job {
    quint64 generation = 0;
    QUrl url;
    QPointer<const CloudAccount> account;
    QString token;
    QString deviceId;
    QPointer<QObject> context;
    Completion done;

    void finish(const Result<SyncResult>& result) const
    {
        // A context that was null from the start counts as gone too, so done is then not called.
        if (context)
            done(result);
    }
};

QString CloudSyncClient::SyncError::notSignedIn()
{
    return QStringLiteral("Paste an access token from the website first.");
}
QString CloudSyncClient::SyncError::invalidURL() { return QStringLiteral("Invalid API base URL."); }
QString CloudSyncClient::SyncError::addressNotChosen()
{
    return QStringLiteral("Set or confirm the API base URL in Cloud sync first: nothing is sent until you do.");
}
QString CloudSyncClient::SyncError::unauthorized()
{
    return QStringLiteral("Token rejected \u2014 sign in again on the website and paste a fresh access token.");
}
QString CloudSyncClient::SyncError::insecureURL()
{
    return QStringLiteral("The API base URL must use https (plain http only to this computer).");
}
QString CloudSyncClient::SyncError::cancelled() { return QStringLiteral("Sync cancelled."); }
QString CloudSyncClient::SyncError::webPage()
{
    return QStringLiteral("The server answered with a web page, not the sync service.");
}
QString CloudSyncClient::SyncError::noCount()
{
    return QStringLiteral("The server did not say how many rows it stored, so nothing counts as uploaded.");
}
QString CloudSyncClient::SyncError::moreThanSent(qint64 upserted, qint64 rowsSent)
{
    // For 5 stored and 1 sent it reads "The server reported 5 rows stored, but 1 was sent."
    return QStringLiteral("The server reported %1 rows stored, but %2 %3 sent.")
        .arg(upserted)
        .arg(rowsSent)
        .arg(rowsSent == 1 ? QStringLiteral("was") : QStringLiteral("were"));
}

QString CloudSyncClient::SyncResult::summary() const
{
    // The noun follows rowsSent, not upserted: 0 of 1 gives "Uploaded 0 of 1 row."
    const QString rows = rowsSent == 1 ? QStringLiteral(" row.") : QStringLiteral(" rows.");
    if (isComplete())
        return QStringLiteral("Uploaded ") + QString::number(upserted) + rows;
    return QStringLiteral("Uploaded ") + QString::number(upserted) + QStringLiteral(" of ") + QString::number(rowsSent)
        + rows;
}

QString CloudSyncClient::SyncError::tls() { return SecureHttpRequest::tlsFailure(); }
QString CloudSyncClient::SyncError::redirected(const QUrl& target)
{
    // User info, query and fragment may hold credentials, so they are dropped before the target is
    // shown.
    return QStringLiteral("The server sent the upload on to ")
        + target.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
        + QStringLiteral(". It was not followed: check the API base URL.");
}

CloudSyncClient::CloudSyncClient(RowSource rows, QObject* parent)
    : QObject(parent)
    , m_rows(std::move(rows))
    , m_network(new QNetworkAccessManager(this))
{
}

CloudSyncClient::~CloudSyncClient() = default;

std::optional<QUrl> CloudSyncClient::endpoint(const QString& baseURL)
{
    const QString base = trimSlashes(baseURL.trimmed());
    const QUrl url(base + QStringLiteral("/api/sync/usage"), QUrl::StrictMode);
    // "localhost:3000" is turned away here: without "//" the part before the colon parses as the
    // scheme and the host stays empty. Which schemes are acceptable is decided in upload(), not
    // here.
    if (base.isEmpty() || !url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

void CloudSyncClient::upload(const CloudAccount& account, int days, QObject* context, Completion done)
{
    Job job { m_generation, {}, &account, account.accessToken().trimmed(), account.deviceId(), context,
        std::move(done) };
    // Queued, so that done never runs inside the upload() call itself, even when a check fails at
    // once.
    const auto fail = [this, job](const QString& message) {
        QMetaObject::invokeMethod(
            this, [job, message] { job.finish(Result<SyncResult>::failure(message)); }, Qt::QueuedConnection);
    };
    if (job.token.isEmpty())
        return fail(SyncError::notSignedIn());
    // The default address is a local port that any local user's process may
    // hold; the token goes only where the user said.
    if (!account.isApiBaseURLChosen())
        return fail(SyncError::addressNotChosen());
    const auto url = endpoint(account.apiBaseURL());
    if (!url)
        return fail(SyncError::invalidURL());
    if (!SecureHttpRequest::mayCarrySecret(*url))
        return fail(SyncError::insecureURL());
    // Must be set before the next line, whose lambda takes its own copy of job.
    job.url = *url;
    handOffToMainThread(m_rows(days), this, [this, job](const QList<SyncUsageDayRow>& rows) { send(job, rows); });
}

void CloudSyncClient::cancel()
{
    // Raised before the aborts, because the finished handler compares against it to tell a
    // cancelled request from a failed one. It also stops uploads that have no request yet: one
    // begun at 4 finds 5 when its rows arrive.
    ++m_generation;
    for (SecureHttpRequest* request : findChildren<SecureHttpRequest*>(Qt::FindDirectChildrenOnly))
        request->abort();
}

void CloudSyncClient::send(const Job& job, const QList<SyncUsageDayRow>& rows)
{
    if (job.generation != m_generation)
        return job.finish(Result<SyncResult>::failure(SyncError::cancelled()));
    // The user may have signed out (or saved another token) while the rows were built.
    if (!job.account || job.account->accessToken().trimmed() != job.token)
        return job.finish(Result<SyncResult>::failure(SyncError::notSignedIn()));
    QJsonArray dayRows;
    for (const SyncUsageDayRow& row : rows)
        dayRows.append(row.toJson());
    const QJsonObject body {
        { QStringLiteral("deviceId"), job.deviceId },
        { QStringLiteral("deviceLabel"), deviceLabel() },
        { QStringLiteral("cursor"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate) },
        { QStringLiteral("days"), dayRows },
    };

    SecureHttpRequest::Options options;
    options.url = job.url;
    options.method = "POST";
    options.headers = { { "Content-Type", "application/json" } };
    options.bearerToken = job.token.toUtf8();
    options.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    options.timeoutMs = m_timeoutMs;
    options.deadlineMs = m_deadlineMs;
    options.maxBodyBytes = maxReplyBytes;
    // Whatever a redirect leads to (a login page, another host), it is not
    // the service this token belongs to.
    options.maxRedirects = 0;
    auto* request = new SecureHttpRequest(m_network, std::move(options), this);
    const qint64 rowsSent = rows.size();
    connect(request, &SecureHttpRequest::finished, this, [this, request, job, rowsSent] {
        const quint64 generation = m_generation;
        // Deletion waits for the event loop, so the request and its result stay valid for the rest
        // of this handler.
        request->deleteLater();
        const auto& result = request->result();
        if (!result && job.generation != generation)
            return job.finish(Result<SyncResult>::failure(SyncError::cancelled()));
        if (!result) {
            QString message = result.error();
            // The token is not empty here, since upload() turned that case away.
            message.replace(job.token, QStringLiteral("[token]"));
            job.finish(Result<SyncResult>::failure(message));
            return;
        }
        // The order matters: a login page served with status 200 must be caught as a web page
        // before its body is read for a count. Error statuses fall through to serverMessage(),
        // which handles pages itself.
        const int status = result->status;
        if (status == 401)
            job.finish(Result<SyncResult>::failure(SyncError::unauthorized()));
        else if (!result->location.isEmpty())
            job.finish(Result<SyncResult>::failure(SyncError::redirected(result->location)));
        else if (status >= 200 && status <= 299 && isWebPage(*result))
            job.finish(Result<SyncResult>::failure(SyncError::webPage()));
        else if (status >= 200 && status <= 299) {
            // Fewer rows than sent still yields a result, not a failure; the caller tells the two
            // apart with isComplete(). With no rows sent, a count of 0 is complete.
            const std::optional<qint64> upserted = upsertedCount(result->body);
            if (!upserted)
                job.finish(Result<SyncResult>::failure(SyncError::noCount()));
            else if (*upserted > rowsSent)
                job.finish(Result<SyncResult>::failure(SyncError::moreThanSent(*upserted, rowsSent)));
            else
                job.finish(Result<SyncResult>(SyncResult { *upserted, rowsSent }));
        } else
            job.finish(Result<SyncResult>::failure(SyncError::server(serverMessage(*result, job.token))));
    });
    request->start();
}
