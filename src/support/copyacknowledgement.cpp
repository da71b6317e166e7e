/*
 * Keeps the text copied last and clears it through a single-shot timer, with every change passing
 * through one setter that signals only real changes.
 */
#include "support/copyacknowledgement.h"

#include <QTimer>

CopyAcknowledgement::CopyAcknowledgement(int durationMs, QObject* parent)
    : QObject(parent)
    , m_durationMs(durationMs)
{
}

void CopyAcknowledgement::acknowledge(const QString& text)
{
    setValue(text);
    QTimer::singleShot(m_durationMs, this, [this, text] { expire(text); });
}

void CopyAcknowledgement::expire(const QString& text)
{
    if (m_value == text)
        setValue(std::nullopt);
}

void CopyAcknowledgement::setValue(std::optional<QString> value)
{
    if (value == m_value)
        return;
    // Stored before the signal goes out, so a slot that calls value() reads the new state.
    m_value = std::move(value);
    Q_EMIT valueChanged();
}
