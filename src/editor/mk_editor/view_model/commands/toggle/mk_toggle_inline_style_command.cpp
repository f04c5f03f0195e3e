/*
 * Switches a style by rebuilding the inline children of one block instead of editing its Markdown.
 * A selection or a caret place is first turned into a range of content offsets; runs that cross
 * its ends are split, the middle part gets the new flag, and the children are replaced. Nodes in
 * the range don't survive this, so the caret or selection is kept as plain offsets and resolved
 * again afterwards. Where no such range can be found, the work goes to a command that wraps the
 * text in Markdown markers.
 */
#include "editor/mk_editor/view_model/commands/toggle/mk_toggle_inline_style_command.h"

#include "editor/mk_editor/document/content/mk_text_content.h"
#include "editor/mk_editor/document/model/inline/mk_inline_link_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_reference_link_node.h"
#include "editor/mk_editor/document/model/mk_node_id.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/mk_document_view_positions.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_wrap_selection_markdown_command.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_block_markdown_rewrite.h"
#include "editor/mk_editor/view_model/helpers/mk_text_node_editing.h"

#include <algorithm>
#include <tuple>

namespace {

bool styleFlagOf(const MkInlineTextNode &run, MkInlineStyle style)
{
    switch (style) {
    case MkInlineStyle::bold:
        return run.isBold();
    case MkInlineStyle::italic:
        return run.isItalic();
    case MkInlineStyle::code:
        return run.isCode();
    }
    return false;
}

// Links count as text runs here: they carry the same flags.
const MkInlineTextNode *asStyledRun(const MkNode &node)
{
    return dynamic_cast<const MkInlineTextNode *>(&node);
}

// The scans below add up these lengths to find where a child begins, so they must agree with the
// block's own content offsets. A run counts its visible characters, without any markers.
qsizetype styleChildLength(const MkNode &child)
{
    if (const MkInlineTextNode *run = asStyledRun(child)) {
        return run->text().size();
    }
    return child.contentLength();
}

// A piece [from, to) of the run's visible text with the style flag given or kept. A complete
// link or labelled reference link stays one, so its address survives; a link that shows its raw
// Markdown becomes plain text of that Markdown, as the user sees it.
MkNode::Ptr styledPiece(const MkInlineTextNode &run, qsizetype from, qsizetype to,
                        MkInlineStyle style, std::optional<bool> on)
{
    const QString text = run.text().mid(from, to - from);
    const auto *link = dynamic_cast<const MkInlineLinkNode *>(&run);
    const auto *reference = dynamic_cast<const MkInlineReferenceLinkNode *>(&run);
    const bool keepsLink = (link && link->isComplete()) || (reference && reference->hasLabelView());
    const bool showsRawMarkdown = (link || reference) && !keepsLink;

    // Starts from the run's own flags, so that changing one style leaves the others alone.
    MkInlineTextNode::Options options{
        .emphasisMarkerFamily = run.emphasisMarkerFamily(),
        .isBold = run.isBold(),
        .isCode = run.isCode(),
        .isHighlight = run.isHighlight(),
        .isItalic = run.isItalic(),
        .isStrikethrough = run.isStrikethrough(),
        .nodeContent = std::dynamic_pointer_cast<const MkTextContent>(run.nodeContent()),
        .textSource = {}};
    // Pieces cut off outside the range pass no value here and keep the flag they had.
    if (on) {
        switch (style) {
        case MkInlineStyle::bold:
            options.isBold = *on;
            break;
        case MkInlineStyle::italic:
            options.isItalic = *on;
            break;
        case MkInlineStyle::code:
            options.isCode = *on;
            break;
        }
    }
    // Code shows its text as written, so a run switched to code takes its visible text as its
    // source, without escapes.
    const bool plainSource = showsRawMarkdown || (on && *on && style == MkInlineStyle::code);
    // The slice uses the same bounds as the visible text above, which keeps the source and the
    // text of a piece in step.
    options.textSource = plainSource ? MkInlineTextSource::plain(text)
                                     : run.textSource().slice(from, to);
    // A link cut by the range becomes several links to the same address. Each piece gets a fresh
    // id, since one run can turn into three nodes.
    if (link && keepsLink) {
        return std::make_shared<MkInlineLinkNode>(createNodeId(), text, link->url(), true,
                                                  std::move(options));
    }
    if (reference && keepsLink) {
        return std::make_shared<MkInlineReferenceLinkNode>(
            createNodeId(), text, reference->referenceIdentifier(), std::move(options));
    }
    return std::make_shared<MkInlineTextNode>(createNodeId(), text, std::move(options));
}

// Finds the inline position for a content offset. After a restyle, call it once the children are
// in place, because positions in the old runs may point to nodes that have left the block.
DocumentPosition contentPositionInBlock(MkDocumentView &view, MkRichTextNode &block,
                                        qsizetype offset)
{
    return richTextViewModelForNode(view, block)
        ->resolveRichTextPosition(DocumentPosition(block.shared_from_this(),
                                                   TextNodePosition(offset)));
}

} // namespace

MkToggleInlineStyleCommand::MkToggleInlineStyleCommand(MkInlineStyle style,
                                                       std::optional<DocumentPosition> position)
    : m_style(style), m_position(std::move(position))
{
}

QString MkToggleInlineStyleCommand::marker() const
{
    switch (m_style) {
    case MkInlineStyle::bold:
        return QStringLiteral("**");
    case MkInlineStyle::italic:
        return QStringLiteral("*");
    case MkInlineStyle::code:
        return QStringLiteral("`");
    }
    return {};
}

void MkToggleInlineStyleCommand::execute(MkDocumentView &view) const
{
    const std::optional<DocumentSelection> &selection = view.documentViewModel().selection();
    if (selection && !selection->isCollapsed()) {
        // A selection across two blocks, or one that covers no content, can't be restyled here and
        // gets markers instead.
        if (!toggleSelection(view, *selection)) {
            wrapWithMarker(view, m_position);
        }
        return;
    }
    toggleAtPosition(view);
}

bool MkToggleInlineStyleCommand::toggleSelection(MkDocumentView &view,
                                                 const DocumentSelection &selection) const
{
    const std::shared_ptr<MkRichTextNode> block = richTextBlockOfNode(selection.base().node());
    const std::shared_ptr<MkRichTextNode> extentBlock =
        richTextBlockOfNode(selection.extent().node());
    if (!block || !extentBlock || block->id() != extentBlock->id()) {
        return false;
    }
    // Base and extent stay unsorted so the selection can be restored in its own direction. The
    // offsets still fit afterwards because splitting a run doesn't change its visible text.
    const qsizetype base =
        blockContentOffsetForPosition(view, *block, selection.base(), selection.base().offset());
    const qsizetype extent = blockContentOffsetForPosition(view, *block, selection.extent(),
                                                           selection.extent().offset());
    const qsizetype start = std::min(base, extent);
    const qsizetype end = std::max(base, extent);
    if (start >= end) {
        return false;
    }
    // The style is cleared if the whole range has it and set otherwise, so a half-bold selection
    // turns fully bold first.
    setStyleForRange(view, *block, start, end, !rangeHasStyle(*block, start, end));
    view.documentViewModel().setSelectionSilently(
        DocumentSelection(contentPositionInBlock(view, *block, base),
                          contentPositionInBlock(view, *block, extent)));
    return true;
}

// Widens from the child at index over neighbours with the same flag and returns the content range
// they cover. The child itself isn't tested, so the caller must pass a styled one. With child
// lengths 3, 4, 2 and 5 and the middle two styled, index 1 or 2 gives 3 to 9.
std::pair<qsizetype, qsizetype>
MkToggleInlineStyleCommand::styledStretchAround(const MkRichTextNode &block, qsizetype index) const
{
    const auto flagged = [&](qsizetype at) {
        const MkInlineTextNode *run = asStyledRun(*block.childAt(at));
        return run && styleFlagOf(*run, m_style);
    };
    qsizetype first = index;
    while (first > 0 && flagged(first - 1)) {
        --first;
    }
    qsizetype last = index;
    while (last + 1 < block.childCount() && flagged(last + 1)) {
        ++last;
    }
    return {block.contentOffsetBeforeChild(*block.childAt(first)),
            block.contentOffsetBeforeChild(*block.childAt(last))
                + styleChildLength(*block.childAt(last))};
}

void MkToggleInlineStyleCommand::toggleAtPosition(MkDocumentView &view) const
{
    const std::optional<MkRichTextActionPlace> place = richTextActionPlace(view, m_position, false);
    if (!place) {
        return;
    }
    MkDocumentViewModel &viewModel = view.documentViewModel();
    const std::shared_ptr<MkRichTextNode> &block = place->block;
    const qsizetype caret = place->contentOffset;

    MkNode::Ptr inlineNode = place->position.node();
    // The position may name a node that isn't a run, such as the block. Resolving the content
    // offset then finds the run, with the affinity passed along for a caret between two runs.
    if (!asStyledRun(*inlineNode)) {
        inlineNode = richTextViewModelForNode(view, *block)
                         ->resolveRichTextPosition(DocumentPosition(
                             block, TextNodePosition(caret), place->position.affinity()))
                         .node();
    }

    // The caret inside a styled run clears the style from it and its styled neighbours.
    const MkInlineTextNode *styled = inlineNode ? asStyledRun(*inlineNode) : nullptr;
    // The run must be a direct child of the block, because the stretch is found by child index.
    if (styled && styleFlagOf(*styled, m_style) && inlineNode->parent()
        && inlineNode->parent()->id() == block->id()) {
        const qsizetype index = block->indexOfChild(*inlineNode);
        if (index < 0) {
            return;
        }
        const auto [start, end] = styledStretchAround(*block, index);
        setStyleForRange(view, *block, start, end, false);
        // The caret's content offset is reused as it is, since clearing a flag leaves the visible
        // text unchanged.
        viewModel.moveCaretToPosition(contentPositionInBlock(view, *block, caret));
        return;
    }

    if (!place->word) {
        // Passes the place already found rather than m_position, which may be empty.
        wrapWithMarker(view, place->position);
        return;
    }
    qsizetype start = place->word->start;
    qsizetype end = place->word->end;
    // Reached when the caret's own run isn't styled or couldn't be used, though the word beside it
    // may be, for instance at the edge of a bold run.
    const bool on = !rangeHasStyle(*block, start, end);
    if (!on && m_style == MkInlineStyle::bold) {
        // Bold clears the whole bold stretch the word belongs to, not just the word.
        qsizetype spanStart = 0;
        // Looks for the styled child that overlaps the word and takes the range from its stretch.
        // The loop must stop there, as start and end have just been overwritten and would spoil
        // the next overlap test.
        for (qsizetype index = 0; index < block->childCount(); ++index) {
            const qsizetype spanEnd = spanStart + styleChildLength(*block->childAt(index));
            const MkInlineTextNode *run = asStyledRun(*block->childAt(index));
            if (start < spanEnd && spanStart < end && run && styleFlagOf(*run, m_style)) {
                std::tie(start, end) = styledStretchAround(*block, index);
                break;
            }
            spanStart = spanEnd;
        }
    }
    setStyleForRange(view, *block, start, end, on);
    viewModel.moveCaretToPosition(contentPositionInBlock(view, *block, caret));
}

void MkToggleInlineStyleCommand::wrapWithMarker(
    MkDocumentView &view, const std::optional<DocumentPosition> &position) const
{
    WrapSelectionMarkdownCommand(marker(), position).execute(view);
}

// True when the range meets at least one child and those it meets are runs with the flag. A child
// of another kind inside the range makes it false, so toggling such a range sets the style rather
// than clearing it.
bool MkToggleInlineStyleCommand::rangeHasStyle(const MkRichTextNode &block, qsizetype start,
                                               qsizetype end) const
{
    bool overlapped = false;
    qsizetype spanStart = 0;
    for (const MkNode::Ptr &child : block.children()) {
        const qsizetype spanEnd = spanStart + styleChildLength(*child);
        // Both ranges are half-open, so touching isn't overlapping: a child covering 0 to 3 isn't
        // part of a range that starts at 3.
        if (start < spanEnd && spanStart < end) {
            const MkInlineTextNode *run = asStyledRun(*child);
            if (!run || !styleFlagOf(*run, m_style)) {
                return false;
            }
            overlapped = true;
        }
        spanStart = spanEnd;
    }
    return overlapped;
}

// Builds a complete new child list before it touches the block. The range should be in content
// offsets with start before end; an overlapped run yields up to three pieces, and the flag is set
// or cleared on the middle one.
void MkToggleInlineStyleCommand::setStyleForRange(MkDocumentView &view, MkRichTextNode &block,
                                                  qsizetype start, qsizetype end, bool on) const
{
    QList<MkNode::Ptr> children;
    qsizetype spanStart = 0;
    for (const MkNode::Ptr &child : block.children()) {
        const MkInlineTextNode *run = asStyledRun(*child);
        const qsizetype length = styleChildLength(*child);
        const qsizetype spanEnd = spanStart + length;
        // Children outside the range, and those that aren't runs, go back in as the same nodes and
        // keep their ids.
        if (!run || !(start < spanEnd && spanStart < end)) {
            children.append(child);
            spanStart = spanEnd;
            continue;
        }
        // Turns the block range into offsets within this run. For a run of 10 characters that
        // begins at 5 and a range of 8 to 12, from is 3 and to is 7, giving pieces of 3, 4 and 3
        // characters.
        const qsizetype from = std::clamp<qsizetype>(start - spanStart, 0, length);
        const qsizetype to = std::clamp<qsizetype>(end - spanStart, 0, length);
        if (from > 0) {
            children.append(styledPiece(*run, 0, from, m_style, std::nullopt));
        }
        children.append(styledPiece(*run, from, to, m_style, on));
        if (to < length) {
            children.append(styledPiece(*run, to, length, m_style, std::nullopt));
        }
        spanStart = spanEnd;
    }
    // The new list already holds the reused nodes, so they stay alive while the block is emptied.
    block.clearChildren();
    block.addChildren(children);
    // Splitting can leave neighbours that belong together, so merging comes first and the syntax
    // index is then rebuilt from the final children.
    mergeAdjacentInlineTextChildren(block);
    view.richTextSyntaxIndexes().rebuild(block);
}
