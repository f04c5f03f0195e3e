/*
 * Converts offsets between the ways a block's text can be counted: as displayed, as markdown
 * source and as plain content. Test notes supply parsed blocks with bold runs, and the same caret
 * place is expressed through the block, through a run or with a run shown raw. Further tests cover
 * the prefixes of list items and headings, the start of a line or table cell, and the need for a
 * registered view model.
 */
#include "editor/mk_editor/view_model/helpers/mk_position_mapping.h"

#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_cell_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/view_model/node_view_model/mk_node_view_model_test_support.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_text.h"

#include <gtest/gtest.h>

namespace {

TEST(PositionMapping, OffsetsOfTheBlockItsDescendantsAndOtherNodes)
{
    MkNodeViewModelTestDocument note(QStringLiteral("Hello **world** end\n\nother"));
    const auto paragraph = note.block<MkParagraphNode>(0);
    const MkNode::Ptr bold = paragraph->childAt(1);
    const MkNode::Ptr other = note.topBlocks().at(1);

    struct Case
    {
        const char *name;
        // Supplies the node and the offset space. Its own offset is 0 throughout, and the caret
        // place comes from the separate offset below.
        DocumentPosition position;
        qsizetype offset;
        // Id of the run whose markdown is displayed raw, if there is one. Its markers then take up
        // room in the display offset.
        std::optional<QString> activeId;
        qsizetype markdown;
        qsizetype content;
    };
    // The source is "Hello **world** end". Content offset 8 is "wo|rld", and the two opening
    // asterisks make it 10 in markdown. With the bold run raw, display offset 8 falls just after
    // those asterisks, so markdown is 8 and content 6. Inside the run, markdown offset 4 is 6 + 4
    // = 10 for the block. A position in another block keeps its offset.
    const Case cases[] = {
        {"block, content", DocumentPosition(paragraph, TextNodePosition(0)), 8, std::nullopt, 10,
         8},
        {"block, markdown", DocumentPosition::inlineMarkdown(paragraph, 0), 10, std::nullopt, 10,
         8},
        {"block display, bold raw", DocumentPosition(paragraph, TextNodePosition(0)), 8,
         bold->id(), 8, 6},
        {"run, markdown", DocumentPosition::inlineMarkdown(bold, 0), 4, std::nullopt, 10, 8},
        {"run, content", DocumentPosition(bold, TextNodePosition(0)), 2, std::nullopt, 10, 8},
        {"another block", DocumentPosition(other, TextNodePosition(0)), 3, std::nullopt, 3, 3},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(markdownOffsetForPosition(*note.root, *paragraph, c.position, c.offset,
                                            c.activeId),
                  c.markdown)
            << c.name;
        EXPECT_EQ(blockContentOffsetForPosition(*note.root, *paragraph, c.position, c.offset,
                                                c.activeId),
                  c.content)
            << c.name;
    }
    // "Hello " takes 6 places, so offset 2 in the bold run is 6 + 2 = 8 in the block.
    EXPECT_EQ(inlineDisplayOffsetToBlockDisplayOffset(*note.root, *paragraph, *bold, 2), 8);
}

TEST(PositionMapping, AListItemCountsItsPrefixInBlockMarkdownOffsets)
{
    MkNodeViewModelTestDocument note(QStringLiteral("- [ ] **milk** now"));
    const auto list = note.topBlocks().at(0);
    // The list is materialized before its item and the item's bold run are read.
    note.document->ensureNodeMaterialized(*list);
    const auto item = std::dynamic_pointer_cast<MkListItemNode>(list->childAt(0));
    ASSERT_TRUE(item);
    // The checkbox prefix is not a child, so the bold run comes first.
    const MkNode::Ptr bold = item->childAt(0);
    // Prefix «- [ ] » (6), then «**mi|lk**».
    EXPECT_EQ(markdownOffsetForPosition(*note.root, *item, DocumentPosition::inlineMarkdown(bold, 0),
                                        4, std::nullopt),
              10);
    // Content leaves out the prefix and the asterisks, so only "mi" is counted.
    EXPECT_EQ(blockContentOffsetForPosition(*note.root, *item,
                                            DocumentPosition::inlineMarkdown(bold, 0), 4,
                                            std::nullopt),
              2);
}

TEST(PositionMapping, ARichTextViewModelIsRequired)
{
    MkNodeViewModelTestDocument note(QStringLiteral("one"));
    const auto paragraph = note.block<MkParagraphNode>(0);
    EXPECT_TRUE(richTextViewModelForNode(*note.root, *paragraph));
    // Removes the view model while the node stays in the document: the lookup then throws and does
    // not return null.
    note.root->unregisterNodeViewModel(paragraph->id());
    EXPECT_THROW(richTextViewModelForNode(*note.root, *paragraph), MkStateException);
}

TEST(PositionMapping, HeadingPrefixesAndText)
{
    struct Case
    {
        std::optional<int> level;
        QString prefix;
    };
    // Level 9 is limited to six hashes, and a paragraph without a level has no prefix.
    const Case cases[] = {{std::nullopt, QString()},
                          {1, QStringLiteral("# ")},
                          {3, QStringLiteral("### ")},
                          {9, QStringLiteral("###### ")}};
    for (const Case &c : cases) {
        MkParagraphNode paragraph(QStringLiteral("p"), QStringLiteral("Title"),
                                  MkParagraphNode::Options{.headingLevel = c.level});
        EXPECT_EQ(headingMarkdownPrefix(paragraph), c.prefix) << c.level.value_or(0);
        EXPECT_EQ(headingMarkdownPrefixLength(paragraph), c.prefix.size());
    }

    MkNodeViewModelTestDocument note(QStringLiteral("## **Big** title\n\nplain **text**"));
    const auto heading = note.block<MkParagraphNode>(0);
    const auto plain = note.block<MkParagraphNode>(1);
    EXPECT_EQ(mkTrim(headingMarkdownText(*heading)), QStringLiteral("## **Big** title"));
    // Without a heading level the plain content comes back, so the asterisks are gone, while the
    // heading above keeps them.
    EXPECT_EQ(headingMarkdownText(*plain), QStringLiteral("plain text"));

    const DocumentPosition afterPrefix = positionAtStartOfReparsedLine(heading);
    EXPECT_EQ(afterPrefix.offsetSpace(), OffsetSpace::markdown);
    // "## " is 3 characters long, so the caret lands before the bold markers. Markdown space is
    // needed because content offsets do not count the prefix.
    EXPECT_EQ(afterPrefix.offset(), 3);
    const DocumentPosition lineStart = positionAtStartOfReparsedLine(plain);
    EXPECT_EQ(lineStart.offsetSpace(), OffsetSpace::content);
    EXPECT_EQ(lineStart.offset(), 0);
}

TEST(PositionMapping, TheStartOfATableCellIsItsFirstTextChild)
{
    const auto run = std::make_shared<MkInlineTextNode>(QStringLiteral("run"), QStringLiteral("a"));
    const auto cell =
        std::make_shared<MkTableCellNode>(QList<MkNode::Ptr>{run}, QStringLiteral("cell"),
                                          QStringLiteral("a"));
    // The position belongs to the run inside the cell and not to the cell.
    EXPECT_EQ(positionAtStartOfTableCell(cell).node(), run);
    // With no child to point at, the cell itself holds the position.
    const auto empty = std::make_shared<MkTableCellNode>(QList<MkNode::Ptr>{},
                                                         QStringLiteral("empty"), QString());
    const DocumentPosition start = positionAtStartOfTableCell(empty);
    EXPECT_EQ(start.node(), empty);
    EXPECT_EQ(start.offset(), 0);
}

} // namespace
