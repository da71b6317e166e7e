/*
 * Checks how model names map to prices and how prices become dollar estimates. Claude and Zevev
 * each have a rate lookup that returns nothing for a name it does not list. estimatedCostUSD
 * applies the rate for the platform to one bucket, and a slice adds up its models, giving no total
 * if a billable one has no price. Cursor follows another path: it has no rates, and its slice uses
 * the costs it reported. An absent estimate is kept apart from a cost of 0 throughout.
 */
#include "models/tokencost.h"
#include "models/usageslice.h"

#include <QTest>

using TokenCost::Rate;

namespace {

// Dollars per million tokens, in the order input, cache read, output, cache write. TokenBucket
// puts output second, so the two lists do not line up by position.
const Rate kOpus45 { 5, 0.5, 25, 6.25 };
const Rate kOpusOld { 15, 1.5, 75, 18.75 };
const Rate kSonnet { 3, 0.3, 15, 3.75 };
const Rate kFrontier { 5, 0.5, 30, 6.25 };
const Rate kStandard { 2.5, 0.25, 15, 3.125 };
const Rate kBase { 1.25, 0.125, 10, 1.5625 };

UsageSlice sliceOf(AgentPlatform platform, const QMap<QString, TokenBucket>& byModel)
{
    UsageSlice slice;
    slice.platform = platform;
    slice.byModel = byModel;
    return slice;
}

} // namespace

// Lets QTest columns hold optional rates and costs, with an empty optional as the expected value
// for "no price".
Q_DECLARE_METATYPE(std::optional<Rate>)
Q_DECLARE_METATYPE(std::optional<double>)

class TestTokenCost final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Names are matched without regard to case, may carry a date suffix, and may write the version
    // with a dash or a dot.
    void claudeRates_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<std::optional<Rate>>("rate");
        QTest::newRow("fable") << QStringLiteral("claude-fable-5") << std::optional<Rate>(Rate { 10, 1, 50, 12.5 });
        QTest::newRow("opus 4.5 dated") << QStringLiteral("claude-opus-4-5-20251101") << std::optional(kOpus45);
        QTest::newRow("opus 4.7 dotted") << QStringLiteral("claude-opus-4.7") << std::optional(kOpus45);
        // The "4-2" of the date must not be taken for a minor version with the newer price; the
        // name drops to the general Opus 4 rate.
        QTest::newRow("opus 4 falls through") << QStringLiteral("claude-opus-4-20250514") << std::optional(kOpusOld);
        QTest::newRow("opus 4.1 falls through") << QStringLiteral("claude-opus-4-1") << std::optional(kOpusOld);
        QTest::newRow("capitals") << QStringLiteral("Claude-OPUS-4-5") << std::optional(kOpus45);
        QTest::newRow("sonnet 5 before sonnet 4")
            << QStringLiteral("claude-sonnet-5") << std::optional<Rate>(Rate { 2, 0.2, 10, 2.5 });
        QTest::newRow("sonnet 4.5") << QStringLiteral("claude-sonnet-4-5-20250929") << std::optional(kSonnet);
        QTest::newRow("sonnet 3.7") << QStringLiteral("claude-sonnet-3-7") << std::optional(kSonnet);
        // The same words in another order find nothing, although claude-sonnet-3-7 has a rate.
        QTest::newRow("version before family is not listed")
            << QStringLiteral("claude-3-7-sonnet") << std::optional<Rate>();
        QTest::newRow("haiku 4.5") << QStringLiteral("claude-haiku-4-5")
                                   << std::optional<Rate>(Rate { 1, 0.1, 5, 1.25 });
        // "haiku-3.5" also begins with "haiku-3", so testing the shorter name first would give
        // 0.25 instead of 0.8 for input.
        QTest::newRow("haiku 3.5 before haiku 3")
            << QStringLiteral("claude-haiku-3.5") << std::optional<Rate>(Rate { 0.8, 0.08, 4, 1 });
        QTest::newRow("haiku 3") << QStringLiteral("claude-haiku-3")
                                 << std::optional<Rate>(Rate { 0.25, 0.03, 1.25, 0.3 });
        QTest::newRow("synthetic") << QStringLiteral("<synthetic>") << std::optional<Rate>();
        QTest::newRow("empty") << QString() << std::optional<Rate>();
    }
    void claudeRates()
    {
        QFETCH(QString, model);
        QFETCH(std::optional<Rate>, rate);
        QCOMPARE(TokenCost::claudeRate(model), rate);
    }

    void zevevRates_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<std::optional<Rate>>("rate");
        // The name also begins with gpt-5.5, which has a rate, so the exclusion must be tested
        // before that prefix or pro usage would get the wrong price.
        QTest::newRow("pro is tested first") << QStringLiteral("gpt-5.5-pro") << std::optional<Rate>();
        QTest::newRow("cyber") << QStringLiteral("gpt-5.4-cyber") << std::optional<Rate>();
        QTest::newRow("spark") << QStringLiteral("gpt-5.3-zevev-spark") << std::optional<Rate>();
        QTest::newRow("sol") << QStringLiteral("gpt-5.6-sol") << std::optional(kFrontier);
        QTest::newRow("5.6 exact") << QStringLiteral("gpt-5.6") << std::optional(kFrontier);
        QTest::newRow("5.6 capitals") << QStringLiteral("GPT-5.6") << std::optional(kFrontier);
        // For 5.6 the bare name and the suffixes sol, terra and luna are listed. Another suffix
        // yields no rate instead of the bare name's, unlike 5.5 below, which accepts a date.
        QTest::newRow("5.6 unknown suffix") << QStringLiteral("gpt-5.6-mars") << std::optional<Rate>();
        QTest::newRow("5.5") << QStringLiteral("gpt-5.5-2025") << std::optional(kFrontier);
        QTest::newRow("terra") << QStringLiteral("gpt-5.6-terra") << std::optional(kStandard);
        QTest::newRow("5.4") << QStringLiteral("gpt-5.4") << std::optional(kStandard);
        QTest::newRow("luna") << QStringLiteral("gpt-5.6-luna") << std::optional<Rate>(Rate { 1, 0.1, 6, 1.25 });
        QTest::newRow("5.4 mini") << QStringLiteral("gpt-5.4-mini")
                                  << std::optional<Rate>(Rate { 0.75, 0.075, 4.5, 0.9375 });
        QTest::newRow("5.4 nano") << QStringLiteral("gpt-5.4-nano")
                                  << std::optional<Rate>(Rate { 0.2, 0.02, 1.25, 0.25 });
        // "mini" is recognised directly after 5.4. Elsewhere in the name it gives no rate, and the
        // plain 5.4 price is not used as a substitute.
        QTest::newRow("5.4 mini elsewhere") << QStringLiteral("gpt-5.4-codex-mini") << std::optional<Rate>();
        QTest::newRow("5.3 zevev") << QStringLiteral("gpt-5.3-zevev")
                                   << std::optional<Rate>(Rate { 1.75, 0.175, 14, 2.1875 });
        QTest::newRow("5.2") << QStringLiteral("gpt-5.2") << std::optional<Rate>(Rate { 1.75, 0.175, 14, 2.1875 });
        QTest::newRow("5.1 variant") << QStringLiteral("gpt-5.1-zevev-max") << std::optional(kBase);
        QTest::newRow("5 exact") << QStringLiteral("gpt-5") << std::optional(kBase);
        // Plain gpt-5 must match exactly, while gpt-5.1 above accepts a suffix.
        QTest::newRow("5 with suffix") << QStringLiteral("gpt-5-zevev") << std::optional<Rate>();
        QTest::newRow("unrelated") << QStringLiteral("o3") << std::optional<Rate>();
    }
    void zevevRates()
    {
        QFETCH(QString, model);
        QFETCH(std::optional<Rate>, rate);
        QCOMPARE(TokenCost::zevevRate(model), rate);
    }

    void perModelCost_data()
    {
        QTest::addColumn<AgentPlatform>("platform");
        QTest::addColumn<QString>("model");
        QTest::addColumn<TokenBucket>("tokens");
        QTest::addColumn<std::optional<double>>("cost");
        // 1M * 3 + 0.1M * 15 + 2M * 0.3 + 0.4M * 3.75 gives 3 + 1.5 + 0.6 + 1.5 = 6.6. Cache reads
        // are charged on top of input here, not taken out of it.
        QTest::newRow("claude prices each counter")
            << AgentPlatform::Claude << QStringLiteral("Claude-Sonnet-4")
            << TokenBucket { 1000000, 100000, 2000000, 400000, 0 } << std::optional(6.6);
        // Claude reasoning tokens count as billable but carry no charge, so the cost is present
        // and 0, not absent.
        QTest::newRow("claude reasoning is free") << AgentPlatform::Claude << QStringLiteral("claude-sonnet-4")
                                                  << TokenBucket { 0, 0, 0, 0, 1000000 } << std::optional(0.0);
        // Zevev's input includes its cached tokens: 200,000 uncached at 1.25 is 0.25, 800,000
        // cached at 0.125 is 0.10 and 50,000 output at 10 is 0.50, together 0.85.
        QTest::newRow("zevev takes cached input out")
            << AgentPlatform::Zevev << QStringLiteral("gpt-5.1") << TokenBucket { 1000000, 50000, 800000, 0, 0 }
            << std::optional(0.85);
        // With more cached than input tokens the uncached part stops at 0, leaving 0.15 + 0.5 =
        // 0.65. A negative remainder of 200,000 would wrongly take off 0.25.
        QTest::newRow("zevev cached beyond input")
            << AgentPlatform::Zevev << QStringLiteral("gpt-5.1") << TokenBucket { 1000000, 50000, 1200000, 0, 0 }
            << std::optional((1200000 * 0.125 + 50000 * 10.0) / 1e6);
        // Cache writes are taken out of the input too, so the million is charged once at 6.25 and
        // not again at 5. The 777 reasoning tokens add nothing.
        QTest::newRow("zevev cache write") << AgentPlatform::Zevev << QStringLiteral("gpt-5.5")
                                           << TokenBucket { 1000000, 0, 0, 1000000, 777 } << std::optional(6.25);
        QTest::newRow("zevev without a rate") << AgentPlatform::Zevev << QStringLiteral("gpt-5-zevev")
                                              << TokenBucket { 1, 1, 0, 0, 0 } << std::optional<double>();
        QTest::newRow("cursor never") << AgentPlatform::Cursor << QStringLiteral("claude-sonnet-4")
                                      << TokenBucket { 1, 1, 0, 0, 0 } << std::optional<double>();
        // The platform picks the rate table, not the name: a Claude model reported under Zevev has
        // no price.
        QTest::newRow("claude name on zevev") << AgentPlatform::Zevev << QStringLiteral("claude-sonnet-4")
                                              << TokenBucket { 1, 1, 0, 0, 0 } << std::optional<double>();
    }
    void perModelCost()
    {
        QFETCH(AgentPlatform, platform);
        QFETCH(QString, model);
        QFETCH(TokenBucket, tokens);
        QFETCH(std::optional<double>, cost);
        const std::optional<double> actual = TokenCost::estimatedCostUSD(platform, model, tokens);
        QCOMPARE(actual.has_value(), cost.has_value());
        // Reached only if both sides have a value, since a failed comparison above returns.
        // QCOMPARE compares doubles with a tolerance, which absorbs rounding in the sums.
        if (cost)
            QCOMPARE(*actual, *cost);
    }

    void sliceEstimate_data()
    {
        QTest::addColumn<UsageSlice>("slice");
        QTest::addColumn<std::optional<double>>("cost");
        const TokenBucket million { 1000000, 0, 0, 0, 0 };
        const QString sonnet = QStringLiteral("claude-sonnet-4");
        const QString unknown = QStringLiteral("claude-unknown");

        // A single output token on a model without a rate is enough to drop the known 3.0; there
        // is no partial total.
        QTest::newRow("one unpriced model voids the total")
            << sliceOf(AgentPlatform::Claude, { { sonnet, million }, { unknown, { 0, 1, 0, 0, 0 } } })
            << std::optional<double>();
        QTest::newRow("unpriced model without billable tokens is ignored")
            << sliceOf(AgentPlatform::Claude, { { sonnet, million }, { unknown, {} } }) << std::optional(3.0);
        // Such names get no special treatment in the cost. The model has billable tokens and no
        // rate, so it voids the total, although modelUsageRows leaves it out of its list.
        QTest::newRow("names in angle brackets are priced")
            << sliceOf(AgentPlatform::Claude, { { sonnet, million }, { QStringLiteral("<synthetic>"), million } })
            << std::optional<double>();
        // 1M input at 3 plus 1M output at 25.
        QTest::newRow("sum of models") << sliceOf(AgentPlatform::Claude,
            { { sonnet, million }, { QStringLiteral("claude-opus-4-5"), { 0, 1000000, 0, 0, 0 } } })
                                       << std::optional(28.0);
        // Cache reads and reasoning are not billable for Zevev, so the second model has 0 billable
        // tokens and its missing rate is ignored.
        QTest::newRow("zevev cache-only model is not priced") << sliceOf(AgentPlatform::Zevev,
            { { QStringLiteral("gpt-5.4"), million }, { QStringLiteral("gpt-5-zevev"), { 0, 0, 500, 0, 9 } } })
                                                              << std::optional(2.5);
        // Nothing to price gives an absent estimate, not 0, and empty buckets for a priced model
        // are treated the same way.
        QTest::newRow("no models") << sliceOf(AgentPlatform::Claude, {}) << std::optional<double>();
        QTest::newRow("only empty buckets")
            << sliceOf(AgentPlatform::Zevev, { { QStringLiteral("gpt-5.4"), {} } }) << std::optional<double>();

        // Cursor's cost is the sum of its reported values, 0.4 + 1.1 = 1.5, including "other",
        // which has no bucket. The cases after this one each remove a condition: the completeness
        // flag, then the billable tokens, then the models.
        UsageSlice cursor = sliceOf(AgentPlatform::Cursor, { { QStringLiteral("auto"), { 10, 0, 0, 0, 0 } } });
        cursor.reportedRawCostUSDByModel = { { QStringLiteral("auto"), 0.4 }, { QStringLiteral("other"), 1.1 } };
        cursor.reportedRawCostIsComplete = true;
        QTest::newRow("cursor reported costs, all models") << cursor << std::optional(1.5);
        UsageSlice incomplete = cursor;
        // With the flag off, the reported values are not used as a lower bound; the estimate is
        // absent.
        incomplete.reportedRawCostIsComplete = false;
        QTest::newRow("cursor incomplete") << incomplete << std::optional<double>();
        UsageSlice noTokens = cursor;
        // The reported 1.5 is still there, but without a billable token in the slice it is not
        // used.
        noTokens.byModel[QStringLiteral("auto")] = {};
        QTest::newRow("cursor without billable tokens") << noTokens << std::optional<double>();
        UsageSlice noModels = cursor;
        noModels.byModel.clear();
        QTest::newRow("cursor without models") << noModels << std::optional<double>();
    }
    void sliceEstimate()
    {
        QFETCH(UsageSlice, slice);
        QFETCH(std::optional<double>, cost);
        const std::optional<double> actual = slice.estimatedRawCostUSD();
        QCOMPARE(actual.has_value(), cost.has_value());
        if (cost)
            QCOMPARE(*actual, *cost);
    }
};

QTEST_GUILESS_MAIN(TestTokenCost)
#include "tst_tokencost.moc"
