#pragma once

#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_point.h"

#include <optional>

// The one place that decides which characters of a block's Markdown are syntax characters and
// what roles they have.
class MkRichTextSyntaxScanner
{
public:
    MkRichTextSyntaxScanner() = delete;

    // Empty for characters that are no syntax characters.
    static MkRichTextSyntaxRoles rolesFor(QChar character);
    static std::optional<MkRichTextSyntaxPoint> pointFor(QChar character, qsizetype offset);
    // "=" has a role but counts as no syntax character here: a lone "=" never needs a re-parse.
    static bool isSyntaxCharacter(QChar character);
    // The characters whose typing or deletion may complete or break a construct somewhere else
    // in the block.
    static bool isLegacyInlineTrigger(QChar character);
};
