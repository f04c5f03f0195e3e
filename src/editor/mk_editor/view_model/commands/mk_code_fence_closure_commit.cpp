/*
 * Turns the top blocks between two fence paragraphs into freshly parsed blocks when a closing
 * fence is completed. The old blocks are exported as one Markdown text, a sentinel character marks
 * the caret in it, and the parsed result takes their place. Every check that can fail comes before
 * the first change to the tree, so a return without a caret leaves the document as it was.
 */
#include "editor/mk_editor/view_model/commands/mk_code_fence_closure_commit.h"

#include "editor/mk_editor/document/editing/mk_edit_codec.h"
#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/helpers/mk_caret_sentinel.h"
#include "editor/mk_editor/view_model/syntax/block/mk_block_syntax_planner.h"

std::optional<DocumentPosition>
commitCompletedCodeFenceClosure(MkDocumentView &view, const std::shared_ptr<MkNode> &paragraph,
                                const std::optional<MkCodeFenceCommitPlan> &plannedCommit)
{
    if (!paragraph) {
        return std::nullopt;
    }
    MkDocumentRootNode &root = *view.document().root();
    MkBlockSyntaxIndexCache &blockIndex = view.blockSyntaxIndex();
    const MkCodeFenceCommitPlan plan = plannedCommit
        ? *plannedCommit
        : MkBlockSyntaxPlanner::planCodeFenceCommit(
              *paragraph, blockIndex.scanForFenceEvent(root, paragraph));
    if (plan.kind() != MkCodeFenceCommitKind::reparseClosure || !plan.openingBlockId()
        || !plan.closingBlockId() || !plan.caretPlacement()) {
        return std::nullopt;
    }
    // The plan holds only ids, so the nodes are looked up again and must still have parents.
    const MkNode::Ptr opening = blockIndex.fenceBlockForId(root, *plan.openingBlockId());
    const MkNode::Ptr closing = blockIndex.fenceBlockForId(root, *plan.closingBlockId());
    if (!opening || !closing || !opening->parent() || !closing->parent()) {
        return std::nullopt;
    }
    const std::optional<QList<MkNode::Ptr>> oldBlocks = topBlockNodesBetween(*opening, *closing);
    if (!oldBlocks) {
        return std::nullopt;
    }
    MkMarkdownExportOptions options;
    options.preserveSourceMarkdown = true;
    const MkMarkdownExport exported =
        MkMarkdownDocumentCodec::exportNodesWithPositions(*oldBlocks, options);
    // The caret is placed relative to the edited paragraph's position in the joined text.
    const std::optional<MkMarkdownSpan> span = exported.spanOf(*paragraph);
    if (!span) {
        return std::nullopt;
    }
    QString markdown = exported.markdown();
    // A private-use character of the user's own would be taken for the sentinel, deleted, and
    // the inserted one saved in its place.
    if (markdown.contains(kMkCaretSentinel)) {
        return std::nullopt;
    }
    qsizetype caretPlace = span->end;
    // With the paragraph "```" at 0 to 3, a caret after the closure goes to 3; other placements go
    // past the line break to 4, the start of the next line. Without a line break there is no such
    // place.
    if (*plan.caretPlacement() != MkCodeFenceCaretPlacement::afterClosure) {
        if (caretPlace >= markdown.size() || markdown.at(caretPlace) != QLatin1Char('\n')) {
            return std::nullopt;
        }
        ++caretPlace;
    }
    markdown.insert(caretPlace, kMkCaretSentinel);
    const QList<MkNode::Ptr> newBlocks = view.document().editCodec()->parseBlocks(markdown);
    if (newBlocks.isEmpty()) {
        return std::nullopt;
    }
    // The sentinel must be out of the new blocks before they enter the document; its former place
    // becomes the caret.
    const std::optional<DocumentPosition> caret = removeCaretSentinelAndRefresh(newBlocks);
    if (!caret) {
        return std::nullopt;
    }
    newBlocks.first()->setSeparatorBefore(opening->separatorBefore());
    // The old opening block is the fixed anchor, so the new blocks keep their order and the old
    // ones can be removed only afterwards.
    for (const MkNode::Ptr &block : newBlocks) {
        insertTopBlockNodeBefore(*opening, block);
    }
    for (const MkNode::Ptr &block : *oldBlocks) {
        removeTopBlockNode(*block);
    }
    // The index may still refer to the blocks just removed.
    blockIndex.clear();
    return caret;
}
