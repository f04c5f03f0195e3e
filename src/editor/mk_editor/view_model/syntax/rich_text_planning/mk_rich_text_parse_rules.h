#pragma once

#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_edit_delta.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_index.h"
#include "editor/mk_editor/view_model/syntax/rich_text_planning/mk_rich_text_syntax_range.h"

#include <optional>

// The rules the re-parse planner consults after the marker plans, for one typed or deleted
// character (the first character of the delta's text). A range rule answers none when it does
// not apply; a "should" rule answers whether the whole inline content must be parsed again.

// Insertions.
std::optional<MkRichTextSyntaxRange>
localRangeForLegacyInlineTrigger(const MkRichTextSyntaxIndex &index,
                                 const MkRichTextEditDelta &delta);
bool shouldReparseForLegacyInlineTrigger(const MkRichTextSyntaxIndex &index,
                                         const MkRichTextEditDelta &delta);
std::optional<MkRichTextSyntaxRange>
localRangeForImageCompletion(const MkRichTextSyntaxIndex &index,
                             const MkRichTextEditDelta &delta);
std::optional<MkRichTextSyntaxRange>
localRangeForLinkCompletion(const MkRichTextSyntaxIndex &index, const MkRichTextEditDelta &delta);
bool shouldReparseForImageCompletion(const MkRichTextSyntaxIndex &index,
                                     const MkRichTextEditDelta &delta);
bool shouldReparseForLinkCompletion(const MkRichTextSyntaxIndex &index,
                                    const MkRichTextEditDelta &delta);
bool shouldCheckStructuralShortcut(const MkRichTextSyntaxIndex &index,
                                   const MkRichTextEditDelta &delta);

// Deletions.
std::optional<MkRichTextSyntaxRange>
localRangeForImageDeletion(const MkRichTextSyntaxIndex &index, const MkRichTextEditDelta &delta);
std::optional<MkRichTextSyntaxRange>
localRangeForLinkDeletion(const MkRichTextSyntaxIndex &index, const MkRichTextEditDelta &delta);
std::optional<MkRichTextSyntaxRange>
localRangeForLegacyInlineDeletion(const MkRichTextSyntaxIndex &index,
                                  const MkRichTextEditDelta &delta);
bool shouldReparseForLegacyInlineDeletion(const MkRichTextSyntaxIndex &index,
                                          const MkRichTextEditDelta &delta);
