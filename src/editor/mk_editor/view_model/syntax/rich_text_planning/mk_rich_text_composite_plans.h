#pragma once

#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_index.h"
#include "editor/mk_editor/view_model/syntax/rich_text_planning/mk_rich_text_syntax_range.h"

#include <QStringView>

#include <optional>

// Widening an edited bracket or parenthesis closure to the whole image or link it belongs to.
// `family` picks the rule: "[]" looks for the destination after the brackets, "()" for the
// brackets before the parentheses; any other family gives none. A composite [s, e) is answered
// as (s, e, s, e + lengthChange), lengthChange being the inserted length or minus the deleted
// one.

std::optional<MkRichTextSyntaxRange>
imageCompositeRangeForRichTextClosureEdit(const MkRichTextSyntaxIndex &index,
                                          const MkRichTextSyntaxClosure &closure,
                                          qsizetype lengthChange, QStringView family);
std::optional<MkRichTextSyntaxRange>
linkCompositeRangeForRichTextClosureEdit(const MkRichTextSyntaxIndex &index,
                                         const MkRichTextSyntaxClosure &closure,
                                         qsizetype lengthChange, QStringView family);
