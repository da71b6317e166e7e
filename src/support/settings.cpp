/*
 * Wraps a QSettings store with typed getters and change signals. setValue() and remove() ignore
 * calls that change nothing; otherwise they update the store, queue a save and emit
 * valueChanged(). The getters return a fallback, or an empty list, when the stored value has an
 * unsuitable type or range.
 */
#include "support/settings.h"

#include <cmath>

Settings::Settings(QObject* parent)
    : QObject(parent)
    , m_settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("kalvor"), QStringLiteral("Vantrel"))
{
}

Settings::Settings(const QString& fileName, QObject* parent)
    : QObject(parent)
    , m_settings(fileName, QSettings::IniFormat)
{
}

bool Settings::contains(const QString& key) const { return m_settings.contains(key); }

QVariant Settings::value(const QString& key, const QVariant& fallback) const { return m_settings.value(key, fallback); }

void Settings::setValue(const QString& key, const QVariant& value)
{
    // The contains() test lets an invalid QVariant still be written to an absent key, whose value
    // would compare equal.
    if (m_settings.contains(key) && m_settings.value(key) == value)
        return;
    m_settings.setValue(key, value);
    saveSoon();
    Q_EMIT valueChanged(key);
}

void Settings::remove(const QString& key)
{
    if (!m_settings.contains(key))
        return;
    m_settings.remove(key);
    saveSoon();
    Q_EMIT valueChanged(key);
}

void Settings::sync() { m_settings.sync(); }

void Settings::saveSoon()
{
    // Several changes before the event loop runs share one sync. After a reported failure no
    // further saves are queued, so saveFailed() is emitted at most once.
    if (m_saveQueued || m_saveFailureReported)
        return;
    m_saveQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Reset first, so that a later change can queue its own save.
            m_saveQueued = false;
            m_settings.sync();
            if (m_settings.status() != QSettings::AccessError || m_saveFailureReported)
                return;
            m_saveFailureReported = true;
            Q_EMIT saveFailed(m_settings.fileName());
        },
        Qt::QueuedConnection);
}

bool Settings::boolValue(const QString& key, bool fallback) const
{
    const QVariant v = m_settings.value(key);
    if (!v.isValid())
        return fallback;
    // INI files hand back text; accept the spellings QSettings itself writes.
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        if (s == QLatin1String("true") || s == QLatin1String("1"))
            return true;
        if (s == QLatin1String("false") || s == QLatin1String("0"))
            return false;
        // Other text, such as "yes", counts as unset.
        return fallback;
    }
    if (v.canConvert<bool>())
        return v.toBool();
    return fallback;
}

double Settings::positiveDouble(const QString& key, double fallback) const
{
    bool ok = false;
    const double d = m_settings.value(key).toDouble(&ok);
    // Zero, negative numbers, NaN and infinity all give the fallback.
    return (ok && std::isfinite(d) && d > 0) ? d : fallback;
}

qint64 Settings::positiveInt(const QString& key, qint64 fallback) const
{
    bool ok = false;
    const qint64 n = m_settings.value(key).toLongLong(&ok);
    return (ok && n > 0) ? n : fallback;
}

QString Settings::stringValue(const QString& key, const QString& fallback) const
{
    const QVariant v = m_settings.value(key);
    // Numbers and other types are not converted to text.
    return v.typeId() == QMetaType::QString ? v.toString() : fallback;
}

QStringList Settings::stringList(const QString& key) const
{
    const QVariant v = m_settings.value(key);
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList();
    // An INI file hands back a list of one entry as a plain string.
    if (v.typeId() == QMetaType::QString)
        return { v.toString() };
    if (v.typeId() == QMetaType::QVariantList)
        return v.toStringList();
    return {};
}
