#pragma once

#include <QString>

// The person at the computer, as the sidebar's footer and the Profile page show them.
namespace LocalUser {

struct Account {
    QString fullName; // the password database's full-name field up to its first comma
    QString loginName;
};

// The current user's entry in the password database, read at each call ($USER
// as the login name where the database has no entry).
Account current();
// The full name trimmed, else the login name trimmed, else "Vantrel".
QString name(const Account& account);
// The first letters of the first two words of `name`, upper-cased.
QString initials(const QString& name);
// The login name trimmed, else "local".
QString handle(const Account& account);

} // namespace LocalUser
