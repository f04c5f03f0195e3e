/*
 * Runs the commands that select, copy, look up or search on marked notes. Selection cases compare
 * the note's markers before and after. Copy and query cases read the fake clipboard or the
 * recorded addresses instead, and most of them also check that the undo stack stayed empty,
 * because none of these commands is an edit. Work that a command leaves to the event loop has to
 * be let through with settle before the results are read.
 */
#include "mk_command_harness.h"

#include "editor/mk_editor/clipboard/mk_rich_clipboard.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/mk_copy_selection_command.h"
#include "editor/mk_editor/view_model/commands/mk_copy_table_command.h"
#include "editor/mk_editor/view_model/commands/mk_lookup_word_command.h"
#include "editor/mk_editor/view_model/commands/mk_search_online_command.h"
#include "editor/mk_editor/view_model/commands/mk_select_all_command.h"
#include "editor/mk_editor/view_model/commands/mk_select_text_block_command.h"
#include "editor/mk_editor/view_model/commands/mk_select_word_command.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "platform/clipboard/mk_fake_clipboard.h"
#include "platform/url_opener/mk_url_opener.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

// The command is shared and const, so a row can be copied by the test framework while its command
// object stays the same.
struct SelectionCase
{
    const char *name;
    QString before;
    std::shared_ptr<const MkViewCommand> command;
    QString after;
    MkCommandCaseOptions options = {};
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the type. It makes a failing case print its name instead of the raw bytes of the struct.
void PrintTo(const SelectionCase &selectionCase, std::ostream *out)
{
    *out << selectionCase.name;
}

class SelectionCommandTest : public ::testing::TestWithParam<SelectionCase>
{
};

TEST_P(SelectionCommandTest, SelectsAsExpected)
{
    const SelectionCase &selectionCase = GetParam();
    // A row whose "after" equals its "before" asserts that the command did nothing, the caret
    // included.
    runCase(selectionCase.before, {selectionCase.command}, selectionCase.after,
            selectionCase.options);
}

// Places the case's text between a leading and a trailing context, so the command works on a scope
// inside a longer note. The context strings bring their own blank lines, which keep the neighbours
// separate blocks.
MkCommandCaseOptions fragment(const QString &leading, const QString &trailing)
{
    MkCommandCaseOptions options;
    options.leadingContext = leading;
    options.trailingContext = trailing;
    return options;
}

// Select all needs a text block at both ends: a list at the start or a code block at the end
// leaves the caret alone. Under a scope it stops at the scope's edges, so "before" and "after"
// stay unselected. A caret touching the end of a word counts as in it, as in "foo‸ bar", but
// between two blanks there is no word to take. Selecting a block includes its Markdown prefix, "-
// " or "## ".
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectionCommandTest,
    ::testing::Values(
        SelectionCase{"SelectAllFromTheFirstToTheLastParagraph",
                      QStringLiteral("o‸ne\n\n## two\n\nthree"), mkCommand<SelectAllCommand>(),
                      QStringLiteral("⟦ᵐone\n\n## two\n\nthree⟧ᵐ")},
        SelectionCase{"SelectAllInANoteBeginningWithAListSelectsNothing",
                      QStringLiteral("- a\n\nte‸xt"), mkCommand<SelectAllCommand>(),
                      QStringLiteral("- a\n\nte‸xt")},
        SelectionCase{"SelectAllInANoteEndingWithACodeBlockSelectsNothing",
                      QStringLiteral("te‸xt\n\n```\ncode\n```"), mkCommand<SelectAllCommand>(),
                      QStringLiteral("te‸xt\n\n```\ncode\n```")},
        SelectionCase{"SelectAllUnderAScopeSelectsOnlyTheScope", QStringLiteral("o‸ne\n\ntwo"),
                      mkCommand<SelectAllCommand>(), QStringLiteral("⟦ᵐone\n\ntwo⟧ᵐ"),
                      fragment(QStringLiteral("before\n\n"), QStringLiteral("\n\nafter"))},
        SelectionCase{"SelectWordBeforeABlankTakesTheWordBeforeTheCaret",
                      QStringLiteral("foo‸ bar"), mkCommand<SelectWordCommand>(),
                      QStringLiteral("⟦ᵐfoo⟧ᵐ bar")},
        SelectionCase{"SelectWordInsideAWord", QStringLiteral("foo ba‸r"),
                      mkCommand<SelectWordCommand>(), QStringLiteral("foo ⟦ᵐbar⟧ᵐ")},
        SelectionCase{"SelectWordAwayFromAnyWordSelectsNothing", QStringLiteral("foo  ‸ bar"),
                      mkCommand<SelectWordCommand>(), QStringLiteral("foo  ‸ bar")},
        SelectionCase{"SelectBlockInAListItemCoversItsMarker",
                      QStringLiteral("- one\n- tw‸o\n- three"), mkCommand<SelectTextBlockCommand>(),
                      QStringLiteral("- one\n⟦ᵐ- two⟧ᵐ\n- three")},
        SelectionCase{"SelectBlockInAHeadingCoversItsPrefix", QStringLiteral("## He‸ad\n\nnext"),
                      mkCommand<SelectTextBlockCommand>(),
                      QStringLiteral("⟦ᵐ## Head⟧ᵐ\n\nnext")}));

// Lets a clipboard write or a launch that was started run to its end.
void settle()
{
    // Needed after run wherever a command may finish its work through the event loop. The table
    // copy tests read the clipboard without it.
    QCoreApplication::processEvents();
}

TEST(CopySelectionCommandTest, CollapsedSelectionLeavesTheClipboardUnwritten)
{
    MkCommandCase note(QStringLiteral("one‸ two"));
    note.run(CopySelectionCommand());
    // Also needed when nothing is expected: a late write would otherwise arrive after the counters
    // were read and go unnoticed.
    settle();
    // Both counters are checked, since a copy can reach the clipboard as a rich item or as plain
    // text.
    EXPECT_EQ(note.clipboard().itemWrites(), 0);
    EXPECT_EQ(note.clipboard().textWrites(), 0);
    EXPECT_TRUE(note.document().history().undoStack().isEmpty());
}

TEST(CopySelectionCommandTest, EmbeddedImageTravelsWithThePayloadBesideItsReference)
{
    const QString dataUri = QStringLiteral("data:image/png;base64,iVBORw0KGgo=");
    MkCommandCase note(QStringLiteral("⟦ᵐa ![p](mk:image:1) b⟧ᵐ\n\nrest"));
    // The Markdown holds only a reference to the image, so its data has to be put into the store
    // separately before the copy.
    note.document().root()->assetStore().addDataUri(QStringLiteral("image:1"), dataUri);
    note.run(CopySelectionCommand());
    settle();
    const MkClipboardItem &content = note.clipboard().content();
    ASSERT_EQ(note.clipboard().itemWrites(), 1);
    EXPECT_EQ(content.text, QStringLiteral("a ![p](mk:image:1) b"));
    // Stops the test here if the list is empty, because first() below requires an element.
    ASSERT_EQ(content.customFormats.size(), 1);
    EXPECT_EQ(content.customFormats.first().first, kMkRichClipboardFormat);
    // Decoding the bytes from the clipboard, rather than looking at the command, shows that a
    // later paste could read the payload back.
    const std::optional<MkRichClipboardPayload> payload =
        MkRichClipboardPayload::decode(content.customFormats.first().second);
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->markdown(), QStringLiteral("a ![p](mk:image:1) b"));
    using Asset = std::pair<QString, QString>;
    // The payload carries the asset under the same id that the copied Markdown refers to, so the
    // reference can be resolved in another note.
    EXPECT_EQ(payload->assets(), QList<Asset>({{QStringLiteral("image:1"), dataUri}}));
    EXPECT_TRUE(note.document().history().undoStack().isEmpty());
}

TEST(CopySelectionCommandTest, SelectionAcrossBlocksCopiesTheirMarkdown)
{
    // Both ends cut through a block. The copy keeps only the selected part of each, "ne" and "tw",
    // but the list item still brings its "- " marker.
    MkCommandCase note(QStringLiteral("o⟦ne\n\n- tw⟧o"));
    note.run(CopySelectionCommand());
    settle();
    EXPECT_EQ(note.clipboard().content().text, QStringLiteral("ne\n\n- tw"));
}

TEST(CopySelectionCommandTest, RefusedRichItemFallsBackToPlainText)
{
    MkCommandCase note(QStringLiteral("⟦ᵐone⟧ᵐ two"));
    // Makes the fake clipboard turn down rich items, which forces the copy onto its second way
    // out.
    note.clipboard().setRefusesItems(true);
    note.run(CopySelectionCommand());
    settle();
    // The plain text must be written exactly once, and it is the same Markdown the rich item would
    // have carried.
    EXPECT_EQ(note.clipboard().textWrites(), 1);
    EXPECT_EQ(note.clipboard().content().text, QStringLiteral("one"));
}

TEST(CopyTableCommandTest, PutsTheTablesMarkdownAsPlainTextOnly)
{
    const QString table = QStringLiteral("| a | b |\n| --- | --- |\n| c | d |");
    MkCommandCase note(QStringLiteral("te‸xt\n\n") + table);
    // The paragraph comes first, so the table is the second top block.
    const MkNode::Ptr tableNode = nextTopBlockNode(*firstTopBlockNodeIn(*note.document().root()));
    ASSERT_TRUE(tableNode);
    // The table is addressed by id, so the caret can stay in the paragraph above it.
    note.run(CopyTableCommand(tableNode->id()));
    EXPECT_EQ(note.clipboard().textWrites(), 1);
    EXPECT_EQ(note.clipboard().itemWrites(), 0);
    EXPECT_EQ(note.clipboard().content().text, table);
    EXPECT_TRUE(note.clipboard().content().customFormats.isEmpty());
    EXPECT_TRUE(note.document().history().undoStack().isEmpty());
}

TEST(CopyTableCommandTest, UnknownTableIdWritesNothing)
{
    MkCommandCase note(QStringLiteral("te‸xt"));
    // An id that matches no node must end in no write at all, rather than in an empty text
    // replacing the clipboard's content.
    note.run(CopyTableCommand(QStringLiteral("MkNode-missing")));
    EXPECT_EQ(note.clipboard().textWrites(), 0);
}

// ---- look-up and online search ----

struct QueryCase
{
    const char *name;
    QString before;
    // Whether the command is the online search (at the caret) instead of the look-up.
    bool online = false;
    QString urlTemplate;
    // Left empty when the command must not open anything.
    QList<QUrl> opened;
};

// Names the case in failure messages, as for the selection cases above.
void PrintTo(const QueryCase &queryCase, std::ostream *out)
{
    *out << queryCase.name;
}

class ExternalQueryCommandTest : public ::testing::TestWithParam<QueryCase>
{
};

TEST_P(ExternalQueryCommandTest, OpensTheExpectedAddress)
{
    const QueryCase &queryCase = GetParam();
    MkCommandCase note(queryCase.before);
    MkDocumentEditor &editor = note.editor();
    // The look-up takes its word from the current caret, while the search is given a position
    // explicitly; each has its own address template, which must be set before the command runs.
    if (queryCase.online) {
        editor.setOnlineSearchUrlTemplate(queryCase.urlTemplate);
        // The optional is dereferenced unchecked, so each online case needs a caret or a selection
        // in its note.
        const DocumentPosition caret = *editor.documentViewModel().rootNodeViewModel().caretPosition();
        note.run(SearchOnlineCommand(caret));
    } else {
        editor.setLookupUrlTemplate(queryCase.urlTemplate);
        note.run(LookupWordCommand());
    }
    // Without this an unwanted launch could still be pending when the list is compared with an
    // empty one.
    settle();
    EXPECT_EQ(note.urlOpener().openedUrls(), queryCase.opened);
    EXPECT_TRUE(note.document().history().undoStack().isEmpty());
}

// A template without a placeholder gets the word appended, percent-encoded as UTF-8: "ï" becomes
// %C3%AF. A selection over several blocks sends only their texts, without "## " or "- ", one per
// line, so "Head", "one" and "two" are joined by %0A. A template with the file scheme opens
// nothing, even when there is a word or a selection to send.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExternalQueryCommandTest,
    ::testing::Values(
        QueryCase{"LookupReplacesThePlaceholder", QStringLiteral("say hel‸lo"), false,
                  QStringLiteral("https://dict.example/{word}/entry"),
                  {QUrl(QStringLiteral("https://dict.example/hello/entry"))}},
        QueryCase{"LookupTemplateWithoutPlaceholderGetsTheEncodedWordAppended",
                  QStringLiteral("na‸ïve"), false, QStringLiteral("https://dict.example/?q="),
                  {QUrl(QStringLiteral("https://dict.example/?q=na%C3%AFve"))}},
        QueryCase{"LookupWithAFileTemplateOpensNothing", QStringLiteral("wo‸rd"), false,
                  QStringLiteral("file:///tmp/{word}"), {}},
        QueryCase{"LookupAwayFromAnyWordOpensNothing", QStringLiteral("a  ‸  b"), false,
                  QStringLiteral("https://dict.example/{word}"), {}},
        QueryCase{"SearchWithoutSelectionTakesTheWordAtThePosition",
                  QStringLiteral("find ‸this"), true,
                  QStringLiteral("https://search.example/?q={query}"),
                  {QUrl(QStringLiteral("https://search.example/?q=this"))}},
        QueryCase{"SearchOverAHeadingAndAListTakesEachTextOnItsOwnLine",
                  QStringLiteral("⟦## Head\n\n- one\n- two⟧"), true,
                  QStringLiteral("https://search.example/?q={query}"),
                  {QUrl(QStringLiteral("https://search.example/?q=Head%0Aone%0Atwo"))}},
        QueryCase{"SearchWithAFileTemplateOpensNothing", QStringLiteral("⟦one⟧"), true,
                  QStringLiteral("file:///tmp/{query}"), {}}));

} // namespace
