#pragma once

#include <QString>

// Where Cursor keeps its own data on this machine, computed at each call.
namespace CursorPaths {

// <config>/Cursor/User/globalStorage
QString globalStorage();
// The editor's state database (composers, the login token).
QString stateDatabase();

} // namespace CursorPaths
