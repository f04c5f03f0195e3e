/*
 * Finds the caret's target one word away and applies it, extending the selection if asked. Both
 * directions work through the same chain: a heading with its prefix shown goes to a helper of its
 * own, otherwise a word boundary in the node's text is tried, then the neighbouring inline node,
 * and last the neighbouring text node in scope. The chain only computes a position; the selection
 * changes in execute alone, and not at all when the result carries no position.
 */
#include "editor/mk_editor/view_model/commands/move/mk_move_caret_by_word_command.h"

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/view/mk_document_view_positions.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/commands/move/mk_caret_move_steps.h"
#include "editor/mk_editor/view_model/helpers/mk_plain_text_selection_moves.h"
#include "editor/mk_editor/view_model/helpers/mk_text_boundaries.h"

void MoveCaretByWordCommand::execute(MkDocumentView &view) const
{
    const MkCaretMoveResult result = m_direction == WordMoveDirection::forward
        ? positionForward(view)
        : positionBackward(view);
    if (result.position) {
        moveOrExtendSingleTextSelection(view, *result.position, m_extend);
    }
}

MkCaretMoveResult MoveCaretByWordCommand::positionForward(MkDocumentView &view)
{
    const std::optional<MkCaretTextState> state = currentCaretTextState(view);
    if (!state) {
        return MkCaretMoveResult::stay();
    }
    const MkNode::Ptr &node = state->node;
    if (MkParagraphNode *heading = activeHeadingNode(view, *node)) {
        return headingWordForward(view, *heading, state->offset);
    }
    const std::optional<QString> text = caretTextForNode(view, *node);
    // Without caret text there are no words to search, so the only way out is the inline sibling
    // step. If that doesn't apply, the caret stays, without going on to the next text node.
    if (!text) {
        const MkCaretMoveResult sibling = nextInlineSiblingPosition(view, node);
        return sibling.handled ? sibling : MkCaretMoveResult::stay();
    }
    // The -1 is the answer for no boundary left in this text, which sends the move on to the
    // neighbours.
    const qsizetype boundary = nextWordBoundary(*text, state->offset, -1);
    if (boundary >= 0) {
        return MkCaretMoveResult::at(positionAtCaretNodeOffset(view, node, boundary));
    }
    if (const MkCaretMoveResult sibling = nextInlineSiblingPosition(view, node); sibling.handled) {
        return sibling;
    }
    return MkCaretMoveResult::atOrStay(startOfNextScopedTextNode(view, *node));
}

MkCaretMoveResult MoveCaretByWordCommand::positionBackward(MkDocumentView &view)
{
    const std::optional<MkCaretTextState> state = currentCaretTextState(view);
    if (!state) {
        return MkCaretMoveResult::stay();
    }
    const MkNode::Ptr &node = state->node;
    if (MkParagraphNode *heading = activeHeadingNode(view, *node)) {
        return headingWordBackward(view, *heading, state->offset);
    }
    const std::optional<QString> text = caretTextForNode(view, *node);
    if (!text) {
        const MkCaretMoveResult sibling = previousInlineSiblingPosition(view, node);
        return sibling.handled ? sibling : MkCaretMoveResult::stay();
    }
    // Offset 0 is a valid target here, the start of the first word, so only a negative answer
    // means that the move leaves the node.
    const qsizetype boundary = previousWordBoundary(*text, state->offset, -1);
    if (boundary >= 0) {
        return MkCaretMoveResult::at(positionAtCaretNodeOffset(view, node, boundary));
    }
    // A handled answer ends the search even when it has no position; the scoped text node is tried
    // only when the rule doesn't apply.
    if (const MkCaretMoveResult sibling = previousInlineSiblingPosition(view, node);
        sibling.handled) {
        return sibling;
    }
    return MkCaretMoveResult::atOrStay(endOfPreviousScopedTextNode(view, *node));
}

MkCaretMoveResult MoveCaretByWordCommand::headingWordForward(MkDocumentView &view,
                                                             MkParagraphNode &node,
                                                             qsizetype offset)
{
    const QString markdown = headingMarkdownText(node);
    // Offsets here count the heading's whole Markdown, prefix included. With a prefix length of 3,
    // a boundary at 7 is resolved to the node that shows it, while a boundary at 3 fails the
    // strict comparison and stays a Markdown position of the heading.
    if (offset < markdown.size()) {
        const qsizetype boundary = nextWordBoundary(markdown, offset, -1);
        if (boundary > headingMarkdownPrefixLength(node)) {
            // Past the prefix the caret leaves it hidden; kept in Markdown space it would stand
            // at the heading's end, from where the next step goes back to its start.
            return MkCaretMoveResult::at(resolveRichTextMarkdownOffset(view, node, boundary));
        }
        if (boundary >= 0) {
            return MkCaretMoveResult::at(
                DocumentPosition::inlineMarkdown(node.shared_from_this(), boundary));
        }
    }
    // Reached when the Markdown has no boundary left after the offset. A heading with text takes
    // the caret to offset 0 of that text; only an empty one passes it on to the next text node.
    if (!node.text().isEmpty()) {
        return MkCaretMoveResult::at(DocumentPosition(node.shared_from_this(), TextNodePosition(0)));
    }
    return MkCaretMoveResult::atOrStay(startOfNextScopedTextNode(view, node));
}

MkCaretMoveResult MoveCaretByWordCommand::headingWordBackward(MkDocumentView &view,
                                                              MkParagraphNode &node,
                                                              qsizetype offset)
{
    if (offset > 0) {
        // Unlike the forward move, the target isn't compared with the prefix length: wherever it
        // falls, it stays a Markdown offset of the heading.
        const qsizetype boundary = previousWordBoundary(headingMarkdownText(node), offset, -1);
        if (boundary >= 0) {
            return MkCaretMoveResult::at(
                DocumentPosition::inlineMarkdown(node.shared_from_this(), boundary));
        }
    }
    return MkCaretMoveResult::atOrStay(endOfPreviousScopedTextNode(view, node));
}
