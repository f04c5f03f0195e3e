#include "search/content/mk_plain_text_extractor.h"
#include "bench/support/mk_note_corpus.h"
#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_lazy_markdown_block.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "search/content/mk_search_markdown_decoder.h"
#include "search/index/mk_search_entry_store.h"
#include "search/index/mk_search_fts_store.h"
#include "search/index/mk_search_index_schema.h"
#include "search/mk_search_schema_test_support.h"
#include "search/todos/mk_todo_index_store.h"

#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "support/mk_scoped_time_zone.h"
#include "support/mk_test_paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const MkPathRules kRowsPosix(MkPathStyle::posix);
const MkPathRules kRowsWindows(MkPathStyle::windows);

// The number comes back unchanged in the modified_at column, so rowsAt(1000) is read as 1000 in
// the rows below.
MkDateTime rowsAt(qint64 milliseconds)
{
    return MkDateTime::fromMillisecondsSinceEpoch(milliseconds, true);
}

// Each test gets a fixture of its own with an empty database, which is why the tests can expect
// ids to start at 1.
class SearchRowsTest : public testing::Test
{
protected:
    SearchRowsTest() : m_database(m_folder.filePath(QStringLiteral("index.sqlite")))
    {
        ensureSearchIndexSchema(m_database);
    }

    MkSqliteDatabase &database() { return m_database; }

    // Gives one string for each row with the columns joined by "|", so an empty column shows as
    // two bars side by side.
    QStringList entryRows()
    {
        return searchQueryRows(m_database, QStringLiteral(
            "SELECT id, type, path, parent_path, entry_name, extension, modified_at, size "
            "FROM search_entries ORDER BY id;"));
    }
    // SQLite sorts NULL before numbers, so an entry's own row, which has no block index, comes
    // ahead of its block 0.
    QStringList ftsRows()
    {
        return searchQueryRows(m_database, QStringLiteral(
            "SELECT entry_id, row_kind, block_index, parent_path, entry_name, block_text, "
            "plain_text FROM search_entries_fts ORDER BY entry_id, block_index;"));
    }

private:
    // Must stay declared before the database: members are built in this order and destroyed in
    // reverse, so the folder exists before the file is opened and is removed only after the
    // database is closed.
    QTemporaryDir m_folder;
    MkSqliteDatabase m_database;
};

TEST_F(SearchRowsTest, EntryRowsHoldTheIndexFormOfAWindowsPath)
{
    SearchEntryStore entries(database(), kRowsWindows);
    const SearchEntryRecord record =
        entries.upsertFileEntry(rowsAt(1000), "C:\\ws\\Notes\\Plan.MD", "C:\\ws", 42);
    EXPECT_EQ(record, (SearchEntryRecord{1, "Notes", "Plan.MD", true}));
    // A file directly in the root has an empty parent, and a name whose only dot is the first
    // character has no extension.
    entries.upsertFileEntry(rowsAt(2000), "C:\\ws\\.gitignore", "C:\\ws", 3);
    EXPECT_EQ(entryRows(), (QStringList{"1|file|Notes/Plan.MD|Notes|Plan.MD|.md|1000|42",
                                        "2|file|.gitignore||.gitignore||2000|3"}));
    EXPECT_THROW(entries.upsertFileEntry(rowsAt(0), "D:\\other\\x.md", "C:\\ws", 1),
                 MkArgumentException);
}

TEST_F(SearchRowsTest, SecondUpsertKeepsTheIdAlsoWhenAFileBecameAFolder)
{
    SearchEntryStore entries(database(), kRowsPosix);
    entries.upsertFileEntry(rowsAt(1000), "/ws/a", "/ws", 5);
    const SearchEntryRecord again = entries.upsertFileEntry(rowsAt(2000), "/ws/a", "/ws", 6);
    EXPECT_EQ(again, (SearchEntryRecord{1, "", "a", false}));
    // The path is the key, not the path and type together. The row keeps id 1 while its type, time
    // and size are all overwritten.
    const SearchEntryRecord folder = entries.upsertFolder(rowsAt(3000), "/ws/a", "/ws", 0);
    EXPECT_EQ(folder.id, 1);
    EXPECT_EQ(entryRows(), QStringList{"1|folder|a||a||3000|0"});
    EXPECT_EQ(entries.loadMetadata().value("a"), (IndexedNoteMetadata{3000, 0}));
}

TEST_F(SearchRowsTest, ExtensionsAreLowerCaseFromTheLastDot)
{
    // Only the part from the last dot counts, so "a.tar.GZ" gives ".gz". A leading dot starts no
    // extension, but a trailing dot gives "." rather than nothing.
    EXPECT_EQ(SearchEntryStore::extensionOf("Plan.MD"), ".md");
    EXPECT_EQ(SearchEntryStore::extensionOf("a.tar.GZ"), ".gz");
    EXPECT_EQ(SearchEntryStore::extensionOf(".gitignore"), "");
    EXPECT_EQ(SearchEntryStore::extensionOf("README"), "");
    EXPECT_EQ(SearchEntryStore::extensionOf("note."), ".");
}

TEST_F(SearchRowsTest, CountsAndMarkdownPathsTakeFilesOnly)
{
    SearchEntryStore entries(database(), kRowsPosix);
    // A folder with a Markdown name, there to show that the type decides and not the name. Of the
    // four rows three are files, and two of those are Markdown, with "b.MARKDOWN" matched whatever
    // its case.
    entries.upsertFolder(rowsAt(0), "/ws/n.md", "/ws", 0);
    entries.upsertFileEntry(rowsAt(0), "/ws/b.MARKDOWN", "/ws", 1);
    entries.upsertFileEntry(rowsAt(0), "/ws/a.md", "/ws", 1);
    entries.upsertFileEntry(rowsAt(0), "/ws/c.txt", "/ws", 1);
    EXPECT_EQ(entries.totalFileCount(), 3);
    EXPECT_EQ(entries.markdownFileCount(), 2);
    EXPECT_EQ(entries.markdownFilePaths(), (QStringList{"a.md", "b.MARKDOWN"}));
    entries.clear();
    EXPECT_EQ(entries.totalFileCount(), 0);
}

TEST_F(SearchRowsTest, SubtreePathsTakeThePrefixLiterallyAndComeDeepestFirst)
{
    SearchEntryStore posix(database(), kRowsPosix);
    // Chosen to catch loose matching: "ab" starts with "a" without being below it, "axb/y.md"
    // would match "a_b" if the underscore were a wildcard, and "notes" and "Notes" differ only in
    // case.
    for (const char *path : {"a", "a/b", "a/b/c", "ab", "a_b", "a_b/x.md", "axb/y.md",
                             "notes/x.md", "Notes/x.md", "Notes"}) {
        posix.upsertFileEntry(rowsAt(0), QStringLiteral("/ws/") + path, "/ws", 0);
    }
    // In an SQL LIKE pattern "_" stands for any character and "%" for any run of them. Both must
    // be taken as plain text here, otherwise "a_b" would also bring in "axb/y.md" and "%" would
    // bring in every row.
    EXPECT_EQ(posix.pathsInSubtree("a_b"), (QStringList{"a_b/x.md", "a_b"}));
    EXPECT_EQ(posix.pathsInSubtree("a"), (QStringList{"a/b/c", "a/b", "a"}));
    // With a slash at the end the folder itself is left out and only what lies below it is listed.
    EXPECT_EQ(posix.pathsInSubtree("a/"), (QStringList{"a/b/c", "a/b"}));
    EXPECT_EQ(posix.pathsInSubtree("notes"), QStringList{"notes/x.md"});
    EXPECT_EQ(posix.pathsInSubtree("%"), QStringList{});

    // Reads the same rows as the store above. Only the path rules differ, and they alone make
    // "NOTES" match both spellings.
    SearchEntryStore windows(database(), kRowsWindows);
    EXPECT_EQ(windows.pathsInSubtree("NOTES"), (QStringList{"Notes/x.md", "notes/x.md", "Notes"}));
}

TEST_F(SearchRowsTest, FullTextRowsOfNotesAndFoldersAreReplacedWhole)
{
    SearchEntryStore entries(database(), kRowsPosix);
    SearchFtsStore fts(database());
    const SearchEntryRecord note = entries.upsertFileEntry(rowsAt(0), "/ws/d/n.md", "/ws", 1);
    fts.upsertFile({{0, "", "intro"}, {1, "A", "x"}}, note, "Title");
    // The first write left two blocks and this one has a single block. Block 1 must be gone
    // afterwards, or a search would still find text that the note no longer holds.
    fts.upsertFile({{0, "B", ""}}, entries.upsertFileEntry(rowsAt(0), "/ws/d/n.md", "/ws", 1), "B");
    const SearchEntryRecord folder = entries.upsertFolder(rowsAt(0), "/ws/d", "/ws", 0);
    fts.upsertFolder(folder, true);
    // Written a second time to show that a folder too keeps just one row.
    fts.upsertFolder(entries.upsertFolder(rowsAt(0), "/ws/d", "/ws", 0), true);
    EXPECT_EQ(ftsRows(), (QStringList{"1|entry|NULL|d|n.md|B|", "1|block|0|d|n.md|B|",
                                      "2|entry|NULL||d||"}));
    // A folder row failing inside its own transaction rolls it back and leaves none open.
    database().exec(QStringLiteral("ALTER TABLE search_entries_fts RENAME TO kept_fts;"));
    // The table was renamed just above, so the write to it has to fail.
    EXPECT_ANY_THROW(fts.upsertFolder(folder, true));
    // SQLite refuses BEGIN while a transaction is open, so this line fails if the failed write
    // left one behind.
    database().exec(QStringLiteral("BEGIN;"));
    database().exec(QStringLiteral("ROLLBACK;"));
    database().exec(QStringLiteral("ALTER TABLE kept_fts RENAME TO search_entries_fts;"));
    // The same three rows as before the failure, so nothing was lost or added.
    EXPECT_EQ(ftsRows().size(), 3);
}

struct ExtractionCase
{
    const char *name;
    QString markdown;
    QString title;
    // Each block is its index, its heading and its body. Text ahead of the first heading goes into
    // a block with an empty heading.
    QList<MkPlainTextBlock> blocks;
};

class PlainTextExtractionTest : public testing::TestWithParam<ExtractionCase>
{
};

TEST_P(PlainTextExtractionTest, GivesTitleAndBlocks)
{
    // The path matters only for a note without a usable heading, whose title is then the file name
    // without its extension, "My Note".
    const MkPlainTextExtraction extraction =
        MkPlainTextExtractor::extractMarkdown(GetParam().markdown, "/ws/notes/My Note.md");
    EXPECT_EQ(extraction.title, GetParam().title);
    EXPECT_EQ(extraction.blocks, GetParam().blocks);
}

// In the first case three headings give blocks 0 to 2, and "B" is kept although its body is empty.
// A blank heading splits nothing, so "intro" and "after" stay in one block and the title comes
// from "Real". A rule on its own gives no block at all.
INSTANTIATE_TEST_SUITE_P(
    Notes, PlainTextExtractionTest,
    testing::Values(
        ExtractionCase{"HeadingsSplitBlocks", "# A\nx\n## B\n### C\ny\n", "A",
                       {{0, "A", "x"}, {1, "B", ""}, {2, "C", "y"}}},
        ExtractionCase{"NoHeadingUsesTheFileStem", "just text\nmore\n", "My Note",
                       {{0, "", "just text\nmore"}}},
        ExtractionCase{"BlankHeadingIsNoBlockAndNoTitle", "intro\n#   \nafter\n# Real\nz\n",
                       "Real", {{0, "", "intro\nafter"}, {1, "Real", "z"}}},
        ExtractionCase{"ListItemsOnOneLine", "- one\n- two\n", "My Note", {{0, "", "one two"}}},
        ExtractionCase{"TableCellsRowAfterRow", "| a | b |\n| --- | --- |\n| c | d |\n",
                       "My Note", {{0, "", "a b c d"}}},
        ExtractionCase{"CodeWithoutFences", "# T\n```js\nlet a;\n```\n", "T",
                       {{0, "T", "let a;"}}},
        ExtractionCase{"RuleGivesNothing", "---\n", "My Note", {}},
        ExtractionCase{"EmptyNote", "", "My Note", {}}),
    [](const testing::TestParamInfo<ExtractionCase> &info) { return std::string(info.param.name); });

// The extractor reads pending blocks from parses of their own: the document keeps them pending,
// and the text is what parsing them in place gives.
TEST(PlainTextExtractionOfDocumentTest, LeavesLazyBlocksPendingAndReadsTheirText)
{
    // Holds a table, a nested list, a quote, a code block and a paragraph with an image under one
    // heading, then a second table under another, so several kinds of block are joined into one
    // body.
    const QString markdown = QStringLiteral(
        "# Tables\n| a | b |\n| --- | --- |\n| **c** | [d](x.md) |\n"
        "- one\n  - two\n> quoted *text*\n```cpp\nint x;\n```\nplain ![img](p.png) end\n"
        "## Next\n| e |\n| --- |\n| f |\n");
    const std::unique_ptr<MkDocument> lazyDocument = MkDocument::fromMarkdown(markdown, "n.md");
    // Counts the top blocks that have a lazy Markdown part which is not parsed yet. Other blocks
    // add nothing.
    const auto pendingBlocks = [](const MkDocument &document) {
        qsizetype pending = 0;
        for (MkNode::Ptr node = firstTopBlockNodeIn(*document.root()); node;
             node = nextTopBlockNode(*node)) {
            const MkLazyMarkdownBlock *lazy = node->lazyMarkdownBlock();
            pending += lazy && !lazy->isMarkdownParsed();
        }
        return pending;
    };
    const qsizetype pendingBefore = pendingBlocks(*lazyDocument);
    // Without pending blocks the comparison below would hold for no reason, so the test stops here
    // if there are too few.
    ASSERT_GE(pendingBefore, 5);

    const MkPlainTextExtraction extraction =
        MkPlainTextExtractor::extractDocument(*lazyDocument, "n");
    // The same count after the extraction shows that reading the text parsed none of the note's
    // own blocks.
    EXPECT_EQ(pendingBlocks(*lazyDocument), pendingBefore);

    // A second document from the same text, because parsing the blocks of the first would undo the
    // state that the test is about.
    const std::unique_ptr<MkDocument> parsedDocument = MkDocument::fromMarkdown(markdown, "n.md");
    for (MkNode::Ptr node = firstTopBlockNodeIn(*parsedDocument->root()); node;
         node = nextTopBlockNode(*node)) {
        MkMarkdownDocumentCodec::ensureParsedMarkdownBlock(*node);
    }
    // Makes sure the measure itself is sound: the text it gives must come from parsed blocks only.
    ASSERT_EQ(pendingBlocks(*parsedDocument), 0);
    const MkPlainTextExtraction inPlace =
        MkPlainTextExtractor::extractDocument(*parsedDocument, "n");
    EXPECT_EQ(extraction.title, "Tables");
    EXPECT_EQ(extraction.blocks, inPlace.blocks);
    ASSERT_EQ(extraction.blocks.size(), 2);
    // The image holds its place in the text.
    EXPECT_EQ(extraction.blocks[0].bodyText.toStdString(),
              "a b c d\none two\nquoted text\nint x;\nplain \xEF\xBF\xBC end");
    // Cells are joined by spaces, row after row, so the header "e" and the cell "f" give "e f".
    EXPECT_EQ(extraction.blocks[1].bodyText.toStdString(), "e f");
}

// A long paragraph's text is read a window at a time; it must be what parsing it in place gives,
// with runs, links and code that open in one window and close in another.
TEST(PlainTextExtractionOfDocumentTest, ReadsALongParagraphAsParsingItInPlaceGives)
{
    QString line;
    for (int index = 0; index < 3000; ++index) {
        // Each pass adds one group of inline marks. For index 0 its text is "w0 bold 0 link `0`",
        // the image's placeholder, then "* e 0": the link's target is dropped, the backticks
        // inside the link stay, and the escaped star becomes a plain one.
        line += QStringLiteral("w%1 **bold %1** [link `%1`](u%1) ![i](p.png) \\* _e %1_ ").arg(index);
    }
    const QString markdown = QStringLiteral("# Long\n") + line + QStringLiteral("\n");
    const std::unique_ptr<MkDocument> lazyDocument = MkDocument::fromMarkdown(markdown, "n.md");
    const MkPlainTextExtraction extraction =
        MkPlainTextExtractor::extractDocument(*lazyDocument, "n");
    const std::unique_ptr<MkDocument> parsedDocument = MkDocument::fromMarkdown(markdown, "n.md");
    for (MkNode::Ptr node = firstTopBlockNodeIn(*parsedDocument->root()); node;
         node = nextTopBlockNode(*node)) {
        MkMarkdownDocumentCodec::ensureParsedMarkdownBlock(*node);
    }
    const MkPlainTextExtraction inPlace =
        MkPlainTextExtractor::extractDocument(*parsedDocument, "n");
    ASSERT_EQ(extraction.blocks.size(), 1);
    // A group gives 27 characters for a one-digit index and 39 for a four-digit one, about 112,000
    // in all. The bound therefore fails if a large part of the paragraph goes missing.
    EXPECT_GT(extraction.blocks[0].bodyText.size(), 100000);
    EXPECT_TRUE(extraction.blocks[0].bodyText.startsWith(
        QStringLiteral("w0 bold 0 link `0` \uFFFC * e 0 w1 bold 1")));
    EXPECT_EQ(extraction.blocks, inPlace.blocks);
}

// The test notes' text read lazily is, byte for byte, what parsing each of their blocks in place
// gives.
TEST(PlainTextExtractionOfDocumentTest, ReadsTheTestNotesAsParsingThemInPlaceGives)
{
    // Looks through all subfolders, so a note added anywhere below the fixtures is tested without
    // a change here.
    QDirIterator notes(mkTestSourcePath(QStringLiteral("tests/fixtures")), {QStringLiteral("*.md")},
                       QDir::Files, QDirIterator::Subdirectories);
    int noteCount = 0;
    while (notes.hasNext()) {
        const QString path = notes.next();
        QFile note(path);
        ASSERT_TRUE(note.open(QIODevice::ReadOnly)) << path.toStdString();
        const QString markdown = QString::fromUtf8(note.readAll());
        const std::unique_ptr<MkDocument> lazyDocument = MkDocument::fromMarkdown(markdown, path);
        const MkPlainTextExtraction extraction =
            MkPlainTextExtractor::extractDocument(*lazyDocument, "n");
        const std::unique_ptr<MkDocument> parsedDocument = MkDocument::fromMarkdown(markdown, path);
        for (MkNode::Ptr node = firstTopBlockNodeIn(*parsedDocument->root()); node;
             node = nextTopBlockNode(*node)) {
            MkMarkdownDocumentCodec::ensureParsedMarkdownBlock(*node);
        }
        const MkPlainTextExtraction inPlace =
            MkPlainTextExtractor::extractDocument(*parsedDocument, "n");
        EXPECT_EQ(extraction.title, inPlace.title) << path.toStdString();
        // Has to stop the test when the counts differ, since the loop below uses the block numbers
        // of one list to index the other.
        ASSERT_EQ(extraction.blocks.size(), inPlace.blocks.size()) << path.toStdString();
        for (qsizetype block = 0; block < inPlace.blocks.size(); ++block) {
            // Compared field by field, so a failure shows the two texts and the note's path.
            EXPECT_EQ(extraction.blocks[block].headingText.toUtf8().toStdString(),
                      inPlace.blocks[block].headingText.toUtf8().toStdString())
                << path.toStdString();
            EXPECT_EQ(extraction.blocks[block].bodyText.toUtf8().toStdString(),
                      inPlace.blocks[block].bodyText.toUtf8().toStdString())
                << path.toStdString();
        }
        ++noteCount;
    }
    // If the folder were missing or empty the loop would not run at all and the test would pass.
    // This check prevents that.
    EXPECT_GE(noteCount, 5);
}

// Tables are read row by row without building their rows and cells; the text must be what
// parsing each table in place gives, whatever its cells hold.
struct TableExtractionCase
{
    const char *name;
    // A case has no expected text, since the parse in place supplies it. The Markdown only needs
    // at least one table among its top blocks.
    QString markdown;
};

class PlainTextExtractionOfTablesTest : public testing::TestWithParam<TableExtractionCase>
{
};

TEST_P(PlainTextExtractionOfTablesTest, GivesWhatParsingTheTablesInPlaceGives)
{
    const std::unique_ptr<MkDocument> lazyDocument =
        MkDocument::fromMarkdown(GetParam().markdown, "n.md");
    // The nodes are gathered before the extraction, so the checks after it look at the very same
    // tables.
    QList<MkNode::Ptr> tables;
    for (MkNode::Ptr node = firstTopBlockNodeIn(*lazyDocument->root()); node;
         node = nextTopBlockNode(*node)) {
        if (node->nodeKind() == MkNodeKind::Table) {
            tables.append(node);
        }
    }
    // A case whose Markdown gives no table would check nothing in the loop below, so it fails here
    // instead.
    ASSERT_FALSE(tables.isEmpty());
    const MkPlainTextExtraction extraction =
        MkPlainTextExtractor::extractDocument(*lazyDocument, "n");
    for (const MkNode::Ptr &table : std::as_const(tables)) {
        EXPECT_FALSE(table->lazyMarkdownBlock()->isMarkdownParsed());
        EXPECT_FALSE(table->hasChildren()) << "no rows or cells were built into the note";
    }

    const std::unique_ptr<MkDocument> parsedDocument =
        MkDocument::fromMarkdown(GetParam().markdown, "n.md");
    for (MkNode::Ptr node = firstTopBlockNodeIn(*parsedDocument->root()); node;
         node = nextTopBlockNode(*node)) {
        MkMarkdownDocumentCodec::ensureParsedMarkdownBlock(*node);
    }
    const MkPlainTextExtraction inPlace =
        MkPlainTextExtractor::extractDocument(*parsedDocument, "n");
    EXPECT_EQ(extraction.title, inPlace.title);
    EXPECT_EQ(extraction.blocks, inPlace.blocks);
}

// Builds a note with 30 tables of 12 rows each, so that many tables in a row and tables under
// different headings are read in one go.
QString manyTablesNote()
{
    QString markdown = QStringLiteral("# Tables\n\nAn intro paragraph.\n\n");
    for (int table = 0; table < 30; ++table) {
        markdown += QStringLiteral("| item | count | notes | date | done |\n"
                                   "| --- | ---: | :--- | :---: | --- |\n");
        for (int row = 0; row < 12; ++row) {
            // The count column differs from row to row: table 2, row 3 gives "item 2-3" and 2 * 7
            // + 3 = 17.
            markdown += QStringLiteral("| item %1-%2 | %3 | some *text* `code` | 2026-01-08 | [x] |\n")
                            .arg(table)
                            .arg(row)
                            .arg(table * 7 + row);
        }
        // A heading follows every fifth table, after tables 4, 9, 14, 19, 24 and 29. The last one,
        // "Part 29", has nothing below it, so the note also ends in a heading with an empty body.
        markdown += table % 5 == 4 ? QStringLiteral("\n## Part %1\n\n").arg(table) : QStringLiteral("\n");
    }
    return markdown;
}

// The hard cases are those where a bar may or may not end a cell: escaped, after two backslashes,
// or inside code or a formula. In "EndedByOtherBlocks" the lines that follow a table without a
// blank line hold a bar themselves, so the bar alone cannot tell whether the table goes on.
INSTANTIATE_TEST_SUITE_P(
    Tables, PlainTextExtractionOfTablesTest,
    testing::Values(
        TableExtractionCase{"Plain", "| a | b |\n| --- | --- |\n| c | d |\n"},
        TableExtractionCase{"EscapedPipesAndBackslashes",
                            "| a \\| b | c\\\\ |\n| --- | --- |\n| \\|x | y \\\\| z |\n"},
        TableExtractionCase{"PipesInCodeAndFormulas",
                            "| `a|b` | $x|y$ |\n| :-: | --: |\n| `c | d` | $1 | 2$ |\n"},
        TableExtractionCase{"EmptyAndBlankCells", "|  |   | a |\n| --- | --- | --- |\n| | | |\n"
                                                  "|   | b |  |\n"},
        TableExtractionCase{"InlineFormatting",
                            "| **bold** | *em* | ~~gone~~ | ==mark== |\n| --- | --- | --- | --- |\n"
                            "| [link](x.md) | [ref][r] | ![img](p.png) | [[wiki]] |\n"
                            "| <b>html</b> | a  b | [broken](x | $e^x$ |\n\n[r]: https://example.com\n"},
        TableExtractionCase{"NoOuterPipes", "a | b\n--- | ---\nc | d\n"},
        TableExtractionCase{"TrailingEscapedPipe", "| a | b \\|\n| --- | --- |\n| c | d \\|\n"},
        TableExtractionCase{"LastBlockWithoutLineEnd", "intro\n\n| a |\n| --- |\n| b |"},
        TableExtractionCase{"CarriageReturns", "| a | b |\r\n| --- | --- |\r\n| c | d |\r\n"},
        TableExtractionCase{"EndedByOtherBlocks",
                            "| a | b |\n| --- | --- |\n| c | d |\n- item | x\n| e | f |\n"
                            "| --- | --- |\n> quote | y\n| g | h |\n| --- | --- |\n# head | z\n"},
        TableExtractionCase{"InsideAndAfterLists",
                            "- item\n  | a | b |\n  | --- | --- |\n  | c | d |\n\n| e | f |\n"
                            "| --- | --- |\n| g | h |\n"},
        TableExtractionCase{"WordsNumbersAndHyphens",
                            "| item 3-7 | 49 | 2026-01-08 | -- | - x - |\n| --- | --- | --- | --- | --- |\n"
                            "| a  b | ABC xyz | www | 1-2-3 | --- |\n| -a- | 0 | - | x--y | Z9 |\n"},
        TableExtractionCase{"UnicodeCells", "| 名前 | ß |\n| --- | --- |\n| 😀 | é\u0301 |\n"},
        TableExtractionCase{"ManyTablesUnderHeadings", manyTablesNote()}),
    [](const testing::TestParamInfo<TableExtractionCase> &info) {
        return std::string(info.param.name);
    });

// Lists, quotes and code blocks are read line by line without building their items and
// paragraphs; the text must be what parsing each block in place gives, also where the quick
// reading must give way to the parse.
struct PendingBlockExtractionCase
{
    const char *name;
    QString markdown;
    // Names the blocks that must still be unparsed after the extraction. Blocks of other kinds in
    // the same note are compared by their text only.
    MkNodeKind kind;
};

class PlainTextExtractionOfPendingBlocksTest
    : public testing::TestWithParam<PendingBlockExtractionCase>
{
};

// Gives the text that the lazy reading is measured against. Every top block is parsed before the
// extractor sees the document, so no block is left for it to read lazily.
MkPlainTextExtraction extractionParsedInPlace(const QString &markdown)
{
    const std::unique_ptr<MkDocument> document = MkDocument::fromMarkdown(markdown, "n.md");
    for (MkNode::Ptr node = firstTopBlockNodeIn(*document->root()); node;
         node = nextTopBlockNode(*node)) {
        MkMarkdownDocumentCodec::ensureParsedMarkdownBlock(*node);
    }
    return MkPlainTextExtractor::extractDocument(*document, "n");
}

TEST_P(PlainTextExtractionOfPendingBlocksTest, GivesWhatParsingTheBlocksInPlaceGives)
{
    const std::unique_ptr<MkDocument> lazyDocument =
        MkDocument::fromMarkdown(GetParam().markdown, "n.md");
    QList<MkNode::Ptr> blocks;
    for (MkNode::Ptr node = firstTopBlockNodeIn(*lazyDocument->root()); node;
         node = nextTopBlockNode(*node)) {
        if (node->nodeKind() == GetParam().kind) {
            blocks.append(node);
        }
    }
    // Guards against a case whose kind does not occur in its Markdown, which would leave the loop
    // below with nothing to check.
    ASSERT_FALSE(blocks.isEmpty());
    const MkPlainTextExtraction extraction =
        MkPlainTextExtractor::extractDocument(*lazyDocument, "n");
    // Checked before the comparison text is made. That text comes from a document of its own, so
    // it cannot change the state of these blocks.
    for (const MkNode::Ptr &block : std::as_const(blocks)) {
        EXPECT_FALSE(block->lazyMarkdownBlock()->isMarkdownParsed());
    }
    const MkPlainTextExtraction inPlace = extractionParsedInPlace(GetParam().markdown);
    EXPECT_EQ(extraction.title, inPlace.title);
    // Stops the test on a difference in count, because the loop reads both lists by the same
    // number.
    ASSERT_EQ(extraction.blocks.size(), inPlace.blocks.size());
    for (qsizetype block = 0; block < inPlace.blocks.size(); ++block) {
        EXPECT_EQ(extraction.blocks[block].headingText.toStdString(),
                  inPlace.blocks[block].headingText.toStdString());
        EXPECT_EQ(extraction.blocks[block].bodyText.toStdString(),
                  inPlace.blocks[block].bodyText.toStdString());
    }
}

// Many cases sit at the edge of what can be read line by line: "- - -" looks like a list item and
// like a rule, "- [ ]f" is nearly a task, and a quote may hold a list, a table or a code block.
// "WhiteSpaceAroundTheText" mixes several kinds of block, but only its code block is checked for
// being unparsed.
INSTANTIATE_TEST_SUITE_P(
    Blocks, PlainTextExtractionOfPendingBlocksTest,
    testing::Values(
        PendingBlockExtractionCase{"Bullets", "- one\n- **two** `x`\n- [three](u) ![i](p.png)\n",
                                   MkNodeKind::List},
        PendingBlockExtractionCase{"NestedOrderedAndTasks",
                                   "1. a\n   - b\n     - [x] c\n2) d\n- [ ] e\n- [ ]f\n- [X]\n",
                                   MkNodeKind::List},
        PendingBlockExtractionCase{"EmptyAndBlankItems", "- \n-  \u00a0\n- a\n-\t\n",
                                   MkNodeKind::List},
        PendingBlockExtractionCase{"AnotherKindEndsTheRun", "- a\n1. b\n- c\n", MkNodeKind::List},
        PendingBlockExtractionCase{"RunsApartByBlankLines", "- a\n\n- b\n\n\n- c\n\n\n\n- d\n",
                                   MkNodeKind::List},
        PendingBlockExtractionCase{"ItemsWithIndentedLines",
                                   "- a\n  more\n- b\n  ```\n  - code\n  ```\n- c\n  ---\n",
                                   MkNodeKind::List},
        PendingBlockExtractionCase{"ItemsThatLookLikeRulesAndPipes",
                                   "- - -\n- a | b\n- [TOC]\n- *\n", MkNodeKind::List},
        PendingBlockExtractionCase{"QuotedParagraphsAndHeadings",
                                   "> first *x*\n> # Head `c`\n>\n> ##\n> last [l](u)\n",
                                   MkNodeKind::Quote},
        PendingBlockExtractionCase{"QuotesHoldingOtherBlocks",
                                   "> a\n> > b\n\n> - c\n> d\n\n> | e |\n> | --- |\n> | f |\n\n"
                                   "> ```\n> g\n> ```\n\n> ---\n> [TOC]\n",
                                   MkNodeKind::Quote},
        PendingBlockExtractionCase{"QuoteMarkersAndSpaces", ">a\n>   b\n> \tc\n>  \n",
                                   MkNodeKind::Quote},
        PendingBlockExtractionCase{"CodeBodies",
                                   "```js\nlet a = 1;\n  - b\n> c\n# d\n```\n\n```\n```\n\n"
                                   "```a|b\nx\n```\n\n```\n  \n\n```\n",
                                   MkNodeKind::CodeBlock},
        PendingBlockExtractionCase{"WhiteSpaceAroundTheText",
                                   "  \u3000a  b\u00a0 \n\n```\n\t code \n\n```\n\n- \u2028 c \n-  \n"
                                   "- d\t\n\n> \u00a0e \n>\u3000\n\n|  f | \u3000 |\n| - | - |\n| \u00a0| g  |\n",
                                   MkNodeKind::CodeBlock},
        PendingBlockExtractionCase{"CarriageReturns",
                                   "- a\r\n- b\r\n\r\n> c\r\n> d\r\n\r\n```\r\ne\r\n```\r\n",
                                   MkNodeKind::List}),
    [](const testing::TestParamInfo<PendingBlockExtractionCase> &info) {
        return std::string(info.param.name);
    });

// Generated notes of every kind of block read lazily give, byte for byte, what parsing each of
// their blocks in place gives.
TEST(PlainTextExtractionOfDocumentTest, ReadsGeneratedNotesAsParsingThemInPlaceGives)
{
    // Only the number of notes and the seed are set, so the generator's other options keep their
    // defaults.
    const MkNoteCorpus corpus = mkGenerateNoteCorpus({.notes = 60, .seed = 7});
    for (const MkGeneratedNote &note : corpus.notes) {
        // Goes in through the Markdown text rather than a document. The path "n.md" gives the stem
        // "n", the same name that extractionParsedInPlace passes on, so the titles also agree for
        // a note without a heading.
        const MkPlainTextExtraction extraction =
            MkPlainTextExtractor::extractMarkdown(note.markdown, "n.md");
        const MkPlainTextExtraction inPlace = extractionParsedInPlace(note.markdown);
        EXPECT_EQ(extraction.title, inPlace.title) << note.relativePath.toStdString();
        ASSERT_EQ(extraction.blocks.size(), inPlace.blocks.size())
            << note.relativePath.toStdString();
        for (qsizetype block = 0; block < inPlace.blocks.size(); ++block) {
            EXPECT_EQ(extraction.blocks[block].bodyText.toStdString(),
                      inPlace.blocks[block].bodyText.toStdString())
                << note.relativePath.toStdString();
        }
    }
}

struct DecodeCase
{
    const char *name;
    // Bytes that hold a zero need an explicit length in the table, as QByteArray otherwise stops
    // at the first zero.
    QByteArray bytes;
    QString text;
    QString label;
};

class SearchMarkdownDecodeTest : public testing::TestWithParam<DecodeCase>
{
};

TEST_P(SearchMarkdownDecodeTest, PicksTheEncoding)
{
    const SearchMarkdownDecodeResult result = decodeSearchMarkdownBytes(GetParam().bytes);
    EXPECT_EQ(result.text, GetParam().text);
    EXPECT_EQ(result.encodingLabel, GetParam().label);
    // Ties the flag to the label: it must be set for "utf-8-malformed" and for no other encoding.
    EXPECT_EQ(result.usedMalformedFallback, GetParam().label == "utf-8-malformed");
}

// In the first case the mark FF FE is followed by 41 00, which is "A", and a lone 42 that is
// dropped for want of its second byte. The literal in "Utf8WithMark" is split after the mark,
// because "c", "a" and "f" are hex digits and would otherwise be read as part of the last escape.
INSTANTIATE_TEST_SUITE_P(
    Bytes, SearchMarkdownDecodeTest,
    testing::Values(
        DecodeCase{"Utf16LittleEndianDropsTheOddByte", QByteArray("\xFF\xFE\x41\x00\x42", 5), "A",
                   "utf-16le-bom"},
        DecodeCase{"Utf16BigEndianKeepsSurrogatePairs",
                   QByteArray("\xFE\xFF\xD8\x3D\xDE\x00\x00\x61", 8), "\U0001F600a",
                   "utf-16be-bom"},
        DecodeCase{"Utf16LoneSurrogateStays", QByteArray("\xFF\xFE\x00\xD8", 4),
                   QString(QChar(char16_t(0xD800))), "utf-16le-bom"},
        DecodeCase{"Utf8WithMark", QByteArray("\xEF\xBB\xBF" "caf\xC3\xA9"), "caf\u00e9",
                   "utf-8-bom"},
        DecodeCase{"PlainUtf8", QByteArray("caf\xC3\xA9"), "caf\u00e9", "utf-8"},
        DecodeCase{"MalformedUtf8FallsBack", QByteArray("\xC3\x28"), "\uFFFD(",
                   "utf-8-malformed"},
        DecodeCase{"Empty", QByteArray(), "", "utf-8"}),
    [](const testing::TestParamInfo<DecodeCase> &info) { return std::string(info.param.name); });

TEST(SearchMarkdownDecodeFailureTest, MalformedTextAfterAUtf8MarkIsAFormatError)
{
    // The same two bytes without a mark are accepted with a replacement character. After a UTF-8
    // mark the encoding is settled, so malformed text is an error and not a reason to fall back.
    EXPECT_THROW(decodeSearchMarkdownBytes(QByteArray("\xEF\xBB\xBF\xC3\x28")),
                 MkFormatException);
}

TEST(SearchMarkdownDecodeFailureTest, ReadingAMissingFileIsAFileError)
{
    QTemporaryDir folder;
    EXPECT_THROW(readSearchMarkdownFileSync(folder.filePath("missing.md")), MkFileSystemException);
    QFile file(folder.filePath("n.md"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The length is given because the last byte is zero and would be lost without it.
    file.write(QByteArray("\xFF\xFE\x41\x00", 4));
    // Closing writes out what QFile still buffers. The file is read again by its name, so this
    // must happen first.
    file.close();
    EXPECT_EQ(readSearchMarkdownFileSync(file.fileName()).text, QStringLiteral("A"));
}

TEST(SearchMarkdownDecodeFailureTest, ReadingOnAWorkerGivesTheSameResultAndError)
{
    QTemporaryDir folder;
    QFile file(folder.filePath("n.md"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("\xC3\x28"));
    file.close();
    // Waiting on the task must give what the direct call gives: the fallback label for malformed
    // bytes, and for a missing file the same type of exception, thrown out of mkWaitFor.
    const SearchMarkdownDecodeResult result = mkWaitFor(readSearchMarkdownFile(file.fileName()));
    EXPECT_EQ(result.encodingLabel, QStringLiteral("utf-8-malformed"));
    EXPECT_THROW(mkWaitFor(readSearchMarkdownFile(folder.filePath("missing.md"))),
                 MkFileSystemException);
}

// Todos ---------------------------------------------------------------------------------------

TodoItem todo(qsizetype line, const QString &title, std::optional<MkDateTime> due,
              TodoStatus status = TodoStatus::todo)
{
    // Each item names the same note by its full path, and only the line, title, due time and
    // status vary between the tests.
    return TodoItem("/ws/n.md", line, title, "", due, std::nullopt, status);
}

TEST_F(SearchRowsTest, TodosOfANoteWithoutAnEntryRowAreNotWritten)
{
    TodoIndexStore todos(database(), MkClock::system(), kRowsPosix);
    todos.replaceTodosForFile("/ws/n.md", "/ws", {todo(0, "a", std::nullopt)});
    EXPECT_TRUE(todos.loadAllTodos().isEmpty());
}

TEST_F(SearchRowsTest, TodosListUndatedFirstAndCountAgainstTheCurrentMinute)
{
    // The due times are local, so the zone is fixed to keep the test independent of the machine it
    // runs on.
    MkScopedTimeZone zone("Europe/Berlin");
    const MkDateTime now = *MkDateTime::local(2024, 5, 3, 10, 30, 45);
    MkManualClock clock(now);
    TodoIndexStore todos(database(), clock, kRowsPosix);
    EXPECT_EQ(todos.loadTodoStats(), TodoStats{});

    SearchEntryStore(database(), kRowsPosix).upsertFileEntry(rowsAt(0), "/ws/n.md", "/ws", 1);
    todos.replaceTodosForFile(
        "/ws/n.md", "/ws",
        {todo(0, "this minute", MkDateTime::local(2024, 5, 3, 10, 30)),
         todo(1, "overdue", MkDateTime::local(2024, 5, 3, 10, 29)),
         todo(2, "undated", std::nullopt),
         todo(3, "done", MkDateTime::local(2024, 5, 1, 9, 0), TodoStatus::done),
         todo(4, "cancelled", std::nullopt, TodoStatus::cancelled),
         TodoItem("/ws/n.md", 5, "reminded", "line one\nline two",
                  MkDateTime::local(2024, 6, 1, 8, 5), std::chrono::seconds(3600),
                  TodoStatus::todo)});
    EXPECT_EQ(todos.loadTodoStats(), (TodoStats{6, 1, 2, 1, 1, 1}));
    const QList<TodoItem> loaded = todos.loadAllTodos();
    QStringList titles;
    for (const TodoItem &item : loaded) {
        titles.append(item.title());
    }
    EXPECT_EQ(titles, (QStringList{"undated", "cancelled", "done", "overdue", "this minute",
                                   "reminded"}));
    // The path comes back in the index form, "n.md" instead of "/ws/n.md". The line break in the
    // text and the 3600 seconds must survive the round trip.
    EXPECT_EQ(loaded.last(),
              TodoItem("n.md", 5, "reminded", "line one\nline two",
                       MkDateTime::local(2024, 6, 1, 8, 5), std::chrono::seconds(3600),
                       TodoStatus::todo));
    // The due time is stored as local text down to the minute, with zeros in front, so 8:05
    // becomes "08:05". In this form the order of the text is also the order in time.
    EXPECT_EQ(searchQueryRows(database(), "SELECT due_date FROM todos WHERE line_index = 5;"),
              QStringList{"2024-06-01 08:05"});
}

} // namespace
