/*
 * Types characters one keystroke at a time and checks the editing help that goes with them: paired
 * brackets, stepping over closers, block shortcuts, heading prefixes and code fences. Each
 * TypedCase gives the note before, the keys and the note after, with ‸ for the caret and ⟦ ⟧ for a
 * selection, and goes through runCase(), which also undoes and redoes the typing. The
 * TypingIncremental tests compare node ids around a keystroke to show how little of a block is
 * parsed again. The TypingHistory tests use a manual clock to show when keystrokes share an undo
 * step.
 */
#include "../mk_command_harness.h"

#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"

#include <gtest/gtest.h>

namespace {

struct TypedCase
{
    const char *name;
    const char *before;
    // Each character is one keystroke.
    const char *typed;
    const char *after;
    // Left out by cases that run with the harness defaults; the helpers below build the other
    // settings.
    MkCommandCaseOptions options = {};
};

// Starts from the default set because the option carries the whole set of symbols. Passing a set
// built from nothing would switch off pairing for the other symbols too.
MkCommandCaseOptions withoutSymbol(const QString &symbol)
{
    MkCommandCaseOptions options;
    QSet<QString> symbols = MkDocumentView::defaultAutoPairMarkdownSyntaxSymbols();
    symbols.remove(symbol);
    options.autoPairMarkdownSyntaxSymbols = symbols;
    return options;
}

MkCommandCaseOptions plainTextNote()
{
    MkCommandCaseOptions options;
    options.plainText = true;
    return options;
}

MkCommandCaseOptions withoutAutoPairing()
{
    MkCommandCaseOptions options;
    options.autoPairMarkdownSyntaxEnabled = false;
    return options;
}

class TypingCaseTest : public ::testing::TestWithParam<TypedCase>
{
};

TEST_P(TypingCaseTest, TypesAndUndoes)
{
    const TypedCase &typing = GetParam();
    MkCommandList commands;
    // One command per character matters here: pairing and shortcuts react to the state left by the
    // key before. In "()x" the ")" can step over the closer because "(" has already added it.
    for (const QChar character : QString::fromUtf8(typing.typed)) {
        commands.append(mkCommand<InsertTextCommand>(QString(character)));
    }
    runCase(QString::fromUtf8(typing.before), commands, QString::fromUtf8(typing.after),
            typing.options);
}

// The characters around the caret decide whether an opener pairs. "(" before a letter and "*"
// after a letter stay alone, while "[" after a letter still pairs. A typed closer moves past an
// equal one instead of doubling it: "()x" ends as "()x", not "())x". With "[" taken out of the
// symbols the closer isn't stepped over, so "]" typed in "[a‸]" gives "[a]]".
INSTANTIATE_TEST_SUITE_P(
    Pairs, TypingCaseTest,
    ::testing::Values(
        TypedCase{"ParenthesisPairs", "‸", "(", "(‸ᵐⁱ)"},
        TypedCase{"ClosingParenthesisStepsOver", "‸", "()x", "()x‸ᵐⁱ"},
        TypedCase{"ParenthesisBeforeALetterIsAlone", "‸a", "(", "(‸ᵐⁱa"},
        TypedCase{"AsteriskAfterALetterIsAlone", "a‸", "*", "a*‸ᵐⁱ"},
        TypedCase{"BracketAfterALetterPairs", "a‸", "[", "a[‸ᵐⁱ]"},
        TypedCase{"UnderscoreIsNotInTheDefaultSet", "‸", "_", "_‸ᵐⁱ"},
        TypedCase{"ClosingBracketDoesNotStepOverWithoutItsOpener", "[a‸]", "]",
                  "[a]‸ᵐⁱ]", withoutSymbol(QStringLiteral("["))},
        TypedCase{"EscapedParenthesisIsAlone", "\\‸", "(", "\\(‸ᵐⁱ"},
        TypedCase{"ParenthesisPairsInsideInlineCode", "`a‸ b`", "(", "`a(‸ᵐⁱ) b`"},
        TypedCase{"ClosingParenthesisStepsOverInsideInlineCode", "`a‸ b`", "()x",
                  "`a()x‸ᵐⁱ b`"},
        TypedCase{"BracePairs", "‸", "{", "{‸ᵐⁱ}"},
        TypedCase{"ClosingBraceStepsOverABrace", "a‸}", "}", "a}‸ᵐⁱ"},
        TypedCase{"ClosingBraceStepsOverAPair", "‸", "{}x", "{}x‸ᵐⁱ"},
        TypedCase{"SelectionIsReplacedByTheOpener", "a⟦bc⟧d", "(", "a(‸ᵐd"},
        TypedCase{"NoPairsWithAutoPairingOff", "‸", "(", "(‸ᵐⁱ", withoutAutoPairing()},
        TypedCase{"PlainTextNoteGetsNoPairs", "‸", "(", "(‸ᵐⁱ", plainTextNote()}),
    [](const ::testing::TestParamInfo<TypedCase> &info) { return info.param.name; });

// One "*" typed before a closing "**" moves the caret past both asterisks. In "*b* c" the closing
// star must not leave an extra one behind.
INSTANTIATE_TEST_SUITE_P(
    Markers, TypingCaseTest,
    ::testing::Values(TypedCase{"AsteriskStepsOverTheClosingStrongMarker", "**a‸**", "*",
                                "**a**‸ᵐⁱ"},
                      TypedCase{"AsteriskClosesTheOpenMarker", "*a‸", "*", "*a*‸ᵐⁱ"},
                      TypedCase{"StarredWordIsTypedThrough", "a ‸", "*b* c", "a *b* c‸ᵐⁱ"}),
    [](const ::testing::TestParamInfo<TypedCase> &info) { return info.param.name; });

// A shortcut fires on the blank that ends its marker, and a new item joins a list next to it: "1.
// " typed above "1. b" makes "b" number 2. Inside a heading, and in a plain-text note, the same
// keys stay ordinary text. A blank at the start of an item moves the item one level deeper.
INSTANTIATE_TEST_SUITE_P(
    Shortcuts, TypingCaseTest,
    ::testing::Values(
        TypedCase{"HashAndBlankMakeAHeading", "‸", "# ", "# ‸ᵐ"},
        TypedCase{"QuoteMarkerMakesAQuote", "‸a", "> ", "> ‸a"},
        TypedCase{"BulletJoinsTheListBefore", "- a\n\n‸b", "- ", "- a\n- ‸b"},
        TypedCase{"NumberJoinsTheListAfter", "‸a\n\n1. b", "1. ", "1. ‸a\n2. b"},
        TypedCase{"FenceWithLanguageMakesACodeBlock", "‸", "```js ", "```js\n‸\n```"},
        TypedCase{"NoListShortcutInAHeading", "## ‸a", "- ", "## - ‸ᵐⁱa"},
        TypedCase{"NoQuoteShortcutInAHeading", "## ‸a", "> ", "## > ‸ᵐⁱa"},
        TypedCase{"TaskBoxAtItemStartMakesATask", "- ‸a", "[ ] ", "- [ ] ‸a"},
        TypedCase{"BlankAtItemStartIndents", "- a\n  - b\n    - ‸c", " ",
                  "- a\n  - b\n      - ‸c"},
        TypedCase{"PlainTextNoteGetsNoShortcuts", "‸", "# ", "# ‸ᵐⁱ", plainTextNote()}),
    [](const ::testing::TestParamInfo<TypedCase> &info) { return info.param.name; });

// The caret stands among the hashes, a place that only a Markdown offset can name. "#" typed in
// "#‸# a" gives a level 3 heading, while "x" breaks the prefix and turns "##x a" into body text
// with a content caret.
INSTANTIATE_TEST_SUITE_P(
    HeadingPrefix, TypingCaseTest,
    ::testing::Values(TypedCase{"HashInThePrefixRaisesTheLevel", "#‸ᵐ# a", "#", "##‸ᵐ# a"},
                      TypedCase{"LetterBeforeTheBlankMakesBodyText", "##‸ᵐ a", "x",
                                "##x‸ a"}),
    [](const ::testing::TestParamInfo<TypedCase> &info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Inline, TypingCaseTest,
    ::testing::Values(TypedCase{"EndOfABoldRunExtendsIt", "**b‸ᵐⁱ** c", "x", "**bx‸ᵐⁱ** c"},
                      TypedCase{"StartBeforeAnImageAddsARun", "‸![i](u.png) b", "x",
                                "x‸ᵐⁱ![i](u.png) b"},
                      TypedCase{"LetterInARevealedLinkStaysInIt", "[li‸ᵐⁱnk](u) b", "x",
                                "[lix‸ᵐⁱnk](u) b"}),
    [](const ::testing::TestParamInfo<TypedCase> &info) { return info.param.name; });

// The third backtick opens a code block only when a later fence can close it, and the blocks
// between the two become code, blank lines included. Without a later fence, or inside a quote, the
// backtick is plain text, so the rest of the note isn't swallowed.
INSTANTIATE_TEST_SUITE_P(
    Fence, TypingCaseTest,
    ::testing::Values(
        TypedCase{"ThirdBacktickClosesWithALaterFence", "``‸\n\nx\n\n```", "`",
                  "```\n‸\nx\n\n```"},
        TypedCase{"WithoutALaterFenceTheBacktickIsPlain", "``‸\n\nx", "`", "```‸ᵐⁱ\n\nx"},
        TypedCase{"NoClosureInAQuote", "> ``‸\n>\n> ```", "`", "> ```‸ᵐⁱ\n>\n> ```"}),
    [](const ::testing::TestParamInfo<TypedCase> &info) { return info.param.name; });

TEST(TypingFence, OneUndoRestoresTheParagraphs)
{
    MkCommandCase note(QStringLiteral("``‸\n\nx\n\n```"));
    note.run(InsertTextCommand(QStringLiteral("`")));
    const MkNode::Ptr first = firstTopBlockNodeIn(*note.document().root());
    ASSERT_TRUE(std::dynamic_pointer_cast<MkCodeBlockNode>(first));
    // With no second top block left, the paragraph "x" and the closing fence must both have gone
    // into the code block.
    EXPECT_FALSE(nextTopBlockNode(*first));
    // A single undo must bring back all the paragraphs, so the keystroke and the merge of the
    // blocks have to be one step.
    ASSERT_TRUE(note.editor().undo());
    EXPECT_EQ(note.text(), QStringLiteral("``\n\nx\n\n```"));
    EXPECT_FALSE(std::dynamic_pointer_cast<MkCodeBlockNode>(
        firstTopBlockNodeIn(*note.document().root())));
}

TEST(TypingIncremental, PairInsideInlineCodeKeepsTheCodeNode)
{
    MkCommandCase note(QStringLiteral("x `a‸ᵐⁱ b` y"));
    const auto block = std::dynamic_pointer_cast<MkRichTextNode>(
        firstTopBlockNodeIn(*note.document().root()));
    ASSERT_TRUE(block);
    // The ids in order stand for the block's nodes. A full parse of the block would make new
    // nodes, and the lists would differ even with the right text.
    QStringList idsBefore;
    for (const MkNode::Ptr &child : block->children()) {
        idsBefore.append(child->id());
    }
    note.run(InsertTextCommand(QStringLiteral("(")));
    EXPECT_EQ(note.text(), QStringLiteral("x `a() b` y"));
    QStringList idsAfter;
    for (const MkNode::Ptr &child : block->children()) {
        idsAfter.append(child->id());
    }
    EXPECT_EQ(idsAfter, idsBefore);
}

TEST(TypingIncremental, LetterInARevealedLinkParsesThatLinkAlone)
{
    MkCommandCase note(QStringLiteral("a [li‸ᵐⁱnk](u) b"));
    const auto block = std::dynamic_pointer_cast<MkRichTextNode>(
        firstTopBlockNodeIn(*note.document().root()));
    ASSERT_TRUE(block);
    // The three children are "a ", the link and " b". After the keystroke the outer two must keep
    // their ids while the link is replaced by a newly parsed node.
    ASSERT_EQ(block->childCount(), 3);
    const QString firstId = block->childAt(0)->id();
    const QString linkId = block->childAt(1)->id();
    const QString lastId = block->childAt(2)->id();
    note.run(InsertTextCommand(QStringLiteral("x")));
    ASSERT_EQ(block->childCount(), 3);
    EXPECT_EQ(block->childAt(0)->id(), firstId);
    EXPECT_NE(block->childAt(1)->id(), linkId);
    EXPECT_EQ(block->childAt(1)->nodeKind(), MkNodeKind::InlineLink);
    EXPECT_EQ(block->childAt(2)->id(), lastId);
    const std::optional<DocumentPosition> caret = 
        note.editor().documentViewModel().rootNodeViewModel().caretPosition();
    ASSERT_TRUE(caret);
    EXPECT_EQ(caret->node(), block->childAt(1));
    EXPECT_EQ(caret->offsetSpace(), OffsetSpace::markdown);
    // The caret started at offset 3 of the link's Markdown, after "[li". The typed "x" makes that
    // "[lix", so it now stands at 4, on the new link node and still in Markdown space.
    EXPECT_EQ(caret->offset(), 4);
}

TEST(TypingIncremental, PlainLetterInALongParagraphChangesOneRun)
{
    QString markdown;
    // Each round adds four shown letters and one blank, so 100 rounds give 500 shown characters;
    // the 500 letters added below make up the 1,000 that are checked.
    for (int run = 0; run < 100; ++run) {
        markdown += QStringLiteral("**bold** ");
    }
    markdown = markdown.left(markdown.size() - 1);
    // 100 bold runs and the plain text between and after them: 200 runs, 1,000 characters.
    markdown += QStringLiteral(" ") + QString(1000 - 500, QLatin1Char('t'));
    // The first five characters are "**bol", so the marker stands before the "d" of the first run
    // and the typed "x" gives "**bolxd**".
    MkCommandCase note(markdown.left(5) + QStringLiteral("‸ᵐⁱ") + markdown.mid(5));
    const auto block = std::dynamic_pointer_cast<MkRichTextNode>(
        firstTopBlockNodeIn(*note.document().root()));
    ASSERT_TRUE(block);
    ASSERT_GE(block->childCount(), 200);
    EXPECT_EQ(block->text().size(), 1000);
    QStringList idsBefore;
    for (const MkNode::Ptr &child : block->children()) {
        idsBefore.append(child->id());
    }
    MkDocumentView &view = note.editor().documentView();
    // Builds the syntax index before the keystroke, so the block has a cached entry that the edit
    // must carry along.
    view.richTextSyntaxIndexes().ensureFor(*block);

    note.run(InsertTextCommand(QStringLiteral("x")));

    QStringList idsAfter;
    for (const MkNode::Ptr &child : block->children()) {
        idsAfter.append(child->id());
    }
    EXPECT_EQ(idsAfter, idsBefore);
    EXPECT_EQ(block->childAt(0)->markdownText(), QStringLiteral("**bolxd**"));
    // Read as its own value before rebuild() is called below, so the comparison is between the
    // index the edit left and one made from scratch.
    const std::optional<MkRichTextSyntaxIndex> cached =
        view.richTextSyntaxIndexes().cachedIndex(block->id());
    ASSERT_TRUE(cached);
    EXPECT_TRUE(cached->matches(*block));
    EXPECT_EQ(cached->points().size(),
              view.richTextSyntaxIndexes().rebuild(*block).points().size());
}

TEST(TypingHistory, KeystrokesWithinTheMergeWindowAreOneStep)
{
    MkCommandCaseOptions options;
    // The harness moves the clock by this much before each command, so the two letters are 0.999
    // seconds apart and must still merge into one step.
    options.manualClockStepMicroseconds = 999'000;
    MkCommandCase note(QStringLiteral("a‸"), options);
    note.run(InsertTextCommand(QStringLiteral("b")));
    note.run(InsertTextCommand(QStringLiteral("c")));
    EXPECT_EQ(note.document().history().undoStack().size(), 1);
    EXPECT_EQ(note.text(), QStringLiteral("abc"));
}

TEST(TypingHistory, AMovedCaretStartsANewStep)
{
    MkCommandCaseOptions options;
    // The same spacing merges two letters in the test above, so the second step here comes from
    // the moved caret and not from the time between keys.
    options.manualClockStepMicroseconds = 999'000;
    MkCommandCase note(QStringLiteral("a‸"), options);
    note.run(InsertTextCommand(QStringLiteral("b")));
    MkDocumentViewModel &viewModel = note.editor().documentViewModel();
    const MkNode::Ptr block = firstTopBlockNodeIn(*note.document().root());
    // Moves the caret from after "b" to the start of the block, which is why the text ends as
    // "cab".
    viewModel.setCaretPositionAtPositionSilently(DocumentPosition(block, TextNodePosition(0)));
    note.run(InsertTextCommand(QStringLiteral("c")));
    EXPECT_EQ(note.document().history().undoStack().size(), 2);
    EXPECT_EQ(note.text(), QStringLiteral("cab"));
}

} // namespace
