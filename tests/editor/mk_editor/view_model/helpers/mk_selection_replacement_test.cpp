/*
 * Checks how a selection is replaced by the first of several strategies that accepts it. A
 * strategy returns false to decline, and the next one is then tried on the same selection. Each
 * table case names the strategy expected to act: the earlier ones must decline and leave the note
 * alone, then the named one runs and the Markdown, the caret and the result of undo are compared.
 * The same cases run once more through replaceSelection, which makes the choice itself. Helpers go
 * through note.run, so their edits are recorded as a history transaction that undo can take back.
 */
#include "editor/mk_editor/view_model/helpers/mk_selection_replacement.h"

#include "mk_selection_test_note.h"

#include "editor/mk_editor/document/editing/mk_table_structure.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/view_model/helpers/mk_caret_sentinel.h"

#include <gtest/gtest.h>

namespace {

using Strategy = bool (*)(MkDocumentView &, const QString &);

// In the order replaceSelection tries them.
const Strategy kStrategies[] = {
    replaceBoundaryAdjustedSelection, replaceRawTopBlockSelection, deleteCrossTopBlockSelection,
    replaceCrossBlockSelection,       replaceMarkdownSelectionInNode, replacePlainTextSelection,
    replaceRichTextSelection,
};

// Nested items are direct children of the top list, in reading order. In the case with four items,
// index 1 is the indented "item one" and index 3 is the outer "item three".
MkNode::Ptr listItem(MkSelectionTestNote &note, int block, int item)
{
    return note.topBlock(block)->childAt(item);
}

// One replacement with its expected outcome. The selection is a function because its positions
// point at nodes, and those exist once the note is built.
struct ReplacementCase
{
    const char *name;
    const char *markdown;
    std::function<void(MkSelectionTestNote &)> select;
    const char *text;
    // Index into kStrategies of the one that must act. A change in the order of that array changes
    // the meaning of this number in every case.
    int strategy;
    const char *after;
    // The caret: the top block that holds it and its offset in its text block's Markdown.
    qsizetype caretTopBlock;
    // Counts the prefix of the block too. For "  - itXthree" the caret after the X is at 7: four
    // characters of indent and marker, then "itX".
    qsizetype caretOffset;
};

class SelectionReplacementTest : public testing::TestWithParam<ReplacementCase>
{
};

TEST_P(SelectionReplacementTest, TheFirstStrategyThatAppliesReplacesAndUndoes)
{
    const ReplacementCase &replacement = GetParam();
    MkSelectionTestNote note(QString::fromUtf8(replacement.markdown));
    replacement.select(note);
    const QString text = QString::fromUtf8(replacement.text);
    // Taken after the selection is placed, so that nothing done while selecting counts as a change
    // by the replacement.
    const QString original = note.exported();
    const QStringList originalIds = note.topBlockIds();

    // Runs the strategies that come before the expected one. With index 0 there are none and the
    // loop is skipped.
    for (int index = 0; index < replacement.strategy; ++index) {
        EXPECT_FALSE(note.run([&](MkDocumentView &view) { return kStrategies[index](view, text); }))
            << "strategy " << index << " should decline";
    }
    // Stops here if a declining strategy edited the note, since the expected one would then start
    // from different text.
    ASSERT_EQ(note.exported(), original);

    EXPECT_TRUE(note.run([&](MkDocumentView &view) {
        return kStrategies[replacement.strategy](view, text);
    }));
    EXPECT_EQ(note.exported(), QString::fromUtf8(replacement.after));
    // The strategies may mark the caret's place with this character while they rebuild blocks.
    // None of it may stay in the note.
    EXPECT_EQ(note.exported().count(kMkCaretSentinel), 0);
    EXPECT_EQ(note.caretInBlockMarkdown(),
              std::pair(replacement.caretTopBlock, replacement.caretOffset));

    // A single undo has to take back the whole replacement, even when several blocks were merged
    // or removed.
    EXPECT_TRUE(note.editor->undo());
    EXPECT_EQ(note.exported(), original);
    // Equal Markdown is not enough: undo must bring back the blocks under their old ids, in the
    // old order.
    EXPECT_EQ(note.topBlockIds(), originalIds);
}

// replaceSelection itself takes the same strategy.
TEST_P(SelectionReplacementTest, ReplaceSelectionGivesTheSameNote)
{
    const ReplacementCase &replacement = GetParam();
    MkSelectionTestNote note(QString::fromUtf8(replacement.markdown));
    replacement.select(note);
    const QString text = QString::fromUtf8(replacement.text);

    EXPECT_TRUE(note.run([&](MkDocumentView &view) { return replaceSelection(view, text); }));
    EXPECT_EQ(note.exported(), QString::fromUtf8(replacement.after));
}

// The first side belongs to the start and moves it to the start of its block. The second leaves
// the end where it is.
const auto kAheadInside =
    MkSelectionBoundaryContext(MkSelectionBoundarySide::ahead, MkSelectionBoundarySide::inside);

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectionReplacementTest,
    testing::Values(
        // The start's side widens it to the start of its block.
        ReplacementCase{"BoundaryAdjusted", "abc\n\ndef",
                        [](MkSelectionTestNote &note) {
                            // The start at 2 moves back to 0, so all of "abc" goes along with the
                            // "d" before the end, and "X" joins "ef".
                            note.select(mkContentPosition(note.topBlock(0), 2),
                                        mkContentPosition(note.topBlock(1), 1), kAheadInside);
                        },
                        "X", 0, "Xef", 0, 1},
        // A rule is shown as its Markdown; it and the paragraph are read again.
        ReplacementCase{"RawTopBlock", "---\n\nabc",
                        [](MkSelectionTestNote &note) {
                            // The ends are Markdown offsets, as the rule has no text of its own to
                            // count in. One dash stays before the new text and "bc" after it.
                            note.select(DocumentPosition::inlineMarkdown(note.topBlock(0), 1),
                                        DocumentPosition::inlineMarkdown(note.topBlock(1), 1));
                        },
                        "X", 1, "-Xbc", 0, 2},
        // A paragraph not read yet shows its Markdown.
        ReplacementCase{"RawParagraph", "abc\n\n**def**",
                        [](MkSelectionTestNote &note) {
                            const MkNode::Ptr first = note.topBlock(0);
                            const MkNode::Ptr raw = nextTopBlockNode(*first);
                            // Guards the point of this case: the block must still be unread when
                            // it is selected. It is reached with nextTopBlockNode for that reason.
                            // Markdown offset 3 is after "**d", so "ef**" stays with its unpaired
                            // marks.
                            ASSERT_FALSE(raw->lazyMarkdownBlock()->isMarkdownParsed());
                            // Backwards, so the caret's block is the one read; realising the
                            // raw block would read it too.
                            note.editor->documentViewModel().moveSelectionToPosition(
                                DocumentPosition::inlineMarkdown(raw, 3),
                                DocumentPosition::inlineMarkdown(first, 1));
                        },
                        "X", 1, "aXef**", 0, 2},
        ReplacementCase{"EmptyTextAcrossTopBlocks", "abc\n\ndef",
                        [](MkSelectionTestNote &note) {
                            // With empty text the deletion strategy accepts these ends. The next
                            // case has the same ends and the text "X", which it must decline.
                            note.select(mkContentPosition(note.topBlock(0), 1),
                                        mkContentPosition(note.topBlock(1), 2));
                        },
                        "", 2, "af", 0, 1},
        ReplacementCase{"AcrossParagraphs", "abc\n\ndef",
                        [](MkSelectionTestNote &note) {
                            note.select(mkContentPosition(note.topBlock(0), 1),
                                        mkContentPosition(note.topBlock(1), 2));
                        },
                        "X", 3, "aXf", 0, 2},
        // Items of one list stay in it, at the level of the first.
        ReplacementCase{"AcrossItemsOfOneList", "- top\n  - item one\n  - item two\n- item three",
                        [](MkSelectionTestNote &note) {
                            // Keeps "it" of the first item and "three" of the last. "item two"
                            // lies between them and goes.
                            note.select(mkContentPosition(listItem(note, 0, 1), 2),
                                        mkContentPosition(listItem(note, 0, 3), 5));
                        },
                        "X", 3, "- top\n  - itXthree", 0, 7},
        // The blocks of a quote before the start stay before the new text.
        ReplacementCase{"AcrossBlocksFromAQuote", "> one\n> two\n\nthree",
                        [](MkSelectionTestNote &note) {
                            const MkNode::Ptr quote = note.topBlock(0);
                            // Both quoted lines must be blocks of their own, or the second child
                            // used below would not exist.
                            ASSERT_EQ(quote->childCount(), 2);
                            // The "t" before the start leaves the quote and joins "ree" in a
                            // paragraph after it, so the caret is in top block 1.
                            note.select(mkContentPosition(quote->childAt(1), 1),
                                        mkContentPosition(note.topBlock(1), 2));
                        },
                        "X", 3, "> one\n\ntXree", 1, 2},
        // Blocks wholly inside the selection go, read or not.
        ReplacementCase{"AcrossATableAndARule", "abc\n\n| a | b |\n| --- | --- |\n| c | d |\n\n---\n\ndef",
                        [](MkSelectionTestNote &note) {
                            // The top blocks are the paragraph, the table, the rule and the last
                            // paragraph, so "def" has index 3.
                            note.select(mkContentPosition(note.topBlock(0), 1),
                                        mkContentPosition(note.topBlock(3), 2));
                        },
                        "X", 3, "aXf", 0, 2},
        ReplacementCase{"OneParagraphsMarkdown", "Hello **world**",
                        [](MkSelectionTestNote &note) {
                            // select stores Markdown offsets, which is what sends this case to
                            // strategy 4. The bold run outside the selection keeps its marks.
                            note.select(mkContentPosition(note.topBlock(0), 2),
                                        mkContentPosition(note.topBlock(0), 4));
                        },
                        "X", 4, "HeXo **world**", 0, 3},
        ReplacementCase{"OneListItemsMarkdown", "- item one",
                        [](MkSelectionTestNote &note) {
                            // The new text is put in as Markdown, so its asterisks stay as
                            // formatting. The caret is at 5, after the prefix of two and the three
                            // characters of "*X*".
                            note.select(mkContentPosition(listItem(note, 0, 0), 0),
                                        mkContentPosition(listItem(note, 0, 0), 4));
                        },
                        "*X*", 4, "- *X* one", 0, 5},
        // The destination of a link shown as Markdown.
        ReplacementCase{"InsideALinksMarkdown", "see [docs](http://x.org) now",
                        [](MkSelectionTestNote &note) {
                            const MkNode::Ptr link = note.topBlock(0)->childAt(1);
                            ASSERT_EQ(link->nodeKind(), MkNodeKind::InlineLink);
                            note.select(DocumentPosition::inlineMarkdown(link, 7),
                                        DocumentPosition::inlineMarkdown(link, 11));
                        },
                        "https", 4, "see [docs](https://x.org) now", 0, 16},
        ReplacementCase{"OneCodeBodysMarkdown", "```\ncode\n```",
                        [](MkSelectionTestNote &note) {
                            const MkNode::Ptr body = note.topBlock(0)->childAt(1);
                            // The offsets count in the code body, but the caret is checked in the
                            // Markdown of the whole block: four characters for the opening fence
                            // line, then "cX", give 6.
                            note.select(mkContentPosition(body, 1), mkContentPosition(body, 3));
                        },
                        "X", 4, "```\ncXe\n```", 0, 6},
        ReplacementCase{"OneTableCellsMarkdown", "| a | b |\n| --- | --- |\n| cell | d |",
                        [](MkSelectionTestNote &note) {
                            const auto table =
                                std::dynamic_pointer_cast<MkTableNode>(note.topBlock(0));
                            // Row 0 is the header, so index 1 is the first body row. The caret
                            // offset of 4 counts in the cell's text, without the pipe and space
                            // before it.
                            const MkNode::Ptr cell = tableCellsOf(*tableRowsOf(*table).at(1)).at(0);
                            note.select(mkContentPosition(cell, 1), mkContentPosition(cell, 3));
                        },
                        "*X*", 4, "| a | b |\n| --- | --- |\n| c*X*l | d |", 0, 4},
        ReplacementCase{"PlainText", "abcdef",
                        [](MkSelectionTestNote &note) {
                            // The content offsets are kept, so the Markdown strategy declines and
                            // the plain text one acts.
                            note.selectExactly(mkContentPosition(note.topBlock(0), 1),
                                               mkContentPosition(note.topBlock(0), 3));
                        },
                        "X", 5, "aXdef", 0, 2},
        ReplacementCase{"RichText", "Hello **world** end",
                        [](MkSelectionTestNote &note) {
                            // Content 8 to 13 is "rld e". The bold run is closed after "wo" and
                            // the new text goes behind the closing marks, which puts the caret at
                            // 6 + 6 + 1 = 13.
                            note.selectExactly(mkContentPosition(note.topBlock(0), 8),
                                               mkContentPosition(note.topBlock(0), 13));
                        },
                        "X", 6, "Hello **wo**Xnd", 0, 13}),
    [](const testing::TestParamInfo<ReplacementCase> &info) { return info.param.name; });

TEST(SelectionReplacementEdgeTest, AnEmptyParseLeavesOneEmptyParagraph)
{
    // Both rounds select the whole note. The widened one starts at offset 1 and depends on the
    // boundary side to reach 0, so it takes the other path to an empty result.
    for (const bool widened : {false, true}) {
        MkSelectionTestNote note(QStringLiteral("abc\n\ndef"));
        const auto context = widened ? std::optional(kAheadInside) : std::nullopt;
        note.select(mkContentPosition(note.topBlock(0), widened ? 1 : 0),
                    mkContentPosition(note.topBlock(1), 3), context);

        EXPECT_TRUE(
            note.run([](MkDocumentView &view) { return replaceSelection(view, QString()); }));

        // Empty Markdown yields no blocks, but the caret needs a text block to stand in, so one
        // empty paragraph must be there.
        ASSERT_EQ(note.topBlockIds().size(), 1) << widened;
        const auto paragraph = std::dynamic_pointer_cast<MkParagraphNode>(note.topBlock(0));
        ASSERT_TRUE(paragraph);
        EXPECT_EQ(paragraph->text(), QString());
        EXPECT_EQ(note.exported(), QString());
        EXPECT_EQ(note.caretInBlockMarkdown(), std::pair(qsizetype(0), qsizetype(0)));

        EXPECT_TRUE(note.editor->undo());
        EXPECT_EQ(note.exported(), QStringLiteral("abc\n\ndef"));
    }
}

TEST(SelectionReplacementEdgeTest, TheUsersOwnSentinelCharacterSurvivesAndNoneIsAdded)
{
    MkSelectionTestNote note(QStringLiteral("a") + kMkCaretSentinel + QStringLiteral("bc\n\ndef"));
    // The sentinel counts as an ordinary character of the first paragraph. Offset 3 is therefore
    // after "b", and the three characters before it stay.
    note.select(mkContentPosition(note.topBlock(0), 3), mkContentPosition(note.topBlock(1), 1));

    EXPECT_TRUE(
        note.run([](MkDocumentView &view) { return replaceSelection(view, QStringLiteral("X")); }));

    EXPECT_EQ(note.exported(), QStringLiteral("a") + kMkCaretSentinel + QStringLiteral("bXef"));
    // After the new text, where the sentinel would have put it.
    EXPECT_EQ(note.caretInBlockMarkdown(), std::pair(qsizetype(0), qsizetype(4)));
}

TEST(SelectionReplacementEdgeTest, TheUsersOwnSentinelCharacterSurvivesAWidenedReplacement)
{
    MkSelectionTestNote note(QStringLiteral("x\n\nab") + kMkCaretSentinel + QStringLiteral("c"));
    // The start widens to 0 and removes "x". The end is after "ab", so the user's own sentinel is
    // the first character kept, directly behind the caret.
    note.select(mkContentPosition(note.topBlock(0), 1), mkContentPosition(note.topBlock(1), 2),
                kAheadInside);

    EXPECT_TRUE(
        note.run([](MkDocumentView &view) { return replaceSelection(view, QStringLiteral("Y")); }));

    EXPECT_EQ(note.exported(), QStringLiteral("Y") + kMkCaretSentinel + QStringLiteral("c"));
    EXPECT_EQ(note.caretInBlockMarkdown(), std::pair(qsizetype(0), qsizetype(1)));
}

TEST(SelectionReplacementEdgeTest, NothingAppliesWithoutASelection)
{
    MkSelectionTestNote note(QStringLiteral("abc"));
    note.editor->documentViewModel().rootNodeViewModel().setSelection(std::nullopt);

    // Each strategy declines without a selection, so replaceSelection returns false and the text
    // is not inserted anywhere.
    EXPECT_FALSE(
        note.run([](MkDocumentView &view) { return replaceSelection(view, QStringLiteral("X")); }));
    EXPECT_EQ(note.exported(), QStringLiteral("abc"));
}

} // namespace
