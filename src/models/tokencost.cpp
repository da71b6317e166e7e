#include "models/tokencost.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

namespace TokenCost {

namespace {

    // A price in force from a day on (yyyymmdd; 0 for always) until the next
    // one of its row.
    struct DatedRate {
        int from = 0;
        Rate rate;
    };

    enum class Prompt {
        None, // the family has no long-request rate
        ClaudeWhole, // uncached input, cache reads and cache writes together
        ZevevInput, // Zevev's input, which holds its cached input
    };

    // A request whose prompt is above `above` tokens is billed whole at `rate`.
    struct LongTier {
        Prompt prompt = Prompt::None;
        qint64 above = 0;
        Rate rate;
    };

    // One model family: the names it answers to, its prices with the days they
    // took effect, and its long-request rate. A row without a price keeps the
    // names it matches from falling through to a shorter name's price.
    struct Family {
        // The family and version the name spells, any of them exactly:
        // Claude's as "opus-4-5", Zevev's the whole name without a date.
        std::vector<const char16_t*> names;
        std::vector<DatedRate> rates; // oldest first; empty: no price
        LongTier tier = {};
        // A fast reply costs this many times the rate on every counter. No
        // family has both a fast rate and a long-request tier.
        double fast = 1;
        // The tier applies to the days before this one (yyyymmdd); 0: every day.
        int tierUntil = 0;
    };

    constexpr Rate longer(Rate r, double inputFactor, double outputFactor)
    {
        return { r.input * inputFactor, r.cacheRead * inputFactor, r.output * outputFactor,
            r.cacheWrite * inputFactor };
    }

    constexpr Rate kSol56 { 5, 0.5, 30, 6.25 };
    constexpr Rate kSol6 { 2, 0.2, 10, 2.5 };
    constexpr Rate kSol61 { 2, 0.1, 10, 2.5 };
    constexpr Rate kSonnet4 { 3, 0.3, 15, 3.75 };
    constexpr LongTier kSonnet4Tier { Prompt::ClaudeWhole, 200'000, { 6, 0.60, 22.50, 7.50 } };
    // Zevev's vendor bills a request above 272K input tokens at twice the
    // input rates and one and a half times the output rate.
    constexpr LongTier zevevTier(Rate r) { return { Prompt::ZevevInput, 272'000, longer(r, 2, 1.5) }; }
    constexpr Rate kHaiku5 { 0.10, 0.01, 0.50, 0.125 };
    constexpr Rate kOpus45 { 5, 0.5, 25, 6.25 };
    constexpr Rate kAstra6 { 10, 1, 50, 12.5 };
    constexpr Rate kAstra62 { 8, 0.40, 40, 10 };
    constexpr Rate kTerra61 { 1, 0.05, 5, 1.25 };

    // A Claude name is priced only by the family and version it spells, so a
    // new version never takes an older one's price unnoticed. The one-hour
    // cache write of a Claude model costs twice its input rate.
    const Family kClaude[] = {
        { { u"haiku-5-5" }, { { 0, kHaiku5 } }, { Prompt::ClaudeWhole, 100'000, longer(kHaiku5, 5, 5) } },
        { { u"haiku-5" }, { { 0, kHaiku5 } } },
        { { u"fable-5-2", u"mythos-5-2" }, { { 20261109, { 8, 0.20, 40, 10 } } }, {}, 2 },
        { { u"fable-5-1", u"mythos-5-1" }, { { 0, { 10, 0.25, 50, 12.5 } } } },
        { { u"fable-5", u"mythos-5" }, { { 0, { 10, 1, 50, 12.5 } } } },
        { { u"opus-5-5" }, { { 0, { 4, 0.20, 20, 5 } } }, {}, 2 },
        { { u"opus-5", u"opus-4-8" }, { { 0, kOpus45 } }, {}, 2 },
        { { u"opus-4-6" }, { { 0, kOpus45 } }, {}, 6 },
        { { u"opus-4-7", u"opus-4-5" }, { { 0, kOpus45 } } },
        { { u"sonnet-5-5" }, { { 0, { 2, 0.20, 10, 2.5 } }, { 20261007, { 2, 0.10, 10, 2.5 } } } },
        { { u"sonnet-5" }, { { 0, { 2, 0.2, 10, 2.5 } } } },
        // Sonnet 4.6's whole window is billed at its base rate since it became
        // generally available.
        { { u"sonnet-4-6" }, { { 0, kSonnet4 } }, kSonnet4Tier, 1, 20260313 },
        { { u"sonnet-4", u"sonnet-4-5" }, { { 0, kSonnet4 } }, kSonnet4Tier },
        { { u"sonnet-3-7", u"sonnet-3-5" }, { { 0, kSonnet4 } } },
        { { u"haiku-4-5" }, { { 0, { 1, 0.1, 5, 1.25 } } } },
        { { u"haiku-3-5" }, { { 0, { 0.8, 0.08, 4, 1 } } } },
        { { u"opus-4", u"opus-4-1", u"opus-3" }, { { 0, { 15, 1.5, 75, 18.75 } } } },
        { { u"haiku-3" }, { { 0, { 0.25, 0.03, 1.25, 0.3 } } } },
    };

    const Family kZevev[] = {
        { { u"pro", u"cyber", u"spark" }, {} },
        { { u"gpt-6.1-sol", u"gpt-6.2-sol" }, { { 0, kSol61 } }, zevevTier(kSol61) },
        { { u"gpt-6-sol" }, { { 0, kSol6 } }, zevevTier(kSol6) },
        { { u"gpt-6-luna" }, { { 0, { 0.10, 0.01, 0.50, 0.125 } } } },
        { { u"gpt-6.3-astra" }, { { 20261201, kAstra62 } }, zevevTier(kAstra62) },
        { { u"gpt-6.2-astra" }, { { 20261117, kAstra62 } }, zevevTier(kAstra62) },
        { { u"gpt-6-astra" }, { { 0, kAstra6 } }, zevevTier(kAstra6) },
        { { u"gpt-6.1-terra" }, { { 0, kTerra61 } }, zevevTier(kTerra61) },
        { { u"gpt-5.6-sol" }, { { 0, kSol56 } }, zevevTier(kSol56) },
        { { u"gpt-5.6" }, { { 0, kSol56 } } },
        { { u"gpt-5.5" }, { { 0, kSol56 } } },
        { { u"gpt-5.6-terra" }, { { 0, { 2.5, 0.25, 15, 3.125 } }, { 20260730, { 2, 0.20, 12, 2.5 } } } },
        { { u"gpt-5.4" }, { { 0, { 2.5, 0.25, 15, 3.125 } } } },
        { { u"gpt-5.6-luna" }, { { 0, { 1, 0.1, 6, 1.25 } }, { 20260730, { 0.20, 0.02, 1.20, 0.25 } } } },
        { { u"gpt-5.4-mini" }, { { 0, { 0.75, 0.075, 4.5, 0.9375 } } } },
        { { u"gpt-5.4-nano" }, { { 0, { 0.2, 0.02, 1.25, 0.25 } } } },
        { { u"gpt-5.3-zevev", u"gpt-5.2", u"gpt-5.2-zevev" }, { { 0, { 1.75, 0.175, 14, 2.1875 } } } },
        { { u"gpt-5-mini" }, { { 0, { 0.25, 0.025, 2, 0.3125 } } } },
        { { u"gpt-5.1", u"gpt-5.1-zevev", u"gpt-5.1-zevev-max" }, { { 0, { 1.25, 0.125, 10, 1.5625 } } } },
        { { u"gpt-5" }, { { 0, { 1.25, 0.125, 10, 1.5625 } } } },
    };

    bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

    constexpr std::u16string_view kClaudeWords[] = { u"opus", u"sonnet", u"haiku", u"fable", u"mythos" };

    bool allDigits(QStringView text)
    {
        return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return isDigit(c); });
    }

    // What may follow a Claude name's family and version, each at most once
    // and in this order: a release date ("-20250929", "@20250929"),
    // "-latest", a cloud's version ("-v1:0") and a context window ("[1m]").
    // Anything else ("-mini") names another model, which has no known rate.
    bool isKnownClaudeTail(QStringView tail)
    {
        if (tail.size() >= 9 && (tail[0] == u'-' || tail[0] == u'@') && allDigits(tail.sliced(1, 8))
            && (tail.size() == 9 || !isDigit(tail[9])))
            tail = tail.sliced(9);
        if (tail.startsWith(u"-latest"))
            tail = tail.sliced(7);
        if (tail.startsWith(u"-v")) {
            const qsizetype colon = tail.indexOf(u':');
            qsizetype end = colon + 1;
            while (end < tail.size() && isDigit(tail[end]))
                ++end;
            if (colon < 0 || !allDigits(tail.sliced(2, colon - 2)) || end == colon + 1)
                return false;
            tail = tail.sliced(end);
        }
        if (tail.startsWith(u'[') && tail.endsWith(u']') && tail.indexOf(u'[', 1) < 0)
            tail = {};
        return tail.isEmpty();
    }

    // The key of a Claude 3 name, which spells its version before the
    // family ("claude-3-5-sonnet-20241022" is "sonnet-3-5"); what follows
    // the family word may be a date, "-latest", a suffix or nothing.
    QString claudeVersionFirstKey(const QString& name)
    {
        constexpr QStringView prefix = u"claude-";
        const qsizetype size = name.size();
        for (qsizetype at = name.indexOf(prefix); at >= 0; at = name.indexOf(prefix, at + 1)) {
            if (at > 0 && name[at - 1].isLetterOrNumber())
                continue;
            qsizetype p = at + prefix.size();
            QString version;
            int numbers = 0;
            while (p < size && isDigit(name[p]) && numbers < 2) {
                qsizetype end = p;
                while (end < size && isDigit(name[end]))
                    ++end;
                if (end - p > 2)
                    break;
                version += u'-';
                version += QStringView(name).sliced(p, end - p);
                ++numbers;
                p = end;
                if (p + 1 < size && (name[p] == u'-' || name[p] == u'.') && isDigit(name[p + 1]))
                    ++p;
            }
            if (numbers == 0 || p >= size || name[p] != u'-')
                continue;
            ++p;
            for (const std::u16string_view word : kClaudeWords) {
                const qsizetype after = p + qsizetype(word.size());
                if (after > size || QStringView(name).sliced(p, qsizetype(word.size())) != word)
                    continue;
                if (after < size && name[after].isLetterOrNumber())
                    continue;
                if (!isKnownClaudeTail(QStringView(name).sliced(after)))
                    return {};
                return QStringView(word.data(), qsizetype(word.size())).toString() + version;
            }
        }
        return {};
    }

    // The family and version a lower-cased Claude name spells, as "opus-4-5":
    // the family word, then its version's numbers (one or two digits each,
    // joined by '-' or '.'). What follows may be a release date
    // ("-20250929"), a non-numeric suffix ("-v1:0", "[1m]") or nothing; a
    // third number or a longer one makes a version this table cannot know.
    QString claudeKey(const QString& name)
    {
        if (QString key = claudeVersionFirstKey(name); !key.isEmpty())
            return key;
        const qsizetype size = name.size();
        for (qsizetype at = 0; at < size; ++at) {
            if (at > 0 && name[at - 1] != u'-' && name[at - 1] != u'.')
                continue;
            for (const std::u16string_view word : kClaudeWords) {
                const qsizetype after = at + qsizetype(word.size());
                if (after + 1 >= size || QStringView(name).sliced(at, qsizetype(word.size())) != word
                    || name[after] != u'-' || !isDigit(name[after + 1]))
                    continue;
                QString key = QStringView(word.data(), qsizetype(word.size())).toString();
                qsizetype p = after;
                int numbers = 0;
                // p is at a separator followed by a digit.
                while (p + 1 < size && (name[p] == u'-' || name[p] == u'.') && isDigit(name[p + 1])) {
                    qsizetype end = p + 1;
                    while (end < size && isDigit(name[end]))
                        ++end;
                    const qsizetype digits = end - p - 1;
                    if (digits == 8 && numbers > 0)
                        break; // the release date
                    if (digits > 2 || numbers == 2)
                        return {};
                    key += u'-';
                    key += QStringView(name).sliced(p + 1, digits);
                    ++numbers;
                    p = end;
                }
                if (!isKnownClaudeTail(QStringView(name).sliced(p)))
                    return {};
                return key;
            }
        }
        return {};
    }

    // The key of a Zevev name: the whole name without a release date at its
    // end ("-2025", "-2025-11-13", "-20251113").
    QString zevevKey(const QString& name)
    {
        const auto digitsAt = [&name](qsizetype from, qsizetype count) {
            if (from < 0 || from + count > name.size())
                return false;
            for (qsizetype i = from; i < from + count; ++i) {
                if (!isDigit(name[i]))
                    return false;
            }
            return true;
        };
        const qsizetype size = name.size();
        for (const qsizetype dateChars : { qsizetype(11), qsizetype(9), qsizetype(5) }) {
            const qsizetype at = size - dateChars;
            if (at <= 0 || name[at] != u'-')
                continue;
            const bool date = dateChars == 11 ? digitsAt(at + 1, 4) && name[at + 5] == u'-' && digitsAt(at + 6, 2)
                    && name[at + 8] == u'-' && digitsAt(at + 9, 2)
                                              : digitsAt(at + 1, dateChars - 1);
            if (date)
                return name.left(at);
        }
        return name;
    }

    std::span<const Family> tableOf(AgentPlatform platform)
    {
        switch (platform) {
        case AgentPlatform::Claude:
            return kClaude;
        case AgentPlatform::Zevev:
            return kZevev;
        case AgentPlatform::Cursor:
            break;
        }
        return {};
    }

    const Family* familyOf(AgentPlatform platform, const QString& model)
    {
        const QString name = model.toLower();
        const QString key = platform == AgentPlatform::Claude ? claudeKey(name) : zevevKey(name);
        if (key.isEmpty())
            return nullptr;
        for (const Family& family : tableOf(platform)) {
            if (std::any_of(family.names.begin(), family.names.end(),
                    [&key](const char16_t* n) { return key == QStringView(n); }))
                return &family;
        }
        return nullptr;
    }

    int dayKey(QDate day) { return day.isValid() ? day.year() * 10000 + day.month() * 100 + day.day() : 99991231; }

    bool hasTierOn(const Family* family, QDate day)
    {
        return family && family->tier.prompt != Prompt::None
            && (family->tierUntil == 0 || dayKey(day) < family->tierUntil);
    }

    std::optional<Rate> rateOn(const Family* family, QDate day)
    {
        if (!family || family->rates.empty())
            return std::nullopt;
        const int key = dayKey(day);
        const DatedRate* chosen = &family->rates.front();
        for (const DatedRate& rate : family->rates) {
            if (rate.from <= key)
                chosen = &rate;
        }
        return chosen->rate;
    }

    qint64 promptOf(Prompt prompt, const TokenBucket& request)
    {
        switch (prompt) {
        case Prompt::None:
            return 0;
        case Prompt::ClaudeWhole:
            return TokenBucket::saturatingAdd(
                TokenBucket::saturatingAdd(request.input, request.cacheRead), request.cacheWrite);
        case Prompt::ZevevInput:
            return request.input;
        }
        return 0;
    }

    // The smallest threshold of any long-request rate: most requests are
    // below it and need no look-up.
    constexpr qint64 kShortestLongPrompt = 100'000;

    double priced(AgentPlatform platform, const Rate& r, qint64 input, qint64 output, qint64 cacheRead,
        qint64 cacheWrite, qint64 cacheWriteHour)
    {
        const auto d = [](qint64 count) { return static_cast<double>(count); };
        if (platform == AgentPlatform::Claude) {
            const qint64 hourWrites = std::clamp<qint64>(cacheWriteHour, 0, std::max<qint64>(0, cacheWrite));
            const qint64 shortWrites = TokenBucket::saturatingSubtract(cacheWrite, hourWrites);
            return (d(input) * r.input + d(output) * r.output + d(cacheRead) * r.cacheRead
                       + d(shortWrites) * r.cacheWrite + d(hourWrites) * 2 * r.input)
                / 1'000'000.0;
        }
        // Zevev counts cached tokens inside input; only the rest is uncached.
        const qint64 uncached = std::max<qint64>(
            0, TokenBucket::saturatingSubtract(TokenBucket::saturatingSubtract(input, cacheRead), cacheWrite));
        return (d(uncached) * r.input + d(cacheRead) * r.cacheRead + d(cacheWrite) * r.cacheWrite
                   + d(output) * r.output)
            / 1'000'000.0;
    }

} // namespace

std::optional<Rate> claudeRate(const QString& model, QDate day)
{
    return rateOn(familyOf(AgentPlatform::Claude, model), day);
}

std::optional<Rate> zevevRate(const QString& model, QDate day)
{
    return rateOn(familyOf(AgentPlatform::Zevev, model), day);
}

std::optional<Rate> longRequestRate(AgentPlatform platform, const QString& model, QDate day)
{
    const Family* family = familyOf(platform, model);
    if (!hasTierOn(family, day))
        return std::nullopt;
    return family->tier.rate;
}

bool isLongRequest(AgentPlatform platform, std::string_view model, const TokenBucket& request)
{
    const qint64 prompt = platform == AgentPlatform::Zevev ? request.input : promptOf(Prompt::ClaudeWhole, request);
    if (prompt <= kShortestLongPrompt)
        return false;
    // Log readers ask for every line, nearly always of the previous line's model.
    thread_local struct {
        std::optional<AgentPlatform> platform;
        std::string model;
        const Family* family = nullptr;
    } last;
    if (last.platform != platform || last.model != model) {
        last.platform = platform;
        last.model.assign(model);
        last.family = familyOf(platform, QString::fromUtf8(model.data(), qsizetype(model.size())));
    }
    const Family* family = last.family;
    return family && family->tier.prompt != Prompt::None && promptOf(family->tier.prompt, request) > family->tier.above;
}

std::optional<double> estimatedCostUSD(
    AgentPlatform platform, const QString& model, const TokenBucket& tokens, QDate day)
{
    if (platform == AgentPlatform::Cursor)
        return std::nullopt;
    const Family* family = familyOf(platform, model);
    const std::optional<Rate> rate = rateOn(family, day);
    if (!rate)
        return std::nullopt;
    // Parts billed apart are taken out of the whole; a fast part of a model
    // without a fast rate stays in it.
    TokenBucket::Part apart;
    const bool tiered = hasTierOn(family, day) && !tokens.longRequests.isEmpty();
    const bool fast = family->fast != 1 && !tokens.fastRequests.isEmpty();
    if (tiered)
        apart.add(tokens.longRequests);
    if (fast)
        apart.add(tokens.fastRequests);
    const auto rest
        = [](qint64 whole, qint64 part) { return std::max<qint64>(0, TokenBucket::saturatingSubtract(whole, part)); };
    const auto price = [platform](const Rate& r, const TokenBucket::Part& p) {
        return priced(platform, r, p.input, p.output, p.cacheRead, p.cacheWrite, p.cacheWriteHour);
    };
    double cost = priced(platform, *rate, rest(tokens.input, apart.input), rest(tokens.output, apart.output),
        rest(tokens.cacheRead, apart.cacheRead), rest(tokens.cacheWrite, apart.cacheWrite),
        rest(tokens.cacheWriteHour, apart.cacheWriteHour));
    if (tiered)
        cost += price(family->tier.rate, tokens.longRequests);
    if (fast)
        cost += price(longer(*rate, family->fast, family->fast), tokens.fastRequests);
    return cost;
}

} // namespace TokenCost
