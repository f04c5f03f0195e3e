#pragma once

#include "editor/mk_editor/view_model/syntax/rich_text_planning/mk_rich_text_parse_work_kind.h"
#include "editor/mk_editor/view_model/syntax/rich_text_planning/mk_rich_text_syntax_range.h"

#include <optional>

// What the editing commands do after one keystroke in a rich-text block: nothing inline, parse
// the whole inline content again, parse a range of it again, or try the block shortcuts. Only a
// local plan has a range; the other three are shared constants.
class MkRichTextParsePlan
{
public:
    static const MkRichTextParsePlan &noReparse();
    static const MkRichTextParsePlan &wholeInlineReparse();
    static const MkRichTextParsePlan &structuralCheck();
    static MkRichTextParsePlan localInlineReparse(const MkRichTextSyntaxRange &range);

    MkRichTextParseWorkKind kind() const { return m_kind; }
    const std::optional<MkRichTextSyntaxRange> &range() const { return m_range; }

    bool operator==(const MkRichTextParsePlan &other) const = default;

private:
    MkRichTextParsePlan(MkRichTextParseWorkKind kind, std::optional<MkRichTextSyntaxRange> range)
        : m_kind(kind), m_range(range)
    {
    }

    MkRichTextParseWorkKind m_kind;
    std::optional<MkRichTextSyntaxRange> m_range;
};
