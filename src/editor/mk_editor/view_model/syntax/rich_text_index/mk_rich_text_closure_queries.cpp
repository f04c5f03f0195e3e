/*
 * Turns the list's index lookups into closure values. Each closure question asks the list for a
 * position and builds a closure only when one is found; the boundary questions pass straight on to
 * the list's flat boundary sequence. Nothing is stored here, so the list passed in must outlive a
 * returned boundary sequence, which keeps a pointer to it.
 */
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_closure_queries.h"

namespace {

std::optional<MkRichTextSyntaxClosure> closureAt(const MkRichTextClosureList &closures,
                                                 std::optional<qsizetype> index)
{
    if (!index) {
        return std::nullopt;
    }
    return closures.at(*index);
}

} // namespace

std::optional<MkRichTextSyntaxClosure>
sameKindRichTextClosureContainingContentOffset(const MkRichTextClosureList &closures,
                                               qsizetype offset)
{
    // False leaves the closing offset out: for "(ab)", paired at 0 and 3, offsets 1 and 2 are
    // content and 3 is not.
    const std::optional<qsizetype> innermost =
        closures.innermostCompleteIndexContaining(offset, false);
    if (!innermost) {
        return std::nullopt;
    }
    // Complete closures nest, so climbing from the innermost one reaches the closure that a walk
    // from the start would meet first. The index is complete, as the climb requires.
    return closures.at(closures.outermostCompleteIndexAround(*innermost));
}

std::optional<MkRichTextSyntaxClosure>
richTextClosureContainingInsertionOffset(const MkRichTextClosureList &closures, qsizetype offset)
{
    // True also accepts the closing offset, so text inserted right before the closing marker
    // counts as inside.
    return closureAt(closures, closures.innermostCompleteIndexContaining(offset, true));
}

std::optional<MkRichTextSyntaxClosure>
richTextClosureClosingAt(const MkRichTextClosureList &closures, qsizetype offset)
{
    return closureAt(closures, closures.indexClosingAt(offset));
}

std::optional<MkRichTextSyntaxClosure>
richTextClosureAtOrAfter(const MkRichTextClosureList &closures, qsizetype offset)
{
    const qsizetype index = closures.firstIndexStartingAtOrAfter(offset);
    // The list answers size() when no closure starts there, which is not a valid index.
    if (index >= closures.size()) {
        return std::nullopt;
    }
    return closures.at(index);
}

std::optional<MkRichTextSyntaxClosure>
openOnlyRichTextClosureBefore(const MkRichTextClosureList &closures, qsizetype offset)
{
    return closureAt(closures, closures.lastOpenOnlyIndexBefore(offset));
}

std::optional<MkRichTextSyntaxClosure>
richTextClosureEndingAt(const MkRichTextClosureList &closures, qsizetype offset)
{
    return closureAt(closures, closures.completeIndexEndingAt(offset));
}

std::optional<MkRichTextSyntaxClosure>
richTextClosureOpeningAt(const MkRichTextClosureList &closures, std::optional<qsizetype> offset)
{
    if (!offset) {
        return std::nullopt;
    }
    return closureAt(closures, closures.indexOpeningAt(*offset));
}

MkRichTextBoundarySequence sameKindRichTextBoundaries(const MkRichTextClosureList &closures)
{
    return MkRichTextBoundarySequence(closures);
}

std::optional<MkRichTextClosureBoundary>
sameKindRichTextPointAt(const MkRichTextClosureList &closures, qsizetype index)
{
    return closures.boundaryAt(index);
}

qsizetype sameKindRichTextPointLowerBound(const MkRichTextClosureList &closures, qsizetype offset)
{
    return closures.boundaryLowerBound(offset);
}

qsizetype sameKindRichTextSymbolCount(const MkRichTextClosureList &closures)
{
    return closures.boundaryCount();
}
