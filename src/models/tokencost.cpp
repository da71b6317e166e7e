#include "models/tokencost.h"

#include <algorithm>
#include <array>
#include <vector>

namespace TokenCost {

namespace {

    struct ClaudeRow {
        std::vector<const char16_t*> needles;
        Rate rate;
    };

    // Order matters: e.g. "opus-4-5" must be tested before "opus-4".
    const std::array<ClaudeRow, 8>& claudeTable()
    {
        static const std::array<ClaudeRow, 8> table { {
            { { u"fable-5", u"mythos-5" }, { 10, 1, 50, 12.5 } },
            { { u"opus-5", u"opus-4-8", u"opus-4.8", u"opus-4-7", u"opus-4.7", u"opus-4-6", u"opus-4.6", u"opus-4-5",
                  u"opus-4.5" },
                { 5, 0.5, 25, 6.25 } },
            { { u"sonnet-5" }, { 2, 0.2, 10, 2.5 } },
            { { u"sonnet-4", u"sonnet-3-7", u"sonnet-3.7" }, { 3, 0.3, 15, 3.75 } },
            { { u"haiku-4-5", u"haiku-4.5" }, { 1, 0.1, 5, 1.25 } },
            { { u"haiku-3-5", u"haiku-3.5" }, { 0.8, 0.08, 4, 1 } },
            { { u"opus-4", u"opus-3" }, { 15, 1.5, 75, 18.75 } },
            { { u"haiku-3" }, { 0.25, 0.03, 1.25, 0.3 } },
        } };
        return table;
    }

    bool contains(const QString& name, const char16_t* needle) { return name.contains(QStringView(needle)); }

    constexpr Rate kFrontier { 5, 0.5, 30, 6.25 };
    constexpr Rate kStandard { 2.5, 0.25, 15, 3.125 };
    constexpr Rate kLuna { 1, 0.1, 6, 1.25 };
    constexpr Rate kMini { 0.75, 0.075, 4.5, 0.9375 };
    constexpr Rate kNano { 0.2, 0.02, 1.25, 0.25 };
    constexpr Rate kCoder { 1.75, 0.175, 14, 2.1875 };
    constexpr Rate kBase { 1.25, 0.125, 10, 1.5625 };

} // namespace

std::optional<Rate> claudeRate(const QString& model)
{
    const QString name = model.toLower();
    for (const ClaudeRow& row : claudeTable()) {
        if (std::any_of(
                row.needles.begin(), row.needles.end(), [&name](const char16_t* n) { return contains(name, n); }))
            return row.rate;
    }
    return std::nullopt;
}

std::optional<Rate> zevevRate(const QString& model)
{
    const QString name = model.toLower();
    if (contains(name, u"pro") || contains(name, u"cyber") || contains(name, u"spark"))
        return std::nullopt;
    if (contains(name, u"gpt-5.6-sol") || name == u"gpt-5.6" || contains(name, u"gpt-5.5"))
        return kFrontier;
    if (contains(name, u"gpt-5.6-terra"))
        return kStandard;
    if (contains(name, u"gpt-5.4") && !contains(name, u"mini") && !contains(name, u"nano"))
        return kStandard;
    if (contains(name, u"gpt-5.6-luna"))
        return kLuna;
    if (contains(name, u"gpt-5.4-mini"))
        return kMini;
    if (contains(name, u"gpt-5.4-nano"))
        return kNano;
    if (contains(name, u"gpt-5.3-zevev") || contains(name, u"gpt-5.2"))
        return kCoder;
    if (contains(name, u"gpt-5.1") || name == u"gpt-5")
        return kBase;
    return std::nullopt;
}

std::optional<double> estimatedCostUSD(AgentPlatform platform, const QString& model, const TokenBucket& tokens)
{
    const auto d = [](qint64 count) { return static_cast<double>(count); };
    switch (platform) {
    case AgentPlatform::Cursor:
        return std::nullopt;
    case AgentPlatform::Claude: {
        const std::optional<Rate> r = claudeRate(model);
        if (!r)
            return std::nullopt;
        // A one-hour cache write costs twice the input rate; the rest of the
        // writes are five-minute writes at the table's rate.
        const qint64 hourWrites = std::clamp<qint64>(tokens.cacheWriteHour, 0, std::max<qint64>(0, tokens.cacheWrite));
        const qint64 shortWrites = TokenBucket::saturatingSubtract(tokens.cacheWrite, hourWrites);
        return (d(tokens.input) * r->input + d(tokens.output) * r->output + d(tokens.cacheRead) * r->cacheRead
                   + d(shortWrites) * r->cacheWrite + d(hourWrites) * 2 * r->input)
            / 1'000'000.0;
    }
    case AgentPlatform::Zevev: {
        const std::optional<Rate> r = zevevRate(model);
        if (!r)
            return std::nullopt;
        // Zevev counts cached tokens inside input; only the rest is uncached.
        const qint64 uncached = std::max<qint64>(0,
            TokenBucket::saturatingSubtract(
                TokenBucket::saturatingSubtract(tokens.input, tokens.cacheRead), tokens.cacheWrite));
        return (d(uncached) * r->input + d(tokens.cacheRead) * r->cacheRead + d(tokens.cacheWrite) * r->cacheWrite
                   + d(tokens.output) * r->output)
            / 1'000'000.0;
    }
    }
    return std::nullopt;
}

} // namespace TokenCost
