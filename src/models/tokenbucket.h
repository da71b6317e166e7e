#pragma once

#include "models/agentplatform.h"
#include "models/bucketkind.h"
#include "support/result.h"

#include <QJsonObject>
#include <QtGlobal>

// Five token counters. Every sum of counters saturates at the limits of
// qint64 instead of wrapping, so a corrupt or huge input never turns a total
// negative.
struct TokenBucket {
    qint64 input = 0;
    qint64 output = 0;
    qint64 cacheRead = 0;
    qint64 cacheWrite = 0;
    qint64 reasoning = 0;
    // The part of cacheWrite written to the one-hour cache, where the log
    // says so; it is priced higher than a five-minute write.
    qint64 cacheWriteHour = 0;

    // A share of the counters that came from requests billed apart, told
    // apart as each request is read.
    struct Part {
        qint64 input = 0;
        qint64 output = 0;
        qint64 cacheRead = 0;
        qint64 cacheWrite = 0;
        qint64 cacheWriteHour = 0;

        bool operator==(const Part&) const = default;
        bool isEmpty() const { return *this == Part {}; }
        void add(const Part& other);
    };
    using LongRequests = Part;
    // Requests long enough to be billed at a model's long-request rate.
    Part longRequests = {};
    // Claude replies written at fast speed, billed at a multiple of the rate.
    Part fastRequests = {};

    // The whole bucket counted as one long request, or as one fast reply.
    void markLongRequest();
    void markFastRequest();

    bool operator==(const TokenBucket&) const = default;

    // Zevev counts its cached input inside `input`, so only input and output
    // are billable there; Claude and Cursor bill all five counters.
    qint64 billableTotal(AgentPlatform platform) const;
    qint64 value(BucketKind kind) const;
    // One counter as a part of everything the model took in and gave out:
    // Zevev's input holds its cached input, so its part is the uncached rest
    // and the cache read stands beside it. Every mix and share is made of these.
    qint64 mixPart(AgentPlatform platform, BucketKind kind) const;

    // Adds every counter of `other`, saturating.
    TokenBucket& add(const TokenBucket& other);
    static TokenBucket sum(const TokenBucket& a, const TokenBucket& b);

    static qint64 saturatingAdd(qint64 a, qint64 b);
    static qint64 saturatingSubtract(qint64 a, qint64 b);

    // The non-zero counters as "in 1.2K · out 34 · cache … · write … · reason …";
    // "0" when every counter is zero.
    QString summary() const;

    QJsonObject toJson() const;
    static Result<TokenBucket> fromJson(const QJsonObject& json);
};

size_t qHash(const TokenBucket& bucket, size_t seed = 0) noexcept;
