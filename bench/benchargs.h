#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// A benchmark's "--name value" options. Arguments are taken in pairs after
// the program name; a name given twice keeps its last value. An absent option
// reads as the fallback; a present one is converted as QString does, so an
// unreadable number reads as 0.
class BenchArgs final {
public:
    explicit BenchArgs(const QStringList& arguments)
    {
        for (qsizetype i = 1; i + 1 < arguments.size(); i += 2)
            m_values.insert(arguments.at(i), arguments.at(i + 1));
    }

    std::optional<QString> value(const char* name) const
    {
        const auto it = m_values.constFind(QString::fromLatin1(name));
        return it == m_values.cend() ? std::nullopt : std::optional(*it);
    }
    QString text(const char* name, const QString& fallback = {}) const { return value(name).value_or(fallback); }
    int toInt(const char* name, int fallback) const
    {
        return read(name, fallback, [](const QString& text) { return text.toInt(); });
    }
    qint64 toLongLong(const char* name, qint64 fallback) const
    {
        return read(name, fallback, [](const QString& text) { return text.toLongLong(); });
    }
    quint64 toULongLong(const char* name, quint64 fallback) const
    {
        return read(name, fallback, [](const QString& text) { return text.toULongLong(); });
    }
    double toDouble(const char* name, double fallback) const
    {
        return read(name, fallback, [](const QString& text) { return text.toDouble(); });
    }

private:
    template <typename Number, typename Convert> Number read(const char* name, Number fallback, Convert convert) const
    {
        const auto text = value(name);
        return text ? Number(convert(*text)) : fallback;
    }

    QHash<QString, QString> m_values;
};
