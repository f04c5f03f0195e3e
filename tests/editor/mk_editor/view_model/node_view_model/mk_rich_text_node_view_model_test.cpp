/*
 * Checks how a paragraph's view model converts between three ways of counting the same line:
 * content (letters only), Markdown (delimiters included) and display, where a run shown raw counts
 * its Markdown and a rendered one its letters. The fixture loads one line, and tests then query
 * the block's view model or a run's own. Which run is raw comes either from an id or set passed to
 * the call or, for calls without one, from the root's caret. Tests therefore place the caret first
 * when that state matters.
 */
#include "editor/mk_editor/view_model/node_view_model/mk_rich_text_node_view_model.h"

#include "editor/mk_editor/document/markdown/mk_inline_structure.h"
#include "editor/mk_editor/document/markdown/mk_markdown_inline_codec.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_image_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_link_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_math_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_reference_link_node.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_text_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_paragraph_node_view_model.h"
#include "mk_node_view_model_test_support.h"

#include <gtest/gtest.h>

namespace {

using ActiveId = MkRichTextNodeViewModel::ActiveId;

// One paragraph read from a line, with its view model.
class RichTextLineTest : public testing::Test
{
protected:
    // May be called repeatedly: each call replaces the note, the paragraph and its view model
    // together. A failed ASSERT here leaves only this method, so the caller goes on.
    void load(const QString &line)
    {
        note = std::make_unique<MkNodeViewModelTestDocument>(line);
        paragraph = note->block<MkParagraphNode>(0);
        ASSERT_TRUE(paragraph);
        viewModel = note->viewModelOf<MkParagraphNodeViewModel>(*paragraph);
        ASSERT_TRUE(viewModel);
    }

    MkNode::Ptr child(qsizetype index) const { return paragraph->childAt(index); }
    // Without an id, no child is treated as raw, wherever the caret stands.
    qsizetype displayToMarkdown(qsizetype offset, const ActiveId &active = std::nullopt) const
    {
        return viewModel->displayOffsetToMarkdownOffset(offset, std::nullopt, active);
    }
    qsizetype markdownToDisplay(qsizetype offset, const ActiveId &active = std::nullopt) const
    {
        return viewModel->blockMarkdownOffsetToBlockDisplayOffset(offset, active);
    }

    std::unique_ptr<MkNodeViewModelTestDocument> note;
    std::shared_ptr<MkParagraphNode> paragraph;
    std::shared_ptr<MkParagraphNodeViewModel> viewModel;
};

// «Hello **world** end»: «Hello » (Markdown 6), «**world**» (Markdown 9, text 5), « end» (4).
class HelloWorldEndTest : public RichTextLineTest
{
protected:
    void SetUp() override
    {
        load(QStringLiteral("Hello **world** end"));
        ASSERT_EQ(paragraph->childCount(), 3);
        bold = child(1)->id();
        // The caret stands elsewhere, so no child is active by its own state.
        note->caretAt(paragraph, 0);
    }

    QString bold;
};

TEST_F(HelloWorldEndTest, DisplayOffsetsMapToBlockMarkdown)
{
    struct Case
    {
        qsizetype display;
        bool boldActive;
        qsizetype markdown;
    };
    // Rendered, display 8 is two letters into «world»: 6 before the run, 2 for the «**» and 2
    // letters make Markdown 10. Raw, display and Markdown run in step up to there, so 8 stays 8.
    const Case cases[] = {
        {8, false, 10}, // «Hello **wo|rld** end»
        {6, false, 6},  // the boundary belongs to the first run: before the «**»
        {8, true, 8},   // the raw bold run: «Hello **|world** end»
        {15, false, 19},
        {0, false, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(displayToMarkdown(c.display, c.boldActive ? ActiveId(bold) : std::nullopt),
                  c.markdown)
            << "display " << c.display << (c.boldActive ? " bold active" : "");
    }
    // Rendered, the lengths are 6 + 5 + 4 = 15; the Markdown has 6 + 9 + 4 = 19.
    EXPECT_EQ(viewModel->getDisplayLength(), 15);
    EXPECT_EQ(paragraph->markdownLength(), 19);
}

TEST_F(HelloWorldEndTest, DisplayRangesGoToTheLaterChildExceptTheActiveOnesEnd)
{
    // With the bold run raw, 15 is both its end (6 + 9) and the start of « end». The active child
    // wins, so a caret at its end stays in it.
    const auto boldRange = viewModel->findBlockDisplayRangeByBlockDisplayOffset(bold, 15);
    ASSERT_TRUE(boldRange);
    EXPECT_EQ(boldRange->childIndex, 1);
    EXPECT_EQ(boldRange->start, 6);
    EXPECT_EQ(boldRange->displayLength, 9);
    EXPECT_EQ(boldRange->node->id(), bold);

    // With nothing active the bold run covers 6 to 11, and the shared boundary 11 goes to the
    // child that starts there.
    const auto third = viewModel->findBlockDisplayRangeByBlockDisplayOffset(std::nullopt, 11);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->childIndex, 2);
    EXPECT_EQ(third->start, 11);
    EXPECT_EQ(third->displayLength, 4);

    // No later child exists at the end of the block, so the last one takes its own end; one past
    // that finds nothing.
    const auto last = viewModel->findBlockDisplayRangeByBlockDisplayOffset(std::nullopt, 15);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->childIndex, 2);
    EXPECT_FALSE(viewModel->findBlockDisplayRangeByBlockDisplayOffset(std::nullopt, 16));

    // Without the active child's end rule the boundary goes to the later child.
    const auto atBoundary = viewModel->findChildViewModelAtBlockDisplayOffset(15, bold);
    ASSERT_TRUE(atBoundary);
    EXPECT_EQ(atBoundary->nodeId(), child(2)->id());
}

TEST_F(HelloWorldEndTest, BoldRunTurningRawKeepsTheCaretAfterTheSameLetters)
{
    const auto boldViewModel = note->viewModelOf<MkInlineTextNodeViewModel>(*child(1));
    ASSERT_TRUE(boldViewModel);
    // Two letters into the rendered run become 4 in the raw one, because the opening «**» now
    // takes two characters before them.
    EXPECT_EQ(boldViewModel->nonActiveOffsetToActiveOffset(2), 4);
    EXPECT_EQ(boldViewModel->getDisplayLength(true), 9);
    EXPECT_EQ(boldViewModel->getDisplayLength(false), 5);
}

TEST_F(HelloWorldEndTest, ContentPositionsResolveIntoRunsWithARawDisplay)
{
    struct Case
    {
        qsizetype content;
        std::optional<qsizetype> boldMarkdown; // none: stays a content position in the block
    };
    // Content 8 is two letters into «world», so it becomes 2 + 2 = 4 in the run's Markdown. The
    // run takes its start, 6, but not its end: 11 already belongs to the plain « end», which
    // leaves the position as it was.
    const Case cases[] = {{8, 4}, {3, std::nullopt}, {6, 2}, {10, 6}, {11, std::nullopt}};
    for (const Case &c : cases) {
        const DocumentPosition resolved = viewModel->resolveRichTextPosition(
            DocumentPosition(paragraph, TextNodePosition(c.content)));
        if (c.boldMarkdown) {
            EXPECT_EQ(resolved.node()->id(), bold) << "content " << c.content;
            EXPECT_EQ(resolved.offsetSpace(), OffsetSpace::markdown);
            EXPECT_EQ(resolved.offset(), *c.boldMarkdown) << "content " << c.content;
        } else {
            EXPECT_EQ(resolved.node(), paragraph) << "content " << c.content;
            EXPECT_EQ(resolved.offsetSpace(), OffsetSpace::content);
            EXPECT_EQ(resolved.offset(), c.content);
        }
    }
}

// The walk to the child that holds a content offset starts from the nearer end of the block;
// every offset, in either half and on every boundary, lands where a walk from the start does.
TEST_F(RichTextLineTest, ContentPositionsResolveAlikeFromEitherEnd)
{
    // Mixes runs of different kinds and lengths, so that boundaries fall in both halves of the
    // block.
    load(QStringLiteral("a **b** `c` d [e](u) f **g** [h]("));
    note->caretAt(paragraph, 0);
    const QList<MkNode::Ptr> &children = paragraph->children();
    ASSERT_GE(children.size(), 8);
    for (qsizetype offset = 0; offset <= paragraph->text().size(); ++offset) {
        SCOPED_TRACE(offset);
        qsizetype start = 0;
        // Stays empty when the child holding the offset has no editable raw display; the position
        // must then come back unchanged.
        std::optional<DocumentPosition> expected;
        for (qsizetype index = 0; index < children.size(); ++index) {
            const auto *text = dynamic_cast<const MkTextNode *>(children.at(index).get());
            ASSERT_TRUE(text);
            const qsizetype length = text->text().size();
            const bool last = index == children.size() - 1;
            // A child holds its start but not its end, and only the last one also holds its end.
            // Without that exception the final offset of the block would find no child.
            if (offset < start + length || (last && offset == start + length)) {
                // The offset within the child is offset - start; the child's own conversion then
                // adds the delimiters before it.
                if (hasEditableRawDisplay(*children.at(index))) {
                    expected = DocumentPosition::inlineMarkdown(
                        children.at(index),
                        children.at(index)->contentOffsetToMarkdownOffset(offset - start));
                }
                break;
            }
            start += length;
        }
        const DocumentPosition resolved =
            viewModel->resolveRichTextPosition(DocumentPosition(paragraph, TextNodePosition(offset)));
        if (expected) {
            EXPECT_EQ(resolved.node(), expected->node());
            EXPECT_EQ(resolved.offsetSpace(), OffsetSpace::markdown);
            EXPECT_EQ(resolved.offset(), expected->offset());
        } else {
            EXPECT_EQ(resolved.node(), paragraph);
            EXPECT_EQ(resolved.offset(), offset);
        }
    }
}

TEST_F(HelloWorldEndTest, MarkdownPositionsResolveIntoTheEarlierChildAtABoundary)
{
    // Markdown 6 is the end of «Hello » and also the point before the «**». It goes to the earlier
    // child with its affinity kept, whereas content offset 6 goes to the bold run.
    const DocumentPosition resolved = viewModel->resolveRichTextPosition(
        DocumentPosition::inlineMarkdown(paragraph, 6, MkPositionAffinity::upstream));
    EXPECT_EQ(resolved.node()->id(), child(0)->id());
    EXPECT_EQ(resolved.offset(), 6);
    EXPECT_EQ(resolved.offsetSpace(), OffsetSpace::markdown);
    EXPECT_EQ(resolved.affinity(), MkPositionAffinity::upstream);
}

TEST_F(HelloWorldEndTest, APositionOfAnotherNodeIsAnsweredUnchanged)
{
    // The position names the run, not the paragraph, so the block has nothing to resolve.
    const DocumentPosition inRun = DocumentPosition::inlineMarkdown(child(1), 3);
    const DocumentPosition resolved = viewModel->resolveRichTextPosition(inRun);
    EXPECT_EQ(resolved.node(), inRun.node());
    EXPECT_EQ(resolved.offset(), 3);
}

TEST_F(HelloWorldEndTest, ARenderActiveChildThatIsNotTheNamedOneIsShownRendered)
{
    // A Markdown caret inside the bold run makes it render-active by its own state.
    note->root->setCaretPosition(DocumentPosition::inlineMarkdown(child(1), 3));
    ASSERT_TRUE(note->root->isNodeRenderActive(bold));
    // Called without an id, the length follows the caret, so the bold run counts its 9 raw
    // characters: 6 + 9 + 4.
    EXPECT_EQ(viewModel->getDisplayLength(), 19);
    // With another id named, the bold run counts as rendered.
    EXPECT_EQ(displayToMarkdown(8, child(2)->id()), 10);
    // If the caret's state leaked into this call, the bold run would be raw and 8 would map to 8
    // instead of 10.
    EXPECT_EQ(displayToMarkdown(8, std::nullopt), 10);
}

// A run told whether it is shown raw answers from that alone: working it out from its own state
// asks the root for the render-active runs, which resolves the caret through the whole line, and
// a walk over a long line's runs asking it of each was quadratic.
TEST_F(HelloWorldEndTest, ARunToldWhetherItIsShownRawDoesNotWorkItOut)
{
    class CountingRun : public MkInlineTextNodeViewModel
    {
    public:
        using MkInlineTextNodeViewModel::MkInlineTextNodeViewModel;
        bool showsRawMarkdownByOwnState() const override
        {
            ++asked;
            return false;
        }
        // Mutable because the counted method is const.
        mutable int asked = 0;
    };
    const auto node = std::dynamic_pointer_cast<MkInlineTextNode>(child(1));
    ASSERT_TRUE(node);
    const CountingRun run(node);
    EXPECT_EQ(run.getDisplayLength(true), 9);
    EXPECT_EQ(run.getDisplayLength(false), 5);
    // The raw flag is false, so Markdown 4 loses the two opening asterisks and becomes display 2.
    EXPECT_EQ(run.markdownOffsetToDisplayOffset(4, false), 2);
    EXPECT_EQ(run.asked, 0);
    // Passing no flag is what makes the run fall back on its own state, once. The override answers
    // false, so the rendered length 5 comes back.
    EXPECT_EQ(run.getDisplayLength(std::nullopt), 5);
    EXPECT_EQ(run.asked, 1);
}

TEST_F(HelloWorldEndTest, ChildOffsetsConvertToAndFromTheBlockDisplay)
{
    const auto boldViewModel = note->root->getNodeViewModel(bold);
    // The run starts at block display 6, so 3 inside it is 9. An offset past the rendered run, 99,
    // is cut to its length 5 and gives 11.
    EXPECT_EQ(viewModel->inlineDisplayOffsetToBlockDisplayOffset(*boldViewModel, 3, std::nullopt),
              9);
    EXPECT_EQ(viewModel->inlineDisplayOffsetToBlockDisplayOffset(*boldViewModel, 99, std::nullopt),
              11);
    // Here 9 is not cut to 5: the run is measured by its raw length, so its end is 6 + 9 = 15.
    EXPECT_EQ(viewModel->inlineDisplayOffsetToBlockDisplayOffsetForNode(*child(1), 9), 15);
    EXPECT_EQ(viewModel->inlineDisplayOffsetToBlockDisplayOffsetWithRenderActive(*boldViewModel, 9,
                                                                                 {bold}),
              15);
    EXPECT_EQ(viewModel->blockDisplayOffsetToInlineDisplayOffset(*boldViewModel, 8, std::nullopt),
              2);
    // Block display 1 lies before the run, so it is held at the run's start instead of turning
    // negative.
    EXPECT_EQ(viewModel->blockDisplayOffsetToInlineDisplayOffset(*boldViewModel, 1, std::nullopt),
              0);
}

TEST_F(HelloWorldEndTest, EditingInsideTheActiveChildMapsThroughItsRawMarkdown)
{
    // Display 8 is inside the raw bold run: its Markdown offset 2, block Markdown 8.
    EXPECT_EQ(viewModel->blockDisplayOffsetToBlockMarkdownOffsetWithActive(bold, 8), 8);
    // Outside it the content offset decides: display 17 is content 13.
    EXPECT_EQ(viewModel->displayOffsetToContenttOffsetWithActiveId(bold, 17), 13);
    // Content 13 is two characters into « end», whose Markdown starts at 15, hence 17.
    EXPECT_EQ(viewModel->blockDisplayOffsetToBlockMarkdownOffsetWithActive(bold, 17), 17);
}

TEST_F(HelloWorldEndTest, ContentOffsetsReachTheDisplayThroughTheMarkdown)
{
    // Content 8 is Markdown 10. Rendered, that point shows at display 8; with the bold run raw,
    // display equals Markdown and the answer is 10.
    EXPECT_EQ(viewModel->contentOffsetToDisplayOffset(8, std::nullopt, std::nullopt), 8);
    EXPECT_EQ(viewModel->contentOffsetToDisplayOffset(8, std::nullopt, bold), 10);
    EXPECT_EQ(viewModel->markdownOffsetToDisplayOffset(4, std::nullopt, std::nullopt), 4);
    EXPECT_EQ(viewModel->markdownOffsetToDisplayOffset(10, std::nullopt, std::nullopt), 8);
}

TEST_F(HelloWorldEndTest, OffsetsOutOfRangeAreClamped)
{
    EXPECT_EQ(displayToMarkdown(99), 19);
    EXPECT_EQ(displayToMarkdown(-5), 0);
    EXPECT_EQ(markdownToDisplay(99), 15);
    EXPECT_EQ(markdownToDisplay(-5), 0);
    EXPECT_EQ(viewModel->blockDisplayOffsetToBlockMarkdownOffsetWithRenderActive(99, {}), 19);
    // With the bold run raw the display is 19 long, so the upper limit moves from 15 to 19.
    EXPECT_EQ(viewModel->blockMarkdownOffsetToBlockDisplayOffsetWithRenderActive(99, {bold}), 19);
}

TEST_F(RichTextLineTest, AnEmptyBlockMapsEveryOffsetToZero)
{
    const auto empty = std::make_shared<MkParagraphNode>(QStringLiteral("empty"), QString());
    MkNodeViewModelTestDocument holder(QStringLiteral("x"));
    // The paragraph is attached to the tree and then registered with the root; the lookup by node
    // id below depends on that registration.
    holder.document->root()->childAt(0)->addChild(empty);
    createAndRegisterNodeViewModel(*holder.root, empty);
    const auto emptyViewModel = holder.viewModelOf<MkParagraphNodeViewModel>(*empty);
    ASSERT_TRUE(emptyViewModel);
    // Covers a negative offset, the one valid offset, and two past the end.
    for (const qsizetype offset : {-3, 0, 1, 7}) {
        EXPECT_EQ(emptyViewModel->displayOffsetToMarkdownOffset(offset, std::nullopt,
                                                                std::nullopt),
                  0)
            << offset;
        EXPECT_EQ(emptyViewModel->blockMarkdownOffsetToBlockDisplayOffset(offset, std::nullopt), 0)
            << offset;
    }
    EXPECT_EQ(emptyViewModel->getDisplayLength(), 0);
}

TEST_F(RichTextLineTest, IncompleteLinksAndReferenceLinksWithoutTextShowTheirMarkdownEitherWay)
{
    const auto incomplete = std::make_shared<MkInlineLinkNode>(
        QStringLiteral("link"), QStringLiteral("label"), QStringLiteral("http://x"), false);
    const auto emptyReference = std::make_shared<MkInlineReferenceLinkNode>(
        QStringLiteral("reference"), QString(), QStringLiteral("id"));
    // Both are cast to the common base so that one list can hold them.
    for (const auto &node : {std::static_pointer_cast<MkInlineTextNode>(incomplete),
                             std::static_pointer_cast<MkInlineTextNode>(emptyReference)}) {
        MkInlineTextNodeViewModel linkViewModel(node);
        // Such a node has nothing to render in place of its Markdown, so the rendered length must
        // equal the raw one.
        EXPECT_EQ(linkViewModel.getDisplayLength(false), node->markdownLength()) << qPrintable(node->id());
        EXPECT_EQ(linkViewModel.getDisplayLength(true), node->markdownLength()) << qPrintable(node->id());
    }
    const auto complete = std::make_shared<MkInlineLinkNode>(
        QStringLiteral("complete"), QStringLiteral("label"), QStringLiteral("http://x"), true);
    MkInlineTextNodeViewModel completeViewModel(complete);
    // Rendered, only the five letters of «label» show; raw, the brackets, parentheses and target
    // count as well.
    EXPECT_EQ(completeViewModel.getDisplayLength(false), 5);
    EXPECT_EQ(completeViewModel.getDisplayLength(true), QStringLiteral("[label](http://x)").size());
}

TEST_F(RichTextLineTest, APlainRunHasTheSameDisplayLengthRawOrRendered)
{
    load(QStringLiteral("just text"));
    const auto run = note->viewModelOf<MkInlineTextNodeViewModel>(*child(0));
    ASSERT_TRUE(run);
    // A plain run has no delimiters to reveal, so turning raw must not move any offset.
    EXPECT_EQ(run->getDisplayLength(true), 9);
    EXPECT_EQ(run->getDisplayLength(false), 9);
}

TEST_F(RichTextLineTest, MathBesideTheCaretStaysOneCharacterAndShowsItsTexUnderIt)
{
    load(QStringLiteral("[a](x)$y^2$"));
    ASSERT_EQ(paragraph->childCount(), 2);
    const MkNode::Ptr link = child(0);
    const MkNode::Ptr math = child(1);
    ASSERT_EQ(math->nodeKind(), MkNodeKind::InlineMath);

    // A Markdown caret at the end of the link: the link is raw, the formula only render-active.
    note->root->setCaretPosition(DocumentPosition::inlineMarkdown(link, link->markdownLength()));
    ASSERT_TRUE(note->root->isNodeRenderActive(math->id()));
    // The link shows its 6 Markdown characters. The formula is render-active because the caret
    // touches it, yet still counts as 1, so being render-active is not enough to show a formula's
    // TeX.
    EXPECT_EQ(viewModel->getDisplayLength(), 6 + 1);

    note->root->setCaretPosition(DocumentPosition::inlineMarkdown(math, 1));
    // With the caret inside the formula the roles swap: the link is back to its one letter and the
    // formula shows 5 characters, 6 in all.
    EXPECT_EQ(viewModel->getDisplayLength(), 1 + QStringLiteral("$y^2$").size());
}

// Lines whose rendered display is not their Markdown everywhere are left out: images, math,
// incomplete links and reference links without text.
TEST_F(RichTextLineTest, EveryDisplayOffsetMapsToMarkdownAndBack)
{
    const QStringList lines = {
        QStringLiteral("plain words only"),
        QStringLiteral("Hello **world** end"),
        QStringLiteral("*a* and _b_ and `c`"),
        QStringLiteral("~~gone~~ and **bold *both* more**"),
        QStringLiteral("escaped \\* star and \\_ under"),
        QStringLiteral("see [the site](https://example.com) now"),
        QStringLiteral("a [ref][label] link"),
        QStringLiteral("**x**[y](z)`w`"),
    };
    for (const QString &line : lines) {
        load(line);
        // The first pass has no active child; the others make each child raw in turn.
        QList<ActiveId> actives{std::nullopt};
        for (const auto &inlineChild : paragraph->children()) {
            actives.append(inlineChild->id());
        }
        for (const ActiveId &active : actives) {
            // Display length under that one active child.
            qsizetype length = 0;
            // Summed per child because the block's own getDisplayLength follows the caret, not the
            // id tested here.
            for (const auto &childViewModel : viewModel->childViewModels()) {
                length += childViewModel->getDisplayLength(active
                                                           && *active == childViewModel->nodeId());
            }
            // Starts from the display because the reverse trip cannot hold everywhere: in the
            // «world» line, 20 Markdown offsets share 16 display offsets when all is rendered.
            for (qsizetype display = 0; display <= length; ++display) {
                const qsizetype markdown = displayToMarkdown(display, active);
                EXPECT_EQ(markdownToDisplay(markdown, active), display)
                    << qPrintable(line) << " active " << qPrintable(active.value_or("none"))
                    << " display " << display << " markdown " << markdown;
            }
        }
    }
}

} // namespace
