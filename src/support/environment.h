#pragma once

#include <QString>

// The two facts of the process environment that code below the platform layer
// needs: the home folder and where an external tool lives. The platform's
// Paths builds every location on these.
namespace Environment {

// $HOME (cleaned), or the account's home when HOME is unset or empty.
QString home();

// An external tool: the environment variable VANTREL_TOOL_<NAME> (upper case,
// "-" as "_") when set, otherwise the first executable named `name` on PATH,
// otherwise `fallback`. Tests point tools at fakes through the variable.
QString tool(const QString& name, const QString& fallback = {});

} // namespace Environment
