/*
 * Runs full-text and file-name queries against a real index in a temporary folder, then checks the
 * step that merges result rows on hand-made input. The fixture's helpers write notes and folders
 * through the index, and queries read them back with paths relative to the root. Raw SQL is used
 * where a test needs a stored value that these helpers do not write. The last two tests need no
 * database, as they call the result processor directly.
 */
#include "search/index/mk_search_index.h"
#include "search/mk_search_index_test_access.h"

#include "foundation/mk_exceptions.h"
#include "search/index/mk_search_paths.h"
#include "search/queries/mk_search_result_processor.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Nothing is read from this folder by the helpers: note() hands the text over itself, and the root
// only serves to form the paths.
const QString kRoot = QStringLiteral("/ws");

MkDateTime queryAt(qint64 milliseconds)
{
    return MkDateTime::fromMillisecondsSinceEpoch(milliseconds, true);
}

// Each test gets its own fixture object and so its own empty index; what one test writes cannot
// reach another.
class SearchQueryTest : public testing::Test
{
protected:
    SearchQueryTest() : m_index(SearchIndex::openAtPath(m_folder.filePath("notes_fts.sqlite"))) {}

    SearchIndex &index() { return *m_index; }
    MkSqliteDatabase &database() { return SearchIndexWriteAccess::database(*m_index); }

    void note(const QString &relativePath, const QString &markdown, qint64 modifiedMs = 1000)
    {
        index().upsertMarkdownContent(markdown, queryAt(modifiedMs), kRoot + u'/' + relativePath, kRoot,
                                      markdown.size());
    }
    void folder(const QString &relativePath, qint64 modifiedMs = 1000)
    {
        index().upsertFolder(kRoot + u'/' + relativePath, queryAt(modifiedMs), 0, kRoot);
    }

    // Keeps the order of the results, so comparing the list also checks the ranking. Tests that do
    // not care about rank sort it first.
    QStringList paths(const QList<FullTextSearchResult> &results)
    {
        QStringList list;
        for (const FullTextSearchResult &result : results) {
            list.append(result.path());
        }
        return list;
    }

private:
    // Must stay declared before the index: the constructor takes the database path from it, and
    // members are destroyed in reverse order, so the index goes before its folder does.
    QTemporaryDir m_folder;
    std::unique_ptr<SearchIndex> m_index;
};

// The hyphen splits the query into the phrase "e mail", which the single word "email" in the other
// note does not satisfy. In the prefix form only the last part, "ma", may be incomplete.
TEST_F(SearchQueryTest, WordsWithInnerPunctuationFindTheTextThatHoldsThem)
{
    note("contact.md", "# Contact\nWrite an e-mail to the office.");
    note("other.md", "# Other\nThe email address is elsewhere.");
    EXPECT_EQ(paths(index().query("e-mail")), QStringList{"contact.md"});
    EXPECT_EQ(paths(index().query("E-MA*")), QStringList{"contact.md"});
}

// The two folders hold the scope words but not "budget", so they are not results. The hit is
// reported as a folder path match because the scope words are found in the parent path, and the
// snippet marks them as one run. The old plan holds the term as well and is kept out by the scope
// alone.
TEST_F(SearchQueryTest, ScopeNarrowsToRowsWhosePathHoldsTheScopeWords)
{
    folder("Projects");
    folder("Projects/2024");
    note("Projects/2024/plan.md", "# Plan\nThe budget for the year.");
    note("Archive/plan.md", "# Plan\nAn old budget.");
    const QList<FullTextSearchResult> results = index().query("budget in Projects/2024");
    ASSERT_EQ(paths(results), QStringList{"Projects/2024/plan.md"});
    EXPECT_EQ(results.first().snippetKind(), SearchSnippetKind::path);
    EXPECT_EQ(results.first().pathMatchKind(), SearchPathMatchKind::folderPath);
    EXPECT_EQ(results.first().snippet(), QStringLiteral("[[[Projects/2024]]]/plan.md"));
    EXPECT_EQ(results.first().title(), QStringLiteral("Plan"));
    EXPECT_EQ(paths(index().query("budget in Archive")), QStringList{"Archive/plan.md"});
}

TEST_F(SearchQueryTest, NothingSearchableRunsNoStatement)
{
    note("a.md", "# A\ntext");
    index().dispose();
    // A closed connection fails every statement, so an empty answer proves none ran.
    for (const char *query : {"", "   ", "?!", "*", "budget in !!", "\"\""}) {
        EXPECT_TRUE(index().query(query).isEmpty()) << query;
    }
    // Shows that the closed index really does fail once a statement has to run; without this the
    // empty answers above would prove nothing.
    EXPECT_ANY_THROW(index().query("text"));
}

TEST_F(SearchQueryTest, FtsSyntaxInTheQueryIsPlainText)
{
    note("a.md", "# A\nNEAR and OR are words here: plain_text column.");
    // Passed on unchanged, several of these would be syntax errors or column filters in FTS5. The
    // loop only asks that none of them throws; what they find is checked for two queries below.
    for (const char *query : {"NEAR(", "a OR", "plain_text:", "{block_text}:x", "^a", "\"a",
                              "a\"b\"c\"", "(a", "a) OR (b", "-a", "+", "a AND NOT"}) {
        EXPECT_NO_THROW(index().query(query)) << query;
    }
    EXPECT_EQ(paths(index().query("plain_text:")), QStringList{"a.md"});
    EXPECT_EQ(paths(index().query("near")), QStringList{"a.md"});
}

// The word stands in the file name and in blocks 0 and 1, while block 2 holds only "x". The rows
// must merge into one result that keeps the file name match as its kind and carries both blocks.
TEST_F(SearchQueryTest, ANoteMatchingByNameAndInTwoBlocksIsOnePathResult)
{
    note("budget.md", "# Costs\nThe budget for rent.\n\n# Plan\nNext budget review.\n\n# Other\nx");
    const QList<FullTextSearchResult> results = index().query("budget");
    ASSERT_EQ(results.size(), 1);
    const FullTextSearchResult &result = results.first();
    EXPECT_EQ(result.entryType(), SearchEntryType::file);
    EXPECT_EQ(result.snippetKind(), SearchSnippetKind::path);
    EXPECT_EQ(result.pathMatchKind(), SearchPathMatchKind::fileName);
    EXPECT_EQ(result.snippet(), QStringLiteral("[[[budget]]].md"));
    ASSERT_EQ(result.blockMatches().size(), 2);
    // The order of the two blocks depends on their rank, which this test leaves open, so the
    // indexes are sorted before comparing.
    QList<qsizetype> indexes = {result.blockMatches().at(0).blockIndex,
                                result.blockMatches().at(1).blockIndex};
    std::sort(indexes.begin(), indexes.end());
    EXPECT_EQ(indexes, (QList<qsizetype>{0, 1}));
    EXPECT_TRUE(result.hasBodyMatch());
    EXPECT_EQ(result.firstBlockIndex(), result.blockMatches().first().blockIndex);
    // The title follows whichever block comes first, so the expectation is derived from that block
    // instead of being fixed.
    EXPECT_EQ(result.title(),
              result.firstBlockIndex() == 0 ? QStringLiteral("Costs") : QStringLiteral("Plan"));
    // Neither "Costs" nor "Plan" contains the word, so marks may appear only in the body snippets.
    for (const SearchBlockMatch &match : result.blockMatches()) {
        EXPECT_FALSE(match.headingSnippet.contains("[[[")) << match.headingSnippet.toStdString();
        EXPECT_TRUE(match.bodySnippet.contains("[[[budget]]]")) << match.bodySnippet.toStdString();
    }
}

// Each note holds the word in just one place, so its position in the list reflects the weight of
// that place.
TEST_F(SearchQueryTest, NameMatchesRankAboveHeadingsAndHeadingsAboveBodyText)
{
    // Written in the reverse of the expected order, so that row order cannot pass for rank.
    note("body.md", "# One\nsome text about comets and more words around it");
    note("heading.md", "# Comets\nunrelated text");
    note("comets.md", "# Three\nunrelated text");
    EXPECT_EQ(paths(index().query("comets")),
              (QStringList{"comets.md", "heading.md", "body.md"}));
}

TEST_F(SearchQueryTest, TitleHeadingAndBodyMatchesHaveTheirKinds)
{
    note("a.md", "# Groceries\nmilk\n\n## Errands\nbank");
    const QList<FullTextSearchResult> title = index().query("groceries");
    ASSERT_EQ(title.size(), 1);
    // The entry row (title) outranks the block row (heading), and both merge into one result.
    EXPECT_EQ(title.first().snippetKind(), SearchSnippetKind::title);
    EXPECT_EQ(title.first().snippet(), QStringLiteral("[[[Groceries]]]"));
    ASSERT_EQ(title.first().blockMatches().size(), 1);
    // The heading matched and the body "milk" did not, so the body snippet is empty.
    EXPECT_EQ(title.first().blockMatches().first(),
              (SearchBlockMatch{0, QStringLiteral("[[[Groceries]]]"), QString()}));

    // A body match reports its own block: index 1, with the heading unmarked. The result title is
    // that block's heading, "Errands", and not the note's first heading.
    const QList<FullTextSearchResult> body = index().query("bank");
    ASSERT_EQ(body.size(), 1);
    EXPECT_EQ(body.first().snippetKind(), SearchSnippetKind::body);
    EXPECT_EQ(body.first().pathMatchKind(), SearchPathMatchKind::none);
    EXPECT_EQ(body.first().snippet(), QStringLiteral("[[[bank]]]"));
    EXPECT_EQ(body.first().blockMatches(),
              (QList<SearchBlockMatch>{{1, QStringLiteral("Errands"), QStringLiteral("[[[bank]]]")}}));
    EXPECT_EQ(body.first().title(), QStringLiteral("Errands"));
}

// Text above the first heading forms block 0 and has no heading to show. The title then falls back
// to the file name, even though the note has a heading further down.
TEST_F(SearchQueryTest, TextBeforeTheFirstHeadingIsTitledByTheEntryName)
{
    note("Inbox/loose.md", "a stray thought\n\n# Later\nmore");
    const QList<FullTextSearchResult> results = index().query("stray");
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.first().firstBlockIndex(), 0);
    EXPECT_EQ(results.first().title(), QStringLiteral("loose.md"));
    EXPECT_EQ(results.first().relativePath(), QStringLiteral("Inbox/loose.md"));
    EXPECT_EQ(results.first().parentPath(), QStringLiteral("Inbox"));
}

// The first note matches only because its parent folder is called "budget", so the folder's own
// result stands for it. The second also has the word in its body and stays listed beside the
// folder.
TEST_F(SearchQueryTest, AFolderMatchingByNameHidesFilesThatMatchedOnlyThroughIt)
{
    folder("budget");
    note("budget/a.md", "# A\nnothing here");
    note("budget/b.md", "# B\nthe budget itself");
    const QList<FullTextSearchResult> results = index().query("budget");
    QStringList listed = paths(results);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (QStringList{"budget", "budget/b.md"}));
    const auto folderResult = std::find_if(results.cbegin(), results.cend(), [](const auto &r) {
        return r.entryType() == SearchEntryType::folder;
    });
    ASSERT_NE(folderResult, results.cend());
    // A folder has no blocks, so there is no first block and the title is its name.
    EXPECT_EQ(folderResult->firstBlockIndex(), std::nullopt);
    EXPECT_EQ(folderResult->title(), QStringLiteral("budget"));
}

// With 61 notes that all hold the word, one more than the cap, exactly one must be cut off.
TEST_F(SearchQueryTest, AtMostSixtyResults)
{
    QList<SearchMarkdownFile> files;
    for (int number = 0; number < 61; ++number) {
        const QString markdown = QStringLiteral("# Note %1\ncommon word").arg(number);
        files.append({markdown, queryAt(1000), kRoot + QStringLiteral("/n%1.md").arg(number), kRoot,
                      markdown.size()});
    }
    index().upsertMarkdownContentBatch(files);
    EXPECT_EQ(index().query("common").size(), 60);
}

// Only the start and inside notes pass: the end is excluded, time 0 lies before the start, and a
// folder or an entry without a time is not listed under a range. The unfiltered query finds the
// folder and all five notes, since each note also has the word in its body and so is not folded
// into the folder.
TEST_F(SearchQueryTest, ADateRangeKeepsOnlyFilesModifiedWithinIt)
{
    folder("plans", 1500);
    note("plans/start.md", "# S\nplans", 1000);
    note("plans/inside.md", "# I\nplans", 1999);
    note("plans/end.md", "# E\nplans", 2000);
    note("plans/zero.md", "# Z\nplans", 0);
    note("plans/unknown.md", "# U\nplans", 1500);
    // An entry with no modification time is made by SQL, as the helper above always passes one.
    database().exec("UPDATE search_entries SET modified_at = NULL WHERE path = 'plans/unknown.md';");
    QStringList listed = paths(index().query("plans", FileModifiedDateRange(queryAt(1000), queryAt(2000))));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (QStringList{"plans/inside.md", "plans/start.md"}));
    EXPECT_EQ(index().query("plans").size(), 6);
}

TEST_F(SearchQueryTest, ARowOfUnknownTypeFailsTheQuery)
{
    note("a.md", "# A\nweird");
    database().exec("PRAGMA ignore_check_constraints = ON;"
                    "UPDATE search_entries SET type = 'link' WHERE path = 'a.md';");
    try {
        index().query("weird");
        FAIL() << "no error";
    } catch (const MkArgumentException &error) {
        EXPECT_TRUE(error.message().contains("Unknown entry type")) << error.message().toStdString();
        EXPECT_TRUE(error.message().contains("link"));
    }
}

// The same scoring as for plain candidate lists applies to the entries stored in the index. Notes
// inside the folder are not listed for "notes", because a file must match by its own name.
TEST_F(SearchQueryTest, FileNameSearchReadsTheIndexedEntries)
{
    folder("notes", 1500);
    note("notes/readme.md", "# R\n", 1500);
    note("notes/read-later.md", "# L\n", 0);
    index().upsertFileEntry(kRoot + "/notes/readme.txt", queryAt(1500), 4, kRoot);
    // Without a range this entry is still found, as the first search shows; with a range it drops
    // out for want of a time.
    database().exec("UPDATE search_entries SET modified_at = NULL WHERE path = 'notes/readme.txt';");
    const auto listed = [](const QList<FileSystemSearchResult> &results) {
        QStringList rows;
        for (const FileSystemSearchResult &result : results) {
            rows.append(result.path() + u'=' + QString::number(result.score()));
        }
        return rows;
    };
    EXPECT_EQ(listed(index().searchFiles("readme")),
              (QStringList{"notes/readme.md=950", "notes/readme.txt=950"}));
    EXPECT_EQ(listed(index().searchFiles("notes")), QStringList{"notes=900"});
    // Three files start with "read" and score 850, so the path decides: the hyphen sorts before
    // the "m" of "readme".
    EXPECT_EQ(listed(index().searchFiles("read", 1)), QStringList{"notes/read-later.md=850"});
    const FileModifiedDateRange range(queryAt(1000), queryAt(2000));
    EXPECT_EQ(listed(index().searchFiles("notes", std::nullopt, range)), QStringList{});
    // Only one of the three files has a time inside the range: the others have time 0 and no time.
    EXPECT_EQ(listed(index().searchFiles("read", std::nullopt, range)),
              QStringList{"notes/readme.md=850"});
    EXPECT_TRUE(index().searchFiles("  ").isEmpty());
}

// Builds a result row without an index. The snippet is the path for a path match and the fixed
// text "s" for other kinds, and the path is split at its last slash into parent and name.
FullTextSearchResult rowResult(const QString &path, SearchSnippetKind kind,
                               QList<SearchBlockMatch> matches = {},
                               SearchEntryType type = SearchEntryType::file,
                               SearchPathMatchKind pathMatch = SearchPathMatchKind::none)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return FullTextSearchResult(type, path, slash < 0 ? QString() : path.left(slash),
                                path.mid(slash + 1), kind == SearchSnippetKind::path ? path : "s",
                                kind, pathMatch, std::move(matches));
}

// The rows for a.md merge at the place of the first one but take the better title kind from the
// third. Block 2 appears twice and keeps its first text; blocks 0 and 5 follow in the order they
// were met, not sorted by index.
TEST(SearchResultProcessorTest, MergingKeepsTheFirstPositionTheBetterKindAndEachBlockOnce)
{
    const QList<FullTextSearchResult> processed = SearchResultProcessor::process({
        rowResult("a.md", SearchSnippetKind::body, {{2, "H", "first"}}),
        rowResult("b.md", SearchSnippetKind::title),
        rowResult("a.md", SearchSnippetKind::title, {{2, "H", "second"}, {0, "", "zero"}}),
        rowResult("a.md", SearchSnippetKind::body, {{5, "F", "five"}}),
        rowResult("b.md", SearchSnippetKind::title, {{1, "X", "one"}}),
    });
    ASSERT_EQ(processed.size(), 2);
    EXPECT_EQ(processed.at(0).path(), QStringLiteral("a.md"));
    EXPECT_EQ(processed.at(0).snippetKind(), SearchSnippetKind::title);
    EXPECT_EQ(processed.at(0).blockMatches(),
              (QList<SearchBlockMatch>{{2, "H", "first"}, {0, "", "zero"}, {5, "F", "five"}}));
    // Equal kinds keep the earlier result as the primary, with the later one's blocks added.
    EXPECT_EQ(processed.at(1).snippet(), QStringLiteral("s"));
    // The block comes from the second b.md row, as the first had none, and its heading "X" then
    // becomes the title.
    EXPECT_EQ(processed.at(1).firstBlockIndex(), 1);
    EXPECT_EQ(processed.at(1).title(), QStringLiteral("X"));
}

// Only work/budget/a.md disappears: it lies below the matched folder, matched through the folder
// path and has no blocks. The others stay because of a block, a match on their own name or a title
// match. The folder work/budgets merely starts with the same letters, so the comparison must
// respect the slash. The dropped row stands before the folder in the input, so the outcome must
// not depend on meeting the folder first.
TEST(SearchResultProcessorTest, OnlyPathMatchesBelowAFolderNameMatchCollapse)
{
    const auto folderMatch = rowResult("work/budget", SearchSnippetKind::path, {},
                                       SearchEntryType::folder, SearchPathMatchKind::fileName);
    const QList<FullTextSearchResult> processed = SearchResultProcessor::process({
        rowResult("work/budget/a.md", SearchSnippetKind::path, {}, SearchEntryType::file,
                  SearchPathMatchKind::folderPath),
        folderMatch,
        rowResult("work/budget/b.md", SearchSnippetKind::path, {{0, "", "x"}},
                  SearchEntryType::file, SearchPathMatchKind::folderPath),
        rowResult("work/budget/budget.md", SearchSnippetKind::path, {}, SearchEntryType::file,
                  SearchPathMatchKind::fileName),
        rowResult("work/budget/c.md", SearchSnippetKind::title),
        rowResult("work/budgets/d.md", SearchSnippetKind::path, {}, SearchEntryType::file,
                  SearchPathMatchKind::folderPath),
    });
    QStringList listed;
    for (const FullTextSearchResult &result : processed) {
        listed.append(result.path());
    }
    EXPECT_EQ(listed, (QStringList{"work/budget", "work/budget/b.md", "work/budget/budget.md",
                                   "work/budget/c.md", "work/budgets/d.md"}));
}

} // namespace
