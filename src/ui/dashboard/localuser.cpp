/*
 * Reads the account of the user the process runs as and derives from it the texts that stand for
 * that user.
 */
#include "ui/dashboard/localuser.h"

#include "models/profileactivity.h"

#include <QRegularExpression>
#include <QStringList>

#include <pwd.h>
#include <unistd.h>

namespace LocalUser {

Account current()
{
    Account account;
    if (const passwd* entry = ::getpwuid(::geteuid())) {
        if (entry->pw_gecos) {
            const QString gecos = QString::fromLocal8Bit(entry->pw_gecos);
            // The full name ends at the first comma. Without a comma indexOf gives -1, and
            // left(-1) returns the whole string.
            account.fullName = gecos.left(gecos.indexOf(QLatin1Char(',')));
        }
        if (entry->pw_name)
            account.loginName = QString::fromLocal8Bit(entry->pw_name);
    } else {
        account.loginName = qEnvironmentVariable("USER");
    }
    return account;
}

QString name(const Account& account)
{
    const QString full = account.fullName.trimmed();
    if (!full.isEmpty())
        return full;
    const QString login = account.loginName.trimmed();
    return login.isEmpty() ? QStringLiteral("Vantrel") : login;
}

QString initials(const QString& name)
{
    const QStringList words = name.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QString result;
    for (qsizetype i = 0; i < words.size() && i < 2; ++i) {
        const QString& word = words.at(i);
        // Only the first two words count, so "ada b lovelace" gives "AB". A surrogate pair is
        // taken whole, or the initial would be half a character.
        result += word.at(0).isHighSurrogate() && word.size() > 1 ? word.left(2) : word.left(1);
    }
    return result.toUpper();
}

QString handle(const Account& account) { return ProfileActivity::handle(account.loginName); }

} // namespace LocalUser
