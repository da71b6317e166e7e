/*
 * Looks up the home folder and external tools anew at each call, trying the environment first and
 * then Qt's own lookup.
 */
#include "support/environment.h"

#include <QDir>
#include <QStandardPaths>

namespace Environment {

QString home()
{
    const QString value = qEnvironmentVariable("HOME");
    return value.isEmpty() ? QDir::homePath() : QDir::cleanPath(value);
}

QString tool(const QString& name, const QString& fallback)
{
    const QByteArray var = "VANTREL_TOOL_" + name.toUpper().toLatin1().replace('-', '_');
    const QString overridden = qEnvironmentVariable(var.constData());
    // An override is returned as it stands, without a check that the program exists.
    if (!overridden.isEmpty())
        return overridden;
    const QString found = QStandardPaths::findExecutable(name);
    if (!found.isEmpty())
        return found;
    return fallback;
}

} // namespace Environment
