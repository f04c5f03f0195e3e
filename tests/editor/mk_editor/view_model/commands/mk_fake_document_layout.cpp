/*
 * Answers caret geometry questions by arithmetic on text lengths instead of real text layout. Each
 * public query rebuilds the list of lines from the view, finds the row of the given position with
 * placeOf, and, when it must return a document position, converts back through positionAt. Nothing
 * is cached, so an edit between two queries is picked up by the next one. Rich text goes through
 * its view model to convert between Markdown and display offsets, while other text nodes use their
 * offsets unchanged. A position that lies in none of the lines gives no result.
 */
#include "mk_fake_document_layout.h"

#include "editor/mk_editor/document/editing/mk_text_node_walk.h"
#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/view/mk_document_view_positions.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"

#include <algorithm>
#include <cmath>

MkFakeDocumentLayout::MkFakeDocumentLayout(const MkDocumentView &view, int wrapColumn)
    : m_view(view), m_wrapColumn(wrapColumn)
{
}

// Walks the scoped root nodes and gives each text block a Line, with a running row counter so that
// the row ranges follow each other without gaps.
QList<MkFakeDocumentLayout::Line> MkFakeDocumentLayout::lines() const
{
    const MkDocumentRootNodeViewModel &root = rootNodeViewModelOf(m_view);
    QList<Line> result;
    qsizetype row = 0;
    const auto add = [&](const std::shared_ptr<MkTextNode> &node) {
        Line line;
        line.node = node;
        if (auto block = std::dynamic_pointer_cast<MkRichTextNode>(node)) {
            const auto viewModel = root.maybeGetNodeViewModel(block->id());
            // Without a view model the display length is unknown, so the length of the block's own
            // text stands in for it.
            line.displayLength = viewModel ? richTextViewModelForNode(root, *block)->getDisplayLength()
                                           : block->text().size();
        } else {
            line.displayLength = node->text().size();
        }
        // Division rounded up: with a wrap column of 10, 25 units take (25 + 9) / 10 = 3 rows and
        // 20 units take 2. An empty block would come to 0, so the maximum keeps one row for its
        // caret.
        line.rowCount = m_wrapColumn > 0
            ? std::max<qsizetype>(1, (line.displayLength + m_wrapColumn - 1) / m_wrapColumn)
            : 1;
        line.firstRow = row;
        row += line.rowCount;
        result.append(line);
    };
    for (const MkNode::Ptr &top : root.scopedRootNodes()) {
        top->forEachInSubtree([&](MkNode &node) {
            if (!isBlockTextNode(node)) {
                return;
            }
            const MkNode::Ptr shared = node.shared_from_this();
            // A code block contributes its second child, the code, and not the opening fence at
            // child 0. With fewer than two children it adds no line here.
            if (auto codeBlock = std::dynamic_pointer_cast<MkCodeBlockNode>(shared)) {
                if (codeBlock->childCount() >= 2) {
                    add(std::dynamic_pointer_cast<MkTextNode>(codeBlock->childAt(1)));
                }
                return;
            }
            add(std::dynamic_pointer_cast<MkTextNode>(shared));
        });
    }
    return result;
}

// Finds the line that shows the position and the row inside that line. The row is relative to the
// line, so callers add firstRow to get a row of the whole document.
std::optional<MkFakeDocumentLayout::Place>
MkFakeDocumentLayout::placeOf(const QList<Line> &lines, const DocumentPosition &position) const
{
    const MkDocumentRootNodeViewModel &root = rootNodeViewModelOf(m_view);
    // Null when the position is not inside rich text; the loop then compares the node itself with
    // the line's node.
    const std::shared_ptr<MkRichTextNode> block = richTextBlockOfNode(position.node());
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const Line &line = lines.at(index);
        qsizetype display = 0;
        if (block && line.node == block) {
            // The position may sit in a node nested in the block, so its offset is first made
            // relative to the block's Markdown and then turned into a display offset, which
            // depends on the nodes whose rendering is active.
            const qsizetype markdown =
                markdownOffsetForPosition(root, *block, position, position.offset());
            display = richTextViewModelForNode(root, *block)
                          ->blockMarkdownOffsetToBlockDisplayOffsetWithRenderActive(
                              markdown, root.effectiveRenderActiveNodeIds());
        } else if (!block && line.node == position.node()) {
            display = position.offset();
        } else {
            continue;
        }
        Place place;
        place.lineIndex = index;
        place.displayOffset = std::clamp<qsizetype>(display, 0, line.displayLength);
        if (m_wrapColumn > 0) {
            place.row = place.displayOffset / m_wrapColumn;
            // An offset on a wrap belongs to two rows. With wrap column 10 and length 25, offset
            // 10 is on row 1 downstream and row 0 upstream. With length 20, offset 20 divides to
            // row 2, which does not exist, so the end of the text goes back to row 1 whatever the
            // affinity. Offset 0 is excluded because it would give row -1.
            const bool atWrap = place.displayOffset > 0 && place.displayOffset % m_wrapColumn == 0;
            if (atWrap
                && (place.displayOffset == line.displayLength
                    || position.affinity() == MkPositionAffinity::upstream)) {
                --place.row;
            }
        }
        return place;
    }
    return std::nullopt;
}

qsizetype MkFakeDocumentLayout::rowStart(qsizetype row) const
{
    return m_wrapColumn > 0 ? row * m_wrapColumn : 0;
}

// The last row stops at the text's end: with wrap column 10 and length 25, row 2 ends at 25, not
// 30.
qsizetype MkFakeDocumentLayout::rowEnd(const Line &line, qsizetype row) const
{
    return m_wrapColumn > 0 ? std::min<qsizetype>((row + 1) * m_wrapColumn, line.displayLength)
                            : line.displayLength;
}

// The way back from placeOf: a display offset in a line becomes a document position.
DocumentPosition MkFakeDocumentLayout::positionAt(const Line &line, qsizetype displayOffset,
                                                  MkPositionAffinity affinity) const
{
    const MkDocumentRootNodeViewModel &root = rootNodeViewModelOf(m_view);
    if (auto block = std::dynamic_pointer_cast<MkRichTextNode>(line.node)) {
        const auto viewModel = richTextViewModelForNode(root, *block);
        const qsizetype markdown = viewModel->blockDisplayOffsetToBlockMarkdownOffsetWithRenderActive(
            displayOffset, root.effectiveRenderActiveNodeIds());
        const DocumentPosition resolved = viewModel->resolveRichTextPosition(
            DocumentPosition(block, TextNodePosition(markdown), affinity, OffsetSpace::markdown));
        // The requested affinity is set again on the resolved position, because it decides which
        // row a wrap offset belongs to.
        return DocumentPosition(resolved.node(), resolved.nodePosition(), affinity,
                                resolved.offsetSpace());
    }
    return DocumentPosition(line.node, TextNodePosition(displayOffset), affinity);
}

std::optional<QRectF> MkFakeDocumentLayout::getCaretRect(const DocumentPosition &position) const
{
    const QList<Line> all = lines();
    const std::optional<Place> place = placeOf(all, position);
    if (!place) {
        return std::nullopt;
    }
    const Line &line = all.at(place->lineIndex);
    // With wrap column 10, display offset 13 in a line whose firstRow is 3 is row 1, column 3, so
    // the rectangle starts at x 30, y 80. An upstream caret at offset 10 stays on row 0 at x 100.
    const qsizetype column = place->displayOffset - rowStart(place->row);
    return QRectF(column * kUnitWidth, (line.firstRow + place->row) * kRowHeight, 1, kRowHeight);
}

std::optional<DocumentPosition>
MkFakeDocumentLayout::positionOnRow(const QList<Line> &lines, qsizetype globalRow, double x) const
{
    for (const Line &line : lines) {
        // Row ranges do not overlap, so at most one line matches. A row past the last line matches
        // none and falls through to the empty result.
        if (globalRow < line.firstRow || globalRow >= line.firstRow + line.rowCount) {
            continue;
        }
        const qsizetype row = globalRow - line.firstRow;
        const qsizetype start = rowStart(row);
        const qsizetype end = rowEnd(line, row);
        // Rounds to the nearest unit edge, then keeps the result in the row: x 34 on row 1 with
        // wrap column 10 gives 10 + 3 = 13, and an x beyond a short row gives the row's end.
        const qsizetype offset = std::clamp<qsizetype>(
            start + static_cast<qsizetype>(std::lround(x / kUnitWidth)), start, end);
        // Downstream at a wrap would show the caret at the start of the next row, so the offset is
        // marked upstream there. At the end of the text placeOf picks the last row either way.
        const bool endsAtWrap = offset == end && end < line.displayLength;
        return positionAt(line, offset,
                          endsAtWrap ? MkPositionAffinity::upstream : MkPositionAffinity::downstream);
    }
    return std::nullopt;
}

// The starting row comes from the position; only the x of the point is used, which lets the caller
// keep a column across rows of different length.
std::optional<DocumentPosition>
MkFakeDocumentLayout::getDocumentPositionAbove(const DocumentPosition &position,
                                               QPointF globalPoint) const
{
    const QList<Line> all = lines();
    const std::optional<Place> place = placeOf(all, position);
    if (!place) {
        return std::nullopt;
    }
    const qsizetype globalRow = all.at(place->lineIndex).firstRow + place->row;
    if (globalRow == 0) {
        return std::nullopt;
    }
    return positionOnRow(all, globalRow - 1, globalPoint.x());
}

std::optional<DocumentPosition>
MkFakeDocumentLayout::getDocumentPositionBelow(const DocumentPosition &position,
                                               QPointF globalPoint) const
{
    const QList<Line> all = lines();
    const std::optional<Place> place = placeOf(all, position);
    if (!place) {
        return std::nullopt;
    }
    // No check for the last row is needed, since positionOnRow finds no line for a row below it.
    return positionOnRow(all, all.at(place->lineIndex).firstRow + place->row + 1,
                         globalPoint.x());
}

std::optional<MkTextPosition>
MkFakeDocumentLayout::getLineBoundaryTarget(const DocumentPosition &position,
                                            CaretLineBoundary boundary) const
{
    const QList<Line> all = lines();
    const std::optional<Place> place = placeOf(all, position);
    if (!place) {
        return std::nullopt;
    }
    const Line &line = all.at(place->lineIndex);
    if (boundary == CaretLineBoundary::start) {
        // Downstream, because an upstream caret at a wrap offset would belong to the row before.
        return MkTextPosition{rowStart(place->row), MkPositionAffinity::downstream};
    }
    const qsizetype end = rowEnd(line, place->row);
    // For length 25 and wrap column 10, row 0 ends at 10 upstream and row 2 ends at 25 downstream.
    return MkTextPosition{end, end < line.displayLength ? MkPositionAffinity::upstream
                                                        : MkPositionAffinity::downstream};
}

// The position only selects the line; the result comes from the target's offset, clamped to the
// display text, and its affinity. Passing on a target from getLineBoundaryTarget therefore keeps
// the caret on the row it was computed for.
std::optional<DocumentPosition>
MkFakeDocumentLayout::positionForDisplayOffset(const DocumentPosition &position,
                                               const MkTextPosition &target) const
{
    const QList<Line> all = lines();
    const std::optional<Place> place = placeOf(all, position);
    if (!place) {
        return std::nullopt;
    }
    const Line &line = all.at(place->lineIndex);
    return positionAt(line, std::clamp<qsizetype>(target.offset, 0, line.displayLength),
                      target.affinity);
}
