/*
 * Converts a model name and its token bucket to and from JSON and hashes the pair; the keys
 * written and read here must stay the same.
 */
#include "models/modelusage.h"

#include "models/modelhasher.h"
#include "models/modeljsonreader.h"

QJsonObject ModelUsage::toJson() const
{
    return { { QStringLiteral("model"), model }, { QStringLiteral("tokens"), tokens.toJson() } };
}

Result<ModelUsage> ModelUsage::fromJson(const QJsonObject& json)
{
    ModelJsonReader reader(json, QStringLiteral("ModelUsage"));
    ModelUsage usage;
    usage.model = reader.string(QStringLiteral("model"));
    usage.tokens = reader.nested<TokenBucket>(QStringLiteral("tokens"));
    // A failed read does not stop the next; finish returns the first error instead of the value.
    return reader.finish(usage);
}

size_t qHash(const ModelUsage& usage, size_t seed) noexcept
{
    return ModelHasher(seed).add(usage.model).add(usage.tokens).result();
}
