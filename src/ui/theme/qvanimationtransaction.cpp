#include "ui/theme/qvanimationtransaction.h"

namespace {

// Views live on the main thread only, so one slot serves.
std::optional<QVAnimationSpec>& slot()
{
    static std::optional<QVAnimationSpec> spec;
    return spec;
}

} // namespace

QVAnimationTransaction::QVAnimationTransaction(const QVAnimationSpec& spec)
    : m_outer(slot())
{
    slot() = spec;
}

QVAnimationTransaction::~QVAnimationTransaction() { slot() = m_outer; }

std::optional<QVAnimationSpec> QVAnimationTransaction::current() { return slot(); }
