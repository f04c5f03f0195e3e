/*
 * Turns a fence paragraph and its event's index into a commit plan. It looks up the paragraph's
 * entry, then the closure around its boundary, and copies out the block ids, so the plan may
 * outlive the index.
 */
#include "editor/mk_editor/view_model/syntax/block/mk_block_syntax_planner.h"

#include "editor/mk_editor/view_model/syntax/block/mk_block_syntax_index.h"

MkCodeFenceCommitPlan MkBlockSyntaxPlanner::planCodeFenceCommit(const MkNode &paragraph,
                                                                const MkBlockSyntaxIndex &index)
{
    // A paragraph inside a quote or list item is no top block and so has no entry.
    const MkBlockSyntaxEntry *entry = index.entryForBlock(paragraph.id());
    // A code block has two boundaries, so requiring exactly one leaves only paragraphs.
    if (!entry || entry->boundaries.size() != 1) {
        return MkCodeFenceCommitPlan::noChange();
    }
    const MkBlockSyntaxBoundary &boundary = entry->boundaries.constFirst();
    const MkBlockSyntaxClosure *closure = index.codeFenceClosureFor(boundary);
    if (!closure) {
        return MkCodeFenceCommitPlan::noChange();
    }
    if (!closure->closing()) {
        return MkCodeFenceCommitPlan::standaloneBlock();
    }
    // This default is for interior lines: in "```js", "```py", "```", committing the middle
    // paragraph re-parses all three and keeps the caret after the middle line.
    MkCodeFenceCaretPlacement placement = MkCodeFenceCaretPlacement::afterCurrentBodyLine;
    if (boundary == closure->opening()) {
        placement = MkCodeFenceCaretPlacement::codeBodyStart;
    } else if (boundary == *closure->closing()) {
        placement = MkCodeFenceCaretPlacement::afterClosure;
    }
    return MkCodeFenceCommitPlan::reparseClosure(closure->opening().blockId(),
                                                 closure->closing()->blockId(), placement);
}
