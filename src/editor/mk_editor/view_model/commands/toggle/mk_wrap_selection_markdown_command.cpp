/*
 * Puts a marker before and after a piece of Markdown by rewriting a node's source, then sets the
 * selection or caret by offsets in the new source. Three routes are tried in order and the first
 * that applies ends the command: a selection inside one node, a selection across blocks, and last
 * the place found from the stored position. In the first and last route the cut points are offsets
 * in the old Markdown, so the marker's length is added to them once the rewrite is done.
 */
#include "editor/mk_editor/view_model/commands/toggle/mk_wrap_selection_markdown_command.h"

#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/mk_document_view_positions.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_block_markdown_rewrite.h"
#include "editor/mk_editor/view_model/helpers/mk_document_order.h"
#include "editor/mk_editor/view_model/helpers/mk_selected_cross_block_markdown.h"
#include "editor/mk_editor/view_model/helpers/mk_selected_text.h"
#include "editor/mk_editor/view_model/helpers/mk_selection_replacement.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_block_markdown.h"

#include <algorithm>

WrapSelectionMarkdownCommand::WrapSelectionMarkdownCommand(QString marker,
                                                           std::optional<DocumentPosition> position)
    : m_marker(std::move(marker)), m_position(std::move(position))
{
}

void WrapSelectionMarkdownCommand::execute(MkDocumentView &view) const
{
    if (wrapSelectionInNode(view)) {
        return;
    }
    // The marker pair goes once around the joined Markdown of all selected blocks, not around each
    // block. An empty result falls through to the position route.
    if (const std::optional<QString> markdown = selectedCrossBlockMarkdown(view);
        markdown && !markdown->isEmpty()) {
        replaceSelection(view, m_marker + *markdown + m_marker);
        return;
    }
    wrapAtPosition(view);
}

// Maps the selection to offsets in the Markdown of the node that will be rewritten. Where the
// selected node belongs to a rich-text block, the block is the target and the offsets count in its
// Markdown. An empty range gives none.
std::optional<WrapSelectionMarkdownCommand::WrapTarget>
WrapSelectionMarkdownCommand::wrapTargetForSelection(MkDocumentView &view) const
{
    const std::optional<SelectedText> selected = selectedText(view);
    const std::optional<DocumentSelection> &selection = view.documentViewModel().selection();
    if (!selected || !selection
        || selected->range().contentStart() >= selected->range().contentEnd()) {
        return std::nullopt;
    }
    const std::shared_ptr<MkTextNode> &node = selected->node();
    if (const std::shared_ptr<MkRichTextNode> block = richTextBlockOfNode(node)) {
        const auto range = selectedMarkdownRangeInBlock(view, *block, *selected);
        if (!range) {
            return std::nullopt;
        }
        return WrapTarget{block, range->first, range->second};
    }
    const DocumentTextRange &range = selected->range();
    // Offsets already in Markdown space are used as they stand, because converting them would
    // shift them a second time. This takes both ends: with one end in content space, both go
    // through the conversion.
    const bool inMarkdown = selection->base().offsetSpace() == OffsetSpace::markdown
        && selection->extent().offsetSpace() == OffsetSpace::markdown;
    const qsizetype start = inMarkdown ? range.contentStart()
                                       : node->contentOffsetToMarkdownOffset(range.contentStart());
    const qsizetype end = inMarkdown ? range.contentEnd()
                                     : node->contentOffsetToMarkdownOffset(range.contentEnd());
    return WrapTarget{node, start, end};
}

// Each return of false comes before the document is changed, so execute() can go on to the next
// route.
bool WrapSelectionMarkdownCommand::wrapSelectionInNode(MkDocumentView &view) const
{
    MkDocumentViewModel &viewModel = view.documentViewModel();
    const std::optional<DocumentSelection> &selection = viewModel.selection();
    const std::optional<SelectedText> selected = selectedText(view);
    if (!selection || !selected || selected->text().isEmpty()) {
        return false;
    }
    const std::optional<WrapTarget> target = wrapTargetForSelection(view);
    if (!target) {
        return false;
    }
    const MkDocumentRootNodeViewModel &root = viewModel.rootNodeViewModel();
    const MkNodeLookup lookup = [&root](const QString &id) { return root.tryGetNodeById(id).get(); };
    // The direction is taken before the rewrite, while base and extent still describe the old
    // text; it decides below which end becomes the base again. Equal positions count as forward.
    const bool forward = compareDocumentPosition(selection->base(), selection->extent(), lookup) <= 0;

    MkTextNode &node = *target->node;
    const auto *block = dynamic_cast<const MkRichTextNode *>(&node);
    const QString markdown = block ? richTextBlockMarkdown(*block) : node.markdownText();
    const qsizetype start = std::clamp<qsizetype>(target->start, 0, markdown.size());
    // The lower bound is the clamped start, so the end cannot fall before it and the parts kept on
    // the left and right never overlap.
    const qsizetype end = std::clamp<qsizetype>(target->end, start, markdown.size());
    const QString &text = selected->text();
    // With "a word b", start 2, end 6 and the marker "**", the new source is "a **word** b":
    // left(2), the wrapped text, then mid(6).
    replaceTextNodeMarkdown(view, node,
                            markdown.left(start) + m_marker + text + m_marker + markdown.mid(end));

    // These positions are built only after the rewrite, as they count in the new source. In the
    // example newStart is 4 and the end is 8, so the markers stay outside the selection.
    const qsizetype newStart = start + m_marker.size();
    const DocumentPosition first = positionForNodeMarkdownOffset(node, newStart);
    const DocumentPosition last = positionForNodeMarkdownOffset(node, newStart + text.size());
    viewModel.setSelectionSilently(forward ? DocumentSelection(first, last)
                                           : DocumentSelection(last, first));
    return true;
}

void WrapSelectionMarkdownCommand::wrapAtPosition(MkDocumentView &view) const
{
    const std::optional<MkRichTextActionPlace> place = richTextActionPlace(view, m_position, true);
    if (!place) {
        return;
    }
    MkDocumentViewModel &viewModel = view.documentViewModel();
    MkRichTextNode &block = *place->block;
    const QString &markdown = place->markdown;
    // Without a word an empty pair is written and the caret goes between its halves: offset 3 in
    // "abcdef" with "**" gives "abc****def" and a caret at 5.
    if (!place->word) {
        const qsizetype offset = place->markdownOffset;
        replaceTextNodeMarkdown(view, block,
                                markdown.left(offset) + m_marker + m_marker + markdown.mid(offset));
        viewModel.setCaretPositionAtPositionSilently(
            positionForNodeMarkdownOffset(block, offset + m_marker.size()));
        return;
    }
    // Two offset spaces meet here: start and end cut the block's Markdown, while the word's own
    // bounds index block.text(). mid() takes a length, so a word from 5 to 9 is read as mid(5, 4).
    const auto [start, end] = place->wordMarkdownRange();
    const QString text = block.text().mid(place->word->start, place->word->end - place->word->start);
    replaceTextNodeMarkdown(view, block,
                            markdown.left(start) + m_marker + text + m_marker + markdown.mid(end));
    const qsizetype newStart = start + m_marker.size();
    viewModel.setSelectionSilently(
        DocumentSelection(positionForNodeMarkdownOffset(block, newStart),
                          positionForNodeMarkdownOffset(block, newStart + text.size())));
}
