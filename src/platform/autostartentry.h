#pragma once

#include "support/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The XDG autostart entry that starts the app when the user signs in:
// <folder>/vantrel.desktop, whose Exec line names the executable by its
// absolute path. The file is the state; nothing else is kept.
class AutostartEntry {
public:
    enum class State {
        Absent,
        ThisProgram, // the entry starts the executable given
        OtherProgram, // it starts another or a missing program, or nothing
    };

    AutostartEntry(QString folder, QString executable);
    // $XDG_CONFIG_HOME/autostart and the binary to start: the running one,
    // unless it runs from a build tree and an installed copy exists.
    static AutostartEntry forRunningApplication();
    // `running` when it lies outside `buildTree`, else the first of
    // `installed` that is an executable file, else `running`.
    static QString preferredExecutable(const QString& running, const QString& buildTree, const QStringList& installed);

    QString filePath() const;
    bool exists() const;
    State state() const;
    // The program the entry's Exec line names, as written; empty without one.
    QString startedProgram() const;
    // Why an entry that is there does not start this program, in the user's
    // words; empty when it does or when there is none.
    QString problem() const;
    // Writes (atomically) or removes the entry.
    Status setEnabled(bool enabled);

    QByteArray contents() const;
    // The Exec key's value that starts the executable.
    QString execLine() const;
    // One argument of an Exec key: quoted, with the characters that need it
    // escaped inside the quotes, "%" doubled, then escaped as a string value.
    static QString execArgument(const QString& argument);
    // The arguments of an Exec key's escaped value; nullopt when it is malformed.
    static std::optional<QStringList> execArguments(const QString& value);

private:
    struct Reading {
        State state = State::Absent;
        QString problem;
    };
    Reading read() const;
    // The program the arguments start: the first, or the one the env
    // launcher written for paths holding a "%" starts.
    static QString programOf(const QStringList& arguments);

    QString m_folder;
    QString m_executable;
};
