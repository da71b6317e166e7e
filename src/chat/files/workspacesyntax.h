#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// The editor's colouring as plain data: which characters of a text take which
// colour role and weight. Each rule is a hand-written scanner that finds the
// same matches as the editor's regular expressions would, but in one linear
// pass, so that an unclosed "/*" or quote cannot make a pass quadratic. Rules
// run in a fixed order and a later rule wins where matches overlap.
namespace WorkspaceSyntax {

enum class Role : quint8 { Base, Keyword, Type, String, Comment, Number, Property, Heading, Marker, Secondary };

struct Run {
    qsizetype start = 0;
    qsizetype length = 0;
    Role role = Role::Base;
    bool bold = false;
    friend bool operator==(const Run&, const Run&) = default;
};

// Longer texts keep the base look.
inline constexpr qsizetype maximumLength = 450000;

bool isMarkdownExtension(const QString& lowerExtension);
// Runs in text order, without gaps of the base look; empty when nothing is
// coloured or the text is over the limit. `lowerExtension` is already lower-cased.
QList<Run> runs(QStringView text, const QString& lowerExtension);

// Moves runs after an edit at `position` (in the same coordinates) that
// replaced `removed` characters by `added`, so that colours stay on their
// characters; inserted characters take the base look.
void shift(QList<Run>& runs, qsizetype position, qsizetype removed, qsizetype added);

QString roleName(Role role);

} // namespace WorkspaceSyntax
