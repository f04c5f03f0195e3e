/*
 * Runs the commands that swap a matched or misspelled piece of text for another and compares the
 * whole note afterwards. Each note is built from Markdown in which ‸ marks the caret, one command
 * is run on it, and the result is read back with the caret mark, so text and caret are checked
 * together. One table of ranges serves both the match replacement and the suggestion, which keeps
 * their clamping alike. The remaining tests cover stale words, foreign nodes, several matches at
 * once and a block that has not been parsed yet.
 */
#include "editor/mk_editor/view_model/commands/search/mk_apply_spell_check_suggestion_command.h"
#include "editor/mk_editor/view_model/commands/search/mk_replace_all_search_matches_command.h"
#include "editor/mk_editor/view_model/commands/search/mk_replace_search_match_command.h"

#include "../mk_command_harness.h"
#include "../mk_command_test_editor.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_lazy_markdown_block.h"
#include "editor/mk_editor/document/model/mk_text_node.h"
#include "foundation/mk_exceptions.h"

#include <gtest/gtest.h>

namespace {

// The cast gives null unless the first top block is a text node, so notes passed here have to
// start with one, such as a paragraph.
std::shared_ptr<MkTextNode> firstTextBlock(const MkCommandCase &note)
{
    return std::dynamic_pointer_cast<MkTextNode>(firstTopBlockNodeIn(*note.document().root()));
}

// start and end count characters of the block's text without formatting marks. In "a **bold wrod**
// b" the text is "a bold wrod b", so "wrod" is 7 to 11 although it sits further right in the
// Markdown.
struct RangeCase
{
    const char *name;
    QString before;
    qsizetype start;
    qsizetype end;
    QString replacement;
    QString after;
};

// The clamping and caret rules shared by the search replacement and the suggestion command.
const RangeCase kRangeCases[] = {
    {"inside", QStringLiteral("a wrod here‸"), 2, 6, QStringLiteral("word"),
     QStringLiteral("a word‸ here")},
    {"end beyond a shrunk text", QStringLiteral("abcdef‸"), 3, 99, QStringLiteral("X"),
     QStringLiteral("abcX‸")},
    {"emptied by clamping", QStringLiteral("abc‸"), 10, 12, QStringLiteral("X"),
     QStringLiteral("abc‸")},
    {"empty range", QStringLiteral("abc‸"), 1, 1, QStringLiteral("X"), QStringLiteral("abc‸")},
    {"empty replacement", QStringLiteral("a cat b‸"), 2, 5, QString(), QStringLiteral("a ‸ b")},
    // The new text is one plain run between the formatted runs around it.
    {"inside formatting", QStringLiteral("a **bold wrod** b‸"), 7, 11, QStringLiteral("word"),
     QStringLiteral("a **bold **word‸ b")},
};

TEST(SearchReplacementCommandsTest, ReplaceSearchMatchClampsAndPutsTheCaretAfterTheText)
{
    for (const RangeCase &row : kRangeCases) {
        SCOPED_TRACE(row.name);
        MkCommandCase note(row.before);
        note.run(ReplaceSearchMatchCommand(firstTextBlock(note), DocumentTextRange(row.start, row.end),
                                           row.replacement));
        EXPECT_EQ(note.marked(), row.after);
    }
}

// The shown word is left out here, so the range alone decides what is replaced.
TEST(SearchReplacementCommandsTest, ASuggestionReplacesItsRangeLikeAMatch)
{
    for (const RangeCase &row : kRangeCases) {
        SCOPED_TRACE(row.name);
        MkCommandCase note(row.before);
        note.run(ApplySpellCheckSuggestionCommand(
            firstTextBlock(note),
            MkSpellCheckRange(DocumentTextRange(row.start, row.end), QStringList{row.replacement}),
            row.replacement));
        EXPECT_EQ(note.marked(), row.after);
    }
}

TEST(SearchReplacementCommandsTest, ASuggestionForTheShownWordChangesNothingOnceTheWordChanged)
{
    struct WordCase
    {
        const char *name;
        QString before;
        QString shownWord;
        QString after;
    };
    // The range is 2 to 6 in each row. "wrud" still fills it, so just the comparison with the
    // shown word can reject it, while "a wr" leaves "wr" after clamping to 2 to 4.
    const WordCase cases[] = {
        {"the word is still there", QStringLiteral("a wrod here‸"), QStringLiteral("wrod"),
         QStringLiteral("a word‸ here")},
        {"the word was edited", QStringLiteral("a wrud here‸"), QStringLiteral("wrod"),
         QStringLiteral("a wrud here‸")},
        {"the text shrank under the range", QStringLiteral("a wr‸"), QStringLiteral("wrod"),
         QStringLiteral("a wr‸")},
    };
    for (const WordCase &row : cases) {
        SCOPED_TRACE(row.name);
        MkCommandCase note(row.before);
        note.run(ApplySpellCheckSuggestionCommand(
            firstTextBlock(note), MkSpellCheckRange(DocumentTextRange(2, 6), QStringList{"word"}),
            QStringLiteral("word"), row.shownWord));
        EXPECT_EQ(note.marked(), row.after);
    }
}

TEST(SearchReplacementCommandsTest, ASuggestionForANodeOutsideTheDocumentChangesNothing)
{
    MkCommandCase note(QStringLiteral("a wrod here‸"));
    MkCommandCase other(QStringLiteral("a wrod here"));
    // Range and shown word both fit the text of the other note, so the node's missing place in
    // this document is the sole reason to do nothing. Neither note may change.
    note.run(ApplySpellCheckSuggestionCommand(
        firstTextBlock(other), MkSpellCheckRange(DocumentTextRange(2, 6), QStringList{"word"}),
        QStringLiteral("word"), QStringLiteral("wrod")));
    EXPECT_EQ(note.marked(), QStringLiteral("a wrod here‸"));
    EXPECT_EQ(firstTextBlock(other)->text(), QStringLiteral("a wrod here"));
}

TEST(SearchReplacementCommandsTest, ReplaceAllReplacesFromTheEndAndPutsTheCaretAfterTheFirst)
{
    MkCommandCase note(QStringLiteral("cat a cat b cat\n\nx cat‸"));
    const MkNode::Ptr first = firstTopBlockNodeIn(*note.document().root());
    const MkNode::Ptr second = nextTopBlockNode(*first);
    // The offsets refer to the text before any replacement. "tiger" is two characters longer than
    // "cat", so replacing 0 to 3 first would move the next match from 6 to 8. The range 40 to 45
    // lies past the five characters of "x cat" and must add nothing.
    note.run(ReplaceAllSearchMatchesCommand(
        {MkSearchMatch(first, {}, DocumentTextRange(0, 3)),
         MkSearchMatch(first, {}, DocumentTextRange(6, 9)),
         MkSearchMatch(first, {}, DocumentTextRange(12, 15)),
         MkSearchMatch(second, {}, DocumentTextRange(2, 5)),
         MkSearchMatch(second, {}, DocumentTextRange(40, 45))},
        QStringLiteral("tiger")));
    EXPECT_EQ(note.marked(), QStringLiteral("tiger a tiger b tiger\n\nx tiger‸"));
}

TEST(SearchReplacementCommandsTest, ReplaceAllOfNothingChangesNothing)
{
    MkCommandCase note(QStringLiteral("cat‸"));
    note.run(ReplaceAllSearchMatchesCommand({}, QStringLiteral("dog")));
    EXPECT_EQ(note.marked(), QStringLiteral("cat‸"));
}

TEST(SearchReplacementCommandsTest, AnUnmaterialisedMatchIsAStateError)
{
    QString markdown = QStringLiteral("first\n\n| a | b |\n| --- | --- |\n| x | cat |\n\n");
    MkCommandTestEditor note(markdown);
    const MkNode::Ptr table = nextTopBlockNode(*firstTopBlockNodeIn(*note.document->root()));
    // Without a table that is still unparsed the command would have no reason to throw, so this
    // precondition is checked first.
    ASSERT_TRUE(table->lazyMarkdownBlock() && !table->lazyMarkdownBlock()->isMarkdownParsed());
    const QString exported = note.exported();
    try {
        note.editor->execute(ReplaceAllSearchMatchesCommand(
            {MkSearchMatch(table, {1, 1}, DocumentTextRange(0, 3))}, QStringLiteral("dog")));
        FAIL() << "no state error";
    } catch (const MkStateException &error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("Search target in top block \"") + table->id()
                      + QStringLiteral("\" is not materialized."));
    }
    // The error must come before any edit: the export is the same as before and no undo step is
    // left behind.
    EXPECT_EQ(note.exported(), exported);
    EXPECT_FALSE(note.editor->canUndo());
}

} // namespace
