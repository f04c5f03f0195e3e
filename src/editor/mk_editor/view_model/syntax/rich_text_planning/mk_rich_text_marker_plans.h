#pragma once

#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_edit_delta.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_mixed_pair_family.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_index.h"
#include "editor/mk_editor/view_model/syntax/rich_text_planning/mk_rich_text_parse_plan.h"

#include <QStringList>

#include <optional>

// What one edit does to the pairings of delimiter boundaries, and so how much of the block it
// makes stale. Each plan operation answers none when its rule does not apply, and the caller goes
// on to the next rule.

// The same-kind families a typed text may take part in: the text itself when it is a family key,
// and for one character every longer key that begins with it, in family order ("*" gives "*",
// "**", "***"; "=" gives "=="); empty for any other text.
QStringList sameKindRichTextMarkersForInsertedText(const QString &text);

// Insertions.
std::optional<MkRichTextParsePlan> planSameKindClosureInsertion(const MkRichTextSyntaxIndex &index,
                                                                const MkRichTextEditDelta &delta);
std::optional<MkRichTextParsePlan>
planSameKindRichTextMarkerInsertion(const MkRichTextSyntaxIndex &index,
                                    const MkRichTextEditDelta &delta, const QString &marker);
// The closure's [start, end) growing by `length`; the closure must have a closing.
MkRichTextSyntaxRange rangeForRichTextClosureInsertion(const MkRichTextSyntaxClosure &closure,
                                                       qsizetype length);
// An "=" typed next to another one or into a "==" pairing; none for any other text.
std::optional<MkRichTextParsePlan>
planHighlightCandidateInsertion(const MkRichTextSyntaxIndex &index,
                                const MkRichTextEditDelta &delta);

// Deletions.
std::optional<MkRichTextParsePlan> planSameKindClosureDeletion(const MkRichTextSyntaxIndex &index,
                                                               const MkRichTextEditDelta &delta);
// The complete closure whose content holds `offset` and is exactly `length` long: deleting it
// leaves the two markers bare.
std::optional<MkRichTextSyntaxClosure>
bareRichTextPairDeactivationClosure(const MkRichTextClosureList &closures, qsizetype length,
                                    qsizetype offset);
// The closure's [start, end) shrinking by `length`; the closure must have a closing.
MkRichTextSyntaxRange rangeForRichTextClosureDeletion(const MkRichTextSyntaxClosure &closure,
                                                      qsizetype length);
std::optional<MkRichTextParsePlan>
planSameKindRichTextMarkerDeletion(const MkRichTextSyntaxIndex &index,
                                   const MkRichTextEditDelta &delta, const QString &marker);
std::optional<MkRichTextParsePlan>
planHighlightCandidateDeletion(const MkRichTextSyntaxIndex &index,
                               const MkRichTextEditDelta &delta);

// When the inserted text is exactly the family's open and close characters, the complete closure
// they form at the edit's offset; otherwise none.
std::optional<MkRichTextSyntaxClosure>
insertedRichTextMixedPairClosure(const MkRichTextMixedPairFamily &family,
                                 const MkRichTextEditDelta &delta);
