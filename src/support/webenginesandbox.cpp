/*
 * Switches the sandbox off through an environment variable, which has to be set before the engine
 * starts and reads it.
 */
#include "support/webenginesandbox.h"

#include <QByteArray>
#include <QtGlobal>

namespace WebEngineSandbox {

bool configure(uid_t effectiveUser)
{
    if (effectiveUser != 0)
        return false;
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", QByteArrayLiteral("1"));
    qWarning("Running as root: the web engine starts without its sandbox.");
    return true;
}

} // namespace WebEngineSandbox
