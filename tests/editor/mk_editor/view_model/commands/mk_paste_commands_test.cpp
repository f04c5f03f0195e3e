/*
 * Runs the paste commands on small notes and compares the Markdown, the caret and, in several
 * tests, the state after undo with what is expected. Notes are strings with ‸ at the caret and ⟦ ⟧
 * around a selection. Parameterized cases pass them to runCase, while other tests keep a
 * MkCommandCase so they can inspect node ids, sections or the asset store between runs. For table
 * cells and fence lines a view-only command has to place the caret before the paste runs. The rich
 * clipboard tests preload the root's asset store and follow how a clash of ids is settled.
 */
#include "mk_command_harness.h"

#include "editor/mk_editor/clipboard/mk_rich_clipboard_payload.h"
#include "editor/mk_editor/document/assets/mk_asset_store.h"
#include "editor/mk_editor/document/editing/mk_table_structure.h"
#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_media_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/view_model/commands/mk_paste_rich_clipboard_command.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/view_model/commands/mk_paste_text_command.h"
#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"
#include "editor/mk_editor/view_model/commands/mk_view_only_command.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The strings are UTF-8 and become QStrings only in the test body, so the tables below can hold
// carets and raw bytes directly.
struct PasteCase
{
    const char *name;
    const char *before;
    const char *pasted;
    const char *after;
    // Defaulted, so a row can leave it out; a row needs it only when the paste itself changes how
    // many sentinel characters the note holds.
    MkCommandCaseOptions options = {};
};

// For a paste whose own text contains the sentinel character: the note then rightly holds one more
// of them after the command than before.
MkCommandCaseOptions addingOneSentinelCharacter()
{
    MkCommandCaseOptions options;
    options.sentinelsAddedByEachCommand = 1;
    return options;
}

// Pastes with the caret at the end of the note's first block.
class PasteWithCaretAtForTest : public MkRecordedHistoryCommand
{
public:
    explicit PasteWithCaretAtForTest(QString text) : m_text(std::move(text)) {}

    void execute(MkDocumentView &view) const override
    {
        // The cast is unchecked, so the note's first block must be a text node.
        const auto first =
            std::static_pointer_cast<MkTextNode>(firstTopBlockNodeIn(*view.document().root()));
        // The position equals the text's length, so it lies after the last character. It is worked
        // out when the command runs, which lets a note without a ‸ marker be used.
        PasteTextCommand(m_text, DocumentPosition(first, TextNodePosition(first->text().size())))
            .execute(view);
    }

private:
    QString m_text;
};

class PasteTextCaseTest : public ::testing::TestWithParam<PasteCase>
{
};

TEST_P(PasteTextCaseTest, PastesAndUndoes)
{
    // The pasted text goes in through the command alone; the caret or selection it acts on comes
    // from the markers in the "before" string.
    const PasteCase &paste = GetParam();
    runCase(QString::fromUtf8(paste.before),
            {mkCommand<PasteTextCommand>(QString::fromUtf8(paste.pasted))},
            QString::fromUtf8(paste.after), paste.options);
}

// Text before the caret joins the first pasted line and text after it joins the last: "ab‸cd" with
// "x\n\ny" gives "abx" and "ycd". A paste that starts with a blank line leaves the caret's
// paragraph as it was and begins a new one. The literals "a\xEE\x80\x80" "b" must stay split,
// because a hex escape takes in every hex digit that follows and would swallow the "b".
INSTANTIATE_TEST_SUITE_P(
    IntoAParagraph, PasteTextCaseTest,
    ::testing::Values(
        PasteCase{"AWordGoesInAtTheCaret", "one ‸two", "big ", "one big ‸ⁱtwo"},
        PasteCase{"TwoLinesBecomeBlocks", "ab‸cd", "x\n\ny", "abx\n\ny‸ⁱcd"},
        PasteCase{"AWordInAHeadingKeepsTheLevel", "## Ti‸tle", "x", "## Tix‸ⁱtle"},
        PasteCase{"MarkdownIsReadInALine", "a ‸", "**b**", "a **b**‸ⁱ"},
        PasteCase{"ParagraphsAfterTheCaretKeepTheirPlace", "one‸\n\nlast", "\n\ntwo\n\nthree",
                  "one\n\ntwo\n\nthree‸ⁱ\n\nlast"},
        PasteCase{"APasteIntoAQuoteStaysInTheQuote", "> a‸", "\n\nb", "> a\n>\n> b‸ⁱ"},
        PasteCase{"TheSentinelCharacterOfThePasteIsKept", "x‸", "a\xEE\x80\x80" "b",
                  "xa\xEE\x80\x80" "b‸ᵐⁱ", addingOneSentinelCharacter()},
        PasteCase{"TheSentinelCharacterOfTheParagraphIsKept", "\xEE\x80\x80x‸", "y",
                  "\xEE\x80\x80xy‸ᵐⁱ"},
        // Without a sentinel the caret goes after the paste's length in the first block it wrote.
        PasteCase{"TheSentinelCharacterIsKeptAcrossLines", "\xEE\x80\x80x‸", "y\n\nz",
                  "\xEE\x80\x80xy‸ᵐ\n\nz"},
        PasteCase{"AWordPastedIntoAFormulaJoinsItsTex", "x $m‸ᵐⁱ$ y", "ab", "x $mab‸ᵐⁱ$ y"},
        PasteCase{"AWordPastedIntoAnEmptyFormulaJoinsItsTex", "x $‸ᵐⁱ$", "a b", "x $a b‸ᵐⁱ$"}));

// In a list, each pasted line becomes an item at the caret's level, and a single line stays
// inline. A code body takes the text verbatim: the blank line, the pipe and the CRLF all survive,
// and the rest of the split line, "de", follows the last pasted line.
INSTANTIATE_TEST_SUITE_P(
    Elsewhere, PasteTextCaseTest,
    ::testing::Values(
        PasteCase{"ACodeBlockPastedIntoAListItemIsDroppedAndTheParagraphBecomesAnItem",
                  "- a‸", "\n\n```\ncode\n```\n\npara", "- a\n- para‸ⁱ"},
        PasteCase{"LinesPastedIntoANestedItemStayAtItsLevel", "- a\n  - b‸", "\nc",
                  "- a\n  - b\n  - c‸ⁱ"},
        PasteCase{"ASingleLineInAListItemIsInline", "- a‸", "*b*", "- a*b*‸ⁱ"},
        PasteCase{"ACodeBodyKeepsEveryBreak", "```\nco‸de\n```", "a\n\n| b\r\nc",
                  "```\ncoa\n\n| b\r\nc‸de\n```"}));

// The ids tell whether a paste kept the paragraph or built new blocks from its source.
TEST(PasteTextCommandTest, AWordKeepsTheParagraphsIdAndTwoLinesReplaceIt)
{
    MkCommandCase word(QStringLiteral("one ‸two"));
    // Copied before the run, since the paste may put another node in this one's place.
    const QString id = firstTopBlockNodeIn(*word.document().root())->id();
    word.run(PasteTextCommand(QStringLiteral("big ")));
    EXPECT_EQ(firstTopBlockNodeIn(*word.document().root())->id(), id);

    MkCommandCase lines(QStringLiteral("one ‸two"));
    const QString linesId = firstTopBlockNodeIn(*lines.document().root())->id();
    lines.run(PasteTextCommand(QStringLiteral("a\n\nb")));
    // Two lines cannot stay in one paragraph, so the first block is a new node even though its
    // text still begins with "one ".
    EXPECT_NE(firstTopBlockNodeIn(*lines.document().root())->id(), linesId);
    EXPECT_EQ(lines.marked(), QStringLiteral("one a\n\nb‸ⁱtwo"));
}

TEST(PasteTextCommandTest, AnAnchorTakesThePlaceOfTheCaret)
{
    MkCommandCase note(QStringLiteral("first‸\n\nsecond"));
    // Fetched before the run because the anchor needs the node itself; the marked caret stays in
    // the first block.
    const MkNode::Ptr second = nextTopBlockNode(*firstTopBlockNodeIn(*note.document().root()));
    // Offset 3 in "second" falls between "sec" and "ond", and the caret must end there after the
    // "x", not back in "first".
    note.run(PasteTextCommand(QStringLiteral("x"),
                              DocumentPosition(second, TextNodePosition(3))));
    EXPECT_EQ(note.marked(), QStringLiteral("first\n\nsecx‸ⁱond"));
}

TEST(PasteTextCommandTest, ASelectionIsReplaced)
{
    // The selected "bc" is removed and the caret ends after the inserted text, with nothing left
    // selected.
    runCase(QStringLiteral("a⟦bc⟧d"), {mkCommand<PasteTextCommand>(QStringLiteral("X"))},
            QStringLiteral("aX‸ᵐd"));
}

// Replaced as the block's one line of source, every line after the first would be lost.
TEST(PasteTextCommandTest, LinesPastedOverASelectionInOneParagraphAllArrive)
{
    runCase(QStringLiteral("a⟦bc⟧d"), {mkCommand<PasteTextCommand>(QStringLiteral("x\n\ny"))},
            QStringLiteral("ax\n\ny‸ⁱd"));
}

TEST(PasteTextCommandTest, AnEmptyTextChangesNothing)
{
    // The caret must stay put as well as the text, which is why the expected string repeats the
    // marker.
    runCase(QStringLiteral("a‸b"), {mkCommand<PasteTextCommand>(QString())},
            QStringLiteral("a‸b"));
}

// A long paste goes in as whole sections; the blocks after the caret follow it and every
// section keeps its size limits.
TEST(PasteTextCommandTest, AThousandParagraphsArePastedInOrderBeforeTheRest)
{
    // These 200 blocks already stand after the caret, so the test also covers a paste that has to
    // push existing content along.
    QStringList before;
    for (int index = 0; index < 200; ++index) {
        before.append(QStringLiteral("b%1").arg(index));
    }
    QStringList paragraphs;
    for (int index = 0; index < 1000; ++index) {
        paragraphs.append(QStringLiteral("p%1").arg(index));
    }
    // No caret marker here; the command run below finds its own position at the end of "start".
    const QString original = QStringLiteral("start\n\n") + before.join(QStringLiteral("\n\n"));
    MkCommandCase note(original);
    // The leading blank line keeps "start" a paragraph of its own; without it "p0" would be joined
    // to it.
    note.run(PasteWithCaretAtForTest(QStringLiteral("\n\n") + paragraphs.join(QStringLiteral("\n\n"))));
    // Comparing the whole text catches a lost, doubled or misplaced paragraph anywhere among the
    // 1201.
    EXPECT_EQ(note.text(), QStringLiteral("start\n\n") + paragraphs.join(QStringLiteral("\n\n"))
                               + QStringLiteral("\n\n") + before.join(QStringLiteral("\n\n")));
    EXPECT_TRUE(note.marked().contains(QStringLiteral("p999‸ⁱ")));
    // Only direct children of the root that are sections are counted and measured; other children
    // are passed over.
    qsizetype sections = 0;
    for (const MkNode::Ptr &child : note.document().root()->children()) {
        if (child->isSectionNode()) {
            ++sections;
            EXPECT_LE(child->childCount(), 160);
            EXPECT_GE(child->childCount(), 30);
        }
    }
    // Without this check a root that had no sections at all would pass the size limits above,
    // since the loop would never test them.
    EXPECT_GT(sections, 5);
    // Undoes until nothing is left, so the test does not depend on how many history steps the
    // paste took.
    while (note.editor().undo()) {
    }
    EXPECT_EQ(note.text(), original);
    // A single redo has to bring the pasted paragraphs back, directly after "start".
    ASSERT_TRUE(note.editor().redo());
    EXPECT_TRUE(note.text().startsWith(QStringLiteral("start\n\np0\n\n")));
}

// Three data URIs with different content. Two share the image type, so a test can tell by content
// alone which of them an id holds.
const QString kRedPixel = QStringLiteral("data:image/png;base64,cmVk");
const QString kBluePixel = QStringLiteral("data:image/png;base64,Ymx1ZQ==");
const QString kBeep = QStringLiteral("data:audio/mpeg;base64,YmVlcA==");

TEST(PasteRichClipboardCommandTest, AClashingImageIdIsStoredAsACopyAndReusedByTheNextPaste)
{
    // The note already uses the id that the clipboard will bring, and the two stand for different
    // images.
    MkCommandCase note(QStringLiteral("![x](mk:image:0000aaaa)\n\n‸"));
    MkAssetStore &store = note.document().root()->assetStore();
    store.addDataUri(QStringLiteral("image:0000aaaa"), kRedPixel);
    const PasteRichClipboardCommand paste(MkRichClipboardPayload(
        QStringLiteral("![y](mk:image:0000aaaa)"), {{QStringLiteral("image:0000aaaa"), kBluePixel}}));

    // The clash is settled on the incoming side: the pasted reference is rewritten to the "-copy"
    // id, while the note's own reference and asset stay as they were.
    note.run(paste);
    EXPECT_EQ(note.text(),
              QStringLiteral("![x](mk:image:0000aaaa)\n\n![y](mk:image:0000aaaa-copy)"));
    ASSERT_TRUE(store.contains(QStringLiteral("image:0000aaaa-copy")));
    EXPECT_EQ(store.asset(QStringLiteral("image:0000aaaa-copy"))->dataUri(), kBluePixel);
    EXPECT_EQ(store.asset(QStringLiteral("image:0000aaaa"))->dataUri(), kRedPixel);

    // The same payload again. The caret is still behind the first pasted image, so the second
    // lands on the same line.
    note.run(paste);
    EXPECT_EQ(note.text(), QStringLiteral("![x](mk:image:0000aaaa)\n\n"
                                          "![y](mk:image:0000aaaa-copy)![y](mk:image:0000aaaa-copy)"));
    // "-copy" already holds exactly this content, so it is used again and no further id is made.
    EXPECT_FALSE(store.contains(QStringLiteral("image:0000aaaa-copy-2")));
}

TEST(PasteRichClipboardCommandTest, TheCopyNumberGrowsPastCopiesWithOtherContent)
{
    MkCommandCase note(QStringLiteral("‸"));
    MkAssetStore &store = note.document().root()->assetStore();
    // Both the plain id and its first copy are taken by other content, so neither can be reused
    // for the blue image and the search has to go on to "-copy-2".
    store.addDataUri(QStringLiteral("image:1"), kRedPixel);
    store.addDataUri(QStringLiteral("image:1-copy"), kRedPixel);
    note.run(PasteRichClipboardCommand(MkRichClipboardPayload(
        QStringLiteral("![](mk:image:1)"), {{QStringLiteral("image:1"), kBluePixel}})));
    EXPECT_EQ(note.text(), QStringLiteral("![](mk:image:1-copy-2)"));
    EXPECT_EQ(store.asset(QStringLiteral("image:1-copy-2"))->dataUri(), kBluePixel);
}

TEST(PasteRichClipboardCommandTest, AnAudioAssetShowsAsAMediaNodeAndUndoKeepsTheAsset)
{
    MkCommandCase note(QStringLiteral("a‸"));
    // The Markdown uses image syntax, yet the audio asset has to produce a media node.
    note.run(PasteRichClipboardCommand(MkRichClipboardPayload(
        QStringLiteral("![beep](mk:audio:12345678)"),
        {{QStringLiteral("audio:12345678"), kBeep}})));
    EXPECT_EQ(note.text(), QStringLiteral("a![beep](mk:audio:12345678)"));
    const MkNode::Ptr paragraph = firstTopBlockNodeIn(*note.document().root());
    qsizetype media = 0;
    // Walks the whole paragraph, so the check holds wherever the node sits: exactly one media node
    // and not a single image node.
    paragraph->forEachInSubtree([&](const MkNode &node) {
        media += node.nodeKind() == MkNodeKind::InlineMedia ? 1 : 0;
        EXPECT_NE(node.nodeKind(), MkNodeKind::InlineImage);
    });
    EXPECT_EQ(media, 1);

    ASSERT_TRUE(note.editor().undo());
    EXPECT_EQ(note.text(), QStringLiteral("a"));
    // Undo takes back the text but not the stored asset, so the id still resolves if the reference
    // comes back.
    EXPECT_TRUE(note.document().root()->assetStore().contains(QStringLiteral("audio:12345678")));
}

TEST(PasteRichClipboardCommandTest, AMalformedDataUriIsMergedAsNoMedium)
{
    MkCommandCase note(QStringLiteral("‸"));
    // "bad" is not a data URI. The reference is still pasted and the id is still entered in the
    // store, so malformed content does not make the paste fail.
    note.run(PasteRichClipboardCommand(MkRichClipboardPayload(
        QStringLiteral("![](mk:audio:1)"), {{QStringLiteral("audio:1"), QStringLiteral("bad")}})));
    EXPECT_EQ(note.text(), QStringLiteral("![](mk:audio:1)"));
    EXPECT_TRUE(note.document().root()->assetStore().contains(QStringLiteral("audio:1")));
}

// Puts the caret where the harness's markers cannot: into a table cell or onto a fence line.
class PlaceCaretWithFinderForTest : public MkViewOnlyCommand
{
public:
    using Finder = std::function<std::optional<DocumentPosition>(MkDocumentView &)>;

    explicit PlaceCaretWithFinderForTest(Finder finder) : m_finder(std::move(finder)) {}

    void execute(MkDocumentView &view) const override
    {
        // The finder runs only now, against the live document. If it finds nothing the caret stays
        // where it was and no error is raised here; the test's later text comparison has to show
        // it.
        if (const std::optional<DocumentPosition> position = m_finder(view)) {
            view.documentViewModel().setCaretPositionAtPositionSilently(*position);
        }
    }

private:
    Finder m_finder;
};

// Walks the top blocks in document order and returns the first of the given kind, or null if there
// is none.
MkNode::Ptr firstTopBlockOfKind(MkDocumentView &view, MkNodeKind kind)
{
    for (MkNode::Ptr block = firstTopBlockNodeIn(*view.document().root()); block;
         block = nextTopBlockNode(*block)) {
        if (block->nodeKind() == kind) {
            // Callers go straight on to the block's children, so the match is materialized before
            // it is handed out; the blocks passed over are left alone.
            view.document().ensureNodeMaterialized(*block);
            return block;
        }
    }
    return nullptr;
}

// Rows count from the header as 0, and the "---" line is not a row: in "| a | b |", "---", "| c |
// d |", row 1 and column 0 is the cell "c".
PlaceCaretWithFinderForTest caretInCell(qsizetype row, qsizetype column, qsizetype offset)
{
    // Captures by value, because the finder runs after this function has returned.
    return PlaceCaretWithFinderForTest([=](MkDocumentView &view) -> std::optional<DocumentPosition> {
        const auto table =
            std::dynamic_pointer_cast<MkTableNode>(firstTopBlockOfKind(view, MkNodeKind::Table));
        // The bound is checked before at(), which requires an index inside the list.
        if (!table || row >= tableRowsOf(*table).size()) {
            return std::nullopt;
        }
        const auto cell = tableCellAtColumn(*tableRowsOf(*table).at(row), column, false);
        if (!cell || !cell->hasChildren()) {
            return std::nullopt;
        }
        // The position belongs to the cell's first child, not the cell itself, so a cell without
        // children has no place for a caret and was turned away above.
        return DocumentPosition(cell->childAt(0), TextNodePosition(offset));
    });
}

struct CellPasteCase
{
    const char *name;
    const char *note;
    qsizetype row;
    qsizetype column;
    qsizetype offset;
    const char *pasted;
    // With "¦" typed where the caret ended.
    const char *after;
};

class PasteIntoTableCellTest : public ::testing::TestWithParam<CellPasteCase>
{
};

TEST_P(PasteIntoTableCellTest, SpreadsTheTextAndUndoes)
{
    const CellPasteCase &paste = GetParam();
    MkCommandCase note(QString::fromUtf8(paste.note));
    // Taken from the note rather than from the literal, so the comparison after undo uses the
    // editor's own output on both sides.
    const QString original = note.text();
    // Must come before the paste, which carries no anchor and therefore goes to the current caret.
    note.run(caretInCell(paste.row, paste.column, paste.offset));
    note.run(PasteTextCommand(QString::fromUtf8(paste.pasted)));
    // Typing a visible character turns the final caret position into something the plain text can
    // show.
    note.run(InsertTextCommand(QStringLiteral("¦")));
    EXPECT_EQ(note.text(), QString::fromUtf8(paste.after)) << qPrintable(note.text());
    // Both the paste and the typed character have to be undone, so this runs until the history is
    // exhausted.
    while (note.editor().undo()) {
    }
    EXPECT_EQ(note.text(), original);
}

// Pipes split cells and line breaks split rows, from the caret's cell onwards. The caret's cell
// keeps its text around the insertion while later cells are overwritten: "1|2|3" at the start of
// "b" gives "1b" and replaces "c" with "2", and "3" has no column left. The next line adds a row
// whose skipped first column is empty. A line break at the very end adds no row.
INSTANTIATE_TEST_SUITE_P(
    Cells, PasteIntoTableCellTest,
    ::testing::Values(
        CellPasteCase{"TwoLinesWithoutPipesJoinWithoutSeparator",
                      "| a | b |\n| --- | --- |\n| c | d |", 1, 0, 1, "x\ny",
                      "| a | b |\n| --- | --- |\n| cxy¦ | d |"},
        CellPasteCase{"RowsFillTheColumnsFromTheCaretAndDropTheRest",
                      "| h1 | h2 | h3 |\n| --- | --- | --- |\n| a | b | c |", 1, 1, 0,
                      "1|2|3\n4|5|6",
                      "| h1 | h2 | h3 |\n| --- | --- | --- |\n| a | 1b | 2 |\n|  | 4 | 5¦ |"},
        CellPasteCase{"CellsAreNotTrimmedAndATrailingPipeGivesAnEmptyCell",
                      "| h1 | h2 |\n| --- | --- |\n| q | z |", 1, 0, 1, " x |",
                      "| h1 | h2 |\n| --- | --- |\n| q x  | ¦ |"},
        CellPasteCase{"ALeadingPipeIsDroppedAndCRLFEndsARow",
                      "| h1 | h2 |\n| --- | --- |\n| q | z |", 1, 0, 0, "|1|2\r\n|3|4\r\n",
                      "| h1 | h2 |\n| --- | --- |\n| 1q | 2 |\n| 3 | 4¦ |"}));

TEST(PasteTextCommandTest, ATableEndingInAPipeLeavesTheCaretAtTheEndOfItsLastCell)
{
    MkCommandCase note(QStringLiteral("‸"));
    note.run(PasteTextCommand(QStringLiteral("| a | b |\n| --- | --- |\n| c | d |")));
    // The caret must be inside the cell "d", not behind the closing pipe, so the typed character
    // appears before that pipe.
    note.run(InsertTextCommand(QStringLiteral("¦")));
    EXPECT_EQ(note.text(), QStringLiteral("| a | b |\n| --- | --- |\n| c | d¦ |"));
}

TEST(PasteTextCommandTest, AFenceLineTakesOnlyTheFirstLineAsItsLanguage)
{
    MkCommandCase note(QStringLiteral("```\ncode\n```"));
    note.run(PlaceCaretWithFinderForTest([](MkDocumentView &view) -> std::optional<DocumentPosition> {
        // Child 0 is the opening fence line, and offset 3 is just behind its three backticks,
        // where the language goes.
        const MkNode::Ptr block = firstTopBlockOfKind(view, MkNodeKind::CodeBlock);
        return block ? std::optional<DocumentPosition>(
                           DocumentPosition(block->childAt(0), TextNodePosition(3)))
                     : std::nullopt;
    }));
    // "more" is dropped: a fence line is a single line, and the code body below must not change.
    note.run(PasteTextCommand(QStringLiteral("js\nmore")));
    EXPECT_EQ(note.text(), QStringLiteral("```js\ncode\n```"));
    const auto block = std::static_pointer_cast<MkCodeBlockNode>(
        firstTopBlockNodeIn(*note.document().root()));
    EXPECT_EQ(block->language(), QStringLiteral("js"));
}

} // namespace
