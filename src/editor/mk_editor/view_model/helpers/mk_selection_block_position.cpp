/*
 * Turns the two ends of the view's selection into ordered offsets in block Markdown that the
 * replacement code can cut at. An end is first put in document order, then lifted from an inline
 * run to its block, then from a table cell to the whole table's exported Markdown, and last
 * widened by its boundary side. boundaryAdjustedRange runs all these steps, while orderedBlockEnds
 * in the replacement code stops before the widening. Nothing here changes the document or the
 * selection.
 */
#include "editor/mk_editor/view_model/helpers/mk_selection_block_position.h"

#include "editor/mk_editor/document/editing/mk_table_structure.h"
#include "editor/mk_editor/document/markdown/mk_markdown_table_codec.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/helpers/mk_document_order.h"

#include <algorithm>

std::optional<MkOrderedSelectionEnds> orderedSelectionEnds(const MkDocumentView &view)
{
    const MkDocumentRootNodeViewModel &root = view.documentViewModel().rootNodeViewModel();
    const std::optional<DocumentSelection> &selection = root.selection();
    if (!selection) {
        return std::nullopt;
    }
    // Captures the root by reference and hands out raw pointers, so it must not be kept beyond
    // this call.
    const MkNodeLookup lookup = [&root](const QString &id) { return root.tryGetNodeById(id).get(); };
    const std::optional<MkSelectionBoundaryContext> &context = root.boundaryContext();
    const MkSelectionBoundarySide baseSide =
        context ? context->baseSide() : MkSelectionBoundarySide::inside;
    const MkSelectionBoundarySide extentSide =
        context ? context->extentSide() : MkSelectionBoundarySide::inside;
    // Equal positions also take this branch, so a collapsed selection keeps its base as the start.
    if (compareDocumentPosition(selection->base(), selection->extent(), lookup) < 1) {
        return MkOrderedSelectionEnds{selection->base(), selection->extent(), baseSide,
                                      extentSide};
    }
    // The sides swap together with the ends, since each side belongs to its own end and not to
    // start or end.
    return MkOrderedSelectionEnds{selection->extent(), selection->base(), extentSide, baseSide};
}

std::optional<MkSelectionBlockPosition> selectionBlockPosition(const DocumentPosition &position)
{
    const MkNode::Ptr &node = position.node();
    const bool inMarkdown = position.offsetSpace() == OffsetSpace::markdown;
    // Must come before the text node check below: this is how a top block without text of its own,
    // such as a table, gets a position instead of none.
    if (inMarkdown && node->containingTopBlock() == node.get()) {
        return MkSelectionBlockPosition{
            node, std::clamp<qsizetype>(position.offset(), 0, node->markdownLength())};
    }
    // Climbs from an inline run to the outermost text node around it; a block whose parent is no
    // text node stays as it is.
    MkNode *block = node.get();
    while (dynamic_cast<MkTextNode *>(block->parent())) {
        block = block->parent();
    }
    if (!dynamic_cast<MkTextNode *>(block)) {
        return std::nullopt;
    }
    // The view model keeps selection ends in Markdown space; a content offset (a selection set
    // by hand) is mapped rather than read as Markdown.
    qsizetype offset = position.offset();
    if (block == node.get()) {
        if (!inMarkdown) {
            offset = block->contentOffsetToMarkdownOffset(offset);
        }
    } else {
        // The offset counts within the run, so the block has to map it to its own Markdown.
        offset = inMarkdown ? block->inlineMarkdownOffsetToBlockMarkdownOffset(*node, offset)
                            : block->inlineContentOffsetToBlockMarkdownOffset(*node, offset);
    }
    return MkSelectionBlockPosition{block->shared_from_this(), offset};
}

MkSelectionBlockPosition selectionBlockMarkdownPosition(const MkSelectionBlockPosition &position)
{
    if (position.node->nodeKind() != MkNodeKind::TableCell) {
        return position;
    }
    const std::optional<MkTableCellContext> context = tableCellContextOf(*position.node);
    // Without a context for this very cell the position stays on the cell, so callers can't rely
    // on getting a table back.
    if (!context || context->cell.get() != position.node.get()) {
        return position;
    }
    return {context->table,
            MkMarkdownTableCodec::markdownOffsetForCell(*context->table, *context->cell,
                                                        position.offset)};
}

MkSelectionBlockPosition applySelectionBoundarySide(const MkSelectionBlockPosition &position,
                                                    bool isStart, MkSelectionBoundarySide side)
{
    const auto *table = dynamic_cast<const MkTableNode *>(position.node.get());
    if (isStart && side == MkSelectionBoundarySide::ahead) {
        if (!table) {
            return {position.node, 0};
        }
        const QString markdown = MkMarkdownTableCodec::exportTableMarkdown(*table);
        const qsizetype offset = std::clamp<qsizetype>(position.offset, 0, markdown.size());
        // With the Markdown "|a|\n|-|\n|b|" and offset 9, the search back from 8 finds the line
        // feed at 7 and gives 8, the start of the last row. In the first row nothing is found, and
        // -1 + 1 gives 0. Offset 0 is handled apart because a search from -1 would begin at the
        // last character and land in the wrong row.
        return {position.node, offset == 0 ? 0 : markdown.lastIndexOf(u'\n', offset - 1) + 1};
    }
    if (!isStart && side == MkSelectionBoundarySide::behind && table) {
        const QString markdown = MkMarkdownTableCodec::exportTableMarkdown(*table);
        const qsizetype offset = std::clamp<qsizetype>(position.offset, 0, markdown.size());
        const qsizetype lineEnd = markdown.indexOf(u'\n', offset);
        // The line feed itself stays outside the range, so the next row keeps its own line. The
        // last row may have none, and then the end is the end of the table's Markdown.
        return {position.node, lineEnd < 0 ? markdown.size() : lineEnd};
    }
    return position;
}

std::optional<MkBoundaryAdjustedRange> boundaryAdjustedRange(const MkDocumentView &view)
{
    const std::optional<MkOrderedSelectionEnds> ends = orderedSelectionEnds(view);
    if (!ends) {
        return std::nullopt;
    }
    const std::optional<MkSelectionBlockPosition> start = selectionBlockPosition(ends->start);
    const std::optional<MkSelectionBlockPosition> end = selectionBlockPosition(ends->end);
    if (!start || !end) {
        return std::nullopt;
    }
    // Cells must become tables before the widening, which knows rows only in a table's Markdown; a
    // start left on its cell would move just to the start of that cell.
    const MkSelectionBlockPosition startInBlock = selectionBlockMarkdownPosition(*start);
    const MkSelectionBlockPosition endInBlock = selectionBlockMarkdownPosition(*end);
    MkSelectionBlockPosition adjustedStart =
        applySelectionBoundarySide(startInBlock, true, ends->startSide);
    MkSelectionBlockPosition adjustedEnd =
        applySelectionBoundarySide(endInBlock, false, ends->endSide);
    // Compared with the positions after the table step, so going from cell to table does not count
    // as an adjustment. When this is false, replaceBoundaryAdjustedSelection declines and
    // replaceSelection tries its next way.
    const bool adjusted = adjustedStart.node != startInBlock.node
        || adjustedStart.offset != startInBlock.offset || adjustedEnd.node != endInBlock.node
        || adjustedEnd.offset != endInBlock.offset;
    return MkBoundaryAdjustedRange{std::move(adjustedStart), std::move(adjustedEnd), adjusted,
                                   *view.documentViewModel().selection()};
}
