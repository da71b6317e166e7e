#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// Where the Zevev agent keeps its thread database, state_5.sqlite. Every
// reader of that database asks here, so they all follow the agent to the same
// file.
namespace ZevevStateDatabase {

inline constexpr qint64 configReadLimit = 1024 * 1024;

// The top-level "sqlite_home" of a config.toml, as the file states it (not
// yet resolved); none when the file does not set it to a non-empty string.
std::optional<QString> sqliteHomeSetting(QByteArrayView configToml);

// The folder the agent puts the database in: the "sqlite_home" of
// <zevev home>/config.toml, else $ZEVEV_SQLITE_HOME, else <zevev home>/sqlite.
// A path starting with "~/" is taken from the home folder and a relative one
// from the Zevev home.
QString folder();

// <folder()>/state_5.sqlite; in the default layout, where only the older
// <zevev home>/state_5.sqlite
// exists, that one. The file may not exist.
QString path();

} // namespace ZevevStateDatabase
