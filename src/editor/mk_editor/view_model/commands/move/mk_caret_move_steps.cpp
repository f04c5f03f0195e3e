/*
 * Finds where the caret goes when it leaves a node. Inside rich text it first tries the
 * neighbouring inline sibling, and at the edge of the siblings it crosses to the next or previous
 * text node in the view's scope. Such a crossing lands on a block boundary given in Markdown
 * offsets, which the block's view model resolves, so that view model is created first if needed.
 */
#include "editor/mk_editor/view_model/commands/move/mk_caret_move_steps.h"

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/view/mk_document_view_positions.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_block_markdown.h"

#include <algorithm>
#include <limits>

namespace {

// A block that the caret leaves for may not have view models yet when the viewport has not
// reached it; mapping its offsets needs them.
void ensureViewModelsOf(MkDocumentView &view, MkNode &node)
{
    if (!node.parent()) {
        return;
    }
    MkDocumentViewModel &viewModel = view.documentViewModel();
    if (const MkNode::Ptr topBlock = topBlockNodeOf(node)) {
        // View models are tracked by top block, so the lookup uses the enclosing top block's id,
        // and one that already has them is not realized again.
        if (!viewModel.topBlocksWithViewModels().contains(topBlock->id())) {
            viewModel.realizeTopBlock(topBlock);
        }
    }
}

MkRichTextNode *richTextParentOf(const MkNode &node)
{
    return dynamic_cast<MkRichTextNode *>(node.parent());
}

} // namespace

MkParagraphNode *activeHeadingNode(const MkDocumentView &view, const MkNode &node)
{
    auto *paragraph = dynamic_cast<MkParagraphNode *>(const_cast<MkNode *>(&node));
    return paragraph && isActiveHeadingRaw(view, *paragraph) ? paragraph : nullptr;
}

DocumentPosition resolvedTextNodeBoundary(MkDocumentView &view,
                                          const std::shared_ptr<MkTextNode> &node,
                                          qsizetype offset)
{
    auto block = std::dynamic_pointer_cast<MkRichTextNode>(node);
    if (!block) {
        return positionAtTextNodeBoundary(node, offset);
    }
    ensureViewModelsOf(view, *block);
    // The offset only chooses a side: zero or less means the start, and any larger value means the
    // end of the Markdown, not that exact place. Callers can therefore pass the largest number
    // without knowing the length.
    const qsizetype markdown = offset <= 0 ? 0 : richTextBlockMarkdown(*block).size();
    return richTextViewModelForNode(view, *block)
        ->resolveRichTextPosition(
            DocumentPosition(block, TextNodePosition(markdown), MkPositionAffinity::downstream,
                             OffsetSpace::markdown));
}

std::optional<DocumentPosition> startOfNextScopedTextNode(MkDocumentView &view, const MkNode &node)
{
    if (const std::shared_ptr<MkTextNode> next = view.nextScopedTextNode(node)) {
        return resolvedTextNodeBoundary(view, next, 0);
    }
    return std::nullopt;
}

std::optional<DocumentPosition> endOfPreviousScopedTextNode(MkDocumentView &view,
                                                            const MkNode &node)
{
    if (const std::shared_ptr<MkTextNode> previous = view.previousScopedTextNode(node)) {
        return resolvedTextNodeBoundary(view, previous, std::numeric_limits<qsizetype>::max());
    }
    return std::nullopt;
}

MkCaretMoveResult nextInlineSiblingPosition(MkDocumentView &view, const MkNode::Ptr &node)
{
    MkRichTextNode *parent = richTextParentOf(*node);
    if (!parent) {
        return MkCaretMoveResult::notHandled();
    }
    if (MkNode *sibling = node->nextSibling()) {
        const MkNode::Ptr next = sibling->shared_from_this();
        // Offset 0 of the sibling meets the end of the node being left, so the caret enters one
        // step further in. An empty sibling has only offset 0.
        const qsizetype offset = next->markdownLength() > 0 ? 1 : 0;
        return MkCaretMoveResult::at(positionAtCaretNodeOffset(view, next, offset));
    }
    // The search for the next text node starts from the outermost rich-text block, with the direct
    // parent as the fallback.
    const std::shared_ptr<MkRichTextNode> block = richTextBlockOfNode(node);
    return MkCaretMoveResult::atOrStay(
        startOfNextScopedTextNode(view, block ? static_cast<const MkNode &>(*block) : *parent));
}

MkCaretMoveResult previousInlineSiblingPosition(MkDocumentView &view, const MkNode::Ptr &node)
{
    MkRichTextNode *parent = richTextParentOf(*node);
    if (!parent) {
        return MkCaretMoveResult::notHandled();
    }
    if (MkNode *sibling = node->previousSibling()) {
        const MkNode::Ptr previous = sibling->shared_from_this();
        const qsizetype length = previous->markdownLength();
        // Mirrors the forward step by stopping one before the sibling's end: a length of 5 gives
        // 4. For an empty sibling the clamp turns -1 into 0.
        return MkCaretMoveResult::at(positionAtCaretNodeOffset(
            view, previous, std::clamp<qsizetype>(length - 1, 0, length)));
    }
    const std::shared_ptr<MkRichTextNode> block = richTextBlockOfNode(node);
    auto *paragraph = dynamic_cast<MkParagraphNode *>(block.get());
    // Going back from the first inline node of a heading stays in that heading and stops right
    // behind its prefix, for example at offset 3 in "## Title". Without this case the caret would
    // jump to the previous text node and skip the prefix.
    if (paragraph && paragraph->headingLevel()) {
        return MkCaretMoveResult::at(DocumentPosition(
            block, TextNodePosition(headingMarkdownPrefixLength(*paragraph)),
            MkPositionAffinity::downstream, OffsetSpace::markdown));
    }
    return MkCaretMoveResult::atOrStay(
        endOfPreviousScopedTextNode(view, block ? static_cast<const MkNode &>(*block) : *parent));
}
