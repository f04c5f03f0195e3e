/*
 * Reads a selection that lies in one text node as a piece of text with its range. Three readings
 * share one snapshot of the selection: Markdown positions slice the node's Markdown, plain nodes
 * slice their text, and rich text is put together again child by child so that its markers come
 * along. Ranges are clamped to the text as it is now, and an empty result counts as no selection.
 * The range stays in the offset space of the selection, so mapping it to a block has to consult
 * the selection again.
 */
#include "editor/mk_editor/view_model/helpers/mk_selected_text.h"

#include "editor/mk_editor/document/model/inline/mk_inline_image_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_math_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/helpers/mk_text_node_editing.h"

#include <algorithm>

namespace {

// A selection on one node with a non-empty range, as the view model holds it.
struct SingleNodeSelection
{
    // A reference and not a copy: the selection must outlive this struct, so use it within one
    // reading and change the selection only afterwards.
    const DocumentSelection &selection;
    // Null when the selection's base is not in a text node; the readings have to check for that.
    std::shared_ptr<MkTextNode> node;
    DocumentTextRange range;
};

std::optional<SingleNodeSelection> singleNodeSelectionOf(const MkDocumentView &view)
{
    const std::optional<DocumentSelection> &selection = view.documentViewModel().selection();
    if (!selection) {
        return std::nullopt;
    }
    const std::optional<DocumentTextRange> range = selection->textRange();
    if (!range || range->contentStart() >= range->contentEnd()) {
        return std::nullopt;
    }
    return SingleNodeSelection{*selection,
                               std::dynamic_pointer_cast<MkTextNode>(selection->base().node()),
                               *range};
}

bool isMarkdownPosition(const DocumentPosition &position)
{
    return position.offsetSpace() == OffsetSpace::markdown;
}

std::optional<SelectedText> sliceOf(const std::shared_ptr<MkTextNode> &node, const QString &text,
                                    const DocumentTextRange &range)
{
    const qsizetype start = std::clamp<qsizetype>(range.contentStart(), 0, text.size());
    // The stored range may reach past the text: 3 to 9 over "hello" becomes 3 to 5 and yields
    // "lo".
    const qsizetype end = std::clamp<qsizetype>(range.contentEnd(), start, text.size());
    if (start == end) {
        return std::nullopt;
    }
    return SelectedText(node, DocumentTextRange(start, end), text.mid(start, end - start));
}

// The Markdown of a content range of a rich-text node, child by child.
QString richTextMarkdownOfRange(const MkRichTextNode &node, qsizetype start, qsizetype end)
{
    QString markdown;
    // Children are laid end to end by content length. With a plain "ab" followed by "cdef" marked
    // "**", the range 1 to 4 takes "b" from the first (0 to 2) and "cd" from the second (2 to 6),
    // giving "b**cd**".
    qsizetype childStart = 0;
    for (const MkNode::Ptr &child : node.children()) {
        const qsizetype childEnd = childStart + child->contentLength();
        // The ranges are half-open, so a child that merely touches an end of the selection is left
        // out.
        const bool overlaps = childStart < end && childEnd > start;
        if (overlaps) {
            if (const auto *run = dynamic_cast<const MkInlineTextNode *>(child.get())) {
                // text() is the run's slice source: a complete link's label, else its Markdown.
                const QString source = run->text();
                // Clamped to the source as well, since the child's content length and the length
                // of its slice source are separate values.
                const qsizetype from =
                    std::clamp<qsizetype>(std::max(start, childStart) - childStart, 0, source.size());
                const qsizetype to =
                    std::clamp<qsizetype>(std::min(end, childEnd) - childStart, from, source.size());
                const QString piece = source.mid(from, to - from);
                // Without this test an empty piece would leave its markers behind with nothing
                // between them.
                if (!piece.isEmpty()) {
                    const QString marker = run->markdownMarker();
                    markdown += marker + piece + marker;
                }
            } else if (dynamic_cast<const MkInlineImageNode *>(child.get())
                       || dynamic_cast<const MkInlineMathNode *>(child.get())) {
                // Images and formulas cannot be cut: an overlap of any size takes their whole
                // Markdown.
                markdown += child->markdownText();
            }
        }
        // Advances for children that added nothing too, otherwise the offsets of later ones would
        // shift.
        childStart = childEnd;
    }
    return markdown;
}

} // namespace

std::optional<SelectedText> selectedMarkdownText(const MkDocumentView &view)
{
    const std::optional<SingleNodeSelection> single = singleNodeSelectionOf(view);
    // Both ends must be Markdown positions; one of each kind gives none here.
    if (!single || !single->node || !isMarkdownPosition(single->selection.base())
        || !isMarkdownPosition(single->selection.extent())) {
        return std::nullopt;
    }
    return sliceOf(single->node, single->node->markdownText(), single->range);
}

std::optional<SelectedText> selectedPlainText(const MkDocumentView &view)
{
    const std::optional<SingleNodeSelection> single = singleNodeSelectionOf(view);
    if (!single || !single->node || !canEditAsPlainText(*single->node)) {
        return std::nullopt;
    }
    const QString text = single->node->text();
    // Being editable as plain text is not enough: the slice is used as Markdown, so it may be cut
    // from the text only when the two are the same.
    if (single->node->markdownText() != text) {
        return std::nullopt;
    }
    return sliceOf(single->node, text, single->range);
}

std::optional<SelectedText> selectedRichText(const MkDocumentView &view)
{
    const std::optional<SingleNodeSelection> single = singleNodeSelectionOf(view);
    // The node needs no null test here, because the cast below passes a null on and the next check
    // catches it.
    if (!single || isMarkdownPosition(single->selection.base())
        || isMarkdownPosition(single->selection.extent())) {
        return std::nullopt;
    }
    const auto richText = std::dynamic_pointer_cast<MkRichTextNode>(single->node);
    // Plain-editable nodes are refused even when their Markdown differs from their text, so a
    // content selection in such a node has no reading at all.
    if (!richText || canEditAsPlainText(*richText)) {
        return std::nullopt;
    }
    const qsizetype length = richText->text().size();
    const qsizetype start = std::clamp<qsizetype>(single->range.contentStart(), 0, length);
    const qsizetype end = std::clamp<qsizetype>(single->range.contentEnd(), start, length);
    if (start == end) {
        return std::nullopt;
    }
    // The range counts content while the text is Markdown, so their lengths can differ: a range of
    // 3 characters may carry the 7 of "b**cd**".
    return SelectedText(richText, DocumentTextRange(start, end),
                        richTextMarkdownOfRange(*richText, start, end));
}

std::optional<SelectedText> selectedText(const MkDocumentView &view)
{
    // The readings do not compete. Where the first two both apply, Markdown and text are equal and
    // the slice is the same; the third refuses Markdown positions and plain-editable nodes.
    if (std::optional<SelectedText> markdown = selectedMarkdownText(view)) {
        return markdown;
    }
    if (std::optional<SelectedText> plain = selectedPlainText(view)) {
        return plain;
    }
    return selectedRichText(view);
}

std::optional<std::pair<qsizetype, qsizetype>>
selectedMarkdownRangeInBlock(const MkDocumentView &view, const MkRichTextNode &block,
                             const SelectedText &selected)
{
    // Read again only to learn the offset space, which the selected text does not carry. The
    // argument must therefore come from this view's current selection.
    const std::optional<SingleNodeSelection> single = singleNodeSelectionOf(view);
    if (!single) {
        return std::nullopt;
    }
    const bool inMarkdown = isMarkdownPosition(single->selection.base())
        && isMarkdownPosition(single->selection.extent());
    const MkNode &node = *selected.node();
    // Compared by id. A node other than the block is taken to be an inline node inside it, and its
    // offsets are mapped as such.
    const bool isBlock = node.id() == block.id();
    // The block's own mappings: a list item's add its prefix, a paragraph's content strategy
    // counts a heading's prefix.
    const auto toBlockMarkdown = [&](qsizetype offset) -> qsizetype {
        if (inMarkdown) {
            return isBlock ? offset : block.inlineMarkdownOffsetToBlockMarkdownOffset(node, offset);
        }
        return isBlock ? block.contentOffsetToMarkdownOffset(offset)
                       : block.inlineContentOffsetToBlockMarkdownOffset(node, offset);
    };
    return std::pair{toBlockMarkdown(selected.range().contentStart()),
                     toBlockMarkdown(selected.range().contentEnd())};
}
