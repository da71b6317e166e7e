#pragma once

#include "models/agentplatform.h"
#include "models/tokenbucket.h"

#include <QString>

#include <optional>

// API list prices of Claude and Zevev models and the cost of a model's tokens
// at those prices. Cursor's cost comes from its account, never from here.
namespace TokenCost {

// US dollars per 1,000,000 tokens. Reasoning tokens have no price of their own.
struct Rate {
    double input = 0; // uncached input
    double cacheRead = 0;
    double output = 0;
    double cacheWrite = 0;

    bool operator==(const Rate&) const = default;
};

// Looked up on the lower-cased name by substring tests in table order; the
// first hit decides, because shorter names are contained in longer ones.
std::optional<Rate> claudeRate(const QString& model);
std::optional<Rate> zevevRate(const QString& model);

// The list-price cost in dollars of one model's tokens; absent for Cursor and
// for a model without a price. `model` is passed as the agent reports it.
std::optional<double> estimatedCostUSD(AgentPlatform platform, const QString& model, const TokenBucket& tokens);

} // namespace TokenCost
