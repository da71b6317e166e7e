/*
 * Gives tests a slow but plain second answer to what colour a character gets. Both the scanner's
 * runs and the regular expressions are turned into one Look per UTF-16 unit of the text, so the
 * two vectors can be compared index by index, and describe prints such a vector for a failure
 * message. The order of the expressions is part of the rules, because a later match paints over an
 * earlier one.
 */
#pragma once

// The colouring rules as regular expressions, for comparing the scanners
// with them, and sample texts full of edge cases.

#include "chat/files/workspacesyntax.h"

#include <QRegularExpression>
#include <QString>

#include <vector>

using namespace Qt::StringLiterals;

namespace WorkspaceSyntaxReference {

using WorkspaceSyntax::Role;

struct Look {
    Role role = Role::Base;
    bool bold = false;
};

// Units outside the runs keep Role::Base, and where runs overlap the later one wins. Runs must lie
// within the text, as the index is not checked.
inline std::vector<Look> looks(const QString& text, const QList<WorkspaceSyntax::Run>& runs)
{
    std::vector<Look> out(size_t(text.size()));
    for (const auto& run : runs)
        for (qsizetype i = run.start; i < run.start + run.length; ++i)
            out[size_t(i)] = { run.role, run.bold };
    return out;
}

// The colouring rules written as regular expressions, applied one after the
// other; the scanners must agree with them.
inline std::vector<Look> reference(const QString& text, const QString& ext)
{
    std::vector<Look> out(size_t(text.size()));
    // The role is replaced by a later match but bold is only ever added: code inside a heading
    // ends up as String and still bold.
    auto apply
        = [&](const QString& pattern, Role role, bool bold = false, QRegularExpression::PatternOptions options = {}) {
              QRegularExpression re(pattern, options);
              Q_ASSERT(re.isValid());
              auto it = re.globalMatch(text);
              while (it.hasNext()) {
                  const auto m = it.next();
                  for (qsizetype i = m.capturedStart(); i < m.capturedEnd(); ++i) {
                      out[size_t(i)].role = role;
                      out[size_t(i)].bold = out[size_t(i)].bold || bold;
                  }
              }
          };
    if (WorkspaceSyntax::isMarkdownExtension(ext)) {
        apply(u"(?m)^#{1,6}\\s+.*$"_s, Role::Heading, true);
        apply(u"(?m)^\\s*(?:[-*+] |\\d+[.)] )"_s, Role::Marker);
        apply(u"`[^`\\n]+`"_s, Role::String);
        apply(u"\\*\\*[^*\\n]+\\*\\*|__[^_\\n]+__"_s, Role::Marker, true);
        apply(u"\\[[^\\]]+\\]\\([^\\)]+\\)"_s, Role::Property);
        apply(u"(?m)^>.*$"_s, Role::Secondary);
    } else {
        apply(
            u"\\b(?:actor|as|async|await|break|case|catch|class|const|continue|default|defer|do|else|enum|export|extends|false|final|for|from|func|function|guard|if|import|in|init|interface|is|let|nil|null|private|protocol|public|repeat|return|some|static|struct|switch|throw|throws|true|try|typealias|undefined|var|while|yield)\\b"_s,
            Role::Keyword);
        apply(u"\\b[A-Z][A-Za-z0-9_]*\\b"_s, Role::Type);
        // The word boundaries decide the odd cases: "3.x" colours just the 3, "1.5x" just the 1,
        // "a1.5" just the 5, and "0X2" nothing.
        apply(u"\\b(?:0x[0-9A-Fa-f]+|\\d+(?:\\.\\d+)?)\\b"_s, Role::Number);
        apply(u"\"(?:\\\\.|[^\"\\\\])*\"|'(?:\\\\.|[^'\\\\])*'|`(?:\\\\.|[^`\\\\])*`"_s, Role::String, false,
            QRegularExpression::DotMatchesEverythingOption);
        // Runs after the string rule so that keys change from String to Property. The colon is
        // only looked at and keeps its own role.
        if (ext == u"json" || ext == u"jsonc")
            apply(u"\"(?:\\\\.|[^\"\\\\])*\"(?=\\s*:)"_s, Role::Property);
        apply(u"(?m)//.*$|#.*$|/\\*[\\s\\S]*?\\*/"_s, Role::Comment);
    }
    return out;
}

// Writes a unit, its role and "!" for bold, as in "#=role! ". The vector must be at least as long
// as the text.
inline QString describe(const QString& text, const std::vector<Look>& l)
{
    QString s;
    for (qsizetype i = 0; i < text.size(); ++i)
        s += QString(text[i]) + u"="_s + WorkspaceSyntax::roleName(l[size_t(i)].role)
            + (l[size_t(i)].bold ? u"!"_s : u""_s) + u' ';
    return s;
}

inline QString codeSample()
{
    return u"import Foo from \"bar\"; // comment\n"
           u"let x = 0x1f + 12.5 + 3.x + 0X2 + a1.5 + 1.5x;\n"
           u"/* block */ var s = 'it\\'s' + `tpl\n"
           u"line` + \"unterminated\n"
           u"const Type_1 = {\"k\": 'v', \"a\" \"b\": 2} # hash\n"
           u"/*/ not closed */ */ /* open\n"
           u"\"\\\"\\\"\\\"\n"
           u""_s;
}

// Some matches cross lines: "[b](c" finds its closing bracket only in the last line, and the blank
// line before "   * star" belongs to that marker because \s* takes line breaks. Seven hashes make
// no heading, since six must be followed by white space.
inline QString markdownSample()
{
    return u"# Title\n"
           u"####### seven\n"
           u"##nospace\n"
           u"  - item **bold** and __under__ and `code` and ``\n"
           u"1. one [link](x) [broken] (y) [a]( ) [b](c\n"
           u"> quote with `code` and **b**\n"
           u"\n"
           u"   * star\n"
           u"\n"
           u"+ plus\n"
           u"text **open\n"
           u"[[[a](b)\n"
           u""_s;
}

} // namespace WorkspaceSyntaxReference
