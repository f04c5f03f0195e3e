#pragma once

#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_closure_list.h"

#include <optional>

// Questions about one family's closures. Each answers what a walk over the list in start order
// would, by binary search over the orderings the list keeps, so a keystroke costs the same in a
// short paragraph and in a very long one.

// Stopping at the first closure that starts at or after `offset`, the first complete closure
// whose content (after the opening marker, before the closing boundary) holds `offset`. For the
// nesting mixed families that is the outermost one.
std::optional<MkRichTextSyntaxClosure>
sameKindRichTextClosureContainingContentOffset(const MkRichTextClosureList &closures,
                                               qsizetype offset);
// The last complete closure with opening offset + marker length <= `offset` <= closing offset:
// for the mixed families, the innermost.
std::optional<MkRichTextSyntaxClosure>
richTextClosureContainingInsertionOffset(const MkRichTextClosureList &closures, qsizetype offset);
std::optional<MkRichTextSyntaxClosure>
richTextClosureClosingAt(const MkRichTextClosureList &closures, qsizetype offset);
std::optional<MkRichTextSyntaxClosure>
richTextClosureAtOrAfter(const MkRichTextClosureList &closures, qsizetype offset);
// Stopping at the first closure that starts at or after `offset`, the last open-only one met.
std::optional<MkRichTextSyntaxClosure>
openOnlyRichTextClosureBefore(const MkRichTextClosureList &closures, qsizetype offset);
// The first closure with both boundaries whose end (after its closing marker) is `offset`.
std::optional<MkRichTextSyntaxClosure>
richTextClosureEndingAt(const MkRichTextClosureList &closures, qsizetype offset);
// The first closure whose opening lies at `offset`; none when `offset` is none, as the end of a
// closure without closing is.
std::optional<MkRichTextSyntaxClosure>
richTextClosureOpeningAt(const MkRichTextClosureList &closures, std::optional<qsizetype> offset);

// The boundaries closure by closure, each opening before its closing, made on demand. Same-kind
// boundaries pair strictly in order, so boundary i of a same-kind family opens when i is even
// and closes when i is odd.
class MkRichTextBoundarySequence
{
public:
    explicit MkRichTextBoundarySequence(const MkRichTextClosureList &closures)
        : m_closures(&closures)
    {
    }

    qsizetype size() const { return m_closures->boundaryCount(); }
    MkRichTextClosureBoundary at(qsizetype index) const { return *m_closures->boundaryAt(index); }

private:
    const MkRichTextClosureList *m_closures;
};

MkRichTextBoundarySequence sameKindRichTextBoundaries(const MkRichTextClosureList &closures);
// None for a negative index or one past the end.
std::optional<MkRichTextClosureBoundary>
sameKindRichTextPointAt(const MkRichTextClosureList &closures, qsizetype index);
// How many boundaries of the sequence come before the first one at or after `offset`.
qsizetype sameKindRichTextPointLowerBound(const MkRichTextClosureList &closures, qsizetype offset);
qsizetype sameKindRichTextSymbolCount(const MkRichTextClosureList &closures);
