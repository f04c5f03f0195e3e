#pragma once

#include <QFlags>

// What a syntax character of a rich-text block's Markdown may take part in. A character has a set
// of these (MkRichTextSyntaxScanner::rolesFor); characters without any are no syntax characters.
enum class MkRichTextSyntaxRole
{
    blockPrefixCandidate = 0x01,
    inlineDelimiter = 0x02,
    highlightCandidate = 0x04,
    imageBang = 0x08,
    escapeCandidate = 0x10,
    bracket = 0x20,
    paren = 0x40,
    whitespace = 0x80,
};

Q_DECLARE_FLAGS(MkRichTextSyntaxRoles, MkRichTextSyntaxRole)
Q_DECLARE_OPERATORS_FOR_FLAGS(MkRichTextSyntaxRoles)
