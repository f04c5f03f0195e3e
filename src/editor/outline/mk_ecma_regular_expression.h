#pragma once

#include <QRegularExpression>
#include <QString>

// Compiles a regular expression written in ECMAScript syntax (without the u flag, with the web
// compatibility rules for stray braces, identity escapes and legacy octal escapes) into a
// QRegularExpression that matches what ECMAScript matches: `\s`, `.` and `$` are rewritten to
// their ECMAScript meaning, `\v` is the vertical tab only, and PCRE-only syntax (`(?i)`, `\A`,
// possessive quantifiers) is refused or read as ECMAScript reads it.
//
// Raises MkFormatException "Invalid regular expression: <reason>" when the source is not a valid
// expression. Known gaps: lookbehinds must have a bounded length, a back-reference to a group
// that has not matched fails instead of matching the empty text, and lone surrogate escapes are
// refused.
QRegularExpression mkCompileEcmaRegularExpression(const QString &source, bool ignoreCase);

// The source of an ECMAScript expression that matches `text` literally.
QString mkEscapeEcmaRegularExpression(const QString &text);
