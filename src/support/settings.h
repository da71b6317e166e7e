#pragma once

#include <QObject>
#include <QSettings>
#include <QVariant>

// The user defaults. Every writer in the app goes through one instance so
// that every reader hears about the change. Readers pass the fallback that
// applies when a key is absent or holds a value of the wrong type or range.
class Settings final : public QObject {
    Q_OBJECT
public:
    explicit Settings(QObject* parent = nullptr);
    // For tests and migration: settings kept in a given file (INI format).
    Settings(const QString& fileName, QObject* parent);

    bool contains(const QString& key) const;
    QVariant value(const QString& key, const QVariant& fallback = {}) const;
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    void sync();

    bool boolValue(const QString& key, bool fallback) const;
    // Falls back when absent, not a number, or not strictly positive.
    double positiveDouble(const QString& key, double fallback) const;
    qint64 positiveInt(const QString& key, qint64 fallback) const;
    QString stringValue(const QString& key, const QString& fallback = {}) const;
    QStringList stringList(const QString& key) const;

    QSettings& raw() { return m_settings; }

Q_SIGNALS:
    void valueChanged(const QString& key);
    // The file could not be written (say, a read-only folder): every change
    // would be lost at exit. Emitted once per instance; `file` names it.
    void saveFailed(const QString& file);

private:
    // Writes the changes made in this turn of the event loop and checks that they landed.
    void saveSoon();

    QSettings m_settings;
    bool m_saveQueued = false;
    bool m_saveFailureReported = false;
};
