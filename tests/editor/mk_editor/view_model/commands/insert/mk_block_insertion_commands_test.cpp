/*
 * Checks the commands that insert blocks, tables, rows, columns, inline markdown and embedded
 * media. Simple insertions go through runCase with a caret mark in the text before and after.
 * Table tests use an MkCommandCase instead: a small helper command puts the caret into a cell, the
 * command under test runs, and a visible character is typed to show in the text where the caret
 * ended. Other tests read the node tree or the asset store, where the text alone would not show
 * the result.
 */
#include "../mk_command_harness.h"

#include "editor/mk_editor/document/assets/mk_asset_store.h"
#include "editor/mk_editor/document/editing/mk_table_structure.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_node_traversal.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_code_block_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_embedded_media_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_inline_markdown_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_structural_block_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_table_column_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_table_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_table_row_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"
#include "editor/mk_editor/view_model/commands/mk_view_only_command.h"
#include "editor/mk_editor/view_model/helpers/mk_position_mapping.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"

#include <gtest/gtest.h>

namespace {

struct InsertionCase
{
    const char *name;
    const char *before;
    // Held by shared pointer to const, so copies of the case made by googletest share one command
    // that cannot change.
    std::shared_ptr<const MkViewCommand> command;
    const char *after;
};

class BlockInsertionCaseTest : public ::testing::TestWithParam<InsertionCase>
{
};

TEST_P(BlockInsertionCaseTest, InsertsAndUndoes)
{
    const InsertionCase &insertion = GetParam();
    runCase(QString::fromUtf8(insertion.before), {insertion.command},
            QString::fromUtf8(insertion.after));
}

// An empty paragraph is replaced, while one with text stays and the block goes after it. A rule or
// table of contents is followed by a new empty paragraph for the caret, but a code block takes the
// caret into its body. In a media name each bracket, line break or final backslash becomes a blank
// and blanks at the end are dropped: "a[b]\nc.png" gives "a b  c.png" and "pic\" gives "pic". Both
// names get the same image id because the bytes are the same.
INSTANTIATE_TEST_SUITE_P(
    Blocks, BlockInsertionCaseTest,
    ::testing::Values(
        InsertionCase{"ARuleReplacesAnEmptyParagraphAndTheCaretGoesToANewOne", "a\n\n‸",
                      mkCommand<InsertStructuralBlockCommand>(StructuralBlockKind::horizontalRule),
                      "a\n\n---\n\n‸"},
        InsertionCase{"ATableOfContentsGoesAfterANonBlankParagraph", "text‸\n\n# Head",
                      mkCommand<InsertStructuralBlockCommand>(StructuralBlockKind::tableOfContents),
                      "text\n\n[TOC]\n\n‸\n\n# Head"},
        InsertionCase{"ACodeBlockReplacesAnEmptyParagraph", "a\n\n‸",
                      mkCommand<InsertCodeBlockCommand>(), "a\n\n```\n‸\n```"},
        InsertionCase{"ACodeBlockGoesAfterAParagraph", "a‸",
                      mkCommand<InsertCodeBlockCommand>(), "a\n\n```\n‸\n```"},
        InsertionCase{"InlineMarkdownIsPastedAtTheCaret", "a ‸b",
                      mkCommand<InsertInlineMarkdownCommand>(QStringLiteral("*x* ")),
                      "a *x* ‸ⁱb"},
        InsertionCase{"EmptyMarkdownDoesNothing", "a‸",
                      mkCommand<InsertInlineMarkdownCommand>(QString()), "a‸"},
        InsertionCase{"AnImageNameLosesBracketsAndLineBreaks", "‸",
                      mkCommand<InsertEmbeddedMediaCommand>(QByteArray("png"),
                                                            QStringLiteral("image/png"),
                                                            QStringLiteral("a[b]\nc.png")),
                      "![a b  c.png](mk:image:6835c29c)‸ⁱ"},
        InsertionCase{"ABackslashEndingANameBecomesABlank", "‸",
                      mkCommand<InsertEmbeddedMediaCommand>(QByteArray("png"),
                                                            QStringLiteral("image/png"),
                                                            QStringLiteral("pic\\")),
                      "![pic](mk:image:6835c29c)‸ⁱ"},
        InsertionCase{"NoBytesNoMedia", "‸",
                      mkCommand<InsertEmbeddedMediaCommand>(QByteArray(),
                                                            QStringLiteral("image/png"),
                                                            QStringLiteral("a.png")),
                      "‸"}));

TEST(BlockInsertionCommandsTest, TheKindsPrintWithTheirTypeName)
{
    EXPECT_EQ(toString(StructuralBlockKind::tableOfContents),
              QStringLiteral("StructuralBlockKind.tableOfContents"));
    EXPECT_EQ(toString(TableRowInsertDirection::above),
              QStringLiteral("TableRowInsertDirection.above"));
    EXPECT_EQ(toString(TableColumnInsertDirection::right),
              QStringLiteral("TableColumnInsertDirection.right"));
}

// The harness writes no markers inside tables: "¦" is typed where the caret ended.
void typeCaretMark(MkCommandCase &note)
{
    // The mark is an ordinary edit that changes the text and the history, so it has to come after
    // the command under test.
    note.run(InsertTextCommand(QStringLiteral("¦")));
}

// Puts the caret at the start of a cell in the first table among the note's top blocks. It edits
// nothing, so a test can use it and still expect an empty undo history.
class PlaceCaretInCellForTest : public MkViewOnlyCommand
{
public:
    // Both numbers start at 0, and row 0 is the header.
    PlaceCaretInCellForTest(qsizetype row, qsizetype column) : m_row(row), m_column(column) {}

    void execute(MkDocumentView &view) const override
    {
        for (MkNode::Ptr block = firstTopBlockNodeIn(*view.document().root()); block;
             block = nextTopBlockNode(*block)) {
            if (block->nodeKind() != MkNodeKind::Table) {
                continue;
            }
            // Has to come before tableRowsOf, which reads the table's rows from the node.
            view.document().ensureNodeMaterialized(*block);
            const auto rows = tableRowsOf(static_cast<const MkTableNode &>(*block));
            // The row must exist, but a column without a cell just leaves the caret where it was.
            if (const auto cell = tableCellAtColumn(*rows.at(m_row), m_column, false)) {
                view.documentViewModel().setCaretPositionAtPositionSilently(
                    positionAtStartOfTableCell(cell));
            }
            // Stops at the first table, whether or not the cell was found.
            return;
        }
    }

private:
    qsizetype m_row;
    qsizetype m_column;
};

// Searches the top blocks in order and returns an empty string when none of them is a table.
QString firstTableId(MkCommandCase &note)
{
    for (MkNode::Ptr block = firstTopBlockNodeIn(*note.document().root()); block;
         block = nextTopBlockNode(*block)) {
        if (block->nodeKind() == MkNodeKind::Table) {
            return block->id();
        }
    }
    return {};
}

TEST(BlockInsertionCommandsTest, ANewTableHasAHeaderAndThreeEmptyRowsWithTheCaretUnderName)
{
    MkCommandCase note(QStringLiteral("‸"));
    note.run(InsertTableCommand::instance());
    typeCaretMark(note);
    // The mark in the first cell of the first body row shows that the caret skips the header.
    EXPECT_EQ(note.text(), QStringLiteral("| name | note | note |\n| --- | --- | --- |\n"
                                          "| ¦ |  |  |\n|  |  |  |\n|  |  |  |"));
    // Two commands have run, the insertion and the mark, so undoing goes on until the history is
    // empty.
    while (note.editor().undo()) {
    }
    EXPECT_EQ(note.text(), QString());
}

TEST(BlockInsertionCommandsTest, ARowAboveTheFirstBecomesTheFirst)
{
    MkCommandCase note(QStringLiteral("| a | b |\n| --- | --- |\n| c | d |"));
    note.run(PlaceCaretInCellForTest(0, 1));
    note.run(InsertTableRowCommand(TableRowInsertDirection::above));
    typeCaretMark(note);
    // The new row takes over the header's place and the old header "a | b" becomes the first body
    // row. The caret moves into the new row but stays in column 1.
    EXPECT_EQ(note.text(), QStringLiteral("|  | ¦ |\n| --- | --- |\n| a | b |\n| c | d |"));
}

TEST(BlockInsertionCommandsTest, ARowBelowFollowsTheCaretsRow)
{
    MkCommandCase note(QStringLiteral("| a | b |\n| --- | --- |\n| c | d |"));
    note.run(PlaceCaretInCellForTest(0, 0));
    note.run(InsertTableRowCommand(TableRowInsertDirection::below));
    typeCaretMark(note);
    // Below the header means directly after the separator line, ahead of "c | d". The caret again
    // keeps its column, here 0.
    EXPECT_EQ(note.text(), QStringLiteral("| a | b |\n| --- | --- |\n| ¦ |  |\n| c | d |"));
}

// The reader pads short rows, so the test cuts one down first.
class DropLastCellForTest : public MkRecordedHistoryCommand
{
public:
    explicit DropLastCellForTest(std::shared_ptr<MkTableRowNode> row) : m_row(std::move(row)) {}

    // The row must still have a cell, since an empty one would give the index -1.
    void execute(MkDocumentView &) const override { m_row->removeChildAt(m_row->childCount() - 1); }

private:
    std::shared_ptr<MkTableRowNode> m_row;
};

TEST(BlockInsertionCommandsTest, AColumnToTheLeftInARaggedTableLandsAtTheEndOfShorterRows)
{
    MkCommandCase note(QStringLiteral("| a | b | c |\n| --- | --- | --- |\n| d | e | f |"));
    note.run(PlaceCaretInCellForTest(0, 2));
    // The static cast is sound because firstTableId returns only the id of a table node, and this
    // note has one.
    const auto table = std::static_pointer_cast<MkTableNode>(
        note.document().root()->nodeById(firstTableId(note)));
    // Row 1 is "d | e | f". Dropping two cells leaves it with "d" alone, while the header keeps
    // three.
    const auto shortRow = tableRowsOf(*table).at(1);
    note.run(DropLastCellForTest(shortRow));
    note.run(DropLastCellForTest(shortRow));
    // Remembers the node itself, to show later that the remaining cell was kept and not rebuilt.
    const MkNode::Ptr kept = shortRow->childAt(0);
    note.run(InsertTableColumnCommand(TableColumnInsertDirection::left, table->id()));
    typeCaretMark(note);
    // The caret was in column 2, so the new column lands between "b" and "c". The short row has no
    // column 2 and gets its new cell right after "d". The text still shows four cells there
    // because short rows are padded when written.
    EXPECT_EQ(note.text(), QStringLiteral("| a | b | ¦ | c |\n| --- | --- | --- | --- |\n| d |  |  |  |"))
        << qPrintable(note.text());
    // The node tree shows what the padded text hides: one old cell plus one new cell.
    ASSERT_EQ(shortRow->childCount(), 2);
    EXPECT_EQ(shortRow->childAt(0), kept);
}

TEST(BlockInsertionCommandsTest, AColumnNeedsTheCaretInTheNamedTable)
{
    MkCommandCase note(QStringLiteral("| a |\n| --- |\n\n| b |\n| --- |"));
    note.run(PlaceCaretInCellForTest(0, 0));
    const QString before = note.text();
    // The caret is in a table, but the id names neither of the two, so nothing may be inserted.
    note.run(InsertTableColumnCommand(TableColumnInsertDirection::right, QStringLiteral("none")));
    EXPECT_EQ(note.text(), before);
    // A refused command must not leave an empty undo step.
    EXPECT_FALSE(note.editor().canUndo());
}

TEST(BlockInsertionCommandsTest, ARowNeedsACaretInATable)
{
    // The caret is in a paragraph, so there is no row to insert next to and the note stays
    // unchanged.
    runCase(QStringLiteral("a‸"),
            {mkCommand<InsertTableRowCommand>(TableRowInsertDirection::below)},
            QStringLiteral("a‸"));
}

// Without a caret or anchor the fragment goes after the last visible block.
TEST(BlockInsertionCommandsTest, WithoutAnyPositionTheMarkdownIsAppended)
{
    MkCommandCase note(QStringLiteral("a\n\nb"));
    // Clears the selection explicitly, so the command finds no caret to insert at.
    note.editor().documentViewModel().rootNodeViewModel().setSelection(std::nullopt);
    note.run(InsertInlineMarkdownCommand(QStringLiteral("# c\n\nd")));
    // The fragment holds two blocks, and both arrive as blocks of their own after "b" instead of
    // being merged into it.
    EXPECT_EQ(note.text(), QStringLiteral("a\n\nb\n\n# c\n\nd"));
}

TEST(BlockInsertionCommandsTest, AnAudioFileBecomesAMediaNodeAndEqualBytesShareAnAsset)
{
    MkCommandCase note(QStringLiteral("‸"));
    const InsertEmbeddedMediaCommand audio(QByteArray("beep"), QStringLiteral("audio/mpeg"),
                                           QStringLiteral("beep.mp3"));
    // The same command object runs twice, giving two insertions of equal bytes.
    note.run(audio);
    note.run(audio);
    qsizetype media = 0;
    qsizetype images = 0;
    // Counts nodes in the whole tree, because inline media sits inside a paragraph and is not a
    // top block.
    note.document().root()->forEachInSubtree([&](const MkNode &node) {
        media += node.nodeKind() == MkNodeKind::InlineMedia ? 1 : 0;
        images += node.nodeKind() == MkNodeKind::InlineImage ? 1 : 0;
    });
    // The audio/mpeg type makes media nodes and no images. There are two nodes, but the store
    // holds one asset for both.
    EXPECT_EQ(media, 2);
    EXPECT_EQ(images, 0);
    EXPECT_EQ(note.document().root()->assetStore().size(), 1);
}

} // namespace
