/*
 * Maps each fidelity to its stored word and back; the reverse lookup compares against rawValue()
 * itself, so the two directions cannot drift apart, and an unknown word gives no value.
 */
#include "models/usagefidelity.h"

namespace UsageFidelities {

QString rawValue(UsageFidelity fidelity)
{
    switch (fidelity) {
    case UsageFidelity::Billable:
        return QStringLiteral("billable");
    case UsageFidelity::ContextOnly:
        return QStringLiteral("contextOnly");
    }
    return {};
}

std::optional<UsageFidelity> fromRawValue(QStringView raw)
{
    for (const UsageFidelity fidelity : allCases) {
        if (raw == rawValue(fidelity))
            return fidelity;
    }
    return std::nullopt;
}

} // namespace UsageFidelities
