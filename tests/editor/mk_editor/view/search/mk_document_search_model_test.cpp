/*
 * Exercises searching and replacing in a document. A query goes in through the document view,
 * while matches, flags and the active index are read from the root node's view model and the
 * selection from the note's marked text. In marked text ‸ is the caret and brackets enclose a
 * selection, with the ᵐ form standing around an active match. Some tests count parses and searched
 * blocks to pin down how little work a query or an edit may cause. Others change nodes directly
 * and hand the changes to the search model themselves, because its result says which nodes to
 * repaint.
 */
#include "editor/mk_editor/view/search/mk_document_search_model.h"

#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_lazy_markdown_block.h"
#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/view_model/helpers/mk_text_node_editing.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/commands/mk_command_harness.h"
#include "editor/mk_editor/view_model/commands/mk_command_test_editor.h"

#include <gtest/gtest.h>

namespace {

using Ranges = QList<std::pair<qsizetype, qsizetype>>;

MkDocumentView &viewOf(const MkCommandCase &note)
{
    return note.editor().documentView();
}

MkDocumentRootNodeViewModel &rootOf(const MkCommandCase &note)
{
    return note.editor().documentViewModel().rootNodeViewModel();
}

// Drops the block and path of each match and keeps offsets within its text node, so results are
// clear only for notes of one paragraph.
Ranges matchRanges(const MkDocumentRootNodeViewModel &root)
{
    Ranges ranges;
    for (const MkSearchMatch &match : root.createSearchMatchSnapshot()) {
        ranges.append({match.range().contentStart(), match.range().contentEnd()});
    }
    return ranges;
}

// Index 0 is the first top block. An index past the end gives null, so callers that use the node
// at once must know that it exists.
MkNode::Ptr topBlockAt(const MkDocument &document, int index)
{
    MkNode::Ptr block = firstTopBlockNodeIn(*document.root());
    for (int step = 0; step < index && block; ++step) {
        block = nextTopBlockNode(*block);
    }
    return block;
}

// Blocks without a lazy part are left out, as are lazy ones already parsed. Comparing two of these
// lists shows which blocks were materialised in between.
QList<QString> unparsedTopBlockIds(const MkDocument &document)
{
    QList<QString> ids;
    for (MkNode::Ptr block = firstTopBlockNodeIn(*document.root()); block;
         block = nextTopBlockNode(*block)) {
        if (const MkLazyMarkdownBlock *lazy = block->lazyMarkdownBlock();
            lazy && !lazy->isMarkdownParsed()) {
            ids.append(block->id());
        }
    }
    return ids;
}

struct QueryCase
{
    const char *name;
    QString markdown;
    QString query;
    bool caseSensitive;
    bool wholeWord;
    // Start and exclusive end of each match, in document order.
    Ranges expected;
};

TEST(DocumentSearchModelTest, FindsOccurrencesWithoutOverlapHonouringCaseAndWholeWord)
{
    // Searching goes on behind the previous match, so "aaaa" gives 0 to 2 and 2 to 4 but not 1 to
    // 3. For whole words an underscore counts as part of a word, while é does not. The İ row
    // guards the offsets: its full Unicode lower case takes two code units, so positions taken
    // from a lower-cased copy would be 7 to 9 and not 4 to 6.
    const QueryCase cases[] = {
        {"blanks are no query", QStringLiteral("a b c"), QStringLiteral("  \t "), false, false, {}},
        {"no overlap", QStringLiteral("aaaa"), QStringLiteral("aa"), false, false, {{0, 2}, {2, 4}}},
        {"whole word before a stop", QStringLiteral("a cat."), QStringLiteral("cat"), false, true,
         {{2, 5}}},
        {"non-ASCII letter separates", QStringLiteral("écat"), QStringLiteral("cat"), false, true,
         {{1, 4}}},
        {"whole word not in a longer word", QStringLiteral("cats"), QStringLiteral("cat"), false,
         true, {}},
        {"underscore joins a word", QStringLiteral("cat_"), QStringLiteral("cat"), false, true, {}},
        {"a part without whole word", QStringLiteral("cats"), QStringLiteral("cat"), false, false,
         {{0, 3}}},
        {"case folded", QStringLiteral("abc AbC"), QStringLiteral("ABC"), false, false,
         {{0, 3}, {4, 7}}},
        {"case kept", QStringLiteral("abc AbC"), QStringLiteral("ABC"), true, false, {}},
        {"offsets of the unchanged text", QStringLiteral("İİİ ab"), QStringLiteral("ab"), false,
         false, {{4, 6}}},
        {"query trimmed", QStringLiteral("x cat"), QStringLiteral(" cat "), false, false, {{2, 5}}},
    };
    for (const QueryCase &row : cases) {
        SCOPED_TRACE(row.name);
        // The caret goes behind the text, which makes each row a complete marked note.
        MkCommandCase note(row.markdown + QStringLiteral("‸"));
        const QString before = note.marked();
        // Passing nullopt as the index leaves the choice of the active match to the search.
        viewOf(note).updateSearchQuery(row.query, std::nullopt, row.caseSensitive, row.wholeWord);
        EXPECT_EQ(matchRanges(rootOf(note)), row.expected);
        EXPECT_EQ(rootOf(note).searchMatchCount(), row.expected.size());
        if (row.expected.isEmpty()) {
            // -1 means that there is no active match. The selection must then stay where it was.
            EXPECT_EQ(rootOf(note).activeSearchMatchIndex(), -1);
            EXPECT_EQ(note.marked(), before) << "nothing is selected";
        }
    }
}

TEST(DocumentSearchModelTest, ReplacingAMatchAfterWideCharactersChangesThoseCharacters)
{
    MkCommandCase note(QStringLiteral("İİİ ab‸"));
    viewOf(note).updateSearchQuery(QStringLiteral("ab"));
    // The replacement is written at the offsets of the match, so a shift caused by İ would damage
    // other characters or miss "ab".
    viewOf(note).replaceActiveSearchMatch(QStringLiteral("X"));
    EXPECT_EQ(note.text(), QStringLiteral("İİİ X"));
}

struct ActiveCase
{
    const char *name;
    QString marked;
    QString query;
    // Counts matches from 0 across the whole document, not within a block.
    qsizetype active;
    QString selected;
};

TEST(DocumentSearchModelTest, FirstActiveMatchFollowsTheSelectionOrTheCaret)
{
    // In the first row the caret is at offset 5 of the second block. The match ending at 3 lies
    // behind it, so the one from 8 to 11 is taken, number 2 in the document. A match that ends
    // exactly at the caret still counts, and when nothing follows the choice wraps to match 0.
    const ActiveCase cases[] = {
        {"first ending at or after the caret", QStringLiteral("foo one\n\nfoo t‸wo foo three"),
         QStringLiteral("foo"), 2, QStringLiteral("foo one\n\nfoo two ⟦ᵐfoo⟧ᵐ three")},
        {"the caret at a match's end", QStringLiteral("foo one\n\nfoo‸ two foo"),
         QStringLiteral("foo"), 1, QStringLiteral("foo one\n\n⟦ᵐfoo⟧ᵐ two foo")},
        {"the one under the selection", QStringLiteral("foo one ⟦fo⟧o two foo"),
         QStringLiteral("foo"), 1, QStringLiteral("foo one ⟦ᵐfoo⟧ᵐ two foo")},
        {"after the caret's block", QStringLiteral("one‸\n\nfoo"), QStringLiteral("foo"), 0,
         QStringLiteral("one\n\n⟦ᵐfoo⟧ᵐ")},
        {"none after the caret", QStringLiteral("foo one\n\ntwo‸"), QStringLiteral("foo"), 0,
         QStringLiteral("⟦ᵐfoo⟧ᵐ one\n\ntwo")},
    };
    for (const ActiveCase &row : cases) {
        SCOPED_TRACE(row.name);
        MkCommandCase note(row.marked);
        viewOf(note).updateSearchQuery(row.query);
        EXPECT_EQ(rootOf(note).activeSearchMatchIndex(), row.active);
        EXPECT_EQ(note.marked(), row.selected);
    }
}

TEST(DocumentSearchModelTest, AQueryFromATopBlockActivatesItsFirstMatchOrOneAfterIt)
{
    const struct
    {
        const char *name;
        // Position among the top blocks, where -1 stands for an id that no block has.
        int fromTopBlock;
        qsizetype active;
        QString selected;
    } cases[] = {
        {"a heading without the word: the next block's", 1, 1,
         QStringLiteral("foo one\n\n## Two\n\n⟦ᵐfoo⟧ᵐ two\n\nfoo three")},
        {"the block itself", 3, 2, QStringLiteral("foo one\n\n## Two\n\nfoo two\n\n⟦ᵐfoo⟧ᵐ three")},
        {"an unknown block: from the caret", -1, 0,
         QStringLiteral("⟦ᵐfoo⟧ᵐ one\n\n## Two\n\nfoo two\n\nfoo three")},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // The heading has no match, so the matches 0, 1 and 2 lie in the top blocks 0, 2 and 3.
        // Starting from block 1 therefore gives match 1.
        MkCommandCase note(QStringLiteral("‸foo one\n\n## Two\n\nfoo two\n\nfoo three"));
        const MkNode::Ptr from =
            row.fromTopBlock < 0 ? nullptr : topBlockAt(note.editor().document(), row.fromTopBlock);
        viewOf(note).updateSearchQueryFromTopBlock(QStringLiteral("foo"),
                                                   from ? from->id() : QStringLiteral("none"));
        EXPECT_EQ(rootOf(note).activeSearchMatchIndex(), row.active);
        EXPECT_EQ(note.marked(), row.selected);
    }
}

TEST(DocumentSearchModelTest, NextAndPreviousWrapAround)
{
    MkCommandCase note(QStringLiteral("‸cat\n\ncat cat"));
    MkDocumentView &view = viewOf(note);
    view.updateSearchQuery(QStringLiteral("cat"));
    ASSERT_EQ(rootOf(note).activeSearchMatchIndex(), 0);
    // true steps backwards and false forwards. There are three matches, one in the first block and
    // two in the second.
    view.activateNextSearchMatch(true);
    EXPECT_EQ(rootOf(note).activeSearchMatchIndex(), 2) << "previous on the first goes to the last";
    EXPECT_EQ(note.marked(), QStringLiteral("cat\n\ncat ⟦ᵐcat⟧ᵐ"));
    view.activateNextSearchMatch(false);
    EXPECT_EQ(rootOf(note).activeSearchMatchIndex(), 0) << "next on the last wraps";
    view.activateNextSearchMatch(false);
    EXPECT_EQ(rootOf(note).activeSearchMatchIndex(), 1);
    EXPECT_EQ(note.marked(), QStringLiteral("cat\n\n⟦ᵐcat⟧ᵐ cat"));
}

TEST(DocumentSearchModelTest, ChangingAFlagKeepsTheNumericIndexClamped)
{
    MkCommandCase note(QStringLiteral("‸cat cats cat catx"));
    MkDocumentView &view = viewOf(note);
    view.updateSearchQuery(QStringLiteral("cat"));
    ASSERT_EQ(rootOf(note).searchMatchCount(), 4);
    // Passing an index picks that match whatever the caret says, here the one inside "catx".
    view.updateSearchQuery(QStringLiteral("cat"), 3);
    // Whole word leaves the matches at 0 and 9. The old index 3 is cut to the last valid one, 1,
    // and isn't chosen afresh from the caret.
    view.setSearchWholeWord(true);
    EXPECT_EQ(rootOf(note).searchMatchCount(), 2);
    EXPECT_EQ(rootOf(note).activeSearchMatchIndex(), 1);
    EXPECT_TRUE(rootOf(note).wholeWord());
    EXPECT_EQ(note.marked(), QStringLiteral("cat cats ⟦ᵐcat⟧ᵐ catx"));

    view.setSearchCaseSensitive(true);
    EXPECT_TRUE(rootOf(note).wholeWord()) << "the other flag stays";
    EXPECT_EQ(rootOf(note).activeSearchMatchIndex(), 1);
}

TEST(DocumentSearchModelTest, ClearForgetsQueryFlagsAndMatches)
{
    MkCommandCase note(QStringLiteral("‸cat"));
    // Turns both flags on first, so that the checks below can tell whether clearing resets them.
    viewOf(note).updateSearchQuery(QStringLiteral("cat"), std::nullopt, true, true);
    viewOf(note).clearSearch();
    EXPECT_FALSE(rootOf(note).hasSearchQuery());
    EXPECT_FALSE(rootOf(note).caseSensitive());
    EXPECT_FALSE(rootOf(note).wholeWord());
    EXPECT_EQ(rootOf(note).searchMatchCount(), 0);
}

// A long note read lazily: the caret's block is parsed when the editor opens, the others wait.
QString lazyNote()
{
    // Holds four matches: in the opening paragraph, in a table cell, in a paragraph with an
    // asterisk and in a plain one. The table and the asterisk need Markdown parsing before their
    // text is known, while the plain paragraph can be searched without it.
    QString markdown = QStringLiteral("first cat\n\n| a | b |\n| --- | --- |\n| x | a cat |\n\n"
                                      "star * cat\n\nplain cat\n\n");
    for (int index = 0; index < 40; ++index) {
        markdown += QStringLiteral("filler %1\n\n").arg(index);
    }
    return markdown;
}

TEST(DocumentSearchModelTest, SearchingALazyNoteMaterialisesOnlyWhatBecomesActive)
{
    MkCommandTestEditor note(lazyNote());
    MkDocumentView &view = note.editor->documentView();
    MkDocumentSearchModel &model = view.searchModel();
    const MkNode::Ptr table = topBlockAt(*note.document, 1);
    const MkNode::Ptr star = topBlockAt(*note.document, 2);
    // Taken before any search, as the baseline for what each later step materialises.
    const QList<QString> unparsedBefore = unparsedTopBlockIds(*note.document);
    ASSERT_TRUE(unparsedBefore.contains(table->id()));
    ASSERT_TRUE(unparsedBefore.contains(star->id()));
    // Puts the caret into a block that isn't among the waiting ones, so the first active match
    // needs no further parsing.
    note.placeCaret(DocumentPosition(note.topBlock(0), TextNodePosition(0)));

    // Queries growing letter by letter, as in typing. Later ones must reuse the text from the
    // first detached parse.
    view.updateSearchQuery(QStringLiteral("c"));
    view.updateSearchQuery(QStringLiteral("ca"));
    view.updateSearchQuery(QStringLiteral("cat"));
    const MkDocumentRootNodeViewModel &root = note.editor->documentViewModel().rootNodeViewModel();
    ASSERT_EQ(root.searchMatchCount(), 4);
    EXPECT_EQ(root.activeSearchMatchIndex(), 0) << "the match in the caret's block";
    EXPECT_EQ(unparsedTopBlockIds(*note.document), unparsedBefore) << "a query materialises nothing";
    EXPECT_EQ(model.detachedParseCount(), 2)
        << "the table and the paragraph holding \"*\", each parsed once for three queries";

    // Moves to match 1 in the table. An active match is selected, and a selection needs a real
    // text node, so this block has to be materialised now.
    view.activateNextSearchMatch(false);
    QList<QString> expected = unparsedBefore;
    expected.removeAll(table->id());
    EXPECT_EQ(unparsedTopBlockIds(*note.document), expected) << "the table only";
    const std::optional<MkSearchMatch> active = root.activeSearchMatch();
    ASSERT_TRUE(active);
    // The path leads from the top block to the text: row 1, with the header as row 0, and then
    // cell 1.
    EXPECT_EQ(active->path(), (QList<int>{1, 1}));
    const std::optional<DocumentSelection> &selection = note.editor->documentViewModel().selection();
    ASSERT_TRUE(selection);
    // Resolves the path in the materialised table. The selection must sit in this very cell, at
    // offsets 2 to 5 of "a cat".
    const std::shared_ptr<MkTextNode> cell = active->resolveNode();
    ASSERT_TRUE(cell);
    EXPECT_EQ(selection->base().node()->id(), cell->id());
    EXPECT_EQ(selection->base().offset(), 2);
    EXPECT_EQ(selection->extent().offset(), 5);
    EXPECT_EQ(cell->text().mid(2, 3), QStringLiteral("cat"));
}

TEST(DocumentSearchModelTest, ATypedLetterSearchesOnlyTheTouchedTopBlockAgain)
{
    MkCommandCase note(QStringLiteral("cat one\n\ncat two\n\ncat thr‸ee"));
    MkDocumentView &view = viewOf(note);
    const std::optional<DocumentSelection> caret = note.editor().documentViewModel().selection();
    ASSERT_TRUE(caret);
    view.updateSearchQuery(QStringLiteral("cat"));
    // The query selects its first match; typing must go to the caret, not replace that match.
    note.editor().documentViewModel().setSelectionSilently(*caret);
    // The query itself has searched all three blocks, so only the growth from here on counts.
    const qsizetype searched = view.searchModel().searchedTopBlockCount();
    note.editor().execute(InsertTextCommand(QStringLiteral("x")));
    // One more block searched means that the matches of the two untouched blocks were kept.
    EXPECT_EQ(view.searchModel().searchedTopBlockCount(), searched + 1);
    EXPECT_EQ(rootOf(note).searchMatchCount(), 3);

    // The last block now reads "cat thrx catee", where the search finds a second match because
    // whole word is off.
    note.editor().execute(InsertTextCommand(QStringLiteral(" cat")));
    EXPECT_EQ(rootOf(note).searchMatchCount(), 4) << "the touched block's new match is found";
    // Without changes there is nothing to repaint.
    EXPECT_TRUE(view.searchModel().reconcileDocumentChanges(MkDocumentChanges::empty()).isEmpty());
}

TEST(DocumentSearchModelTest, ReconciliationReportsTheOldAndNewActiveTextNodes)
{
    MkCommandCase note(QStringLiteral("cat a\n\ncat‸ b"));
    MkDocumentView &view = viewOf(note);
    view.updateSearchQuery(QStringLiteral("cat"));
    // The caret stands at the end of the second match, which makes that one active.
    ASSERT_EQ(rootOf(note).activeSearchMatchIndex(), 1);
    const auto first = std::dynamic_pointer_cast<MkTextNode>(topBlockAt(note.document(), 0));
    const auto second = std::dynamic_pointer_cast<MkTextNode>(topBlockAt(note.document(), 1));
    ASSERT_TRUE(first && second);

    // An edit elsewhere keeps the active match: nothing to repaint for it.
    replacePlainTextRange(*first, 4, 5, QStringLiteral("z"));
    // The edit went straight to the node and not through a command, so the test takes the recorded
    // changes from the root and passes them on itself.
    EXPECT_TRUE(view.searchModel()
                    .reconcileDocumentChanges(note.document().root()->takeChanges())
                    .isEmpty());
    EXPECT_EQ(rootOf(note).activeSearchMatchIndex(), 1);

    // Removes the active match. Match 0 becomes active, so the node that lost the highlight and
    // the one that gains it both need painting.
    replacePlainTextRange(*second, 0, 3, QStringLiteral("dog"));
    const QSet<QString> repaint =
        view.searchModel().reconcileDocumentChanges(note.document().root()->takeChanges());
    EXPECT_EQ(repaint, (QSet<QString>{first->id(), second->id()}));
    EXPECT_EQ(rootOf(note).searchMatchCount(), 1);
    EXPECT_EQ(rootOf(note).activeSearchMatchIndex(), 0);
}

TEST(DocumentSearchModelTest, ReplacingTheActiveMatchMovesToTheNearestAndKeepsTheCommandsCaret)
{
    MkCommandCase note(QStringLiteral("one ⟦ᵐcat⟧ᵐ two cat"));
    MkDocumentView &view = viewOf(note);
    view.updateSearchQuery(QStringLiteral("cat"));
    ASSERT_EQ(rootOf(note).activeSearchMatchIndex(), 0);
    view.replaceActiveSearchMatch(QStringLiteral("tiger"));
    // The other match becomes active but isn't selected: the caret stays behind the inserted word,
    // where the command left it.
    EXPECT_EQ(note.marked(), QStringLiteral("one tiger‸ two cat"));
    ASSERT_EQ(rootOf(note).searchMatchCount(), 1);
    // The match stood at 12, and "tiger" is two characters longer than "cat", so it is now at 14.
    EXPECT_EQ(rootOf(note).activeSearchMatch()->range().contentStart(), 14);
    ASSERT_TRUE(note.editor().undo());
    EXPECT_EQ(note.text(), QStringLiteral("one cat two cat"));
}

struct ReplaceAllCase
{
    const char *name;
    QString marked;
    QString query;
    QString replacement;
    QString after;
};

TEST(DocumentSearchModelTest, ReplaceAllIsOneUndoStep)
{
    // Longer text shifts what follows: in the first row the matches at 0, 6 and 12 end up at 0, 8
    // and 16. The caret lands behind the replacement of the match that was active, which is the
    // last one in the row over several blocks, because the caret stood at its end.
    const ReplaceAllCase cases[] = {
        {"longer text in one paragraph", QStringLiteral("‸cat a cat b cat"), QStringLiteral("cat"),
         QStringLiteral("tiger"), QStringLiteral("tiger‸ a tiger b tiger")},
        {"empty replacement", QStringLiteral("a cat b‸"), QStringLiteral("cat"), QString(),
         QStringLiteral("a ‸ b")},
        {"over several blocks", QStringLiteral("cat\n\n- a cat\n- cat‸"), QStringLiteral("cat"),
         QStringLiteral("dog"), QStringLiteral("dog\n\n- a dog\n- dog‸")},
        {"a code body", QStringLiteral("‸x\n\n```\ncat code\n```"), QStringLiteral("cat"),
         QStringLiteral("dog"), QStringLiteral("x\n\n```\ndog‸ code\n```")},
    };
    for (const ReplaceAllCase &row : cases) {
        SCOPED_TRACE(row.name);
        MkCommandCase note(row.marked);
        const QString before = note.text();
        viewOf(note).updateSearchQuery(row.query);
        viewOf(note).replaceAllSearchMatches(row.replacement);
        EXPECT_EQ(note.marked(), row.after);
        // No replacement contains its query, so a fresh search finds nothing.
        EXPECT_EQ(rootOf(note).searchMatchCount(), 0) << "the reconciliation drops them all";
        // A single undo has to bring back the whole text, whatever the number of matches or
        // blocks.
        ASSERT_TRUE(note.editor().undo());
        EXPECT_EQ(note.text(), before);
        EXPECT_FALSE(note.editor().canUndo()) << "one step for every replacement";
    }
}

TEST(DocumentSearchModelTest, ACodeBodysBlockFollowsTheReplacement)
{
    MkCommandCase note(QStringLiteral("‸x\n\n```js\nlet cat = 1\n```"));
    viewOf(note).updateSearchQuery(QStringLiteral("cat"));
    viewOf(note).replaceActiveSearchMatch(QStringLiteral("dog"));
    const auto code = std::dynamic_pointer_cast<MkTextNode>(topBlockAt(note.document(), 1));
    ASSERT_TRUE(code);
    EXPECT_EQ(code->nodeKind(), MkNodeKind::CodeBlock);
    // The node's text is the body alone. The fences and the language word belong to the block and
    // must come through the replacement unchanged.
    EXPECT_EQ(code->text(), QStringLiteral("let dog = 1"));
    EXPECT_EQ(note.text(), QStringLiteral("x\n\n```js\nlet dog = 1\n```"));
}

TEST(DocumentSearchModelTest, ReplaceAllLeavesOutMatchesThatNoLongerResolve)
{
    MkCommandCase note(QStringLiteral("‸cat a cat"));
    const MkNode::Ptr paragraph = topBlockAt(note.document(), 0);
    MkDocumentRootNodeViewModel &root = rootOf(note);
    // Sets the matches by hand. The second entry has the path {7}, which leads nowhere in this
    // paragraph, and the real second "cat" isn't listed. Since only listed matches that resolve
    // are replaced, that word must stay.
    root.setSearchMatches(QStringLiteral("cat"), false, false,
                          {MkSearchMatch(paragraph, {}, DocumentTextRange(0, 3)),
                           MkSearchMatch(paragraph, {7}, DocumentTextRange(0, 3))},
                          0);
    viewOf(note).replaceAllSearchMatches(QStringLiteral("dog"));
    EXPECT_EQ(note.text(), QStringLiteral("dog a cat"));
}

TEST(DocumentSearchModelTest, OnlyASelectionOnOneLineSeedsTheQuery)
{
    struct SeedCase
    {
        const char *name;
        QString marked;
        // Empty when the selection can't serve as a query.
        std::optional<QString> seed;
    };
    // A backwards selection gives its text in reading order. A line break inside one paragraph
    // rules a selection out just as a block boundary does.
    const SeedCase cases[] = {
        {"one line", QStringLiteral("a ⟦word⟧ here"), QStringLiteral("word")},
        {"backwards", QStringLiteral("a ⟧word⟦ here"), QStringLiteral("word")},
        {"a caret", QStringLiteral("a wo‸rd"), std::nullopt},
        {"two lines", QStringLiteral("a ⟦one\ntw⟧o"), std::nullopt},
        {"two blocks", QStringLiteral("a ⟦one\n\ntw⟧o"), std::nullopt},
    };
    for (const SeedCase &row : cases) {
        SCOPED_TRACE(row.name);
        MkCommandCase note(row.marked);
        EXPECT_EQ(viewOf(note).selectedSearchText(), row.seed);
    }
}

TEST(DocumentSearchModelTest, AFullRebuildKeepsTheRunningSearch)
{
    MkCommandCase note(QStringLiteral("‸cat\n\ncat cat"));
    // A first search with another spelling and other flags, so the rebuild has to carry over the
    // latest state and not an earlier one.
    viewOf(note).updateSearchQuery(QStringLiteral("CAT"), 1, true, false);
    viewOf(note).updateSearchQuery(QStringLiteral("cat"), 1, false, true);
    // Builds the view model anew, so the query, the flag and the active index have to be carried
    // across. The checks ask for the root again after it.
    viewOf(note).refreshDocumentViewModel();
    EXPECT_EQ(rootOf(note).searchQuery(), QStringLiteral("cat"));
    EXPECT_TRUE(rootOf(note).wholeWord());
    EXPECT_EQ(rootOf(note).searchMatchCount(), 3);
    EXPECT_EQ(rootOf(note).activeSearchMatchIndex(), 1);
}

} // namespace
