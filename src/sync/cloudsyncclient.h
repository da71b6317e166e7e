#pragma once

#include "support/result.h"
#include "sync/syncusagedayrow.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class CloudAccount;
class QNetworkAccessManager;

// Uploads the recent days' per-model token usage to the sync service under
// the account's token, as one JSON request, and reports how many rows the
// service stored. The token only travels over https (plain http only to this
// computer), TLS verified, and is never carried along a redirect.
class CloudSyncClient final : public QObject {
    Q_OBJECT
public:
    struct SyncResult {
        // What the service reports as stored.
        qint64 upserted = 0;
        qint64 rowsSent = 0;

        // Every row sent was stored; fewer is not a sync.
        bool isComplete() const { return upserted == rowsSent; }
        // "Uploaded 3 rows.", "Uploaded 1 row.", or for fewer "Uploaded 1 of 3 rows."
        QString summary() const;
    };

    // The user-facing descriptions of the upload's own failures.
    struct SyncError {
        static QString server(const QString& message) { return message; }
        static QString notSignedIn();
        static QString invalidURL();
        static QString addressNotChosen();
        static QString unauthorized();
        static QString insecureURL();
        static QString cancelled();
        static QString webPage();
        static QString noCount();
        static QString moreThanSent(qint64 upserted, qint64 rowsSent);
        static QString tls();
        static QString redirected(const QUrl& target);
    };

    // Builds the rows of the last `days` days (off the main thread).
    using RowSource = std::function<QFuture<QList<SyncUsageDayRow>>(int days)>;
    using Completion = std::function<void(const Result<SyncResult>&)>;

    explicit CloudSyncClient(RowSource rows, QObject* parent = nullptr);
    ~CloudSyncClient() override;

    // Longest quiet time of the exchange; 60 seconds unless changed.
    void setTimeout(int ms) { m_timeoutMs = ms; }
    // Longest time of the whole exchange; 30 seconds unless changed.
    void setDeadline(int ms) { m_deadlineMs = ms; }
    // The most of a reply's body that is read.
    static constexpr qsizetype maxReplyBytes = 64 * 1024;

    // Reads the account now and uploads; `done` runs once, later, on this
    // object's thread, unless `context` is gone by then. Failure texts never
    // contain the token.
    void upload(const CloudAccount& account, int days, QObject* context, Completion done);
    // Ends every upload under way; each reports SyncError::cancelled().
    void cancel();

    // The "/api/sync/usage" address under a base address given by the user.
    static std::optional<QUrl> endpoint(const QString& baseURL);

private:
    struct Job;
    void send(const Job& job, const QList<SyncUsageDayRow>& rows);

    RowSource m_rows;
    QNetworkAccessManager* m_network;
    int m_timeoutMs = 60'000;
    int m_deadlineMs = 30'000;
    // Uploads still building their rows belong to the generation they started in.
    quint64 m_generation = 0;
};
