#pragma once

#include <QObject>
#include <QPointer>

class QTimer;
class QWidget;
class Settings;

// Remembers a window's frame in the settings under "NSWindow Frame <name>":
// restores it when the name is first given to the window, and saves every
// later move and resize (shortly after the last one) and the frame at hiding.
// A window keeps the first name it is given.
class WindowFramePersistor final : public QObject {
    Q_OBJECT
public:
    // Applies the window chrome, then gives `window` the autosave name unless
    // it has one already. Returns the window's persistor, if it has one.
    static WindowFramePersistor* persist(QWidget* window, const QString& autosaveName, Settings* settings);
    static QString autosaveName(const QWidget* window);
    static QString settingsKey(const QString& autosaveName);

    // Writes the frame now.
    void save();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowFramePersistor(QWidget* window, const QString& autosaveName, Settings* settings);
    bool restore();

    QWidget* m_window;
    QString m_name;
    QPointer<Settings> m_settings;
    QTimer* m_saveTimer;
};
