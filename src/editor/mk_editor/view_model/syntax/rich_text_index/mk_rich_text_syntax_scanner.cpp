/*
 * Maps a character to its syntax roles by a fixed table and derives points from it. The decision
 * looks at the single character alone, never at its neighbours, so a role means only that the
 * character could take part in a construct.
 */
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_scanner.h"

MkRichTextSyntaxRoles MkRichTextSyntaxScanner::rolesFor(QChar character)
{
    using Role = MkRichTextSyntaxRole;
    switch (character.unicode()) {
    case u'#':
    case u'>':
    case u'-':
    case u'+':
    case u'.':
        return Role::blockPrefixCandidate;
    case u'*':
    case u'_':
    case u'~':
    case u'`':
    case u'$':
        // These can open a block, as "*" does a list item or a backtick run a fence, as well as
        // delimit inline text.
        return Role::blockPrefixCandidate | Role::inlineDelimiter;
    case u'=':
        return Role::highlightCandidate;
    case u'!':
        return Role::imageBang;
    case u'\\':
        return Role::escapeCandidate;
    case u'[':
    case u']':
        return Role::bracket;
    case u'(':
        return Role::paren;
    case u')':
        // Unlike "(", this can also end an ordered list marker, as in "1)".
        return Role::blockPrefixCandidate | Role::paren;
    case u' ':
        return Role::whitespace;
    default:
        return {};
    }
}

std::optional<MkRichTextSyntaxPoint> MkRichTextSyntaxScanner::pointFor(QChar character,
                                                                       qsizetype offset)
{
    const MkRichTextSyntaxRoles roles = rolesFor(character);
    // No roles means no point, which keeps the roles of a point from being empty.
    if (!roles) {
        return std::nullopt;
    }
    return MkRichTextSyntaxPoint(offset, character, roles);
}

bool MkRichTextSyntaxScanner::isSyntaxCharacter(QChar character)
{
    // Only this answer leaves "=" out; pointFor still gives it a point.
    return character != QLatin1Char('=') && rolesFor(character);
}

bool MkRichTextSyntaxScanner::isLegacyInlineTrigger(QChar character)
{
    switch (character.unicode()) {
    case u'*':
    case u'_':
    case u'~':
    case u'`':
    case u'$':
    case u']':
        return true;
    default:
        return false;
    }
}
