#pragma once

#include "models/agentplatform.h"
#include "models/tokenbucket.h"

#include <QDate>
#include <QString>

#include <optional>
#include <string_view>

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

// A name is priced by the family and version it spells, exactly: a Claude
// name's family word and version in either order (a release date or another
// suffix after them is allowed), a Zevev name whole but for a release date
// at its end. A name the table does not list has no price, so a new model
// never takes a neighbour's price unnoticed. A price that changed is taken as it stood on `day`; an invalid day means
// today's price.
std::optional<Rate> claudeRate(const QString& model, QDate day = {});
std::optional<Rate> zevevRate(const QString& model, QDate day = {});

// The rate a long request of the model is billed at on `day`, when its family
// has one then.
std::optional<Rate> longRequestRate(AgentPlatform platform, const QString& model, QDate day = {});

// Whether one request (one Claude reply, one Zevev model call) is long enough
// for its model's long-request rate; its whole tokens are then billed at it.
// `model` is the name as the log spells it (UTF-8).
bool isLongRequest(AgentPlatform platform, std::string_view model, const TokenBucket& request);

// The list-price cost in dollars of one model's tokens on `day`; absent for
// Cursor and for a model without a price. `model` is passed as the agent
// reports it.
std::optional<double> estimatedCostUSD(
    AgentPlatform platform, const QString& model, const TokenBucket& tokens, QDate day = {});

} // namespace TokenCost
