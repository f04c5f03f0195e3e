/*
 * Checks the walk from one block-level text node to the next or previous one, and the flattening
 * of inline nodes to plain text. A fixture builds one tree with two sections, a quote, a list, a
 * code block and a table, so that a single walk has to enter and leave each kind of container. The
 * walks are compared as lists of ids, first forwards and then backwards. The last test needs no
 * tree and passes a bare list of inline nodes.
 */
#include "editor/mk_editor/document/editing/mk_text_node_walk.h"

#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_image_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_link_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_math_node.h"
#include "editor/mk_editor/document/markdown/mk_inline_plain_text.h"
#include "editor/mk_editor/document/model/inline/mk_inline_reference_link_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/blocks/mk_quote_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_cell_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_row_node.h"
#include "editor/mk_editor/document/mk_document_test_nodes.h"

#include <gtest/gtest.h>

namespace {

// The id also serves as the text. The inline run inside gives the tests a node below the paragraph
// to start from.
std::shared_ptr<MkParagraphNode> paragraph(const QString &id)
{
    return std::make_shared<MkParagraphNode>(
        id, id,
        MkParagraphNode::Options{
            .children = {std::make_shared<MkInlineTextNode>(id + QStringLiteral("-run"), id)}});
}

// p1 | quote(p2, list(item)) | code | table(row(cell)) in section s1; p3 in section s2.
class MkTextNodeWalkTest : public ::testing::Test
{
protected:
    MkTextNodeWalkTest()
    {
        p1 = paragraph(QStringLiteral("p1"));
        p2 = paragraph(QStringLiteral("p2"));
        // The item and the table cell are created without children, and the walk still has to stop
        // at them.
        item = std::make_shared<MkListItemNode>(QList<MkNode::Ptr>{}, QStringLiteral("item"), 0,
                                                QStringLiteral("i"));
        quote = std::make_shared<MkQuoteNode>(
            QStringLiteral("quote"),
            QList<MkNode::Ptr>{p2, std::make_shared<MkListNode>(QStringLiteral("list"),
                                                                 QList<MkNode::Ptr>{item})});
        code = std::make_shared<MkCodeBlockNode>(QStringLiteral("code"), std::nullopt,
                                                 QStringLiteral("x"));
        cell = std::make_shared<MkTableCellNode>(QList<MkNode::Ptr>{}, QStringLiteral("cell"),
                                                 QStringLiteral("c"));
        auto table = std::make_shared<MkTableNode>(
            QStringLiteral("table"),
            QList<MkNode::Ptr>{
                std::make_shared<MkTableRowNode>(QStringLiteral("row"), QList<MkNode::Ptr>{cell})});
        p3 = paragraph(QStringLiteral("p3"));
        root = MkDocumentRootNode::create(
            {mkTestSection(QStringLiteral("s1"), {p1, quote, code, table}),
             mkTestSection(QStringLiteral("s2"), {p3})},
            QStringLiteral("root"));
    }

    // Only the nodes that tests name are kept as members. The list, the table and the row are
    // reached through the tree.
    std::shared_ptr<MkParagraphNode> p1, p2, p3;
    std::shared_ptr<MkListItemNode> item;
    std::shared_ptr<MkQuoteNode> quote;
    std::shared_ptr<MkCodeBlockNode> code;
    std::shared_ptr<MkTableCellNode> cell;
    std::shared_ptr<MkDocumentRootNode> root;
};

// Follows the step function until it returns null and collects the ids on the way. The starting
// node is not included, and a step that never returned null would loop forever.
QStringList walkIds(std::shared_ptr<MkTextNode> node,
                    std::shared_ptr<MkTextNode> (*step)(const MkNode &))
{
    QStringList ids;
    while ((node = step(*node))) {
        ids.append(node->id());
    }
    return ids;
}

TEST_F(MkTextNodeWalkTest, NextVisitsBlockTextNodesAcrossQuotesAndSections)
{
    // The quote, list, table and row are passed through without being reported, because they are
    // not text nodes. The walk also crosses from section s1 into s2.
    EXPECT_EQ(walkIds(p1, getNextTextNode),
              (QStringList{"p2", "item", "code", "cell", "p3"}));
}

TEST_F(MkTextNodeWalkTest, PreviousMirrorsNext)
{
    // Starting from the last node gives the same stops in reverse. The cell comes first and p1
    // takes the place of p3 at the end.
    EXPECT_EQ(walkIds(p3, getPreviousTextNode),
              (QStringList{"cell", "code", "item", "p2", "p1"}));
}

TEST_F(MkTextNodeWalkTest, WalkFromInsideABlockContinuesAfterIt)
{
    // From an inline run and from the code block's body, the walk leaves the enclosing block.
    EXPECT_EQ(getNextTextNode(*p1->childAt(0)), p2);
    // The second child of the code block is inside a text node, so the next stop is the cell and
    // not the enclosing block itself.
    EXPECT_EQ(getNextTextNode(*code->childAt(1)), cell);
    // The item is the last node in both its list and the quote, so the walk has to climb out of
    // two containers to reach the code block.
    EXPECT_EQ(getNextTextNode(*item), code);
    // At either end of the document the walk returns null; it does not wrap round.
    EXPECT_EQ(getNextTextNode(*p3), nullptr);
    EXPECT_EQ(getPreviousTextNode(*p1), nullptr);
}

TEST_F(MkTextNodeWalkTest, BlockTextNodesAreTextNodesOutsideTextNodes)
{
    // Two conditions must hold: the node is a text node, and no text node encloses it. The
    // paragraph's run and the code block's first child fail because of their parent, and the quote
    // fails because it is not a text node.
    EXPECT_TRUE(isBlockTextNode(*p1));
    EXPECT_TRUE(isBlockTextNode(*code));
    EXPECT_FALSE(isBlockTextNode(*p1->childAt(0)));
    EXPECT_FALSE(isBlockTextNode(*code->childAt(0)));
    EXPECT_FALSE(isBlockTextNode(*quote));
}

TEST(MkInlinePlainTextTest, RunsGiveTheirDisplayedTextAndAtomsTheObjectCharacter)
{
    // Text runs and the link give what they display, "one " and "label". The image and the formula
    // give one U+FFFC each, the reference link gives its Markdown text, and the plain test node
    // gives nothing.
    const QList<MkNode::Ptr> nodes{
        std::make_shared<MkInlineTextNode>(QStringLiteral("a"), QStringLiteral("one ")),
        std::make_shared<MkInlineLinkNode>(QStringLiteral("b"), QStringLiteral("label"),
                                           QStringLiteral("https://x"), true),
        std::make_shared<MkInlineImageNode>(QStringLiteral("c"), QStringLiteral("a.png"),
                                            QStringLiteral("alt"), std::nullopt, std::nullopt),
        std::make_shared<MkInlineMathNode>(QStringLiteral("d"), QStringLiteral("x^2")),
        std::make_shared<MkInlineReferenceLinkNode>(QStringLiteral("e"), QString(),
                                                    QStringLiteral("ref")),
        mkTestNode(QStringLiteral("f")),
    };
    // The index must match the reference link's place in the list above, since the static cast
    // does not check the type.
    const auto *reference = static_cast<const MkInlineReferenceLinkNode *>(nodes.at(4).get());
    EXPECT_EQ(plainTextForInlineChildren(nodes),
              QStringLiteral("one label") + QChar(0xFFFC) + QChar(0xFFFC)
                  + reference->markdownText());
    // If this text were empty, the comparison above would also pass for a flattening that skipped
    // reference links.
    EXPECT_FALSE(reference->markdownText().isEmpty());
}

} // namespace
