#include "platform/autostartentry.h"

#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

AutostartEntry::AutostartEntry(QString folder, QString executable)
    : m_folder(std::move(folder))
    , m_executable(std::move(executable))
{
}

AutostartEntry AutostartEntry::forRunningApplication()
{
    return AutostartEntry(Paths::configHome() + QStringLiteral("/autostart"),
        QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath());
}

QString AutostartEntry::filePath() const { return m_folder + QStringLiteral("/vantrel.desktop"); }

bool AutostartEntry::exists() const { return QFileInfo(filePath()).isFile(); }

QString AutostartEntry::execArgument(const QString& argument)
{
    QString quoted;
    quoted.reserve(argument.size() + 2);
    quoted += QLatin1Char('"');
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
    }
    quoted += QLatin1Char('"');
    // The key's value is itself an escaped string.
    QString value;
    value.reserve(quoted.size());
    for (const QChar c : quoted) {
        switch (c.unicode()) {
        case '\\':
            value += QStringLiteral("\\\\");
            break;
        case '\n':
            value += QStringLiteral("\\n");
            break;
        case '\t':
            value += QStringLiteral("\\t");
            break;
        case '\r':
            value += QStringLiteral("\\r");
            break;
        default:
            value += c;
        }
    }
    return value;
}

QByteArray AutostartEntry::contents() const
{
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Vantrel\n"
                                        "Comment=Monitor AI coding agents\n"
                                        "Exec=")
        + execArgument(m_executable)
        + QStringLiteral("\n"
                         "Icon=vantrel\n"
                         "Terminal=false\n"
                         "X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

Status AutostartEntry::setEnabled(bool enabled)
{
    const QString path = QDir::toNativeSeparators(filePath());
    if (!enabled) {
        QFile file(filePath());
        if (!file.exists() || file.remove())
            return Status::success();
        return Status::failure(QStringLiteral("Could not remove ") + path + QStringLiteral(": ") + file.errorString());
    }
    if (!QDir().mkpath(m_folder))
        return Status::failure(QStringLiteral("Could not create the folder ") + QDir::toNativeSeparators(m_folder));
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly))
        return Status::failure(QStringLiteral("Could not write ") + path + QStringLiteral(": ") + file.errorString());
    file.write(contents());
    if (!file.commit())
        return Status::failure(QStringLiteral("Could not write ") + path + QStringLiteral(": ") + file.errorString());
    return Status::success();
}
