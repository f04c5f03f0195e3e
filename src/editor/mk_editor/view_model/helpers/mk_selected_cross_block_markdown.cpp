/*
 * Cuts the Markdown of a selection out of the blocks it touches, starting from a range already
 * adjusted at block boundaries. A range within one node slices that node's Markdown. A run of
 * top-level paragraphs goes through the edit codec, where offsets can be shifted by plain
 * arithmetic; other runs go through the Markdown export, which is asked where each end landed.
 * Ends that come out in the wrong order give none.
 */
#include "editor/mk_editor/view_model/helpers/mk_selected_cross_block_markdown.h"

#include "editor/mk_editor/document/editing/mk_edit_codec.h"
#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"
#include "editor/mk_editor/document/markdown/mk_markdown_table_codec.h"
#include "editor/mk_editor/document/model/blocks/mk_table_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/helpers/mk_selection_block_position.h"

#include <algorithm>

namespace {

std::optional<QString> markdownWithinOneBlock(const MkBoundaryAdjustedRange &range)
{
    const auto *table = dynamic_cast<const MkTableNode *>(range.start.node.get());
    // A table is handled here even when nothing was adjusted, because its offsets are applied to
    // the exported table text.
    if (!table && !range.adjusted && range.selection.isSingleTextNodeSelection()) {
        return std::nullopt;
    }
    const QString markdown =
        table ? MkMarkdownTableCodec::exportTableMarkdown(*table) : range.start.node->markdownText();
    const qsizetype start = std::clamp<qsizetype>(range.start.offset, 0, markdown.size());
    // The lower bound is start, so a reversed range shrinks to an empty one and gives none.
    const qsizetype end = std::clamp<qsizetype>(range.end.offset, start, markdown.size());
    if (start == end) {
        return std::nullopt;
    }
    return markdown.mid(start, end - start);
}

bool allParagraphs(const QList<MkNode::Ptr> &blocks)
{
    return std::all_of(blocks.cbegin(), blocks.cend(), [](const MkNode::Ptr &block) {
        return block->nodeKind() == MkNodeKind::Paragraph;
    });
}

} // namespace

std::optional<QString> selectedCrossBlockMarkdown(const MkDocumentView &view)
{
    const std::optional<MkBoundaryAdjustedRange> range = boundaryAdjustedRange(view);
    if (!range) {
        return std::nullopt;
    }
    if (range->start.node->id() == range->end.node->id()) {
        return markdownWithinOneBlock(*range);
    }
    const MkNode::Ptr startTopBlock = topBlockNodeOf(*range->start.node);
    const MkNode::Ptr endTopBlock = topBlockNodeOf(*range->end.node);
    const std::optional<QList<MkNode::Ptr>> run = topBlockNodesBetween(*startTopBlock, *endTopBlock);
    if (!run) {
        return std::nullopt;
    }
    // An end inside a nested node counts its offset from that node and not from its top block, so
    // the arithmetic below would not hold for it.
    const bool endsAreTopBlocks =
        startTopBlock == range->start.node && endTopBlock == range->end.node;
    if (endsAreTopBlocks && allParagraphs(*run)) {
        // The edit codec's text of the run ends with the last block's text, so an offset in the
        // last block moves by the length of everything before it.
        const std::shared_ptr<const MkEditCodec> codec = view.document().editCodec();
        const QString runText = codec->serializeNodes(*run);
        const qsizetype lastLength = codec->serializeNodes({run->constLast()}).size();
        const qsizetype start = std::clamp<qsizetype>(range->start.offset, 0, runText.size());
        // If "ab" and "cdef" were joined by two newlines, the run has 8 characters and the last
        // block 4. End offset 2 becomes 2 + 8 - 4 = 6, and from start 1 the slice runs from "b"
        // through "cd".
        const qsizetype end = std::clamp<qsizetype>(range->end.offset, 0, lastLength)
            + runText.size() - lastLength;
        if (end < start) {
            return std::nullopt;
        }
        return runText.mid(start, end - start);
    }
    const MkMarkdownExport exported = MkMarkdownDocumentCodec::exportNodesWithPositions(
        *run, {.preserveSourceMarkdown = endsAreTopBlocks});
    const std::optional<qsizetype> start =
        exported.offsetFor(*range->start.node, range->start.offset);
    const std::optional<qsizetype> end = exported.offsetFor(*range->end.node, range->end.offset);
    // Either end may have no place in the export, which gives none. Equal offsets pass and give an
    // empty string.
    if (!start || !end || *end < *start) {
        return std::nullopt;
    }
    return exported.markdown().mid(*start, *end - *start);
}
