/*
 * Converts the pattern syntax to its stored code and back; reading compares against toCode(), so
 * each code is spelled in one place.
 */
#include "editor/outline/mk_outline_pattern_syntax.h"

QString toCode(MkOutlinePatternSyntax syntax)
{
    switch (syntax) {
    case MkOutlinePatternSyntax::simple:
        return QStringLiteral("simple");
    case MkOutlinePatternSyntax::regex:
        return QStringLiteral("regex");
    }
    return QStringLiteral("simple");
}

std::optional<MkOutlinePatternSyntax> outlinePatternSyntaxFromCode(const QString &code)
{
    // A new syntax has to join this list too, or its code reads as unknown and fromCode() gives
    // the fallback.
    for (const auto syntax : {MkOutlinePatternSyntax::simple, MkOutlinePatternSyntax::regex}) {
        if (code == toCode(syntax)) {
            return syntax;
        }
    }
    return std::nullopt;
}

MkOutlinePatternSyntax fromCode(const QString &code, MkOutlinePatternSyntax fallback)
{
    return outlinePatternSyntaxFromCode(code).value_or(fallback);
}

QString toText(MkOutlinePatternSyntax syntax)
{
    return QStringLiteral("MkOutlinePatternSyntax.") + toCode(syntax);
}
