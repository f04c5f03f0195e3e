/*
 * Steps the caret left or right by asking a series of rules in turn until one handles the move.
 * The first turns the caret between two rows at a soft wrap, the next deals with a heading whose
 * prefix is shown; after these come the edges of inline images, a grapheme step inside the node,
 * the inline sibling and the neighbouring text node in scope. Their order matters, since a later
 * rule would often give a different position for the same caret. The rules only compute a position
 * from the view's current caret, and execute applies it.
 */
#include "editor/mk_editor/view_model/commands/move/mk_move_caret_command.h"

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_image_node.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/view/mk_document_view_positions.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/commands/move/mk_caret_move_steps.h"
#include "editor/mk_editor/view_model/helpers/mk_plain_text_selection_moves.h"
#include "editor/mk_editor/view_model/helpers/mk_text_boundaries.h"

#include <algorithm>

void MoveCaretCommand::execute(MkDocumentView &view) const
{
    const MkCaretMoveResult result =
        m_direction == CaretMovementDirection::right ? positionRight(view) : positionLeft(view);
    if (result.position) {
        moveOrExtendSingleTextSelection(view, *result.position, m_extend);
    }
}

MkCaretMoveResult MoveCaretCommand::positionRight(MkDocumentView &view) const
{
    const std::optional<MkCaretTextState> state = currentCaretTextState(view);
    if (!state) {
        return MkCaretMoveResult::stay();
    }
    // Going right, a caret at the end of a wrapped row turns to the start of the next row at the
    // same offset. This has to come before the grapheme step, which would skip that stop.
    if (const MkCaretMoveResult step = visualAffinityStep(view, MkPositionAffinity::upstream,
                                                          MkPositionAffinity::downstream);
        step.handled) {
        return step;
    }
    const MkNode::Ptr &node = state->node;
    if (MkParagraphNode *heading = activeHeadingNode(view, *node)) {
        return headingRawCaretRight(view, *heading, state->offset);
    }
    // Asked before the sibling step, which would enter the next node one source character deep;
    // after an image the caret stops at that node's offset 0 instead.
    if (const MkCaretMoveResult image = nextInlineBoundaryAfterImage(view, node, state->offset);
        image.handled) {
        return image;
    }
    // A grapheme can span several QString units: from offset 0, an "e" followed by a combining
    // accent is passed in one step to offset 2. A node without caret text moves by single offsets.
    if (state->offset < caretDisplayLength(view, *node)) {
        const std::optional<QString> text = caretTextForNode(view, *node);
        const qsizetype next =
            text ? nextGraphemeBoundary(*text, state->offset) : state->offset + 1;
        return MkCaretMoveResult::at(positionAtCaretNodeOffset(view, node, next));
    }
    if (const MkCaretMoveResult sibling = nextInlineSiblingPosition(view, node); sibling.handled) {
        return sibling;
    }
    return MkCaretMoveResult::atOrStay(startOfNextScopedTextNode(view, *node));
}

MkCaretMoveResult MoveCaretCommand::positionLeft(MkDocumentView &view) const
{
    const std::optional<MkCaretTextState> state = currentCaretTextState(view);
    if (!state) {
        return MkCaretMoveResult::stay();
    }
    // The mirror of the right move: a caret at the start of a wrapped row first turns back to the
    // end of the row above.
    if (const MkCaretMoveResult step = visualAffinityStep(view, MkPositionAffinity::downstream,
                                                          MkPositionAffinity::upstream);
        step.handled) {
        return step;
    }
    const MkNode::Ptr &node = state->node;
    if (MkParagraphNode *heading = activeHeadingNode(view, *node)) {
        return headingRawCaretLeft(view, *heading, state->offset);
    }
    // Any offset from 1 up has something before it in this node, so the rules below see only a
    // caret at the node's start.
    if (state->offset >= 1) {
        const std::optional<QString> text = caretTextForNode(view, *node);
        const qsizetype previous =
            text ? previousGraphemeBoundary(*text, state->offset) : state->offset - 1;
        return MkCaretMoveResult::at(positionAtCaretNodeOffset(view, node, previous));
    }
    // Has to precede the sibling step, which would land one source character before the image's
    // end and so pass over the stop right after it.
    if (const MkCaretMoveResult image = previousInlineImageBoundaryPosition(node); image.handled) {
        return image;
    }
    if (const MkCaretMoveResult sibling = previousInlineSiblingPosition(view, node);
        sibling.handled) {
        return sibling;
    }
    return MkCaretMoveResult::atOrStay(endOfPreviousScopedTextNode(view, *node));
}

MkCaretMoveResult MoveCaretCommand::visualAffinityStep(MkDocumentView &view,
                                                       MkPositionAffinity from,
                                                       MkPositionAffinity to) const
{
    const std::optional<DocumentPosition> &caret = rootNodeViewModelOf(view).caretPosition();
    // The turn keeps the offset, so with extension it would use up a key press without growing the
    // selection.
    if (m_extend || !caret || caret->affinity() != from) {
        return MkCaretMoveResult::notHandled();
    }
    // Differs from the caret in affinity alone, so any difference between the two rectangles comes
    // from the wrap.
    const DocumentPosition other(caret->node(), caret->nodePosition(), to, caret->offsetSpace());
    const std::optional<QRectF> current = view.getCaretRect(*caret);
    const std::optional<QRectF> turned = view.getCaretRect(other);
    if (!current || !turned) {
        return MkCaretMoveResult::notHandled();
    }
    // Two rows apart: the same offset drawn at the end of one row and the start of the next.
    const double overlap = std::min(current->bottom(), turned->bottom())
        - std::max(current->top(), turned->top());
    // Rows at 0 to 20 and 20 to 40 overlap by 0 and count as a wrap; two rectangles on the same
    // row overlap by their height and don't. The half unit tolerates rows that touch with a slight
    // rounding overlap.
    if (overlap > 0.5) {
        return MkCaretMoveResult::notHandled();
    }
    return MkCaretMoveResult::at(other);
}

MkCaretMoveResult MoveCaretCommand::headingRawCaretRight(MkDocumentView &view,
                                                         MkParagraphNode &node, qsizetype offset)
{
    const qsizetype prefixLength = headingMarkdownPrefixLength(node);
    const MkNode::Ptr shared = node.shared_from_this();
    // With a prefix length of 3, offsets 0 to 2 step through the Markdown. From 3 on, the caret
    // leaves Markdown space for offset 0 of the heading's text.
    if (offset < prefixLength) {
        return MkCaretMoveResult::at(DocumentPosition::inlineMarkdown(
            shared, nextGraphemeBoundary(headingMarkdownText(node), offset)));
    }
    if (!node.text().isEmpty()) {
        return MkCaretMoveResult::at(DocumentPosition(shared, TextNodePosition(0)));
    }
    // An empty heading has no text to enter after its prefix, so the move goes on to the next text
    // node.
    return MkCaretMoveResult::atOrStay(startOfNextScopedTextNode(view, node));
}

MkCaretMoveResult MoveCaretCommand::headingRawCaretLeft(MkDocumentView &view,
                                                        MkParagraphNode &node, qsizetype offset)
{
    // Nothing precedes the prefix's first character, so from there the move leaves the heading.
    if (offset <= 0) {
        return MkCaretMoveResult::atOrStay(endOfPreviousScopedTextNode(view, node));
    }
    return MkCaretMoveResult::at(DocumentPosition::inlineMarkdown(
        node.shared_from_this(), previousGraphemeBoundary(headingMarkdownText(node), offset)));
}

MkCaretMoveResult MoveCaretCommand::nextInlineBoundaryAfterImage(MkDocumentView &view,
                                                                 const MkNode::Ptr &node,
                                                                 qsizetype offset)
{
    const auto *image = dynamic_cast<const MkInlineImageNode *>(node.get());
    const std::optional<DocumentPosition> &caret = rootNodeViewModelOf(view).caretPosition();
    // The caret is read without a check, so this may be called only once a caret is known to
    // exist, as positionRight makes sure. The rule covers just an image that is a direct child of
    // a rich-text node, with the caret at or past the end of its Markdown source.
    if (!image || caret->offsetSpace() != OffsetSpace::markdown
        || offset < image->markdownText().size()
        || !dynamic_cast<const MkRichTextNode *>(node->parent())) {
        return MkCaretMoveResult::notHandled();
    }
    if (MkNode *sibling = node->nextSibling()) {
        return MkCaretMoveResult::at(
            positionAtCaretNodeOffset(view, sibling->shared_from_this(), 0));
    }
    // After the last child, the search starts from the whole block when one is found, and from the
    // image's parent otherwise.
    const std::shared_ptr<MkRichTextNode> block = richTextBlockOfNode(node);
    return MkCaretMoveResult::atOrStay(
        startOfNextScopedTextNode(view, block ? static_cast<const MkNode &>(*block) : *node->parent()));
}

MkCaretMoveResult MoveCaretCommand::previousInlineImageBoundaryPosition(const MkNode::Ptr &node)
{
    if (!dynamic_cast<const MkRichTextNode *>(node->parent())) {
        return MkCaretMoveResult::notHandled();
    }
    MkNode *previous = node->previousSibling();
    // The first child has no previous sibling; the cast of a null pointer yields null, so that
    // case ends as not handled too.
    auto *image = dynamic_cast<MkInlineImageNode *>(previous);
    if (!image) {
        return MkCaretMoveResult::notHandled();
    }
    // The length of the source is the offset just after its last character, the same stop from
    // which a right move leaves the image.
    return MkCaretMoveResult::at(
        DocumentPosition::inlineMarkdown(image->shared_from_this(), image->markdownText().size()));
}
