#pragma once

#include <QString>

#include <optional>

// How the pattern of a plain-text heading rule is read.
enum class MkOutlinePatternSyntax {
    simple, // "*", "?", and "{*}"/"{?}" marking the heading text; the whole line must match
    regex,  // an ECMAScript regular expression, found anywhere in the line
};

// The stored code: "simple" or "regex".
QString toCode(MkOutlinePatternSyntax syntax);
// The syntax whose code equals `code` exactly, or none.
std::optional<MkOutlinePatternSyntax> outlinePatternSyntaxFromCode(const QString &code);
MkOutlinePatternSyntax fromCode(const QString &code, MkOutlinePatternSyntax fallback);
// The text form in messages and logs: "MkOutlinePatternSyntax.simple".
QString toText(MkOutlinePatternSyntax syntax);
