/*
 * Checks the helpers that translate a caret into text and offsets. A position counts either in
 * content space, where markers are left out, or in Markdown space, where they count, and the
 * helpers must choose the same space for the offset, the text and the length of a node. The tests
 * move the caret in a small note and ask again after each move, so each group of checks belongs to
 * the caret set just before it.
 */
#include "editor/mk_editor/view_model/helpers/mk_caret_position.h"

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/view_model/node_view_model/mk_node_view_model_test_support.h"

#include <gtest/gtest.h>

namespace {

TEST(CaretPosition, MarkdownPositionsAreUsedForInlineChildrenAndAMarkdownCaret)
{
    MkNodeViewModelTestDocument note(QStringLiteral("Hello **world** end"));
    const auto paragraph = note.block<MkParagraphNode>(0);
    // The children are the run "Hello ", the bold run and the run " end", so the bold one has
    // index 1.
    const MkNode::Ptr bold = paragraph->childAt(1);

    // With the caret in the paragraph itself, the paragraph is measured by content while its
    // inline child is measured in Markdown.
    note.caretAt(paragraph, 2);
    EXPECT_FALSE(shouldUseMarkdownCaretPosition(*note.root, *paragraph));
    EXPECT_TRUE(shouldUseMarkdownCaretPosition(*note.root, *bold));

    // The caret's own node in content space, although its parent is a rich-text block.
    note.caretAt(bold, 2);
    EXPECT_FALSE(shouldUseMarkdownCaretPosition(*note.root, *bold));
    EXPECT_EQ(positionAtCaretNodeOffset(*note.root, bold, 1).offsetSpace(), OffsetSpace::content);
    EXPECT_EQ(caretTextForNode(*note.root, *bold), QStringLiteral("world"));

    // The node and offset are the same as before; only the space differs, and it alone brings the
    // markers back into the text. "**world**" has 5 letters and 4 asterisks, hence the length of
    // 9.
    note.caretAt(bold, 2, OffsetSpace::markdown);
    EXPECT_TRUE(shouldUseMarkdownCaretPosition(*note.root, *bold));
    EXPECT_EQ(positionAtCaretNodeOffset(*note.root, bold, 1).offsetSpace(), OffsetSpace::markdown);
    EXPECT_EQ(caretTextForNode(*note.root, *bold), QStringLiteral("**world**"));
    EXPECT_EQ(caretDisplayLength(*note.root, *bold), 9);
    // The document root has no caret text of its own, so the result is empty.
    EXPECT_FALSE(caretTextForNode(*note.root, *note.document->root()));
}

TEST(CaretPosition, TheCaretTextStateIsClampedToTheCaretDisplay)
{
    MkNodeViewModelTestDocument note(QStringLiteral("## Title"));
    const auto heading = note.block<MkParagraphNode>(0);
    // A new view model has no caret yet, and so no state to report.
    EXPECT_FALSE(currentCaretTextState(MkDocumentRootNodeViewModel(note.document->root())));

    // An offset far past the end is accepted and clamped when the state is read: "Title" has 5
    // characters, so 99 becomes 5.
    note.caretAt(heading, 99);
    auto state = currentCaretTextState(*note.root);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->node, heading);
    EXPECT_EQ(state->offset, 5);
    EXPECT_FALSE(isActiveHeadingRaw(*note.root, *heading));
    EXPECT_EQ(caretTextForNode(*note.root, *heading), QStringLiteral("Title"));

    // A Markdown caret measures the heading with its prefix.
    note.caretAt(heading, 99, OffsetSpace::markdown);
    state = currentCaretTextState(*note.root);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->offset, 8);
    EXPECT_TRUE(isActiveHeadingRaw(*note.root, *heading));
    EXPECT_EQ(caretTextForNode(*note.root, *heading), QStringLiteral("## Title"));
}

// A boundary is limited to the text at both ends: with "abc", 9 becomes 3 and -1 becomes 0. The
// node needs no document around it.
TEST(CaretPosition, TextNodeBoundariesAreClamped)
{
    const auto paragraph = std::make_shared<MkParagraphNode>(QStringLiteral("p"),
                                                             QStringLiteral("abc"));
    EXPECT_EQ(positionAtTextNodeBoundary(paragraph, 9).offset(), 3);
    EXPECT_EQ(positionAtTextNodeBoundary(paragraph, -1).offset(), 0);
    EXPECT_EQ(positionAtTextNodeBoundary(paragraph, 2).offsetSpace(), OffsetSpace::content);
}

TEST(CaretPosition, TheActiveEditableInlineNodeIsNoImage)
{
    MkNodeViewModelTestDocument note(QStringLiteral("a ![pic](p.png) $x$ **b**"));
    const auto paragraph = note.block<MkParagraphNode>(0);
    MkNode::Ptr image;
    MkNode::Ptr math;
    MkNode::Ptr bold;
    for (const auto &child : paragraph->children()) {
        if (child->nodeKind() == MkNodeKind::InlineImage) {
            image = child;
        } else if (child->nodeKind() == MkNodeKind::InlineMath) {
            math = child;
        } else if (child->nodeKind() == MkNodeKind::InlineText && child->markdownLength() == 5) {
            // Plain runs have the same kind as the bold one, so the Markdown length tells them
            // apart: "**b**" is 5 long, the blanks between the elements are shorter.
            bold = child;
        }
    }
    ASSERT_TRUE(image && math && bold);

    // The image is the active node for the caret, yet it doesn't count as editable inline text.
    // Both the node and the id lookup must say so, while the formula and the bold run below are
    // accepted.
    note.root->setCaretPosition(DocumentPosition::inlineMarkdown(image, 2));
    EXPECT_EQ(note.root->caretActiveNode(), image);
    EXPECT_FALSE(activeEditableInlineNode(*note.root));
    EXPECT_FALSE(activeEditableInlineNodeId(*note.root));

    note.root->setCaretPosition(DocumentPosition::inlineMarkdown(math, 1));
    EXPECT_EQ(activeEditableInlineNode(*note.root), math);
    note.root->setCaretPosition(DocumentPosition::inlineMarkdown(bold, 3));
    EXPECT_EQ(activeEditableInlineNodeId(*note.root), bold->id());
    // Clearing the caret must also clear the active node; the bold run from the step before must
    // not linger.
    note.root->setCaretPosition(std::nullopt);
    EXPECT_FALSE(activeEditableInlineNode(*note.root));
}

} // namespace
