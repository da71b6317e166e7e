#pragma once

#include <QHashFunctions>
#include <QList>
#include <QMap>

#include <optional>

// Combines the hashes of a value's fields in declared order, consistent with
// the field-wise equality of the monitoring value types.
class ModelHasher final {
public:
    explicit ModelHasher(size_t seed)
        : m_seed(seed)
    {
    }

    template <typename T> ModelHasher& add(const T& value)
    {
        mix(qHash(value, 0));
        return *this;
    }
    template <typename T> ModelHasher& add(const std::optional<T>& value)
    {
        mix(value.has_value() ? 1 : 0);
        if (value)
            add(*value);
        return *this;
    }
    template <typename T> ModelHasher& add(const QList<T>& list)
    {
        mix(size_t(list.size()));
        for (const T& element : list)
            add(element);
        return *this;
    }
    // A QMap iterates in key order, so equal maps hash alike.
    template <typename K, typename V> ModelHasher& add(const QMap<K, V>& map)
    {
        mix(size_t(map.size()));
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            add(it.key());
            add(it.value());
        }
        return *this;
    }

    size_t result() const { return m_seed; }

private:
    void mix(size_t hash) { m_seed ^= hash + 0x9e3779b97f4a7c15ULL + (m_seed << 6) + (m_seed >> 2); }

    size_t m_seed;
};
