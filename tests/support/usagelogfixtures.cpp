#include "support/usagelogfixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace UsageLogFixtures {

QString isoTimestamp(const QDateTime& at) { return at.toUTC().toString(Qt::ISODateWithMs); }

QByteArray claudeLine(const QDateTime& at, const std::optional<QString>& model, qint64 input, qint64 output,
    qint64 cacheRead, qint64 cacheWrite, const std::optional<QString>& messageId,
    const std::optional<QString>& requestId)
{
    QJsonObject usage {
        { QStringLiteral("input_tokens"), input },
        { QStringLiteral("output_tokens"), output },
        { QStringLiteral("cache_read_input_tokens"), cacheRead },
        { QStringLiteral("cache_creation_input_tokens"), cacheWrite },
    };
    QJsonObject message {
        { QStringLiteral("role"), QStringLiteral("assistant") },
        { QStringLiteral("usage"), usage },
        // A nested "id" ahead of the message's own: only the latter names the reply.
        { QStringLiteral("content"),
            QJsonArray { QJsonObject {
                { QStringLiteral("type"), QStringLiteral("tool_use") },
                { QStringLiteral("id"), QStringLiteral("toolu_same") },
                { QStringLiteral("input"),
                    QJsonObject { { QStringLiteral("command"), QStringLiteral("echo \"}\"") } } },
            } } },
    };
    if (model)
        message.insert(QStringLiteral("model"), *model);
    if (messageId)
        message.insert(QStringLiteral("id"), *messageId);
    QJsonObject line {
        { QStringLiteral("type"), QStringLiteral("assistant") },
        { QStringLiteral("timestamp"), isoTimestamp(at) },
        { QStringLiteral("message"), message },
    };
    if (requestId)
        line.insert(QStringLiteral("requestId"), *requestId);
    return QJsonDocument(line).toJson(QJsonDocument::Compact);
}

namespace {

    QByteArray zevevModelLine(const char* kind, const QDateTime& at, const QString& model)
    {
        const QJsonObject line {
            { QStringLiteral("type"), QLatin1String(kind) },
            { QStringLiteral("timestamp"), isoTimestamp(at) },
            { QStringLiteral("payload"),
                QJsonObject {
                    { QStringLiteral("model"), model }, { QStringLiteral("cwd"), QStringLiteral("/work/shop") } } },
        };
        return QJsonDocument(line).toJson(QJsonDocument::Compact);
    }

} // namespace

QByteArray zevevSessionMeta(const QDateTime& at, const QString& model)
{
    return zevevModelLine("session_meta", at, model);
}

QByteArray zevevTurnContext(const QDateTime& at, const QString& model)
{
    return zevevModelLine("turn_context", at, model);
}

QByteArray zevevTokenCount(
    const QDateTime& at, qint64 input, qint64 output, qint64 cached, qint64 cacheWrite, qint64 reasoning)
{
    const QJsonObject last {
        { QStringLiteral("input_tokens"), input },
        { QStringLiteral("output_tokens"), output },
        { QStringLiteral("cached_input_tokens"), cached },
        { QStringLiteral("cache_write_input_tokens"), cacheWrite },
        { QStringLiteral("reasoning_output_tokens"), reasoning },
    };
    // The running total must never be read in place of the last call's figures.
    const QJsonObject total {
        { QStringLiteral("input_tokens"), 999'999 },
        { QStringLiteral("output_tokens"), 999'999 },
    };
    const QJsonObject line {
        { QStringLiteral("type"), QStringLiteral("event_msg") },
        { QStringLiteral("timestamp"), isoTimestamp(at) },
        { QStringLiteral("payload"),
            QJsonObject {
                { QStringLiteral("type"), QStringLiteral("token_count") },
                { QStringLiteral("info"),
                    QJsonObject { { QStringLiteral("total_token_usage"), total },
                        { QStringLiteral("last_token_usage"), last } } },
            } },
    };
    return QJsonDocument(line).toJson(QJsonDocument::Compact);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

void appendFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Append), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray lines(std::initializer_list<QByteArray> each)
{
    QByteArray joined;
    for (const QByteArray& line : each)
        joined += line + '\n';
    return joined;
}

void touch(const QString& path, const QDateTime& modified)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

} // namespace UsageLogFixtures
