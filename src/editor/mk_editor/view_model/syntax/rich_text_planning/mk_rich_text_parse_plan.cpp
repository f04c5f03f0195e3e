/*
 * Hands out the plans: the three without a range are function-local statics, built on first use
 * and returned by reference, so callers share one object of each, while a local plan is built anew
 * around its range and returned by value.
 */
#include "editor/mk_editor/view_model/syntax/rich_text_planning/mk_rich_text_parse_plan.h"

const MkRichTextParsePlan &MkRichTextParsePlan::noReparse()
{
    static const MkRichTextParsePlan plan(MkRichTextParseWorkKind::noReparse, std::nullopt);
    return plan;
}

const MkRichTextParsePlan &MkRichTextParsePlan::wholeInlineReparse()
{
    static const MkRichTextParsePlan plan(MkRichTextParseWorkKind::wholeInlineReparse,
                                          std::nullopt);
    return plan;
}

const MkRichTextParsePlan &MkRichTextParsePlan::structuralCheck()
{
    static const MkRichTextParsePlan plan(MkRichTextParseWorkKind::structuralCheck, std::nullopt);
    return plan;
}

MkRichTextParsePlan MkRichTextParsePlan::localInlineReparse(const MkRichTextSyntaxRange &range)
{
    return MkRichTextParsePlan(MkRichTextParseWorkKind::localInlineReparse, range);
}
