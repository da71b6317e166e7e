#pragma once

#include <QString>

#include <optional>

// What a placeholder shows in place of a list or chart: nothing to show,
// loading, or a failure.
struct QVState {
    enum class Kind { Empty, Loading, Error };

    Kind kind = Kind::Empty;
    QString title; // empty and loading
    std::optional<QString> message; // empty (optional) and error (always)
    QString systemImage; // empty

    static QVState empty(const QString& title, const std::optional<QString>& message, const QString& systemImage)
    {
        return { Kind::Empty, title, message, systemImage };
    }
    static QVState loading(const QString& title) { return { Kind::Loading, title, std::nullopt, {} }; }
    static QVState error(const QString& message) { return { Kind::Error, {}, message, {} }; }

    friend bool operator==(const QVState&, const QVState&) = default;
};
