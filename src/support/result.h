#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <variant>

// A value or the error that says why there is none: a message by default, or
// a richer error value where callers need its parts.
template <typename T, typename E = QString> class Result {
public:
    Result(T value)
        : m_data(std::in_place_index<0>, std::move(value))
    {
    }
    static Result failure(E error) { return Result(std::in_place_index<1>, std::move(error)); }

    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return std::get<0>(m_data); }
    T& value() & { return std::get<0>(m_data); }
    T&& value() && { return std::get<0>(std::move(m_data)); }
    const T* operator->() const { return &std::get<0>(m_data); }
    const T& operator*() const { return std::get<0>(m_data); }
    E error() const { return ok() ? E() : std::get<1>(m_data); }

private:
    template <std::size_t I, typename V>
    Result(std::in_place_index_t<I> tag, V&& v)
        : m_data(tag, std::forward<V>(v))
    {
    }
    std::variant<T, E> m_data;
};

// A success without a value, or the message of a failure.
struct Status {
    std::optional<QString> errorMessage;
    static Status success() { return {}; }
    static Status failure(QString message) { return { std::move(message) }; }
    bool ok() const { return !errorMessage.has_value(); }
    explicit operator bool() const { return ok(); }
    QString error() const { return errorMessage.value_or(QString()); }
};
