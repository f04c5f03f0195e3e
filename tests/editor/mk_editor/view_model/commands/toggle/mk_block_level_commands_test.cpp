/*
 * Drives the commands that change a block's kind or nesting: list type, heading level, one step up
 * or down, and the Tab key. Table-driven tests give the Markdown before and after, with ‸ for the
 * caret and ⟦ ⟧ for a selection, and pass each row to the shared harness. The other tests build an
 * editor or document positions themselves, because they question the static applicability checks
 * directly or need a state that a table row can't express, such as a preset list level. Both kinds
 * should agree: what a check refuses, the command leaves unchanged.
 */
#include "../mk_command_harness.h"
#include "../mk_command_test_editor.h"

#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_cell_node.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_change_level_commands.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_handle_tab_key_command.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_set_heading_level_command.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_set_list_type_command.h"

#include <gtest/gtest.h>

namespace {

// One row: the commands run in list order on the marked text, and the result is compared with its
// marks, so a misplaced caret fails as well as wrong Markdown. The options come last and have a
// default, which lets ordinary rows stop after four values.
struct BlockCase
{
    const char *name;
    QString before;
    MkCommandList commands;
    QString after;
    MkCommandCaseOptions options = {};
};

// All rows share one call to the harness, so the trace adds the row's name to a failure; without
// it the report would not tell which row broke.
void runBlockCases(const QList<BlockCase> &cases)
{
    for (const BlockCase &row : cases) {
        SCOPED_TRACE(row.name);
        runCase(row.before, row.commands, row.after, row.options);
    }
}

// Options for a note whose content is plain text, where the list and heading commands are expected
// to change nothing.
MkCommandCaseOptions plainTextNote()
{
    MkCommandCaseOptions options;
    options.plainText = true;
    return options;
}

// Short factories keep the rows readable. Each call makes a new command, so no row depends on an
// instance used by another.
const auto listType = [](MkListType type) { return mkCommand<SetListTypeCommand>(type); };
const auto heading = [](int level) { return mkCommand<SetHeadingLevelCommand>(level); };
const auto blockLevel = [](BlockLevelDirection direction) {
    return mkCommand<ChangeBlockLevelCommand>(direction);
};
const auto tab = [](bool reverse = false) { return mkCommand<HandleTabKeyCommand>(reverse); };

// A selection is converted as a whole only when it covers paragraphs alone. Otherwise the command
// falls back to the block with the caret: if that is a heading or a quote, the text stays as it
// was, and if it is a paragraph, only that one becomes an item and the selection collapses to the
// caret.
TEST(SetListTypeCommandTest, ParagraphsListsAndRefusals)
{
    // With a caret in a list, the type changes for the run of items at the same level. In the task
    // row a, b and d are converted, while the nested c keeps its bullet and doesn't end the run,
    // so d after it is still reached.
    runBlockCases({
        {"three paragraphs become one ordered list", QStringLiteral("⟦one\n\ntwo\n\nthr⟧ee"),
         {listType(MkListType::ordered)}, QStringLiteral("1. one\n2. two\n3. three‸")},
        {"selection into a heading works at the caret", QStringLiteral("⟦one\n\n## tw⟧o"),
         {listType(MkListType::unordered)}, QStringLiteral("⟦ᵐone\n\n## tw⟧ᵐo")},
        {"selection into a quote works at the caret", QStringLiteral("⟦one\n\n> tw⟧o"),
         {listType(MkListType::unordered)}, QStringLiteral("⟦ᵐone\n\n> tw⟧ᵐo")},
        {"selection from a heading, caret in a paragraph", QStringLiteral("## t⟦wo\n\nth⟧ree"),
         {listType(MkListType::ordered)}, QStringLiteral("## two\n\n1. th‸ree")},
        {"bullet run becomes tasks", QStringLiteral("- a\n- b‸\n  - c\n- d"),
         {listType(MkListType::task)}, QStringLiteral("- [ ] a\n- [ ] b‸\n  - c\n- [ ] d")},
        {"caret paragraph", QStringLiteral("on‸e"), {listType(MkListType::unordered)},
         QStringLiteral("- on‸e")},
        {"heading refuses", QStringLiteral("## on‸e"), {listType(MkListType::unordered)},
         QStringLiteral("## on‸e")},
        {"plain text refuses lists", QStringLiteral("on‸e"), {listType(MkListType::ordered)},
         QStringLiteral("on‸e"), plainTextNote()},
        {"plain text refuses headings", QStringLiteral("on‸e"), {heading(2)},
         QStringLiteral("on‸e"), plainTextNote()},
    });
}

// Increase raises the heading number, so a paragraph counts as level 0: it goes to 1, level 1 goes
// back to a paragraph, and level 6 is the ceiling. Setting the level a heading already has toggles
// it off.
TEST(SetHeadingLevelCommandTest, LevelsAndBlockLevels)
{
    // In a list item the same block-level step changes the nesting instead: b moves from level 0
    // to level 1 under a. Asking for a heading there does nothing.
    runBlockCases({
        {"same level gives a paragraph", QStringLiteral("## He‸ad"), {heading(2)},
         QStringLiteral("He‸ad")},
        {"paragraph becomes level 1", QStringLiteral("He‸ad"),
         {blockLevel(BlockLevelDirection::increase)}, QStringLiteral("# He‸ad")},
        {"level 6 stays", QStringLiteral("###### He‸ad"),
         {blockLevel(BlockLevelDirection::increase)}, QStringLiteral("###### He‸ad")},
        {"decrease from level 1", QStringLiteral("# He‸ad"),
         {blockLevel(BlockLevelDirection::decrease)}, QStringLiteral("He‸ad")},
        {"list item never a heading", QStringLiteral("- it‸em"), {heading(1)},
         QStringLiteral("- it‸em")},
        {"list item level through the block level", QStringLiteral("- a\n- b‸"),
         {blockLevel(BlockLevelDirection::increase)}, QStringLiteral("- a\n  - b‸")},
    });
}

// Tab changes an item's level only when the caret is at the start of its text. In the middle of
// the text, or in an ordinary paragraph, the note keeps its content and caret.
TEST(HandleTabKeyCommandTest, ListLevels)
{
    // An item that moves in takes the marker type and number of the run it joins: b arrives after
    // "1. x" and becomes "2. b", although it was a bullet before.
    runBlockCases({
        {"start of an item", QStringLiteral("- a\n- ‸b"), {tab()}, QStringLiteral("- a\n  - ‸b")},
        {"marker follows the run", QStringLiteral("- a\n  1. x\n- ‸b"), {tab()},
         QStringLiteral("- a\n  1. x\n  2. ‸b")},
        {"shift tab", QStringLiteral("- a\n  - ‸b"), {tab(true)}, QStringLiteral("- a\n- ‸b")},
        {"middle of the text", QStringLiteral("- a\n- b‸c"), {tab()},
         QStringLiteral("- a\n- b‸c")},
        {"plain paragraph", QStringLiteral("‸abc"), {tab()}, QStringLiteral("‸abc")},
    });
}

// In a code body Tab edits the text. A caret gets four spaces whatever its column, so at column 3
// the next character lands at column 7 and not at a tab stop.
TEST(HandleTabKeyCommandTest, CodeBodies)
{
    // Unindenting depends on the selection. A lone caret after a tab character leaves it in place,
    // but over several lines a leading tab or two spaces go, and a line without indentation stays
    // as it is. A selection that ends right after a line break doesn't include the next line, so b
    // is not indented.
    runBlockCases({
        {"tab at column 3", QStringLiteral("```\nabc‸d\n```"), {tab()},
         QStringLiteral("```\nabc    ‸d\n```")},
        {"shift tab removes two spaces", QStringLiteral("```\n  ‸x\n```"), {tab(true)},
         QStringLiteral("```\n‸x\n```")},
        {"shift tab keeps a tab", QStringLiteral("```\n\t‸x\n```"), {tab(true)},
         QStringLiteral("```\n\t‸x\n```")},
        {"unindent three lines", QStringLiteral("```\n\t⟦a\n  b\nc⟧\n```"), {tab(true)},
         QStringLiteral("```\n⟦ᵐa\nb\nc⟧ᵐ\n```")},
        {"indent lines", QStringLiteral("```\n⟦a\nb⟧\n```"), {tab()},
         QStringLiteral("```\n⟦ᵐ    a\n    b⟧ᵐ\n```")},
        {"selection ending after a line break", QStringLiteral("```\n⟦a\n⟧b\n```"), {tab()},
         QStringLiteral("```\n⟦ᵐ    a\n⟧ᵐb\n```")},
    });
}

// Shared instances are reused per level, as the address comparison for level 2 shows. They are
// handed out by reference, so the pointer built for the harness below needs a deleter that does
// nothing; the default one would destroy an object the test doesn't own.
TEST(SetHeadingLevelCommandTest, SharedInstancesPerLevelAndDirection)
{
    EXPECT_EQ(SetHeadingLevelCommand::shared(0).level(), 0);
    EXPECT_EQ(SetHeadingLevelCommand::shared(3).level(), 3);
    // Levels above the range are clamped to the highest heading level: 9 gives 6.
    EXPECT_EQ(SetHeadingLevelCommand::shared(9).level(), 6);
    EXPECT_EQ(&SetHeadingLevelCommand::shared(2), &SetHeadingLevelCommand::shared(2));
    EXPECT_EQ(ChangeBlockLevelCommand::shared(BlockLevelDirection::decrease).direction(),
              BlockLevelDirection::decrease);
    EXPECT_EQ(ChangeBlockLevelCommand::shared(BlockLevelDirection::increase).direction(),
              BlockLevelDirection::increase);
    // A shared instance acts like a fresh one.
    runCase(QStringLiteral("He‸ad"),
            {std::shared_ptr<const MkViewCommand>(&SetHeadingLevelCommand::shared(1),
                                                  [](const MkViewCommand *) {})},
            QStringLiteral("# He‸ad"));
}

// Returns the first node of the kind in walk order, or null if there is none. The walk has no
// early exit here, so the test on the found node is what keeps a later match from replacing the
// first. Callers get a mutable node, hence the cast from the const one the walk supplies.
MkNode::Ptr firstNodeOf(const MkNode::Ptr &root, MkNodeKind kind)
{
    MkNode::Ptr found;
    root->forEachInSubtree([&](const MkNode &node) {
        if (!found && node.nodeKind() == kind) {
            found = std::const_pointer_cast<MkNode>(node.shared_from_this());
        }
    });
    return found;
}

TEST(SetHeadingLevelCommandTest, TableCellNeverBecomesAHeading)
{
    MkCommandTestEditor note(QStringLiteral("| a | b |\n| --- | --- |\n| c | d |"));
    const MkNode::Ptr cell = firstNodeOf(note.topBlock(0), MkNodeKind::TableCell);
    ASSERT_TRUE(cell);
    // Taken before any command runs, so the final comparison shows an unchanged table without
    // spelling out how export formats it.
    const QString before = note.exported();
    const DocumentPosition position(cell, TextNodePosition(1));
    note.placeCaret(position);
    EXPECT_FALSE(ChangeBlockLevelCommand::canApplyToPosition(position,
                                                             BlockLevelDirection::increase));
    // The commands run although the check has just refused the position: execution must refuse on
    // its own, since a caller may skip the check.
    note.editor->execute(SetHeadingLevelCommand(1));
    note.editor->execute(ChangeBlockLevelCommand(BlockLevelDirection::increase));
    EXPECT_EQ(note.exported(), before);
}

// Each row states both directions, because the limits differ: a paragraph and an item at level 0
// can only go up, a heading at 6 and an item at level 16 can only go down, and a rule can do
// neither.
TEST(ChangeBlockLevelCommandTest, ApplicabilityAtTheLimits)
{
    struct Row
    {
        const char *name;
        QString markdown;
        bool increase;
        bool decrease;
        // A negative value leaves the level that parsing gave; other values are set on the item
        // directly.
        int listLevel = -1;
    };
    const Row rows[] = {
        {"body paragraph", QStringLiteral("text"), true, false},
        {"level 6", QStringLiteral("###### text"), false, true},
        {"list item at level 0", QStringLiteral("- text"), true, false},
        {"list item at level 16", QStringLiteral("- text"), false, true, 16},
        {"rule", QStringLiteral("---"), false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        MkCommandTestEditor note(row.markdown);
        // The top block of a list is the list itself, but the check is asked about an item, so an
        // item is looked for first and the top block serves the other rows.
        MkNode::Ptr node = firstNodeOf(note.topBlock(0), MkNodeKind::ListItem);
        if (!node) {
            node = note.topBlock(0);
        }
        if (auto item = std::dynamic_pointer_cast<MkListItemNode>(node); item && row.listLevel >= 0) {
            item->setLevel(row.listLevel);
        }
        ASSERT_TRUE(node);
        const DocumentPosition position(node, TextNodePosition(0));
        EXPECT_EQ(ChangeBlockLevelCommand::canApplyToPosition(position,
                                                              BlockLevelDirection::increase),
                  row.increase);
        EXPECT_EQ(ChangeBlockLevelCommand::canApplyToPosition(position,
                                                              BlockLevelDirection::decrease),
                  row.decrease);
    }
    // Without a position there is nothing to change, and the answer is no.
    EXPECT_FALSE(ChangeBlockLevelCommand::canApplyToPosition(std::nullopt,
                                                             BlockLevelDirection::increase));
}

TEST(SetListTypeCommandTest, ApplicabilityOfSelectionsAndPositions)
{
    MkCommandTestEditor note(QStringLiteral("one\n\ntwo\n\n## head\n\n> quote\n\n- item"));
    // Orders two positions in the document. Within one top block the offsets decide, which is
    // enough here because both ends then lie in the same node. Otherwise the blocks after the
    // first are walked: meeting the second one means the first comes earlier, and running out of
    // blocks means it comes later.
    const auto compare = [](const DocumentPosition &first, const DocumentPosition &second) {
        const MkNode *firstTop = first.node()->containingTopBlock();
        const MkNode *secondTop = second.node()->containingTopBlock();
        if (firstTop == secondTop) {
            return int(first.offset() - second.offset());
        }
        for (MkNode::Ptr block = nextTopBlockNode(*const_cast<MkNode *>(firstTop)); block;
             block = nextTopBlockNode(*block)) {
            if (block.get() == secondTop) {
                return -1;
            }
        }
        return 1;
    };
    // Builds a position from a top block's index: 0 and 1 are the paragraphs, 2 the heading, 3 the
    // quote, 4 the list. It goes down to a paragraph or else a list item inside the block, and
    // keeps the block itself if neither is found.
    const auto at = [&](int block, qsizetype offset) {
        MkNode::Ptr node = note.topBlock(block);
        if (const MkNode::Ptr text = firstNodeOf(node, MkNodeKind::Paragraph)) {
            node = text;
        } else if (const MkNode::Ptr item = firstNodeOf(node, MkNodeKind::ListItem)) {
            node = item;
        }
        return DocumentPosition(node, TextNodePosition(offset));
    };
    EXPECT_TRUE(SetListTypeCommand::canApplyToSelection(DocumentSelection(at(0, 1), at(1, 2)),
                                                        compare));
    // Backwards over the same paragraphs.
    EXPECT_TRUE(SetListTypeCommand::canApplyToSelection(DocumentSelection(at(1, 2), at(0, 1)),
                                                        compare));
    // An empty selection is no selection; a caret is handled by the position check instead.
    EXPECT_FALSE(SetListTypeCommand::canApplyToSelection(DocumentSelection(at(0, 1), at(0, 1)),
                                                         compare));
    // The last block decides in this and the next two checks: a range that starts in a paragraph
    // is refused if it ends in a heading, a quote or a list.
    EXPECT_FALSE(SetListTypeCommand::canApplyToSelection(DocumentSelection(at(1, 0), at(2, 2)),
                                                         compare));
    EXPECT_FALSE(SetListTypeCommand::canApplyToSelection(DocumentSelection(at(1, 0), at(3, 2)),
                                                         compare));
    EXPECT_FALSE(SetListTypeCommand::canApplyToSelection(DocumentSelection(at(1, 0), at(4, 2)),
                                                         compare));

    // At a single position an existing list item is accepted, since its type can be changed,
    // unlike in a selection that runs from a paragraph into a list.
    EXPECT_TRUE(SetListTypeCommand::canApplyToPosition(at(0, 0)));
    EXPECT_FALSE(SetListTypeCommand::canApplyToPosition(at(2, 0)));
    EXPECT_FALSE(SetListTypeCommand::canApplyToPosition(at(3, 0)));
    EXPECT_TRUE(SetListTypeCommand::canApplyToPosition(at(4, 0)));
}

} // namespace
