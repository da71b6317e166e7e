#pragma once

#include <QObject>
#include <QString>

#include <optional>

// The text copied last, for a short while: every "Copied" mark of a page
// follows it. Each copy schedules its own reset, which clears the value only
// if it is still the text that copy set, so a newer copy takes over the mark
// and copying the same text again does not prolong it.
class CopyAcknowledgement final : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultDurationMs = 1400;

    explicit CopyAcknowledgement(int durationMs = defaultDurationMs, QObject* parent = nullptr);

    std::optional<QString> value() const { return m_value; }
    bool isCopied(const QString& text) const { return m_value && *m_value == text; }
    // Records a copy of `text` (the caller has put it on the clipboard).
    void acknowledge(const QString& text);
    // The reset that a copy of `text` schedules; clears only that text.
    void expire(const QString& text);

Q_SIGNALS:
    void valueChanged();

private:
    void setValue(std::optional<QString> value);

    int m_durationMs;
    std::optional<QString> m_value;
};
