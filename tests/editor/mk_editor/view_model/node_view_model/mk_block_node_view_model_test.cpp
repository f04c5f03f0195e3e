/*
 * Checks how the view models of paragraphs, list items, table cells and code blocks convert
 * between display, content and Markdown offsets. A Markdown offset counts the block's prefix, such
 * as "## ", while a display offset counts it only when the prefix is shown. Whether a heading
 * shows it depends on the caret and the editable flag, both held by the root view model, so those
 * tests set them there and then ask the block's view model. List indents and the active state of a
 * table are covered as well.
 */
#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_cell_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/document/model/mk_section_node.h"
#include "editor/mk_editor/view_model/node_view_model/mk_code_block_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_list_item_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_paragraph_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_table_cell_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_table_node_view_model.h"
#include "mk_node_view_model_test_support.h"

#include <gtest/gtest.h>

namespace {

// A root holding the given blocks, each with view models for its subtree, editable.
class BlockTree
{
public:
    explicit BlockTree(const QList<MkNode::Ptr> &blocks)
    {
        documentRoot = MkDocumentRootNode::create(blocks, QStringLiteral("root"));
        // The document root must exist first, since the view models are made from its subtree.
        root = createNodeViewModels(documentRoot, {}, {}, {});
        // Headings hide their marker in a read-only document, so without this call the tests for a
        // visible marker could not pass.
        root->setEditable(true);
    }

    template <typename ViewModel>
    std::shared_ptr<ViewModel> viewModelOf(const MkNode &node) const
    {
        // Null when the view model is of another type, which is why several tests assert the
        // result before using it. An id that is not registered raises a state error instead.
        return std::dynamic_pointer_cast<ViewModel>(root->getNodeViewModel(node.id()));
    }

    std::shared_ptr<MkDocumentRootNode> documentRoot;
    std::shared_ptr<MkDocumentRootNodeViewModel> root;
};

// The text is given to the paragraph and also to a single inline run as its child. Empty text
// makes no run, so an empty heading has no children at all.
std::shared_ptr<MkParagraphNode> heading(const QString &id, int level, const QString &text)
{
    QList<MkNode::Ptr> children;
    if (!text.isEmpty()) {
        children.append(std::make_shared<MkInlineTextNode>(id + QStringLiteral("-run"), text));
    }
    return std::make_shared<MkParagraphNode>(
        id, text, MkParagraphNode::Options{.children = children, .headingLevel = level});
}

TEST(ParagraphNodeViewModel, AHeadingShowsItsMarkerOnlyWhileAMarkdownCaretStandsInIt)
{
    // The Markdown line is "## Title": 3 characters of prefix and 5 of title, 8 in all.
    const auto title = heading(QStringLiteral("h"), 2, QStringLiteral("Title"));
    BlockTree tree({title});
    const auto viewModel = tree.viewModelOf<MkParagraphNodeViewModel>(*title);
    ASSERT_TRUE(viewModel);
    EXPECT_EQ(viewModel->leadingText(), QStringLiteral("## "));
    EXPECT_EQ(viewModel->inlineSourceOffset(), 3);
    EXPECT_TRUE(viewModel->isHeading());
    EXPECT_EQ(viewModel->headingLevel(), 2);

    // The caret in the title text: «Title».
    tree.root->setCaretPosition(DocumentPosition::inlineMarkdown(title, 5));
    // Markdown offset 5 is past the prefix, at 5 - 3 = 2 in the title, so the marker stays hidden.
    EXPECT_FALSE(viewModel->isLeadingTextVisible());
    EXPECT_EQ(viewModel->getDisplayLength(), 5);
    // Display offset 2 counts from the start of "Title" here, and the hidden prefix is added: 2 +
    // 3 = 5.
    EXPECT_EQ(viewModel->displayOffsetToMarkdownOffset(2, std::nullopt, std::nullopt), 5);
    // Passing true counts the prefix even though it is hidden: 3 + 5 = 8.
    EXPECT_EQ(viewModel->getDisplayLength(true), 8);

    // A Markdown caret inside «##»: «## Title».
    tree.root->setCaretPosition(DocumentPosition::inlineMarkdown(title, 1));
    ASSERT_TRUE(viewModel->isLeadingTextVisible());
    EXPECT_EQ(viewModel->getDisplayLength(), 8);
    struct Case
    {
        qsizetype from;
        qsizetype to;
    };
    // While the marker is shown, the display text equals the Markdown line and both offsets are
    // the same. Adding the prefix a second time would turn 1 into 4.
    for (const Case c : {Case{1, 1}, Case{5, 5}, Case{3, 3}, Case{8, 8}}) {
        EXPECT_EQ(viewModel->displayOffsetToMarkdownOffset(c.from, std::nullopt, std::nullopt),
                  c.to)
            << "display " << c.from;
        EXPECT_EQ(viewModel->blockDisplayOffsetToBlockMarkdownOffsetWithRenderActive(c.from, {}),
                  c.to)
            << "display " << c.from;
    }
    // The way back is the identity too, with 99 clamped to the line's length of 8.
    for (const Case c : {Case{2, 2}, Case{6, 6}, Case{0, 0}, Case{99, 8}}) {
        EXPECT_EQ(viewModel->blockMarkdownOffsetToBlockDisplayOffset(c.from, std::nullopt), c.to)
            << "markdown " << c.from;
        EXPECT_EQ(viewModel->blockMarkdownOffsetToBlockDisplayOffsetWithRenderActive(c.from, {}),
                  c.to)
            << "markdown " << c.from;
    }
    // Content offsets of the title go through the Markdown line, prefix included.
    EXPECT_EQ(viewModel->contentOffsetToDisplayOffset(2, std::nullopt, std::nullopt), 5);
}

TEST(ParagraphNodeViewModel, TheMarkerStaysHiddenForContentCaretsAndReadOnlyDocuments)
{
    const auto title = heading(QStringLiteral("h"), 2, QStringLiteral("Title"));
    BlockTree tree({title});
    const auto viewModel = tree.viewModelOf<MkParagraphNodeViewModel>(*title);

    // Offset 1 in content space is behind the "T", not inside "##", although the number equals
    // that of the Markdown caret set further down.
    tree.root->setCaretPosition(DocumentPosition(title, TextNodePosition(1)));
    EXPECT_FALSE(viewModel->isLeadingTextVisible());
    EXPECT_EQ(viewModel->getDisplayLength(), 5);

    tree.root->setCaretPosition(DocumentPosition::inlineMarkdown(title, 1));
    // The caret still stands inside "##", so the editable flag alone decides here.
    tree.root->setEditable(false);
    EXPECT_FALSE(viewModel->isLeadingTextVisible());
    // With the marker hidden the prefix is taken off again: 4 - 3 = 1.
    EXPECT_EQ(viewModel->blockMarkdownOffsetToBlockDisplayOffset(4, std::nullopt), 1);
}

TEST(ParagraphNodeViewModel, AnEmptyHeadingCountsItsPrefixOnce)
{
    const auto empty = heading(QStringLiteral("h"), 2, QString());
    BlockTree tree({empty});
    const auto viewModel = tree.viewModelOf<MkParagraphNodeViewModel>(*empty);
    // The only display offset, 0, lies behind the hidden prefix, so it maps to 3. Counting the
    // prefix both as leading text and as part of the line would give 6.
    EXPECT_EQ(viewModel->displayOffsetToMarkdownOffset(0, std::nullopt, std::nullopt), 3);
    EXPECT_EQ(viewModel->blockDisplayOffsetToBlockMarkdownOffsetWithRenderActive(0, {}), 3);
    EXPECT_EQ(viewModel->blockMarkdownOffsetToBlockDisplayOffset(3, std::nullopt), 0);
    EXPECT_EQ(viewModel->getDisplayLength(), 0);
}

TEST(ParagraphNodeViewModel, LevelsAreReportedClampedAndBodyParagraphsHaveNoMarker)
{
    const auto deep = heading(QStringLiteral("deep"), 9, QStringLiteral("x"));
    const auto body = std::make_shared<MkParagraphNode>(QStringLiteral("body"), QStringLiteral("y"));
    BlockTree tree({deep, body});
    const auto deepViewModel = tree.viewModelOf<MkParagraphNodeViewModel>(*deep);
    // The node was created with level 9. The view model reports 6, and the marker follows that
    // value with six signs and a space.
    EXPECT_EQ(deepViewModel->headingLevel(), 6);
    EXPECT_EQ(deepViewModel->leadingText(), QStringLiteral("###### "));

    const auto bodyViewModel = tree.viewModelOf<MkParagraphNodeViewModel>(*body);
    EXPECT_FALSE(bodyViewModel->hasLeadingText());
    EXPECT_EQ(bodyViewModel->leadingTextLength(), 0);
    EXPECT_EQ(bodyViewModel->inlineSourceOffset(), 0);
    EXPECT_FALSE(bodyViewModel->isHeading());
    EXPECT_EQ(bodyViewModel->headingLevel(), 0);
}

TEST(ParagraphNodeViewModel, AMarkdownPositionResolvesAfterThePrefix)
{
    const auto title = heading(QStringLiteral("h"), 2, QStringLiteral("Title"));
    BlockTree tree({title});
    const auto viewModel = tree.viewModelOf<MkParagraphNodeViewModel>(*title);
    // Offset 1 lies inside "## ", which belongs to no run, so the position moves to the start of
    // the first run.
    const DocumentPosition inPrefix =
        viewModel->resolveRichTextPosition(DocumentPosition::inlineMarkdown(title, 1));
    EXPECT_EQ(inPrefix.node(), title->childAt(0));
    EXPECT_EQ(inPrefix.offset(), 0);
    // Offset 6 is 6 - 3 = 3 characters into the run.
    const DocumentPosition inTitle =
        viewModel->resolveRichTextPosition(DocumentPosition::inlineMarkdown(title, 6));
    EXPECT_EQ(inTitle.node(), title->childAt(0));
    EXPECT_EQ(inTitle.offset(), 3);
}

class ListItemTest : public testing::Test
{
protected:
    // Each item is an ordered, unchecked task numbered 3 with the text "milk". Adding 100 keeps a
    // minus sign out of the ids: level -1 gives "item99".
    std::shared_ptr<MkListItemNode> makeItem(int level)
    {
        return std::make_shared<MkListItemNode>(
            QList<MkNode::Ptr>{std::make_shared<MkInlineTextNode>(
                QStringLiteral("run%1").arg(level + 100), QStringLiteral("milk"))},
            QStringLiteral("item%1").arg(level + 100), level, QStringLiteral("milk"),
            MkListItemNode::Options{.markerKind = MkListMarkerKind::ordered,
                                    .orderedNumber = 3,
                                    .taskChecked = false});
    }
};

TEST_F(ListItemTest, ThePrefixCountsInMarkdownOffsetsOnly)
{
    const auto item = makeItem(1);
    BlockTree tree({std::make_shared<MkListNode>(QStringLiteral("list"), QList<MkNode::Ptr>{item})});
    const auto viewModel = tree.viewModelOf<MkListItemNodeViewModel>(*item);
    ASSERT_TRUE(viewModel);
    // Two spaces of indent, "3. " and "[ ] " make 2 + 3 + 4 = 9 characters. With "milk" the line
    // has 13, of which 4 are displayed.
    ASSERT_EQ(item->markdownPrefix(), QStringLiteral("  3. [ ] "));
    EXPECT_EQ(viewModel->markdownPrefixLength(), 9);
    EXPECT_EQ(item->markdownLength(), 13);
    EXPECT_EQ(viewModel->getDisplayLength(), 4);

    // Display to Markdown adds the prefix: 2 + 9 = 11.
    EXPECT_EQ(viewModel->displayOffsetToMarkdownOffset(2, std::nullopt, std::nullopt), 11);
    EXPECT_EQ(viewModel->blockDisplayOffsetToBlockMarkdownOffsetWithRenderActive(2, {}), 11);
    // The display offset is clamped to the 4 characters of "milk" before the prefix is added: 4 +
    // 9 = 13.
    EXPECT_EQ(viewModel->displayOffsetToMarkdownOffset(99, std::nullopt, std::nullopt), 13);
    // Markdown offset 4 is still inside the prefix, and 4 - 9 would be negative, so it maps to the
    // start of the text.
    EXPECT_EQ(viewModel->blockMarkdownOffsetToBlockDisplayOffset(4, std::nullopt), 0);
    EXPECT_EQ(viewModel->blockMarkdownOffsetToBlockDisplayOffsetWithRenderActive(11, {}), 2);
    EXPECT_EQ(viewModel->markdownOffsetToDisplayOffset(11, std::nullopt, std::nullopt), 2);
    // Content offsets leave the prefix out just as display offsets do, so the two agree.
    EXPECT_EQ(viewModel->contentOffsetToDisplayOffset(3, std::nullopt, std::nullopt), 3);
    EXPECT_EQ(viewModel->displayOffsetToContenttOffsetWithActiveId(std::nullopt, 2), 2);

    // As with a heading, a position inside the prefix resolves to the start of the first run.
    const DocumentPosition inPrefix =
        viewModel->resolveRichTextPosition(DocumentPosition::inlineMarkdown(item, 4));
    EXPECT_EQ(inPrefix.node(), item->childAt(0));
    EXPECT_EQ(inPrefix.offset(), 0);
}

TEST_F(ListItemTest, TheIndentGrowsWithTheClampedLevel)
{
    struct Case
    {
        int level;
        double indent;
    };
    // Each level adds 24, with the level held between 0 and 16. Level 20 therefore gives 16 * 24 =
    // 384, and level -1 gives 0.
    for (const Case c : {Case{1, 24.0}, Case{0, 0.0}, Case{16, 384.0}, Case{20, 384.0},
                         Case{-1, 0.0}}) {
        const auto item = makeItem(c.level);
        // No root view model is needed, because the indent depends on the item's level alone.
        MkListItemNodeViewModel viewModel(item);
        EXPECT_DOUBLE_EQ(viewModel.indentWidth(), c.indent) << "level " << c.level;
    }
}

TEST(TableNodeViewModel, ATableIsActiveWithTheCaretInAnyOfItsCells)
{
    // The paragraph after the table gives the caret a place outside it at the end of the test.
    MkNodeViewModelTestDocument note(QStringLiteral("| a | b |\n| --- | --- |\n| c | d |\n\nafter"));
    const auto table = note.block<MkTableNode>(0);
    ASSERT_TRUE(table);
    const auto viewModel = note.viewModelOf<MkTableNodeViewModel>(*table);
    ASSERT_TRUE(viewModel);
    EXPECT_FALSE(viewModel->isActive());

    QList<std::shared_ptr<MkTableCellNode>> cells;
    table->forEachInSubtree([&cells](MkNode &node) {
        // The callback receives a reference, so shared_from_this() is needed to get a pointer that
        // can be kept in the list. Nodes of other types fail the cast and are passed over.
        if (auto cell = std::dynamic_pointer_cast<MkTableCellNode>(node.shared_from_this())) {
            cells.append(cell);
        }
    });
    // Two header cells and two body cells; the line of dashes makes none.
    ASSERT_EQ(cells.size(), 4);
    for (const auto &cell : cells) {
        note.caretAt(cell, 0);
        EXPECT_TRUE(viewModel->isActive()) << qPrintable(cell->id());
        // A cell has no prefix: its block and inline Markdown offsets coincide.
        const auto cellViewModel = note.viewModelOf<MkTableCellNodeViewModel>(*cell);
        ASSERT_TRUE(cellViewModel);
        EXPECT_EQ(cellViewModel->displayOffsetToMarkdownOffset(1, std::nullopt, std::nullopt), 1);
    }
    note.caretAt(note.topBlocks().at(1), 0);
    // The active state follows the caret and is not kept once the caret has left the table.
    EXPECT_FALSE(viewModel->isActive());
}

TEST(CodeBlockNodeViewModel, ContentOffsetsMapOneToOne)
{
    // The content "let x;" has 6 characters, which is also the upper limit for display offsets.
    const auto code = std::make_shared<MkCodeBlockNode>(QStringLiteral("code"), std::nullopt,
                                                        QStringLiteral("let x;"));
    MkCodeBlockNodeViewModel viewModel(code);
    EXPECT_EQ(viewModel.getDisplayLength(), 6);
    EXPECT_EQ(viewModel.contentOffsetToDisplayOffset(3), 3);
    // Offsets outside 0 to 6 are clamped to the nearer end instead of being rejected.
    EXPECT_EQ(viewModel.contentOffsetToDisplayOffset(40), 6);
    EXPECT_EQ(viewModel.contentOffsetToDisplayOffset(-2), 0);
}

} // namespace
