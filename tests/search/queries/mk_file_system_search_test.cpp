/*
 * Checks the name search over a list of files and folders: how a query is split into terms, how
 * each candidate is scored, how results are ordered, limited and filtered by date, and which parts
 * of a name are highlighted. Candidates are built in memory from a path and a time, so no test
 * touches the disk. A table of cases fixes the score of single candidates, and the tests after it
 * cover lists of several.
 */
#include "search/queries/mk_file_system_search.h"

#include "foundation/mk_exceptions.h"

#include <gtest/gtest.h>

namespace {

MkDateTime at(qint64 milliseconds)
{
    return MkDateTime::fromMillisecondsSinceEpoch(milliseconds);
}

// Splits the path at its last slash: "docs/ReadMe.md" gives the name "ReadMe.md" and the parent
// "docs". Without a slash lastIndexOf gives -1, so mid(0) takes the whole path as the name and the
// parent stays empty.
FileSystemCandidate file(const QString &path, qint64 modifiedMs = 1000)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    FileSystemCandidate candidate;
    candidate.path = path;
    candidate.entryName = path.mid(slash + 1);
    candidate.parentPath = slash < 0 ? QString() : path.left(slash);
    candidate.modifiedAt = at(modifiedMs);
    return candidate;
}

FileSystemCandidate folder(const QString &path, qint64 modifiedMs = 1000)
{
    FileSystemCandidate candidate = file(path, modifiedMs);
    candidate.isFolder = true;
    return candidate;
}

// "path=score" of every result, in order.
QStringList listed(const QList<FileSystemSearchResult> &results)
{
    QStringList rows;
    for (const FileSystemSearchResult &result : results) {
        rows.append(result.path() + u'=' + QString::number(result.score()));
    }
    return rows;
}

// One query against one candidate. The path decides the name and parent through file() or
// folder(), and isFolder also decides the result type that is expected.
struct ScoreCase
{
    const char *query;
    const char *path;
    bool isFolder;
    int score; // 0: not listed
};

class FileSystemScoreTest : public testing::TestWithParam<ScoreCase>
{
};

TEST_P(FileSystemScoreTest, ScoresOneCandidate)
{
    const ScoreCase &example = GetParam();
    const QString path = QString::fromUtf8(example.path);
    const QList<FileSystemSearchResult> results = searchFileSystem(
        {example.isFolder ? folder(path) : file(path)}, QString::fromUtf8(example.query));
    // A score of 0 stands for an empty result list, so the checks on the first result must not
    // run.
    if (example.score == 0) {
        EXPECT_TRUE(results.isEmpty()) << listed(results).join(u' ').toStdString();
        return;
    }
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.first().score(), example.score);
    EXPECT_EQ(results.first().type(),
              example.isFolder ? FileSystemResultType::folder : FileSystemResultType::file);
}

// For one term a file scores 1000 for its whole name, 950 for the name without its last extension,
// 850 for a prefix and 650 further inside; a folder scores 900, 700 and 500. With several terms,
// each must match and at least one must match the name itself: "list notes" finds
// projects/notes/list.md, "proj notes" does not. A word found in the parent adds 300, as in 950 +
// 300 = 1250, and a lone star adds 1, as in 951.
INSTANTIATE_TEST_SUITE_P(
    Scores, FileSystemScoreTest,
    testing::Values(ScoreCase{"readme.md", "readme.md", false, 1000},
                    ScoreCase{"readme", "readme.md", false, 950},
                    ScoreCase{"README", "docs/ReadMe.md", false, 950},
                    ScoreCase{"read", "readme.md", false, 850},
                    ScoreCase{"adm", "readme.md", false, 650},
                    ScoreCase{"xyz", "readme.md", false, 0},
                    ScoreCase{"re*", "readme.md", false, 850},
                    ScoreCase{"re*", "my-report.md", false, 650},
                    ScoreCase{"rep*", "myreport.md", false, 0},
                    // A prefix holding a character outside words matches only through the stem.
                    ScoreCase{"my-r*", "my-report.md", false, 850},
                    ScoreCase{"y-r*", "my-report.md", false, 0},
                    ScoreCase{"proj notes", "proj-notes.md", false, 1150},
                    ScoreCase{"proj notes", "projects/notes/list.md", false, 0},
                    ScoreCase{"list notes", "projects/notes/list.md", false, 1250},
                    ScoreCase{"lis no*", "projects/notes/list.md", false, 1150},
                    ScoreCase{"list *", "projects/notes/list.md", false, 951},
                    ScoreCase{"list missing", "projects/notes/list.md", false, 0},
                    ScoreCase{"*", "a/b.txt", false, 1},
                    ScoreCase{"**", "a/b.txt", false, 0},
                    ScoreCase{"**", "a/x**y.txt", false, 650},
                    ScoreCase{"a*b*", "a*b*.md", false, 950},
                    ScoreCase{"notes", "work/notes", true, 900},
                    ScoreCase{"no", "work/notes", true, 700},
                    ScoreCase{"ote", "work/notes", true, 500},
                    ScoreCase{"not*", "work/old-notes", true, 700},
                    ScoreCase{"*", "work/notes", true, 1},
                    ScoreCase{"notes work", "work/notes", true, 1200},
                    // The stem of ".gitignore" is the whole name: a leading dot starts no extension.
                    ScoreCase{".gitignore", ".gitignore", false, 1000},
                    ScoreCase{"archive", "archive.tar.gz", false, 850},
                    ScoreCase{"archive.tar", "archive.tar.gz", false, 950}));

// Each candidate scores 1 for the lone star, so the order comes from the paths alone.
TEST(FileSystemSearchTest, BlankQueryListsNothingAndTheWildcardListsEverythingByPath)
{
    const QList<FileSystemCandidate> candidates = {file("b.md"), folder("a"), file("a/c.txt")};
    EXPECT_TRUE(searchFileSystem(candidates, " \t ").isEmpty());
    EXPECT_EQ(listed(searchFileSystem(candidates, "*")), (QStringList{"a=1", "a/c.txt=1", "b.md=1"}));
}

// The smaller path stands second in the input, so keeping it under a limit of 1 shows that sorting
// comes before cutting. A limit of 0 means no results, not an unlimited list.
TEST(FileSystemSearchTest, EqualScoresGoByPathAndTheLimitKeepsTheSmallerPath)
{
    const QList<FileSystemCandidate> candidates = {file("z/plan.md"), file("a/plan.md"),
                                                   file("plan-b.md")};
    EXPECT_EQ(listed(searchFileSystem(candidates, "plan")),
              (QStringList{"a/plan.md=950", "z/plan.md=950", "plan-b.md=850"}));
    EXPECT_EQ(listed(searchFileSystem(candidates, "plan", 1)), QStringList{"a/plan.md=950"});
    EXPECT_TRUE(searchFileSystem(candidates, "plan", 0).isEmpty());
}

// The start belongs to the range and the end does not: 1000 and 1999 are listed, 999 and 2000 are
// not. The folder is left out although its time of 1500 lies inside.
TEST(FileSystemSearchTest, DateRangeListsOnlyFilesModifiedWithinIt)
{
    const FileModifiedDateRange range(at(1000), at(2000));
    const QList<FileSystemCandidate> candidates = {
        folder("notes", 1500),     file("notes.md", 1000), file("notes-end.md", 2000),
        file("notes-zero.md", 0), file("notes-mid.md", 1999), file("notes-old.md", 999)};
    EXPECT_EQ(listed(searchFileSystem(candidates, "notes", std::nullopt, range)),
              (QStringList{"notes.md=950", "notes-mid.md=850"}));
    // Without a range the folder named exactly like the query is listed.
    EXPECT_TRUE(listed(searchFileSystem(candidates, "notes")).contains("notes=900"));
}

// The file comes first because its stem equals the query (950), while the folder only starts with
// it (700). A result fills either file() or folderPath(), and the other stays empty.
TEST(FileSystemSearchTest, ResultsCarryTheFileOrTheFolderPath)
{
    const QList<FileSystemSearchResult> results =
        searchFileSystem({file("a/plan.md"), folder("a/plans")}, "plan");
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results.at(0).file(), (FileSystemIndexItem{"a/plan.md", "plan.md"}));
    EXPECT_FALSE(results.at(0).folderPath().has_value());
    EXPECT_EQ(results.at(1).folderPath(), QStringLiteral("a/plans"));
    EXPECT_FALSE(results.at(1).file().has_value());
}

// Terms are lower-cased and split at white space. One trailing star makes a prefix term and a star
// alone is the wildcard, but a term with further stars keeps them all as literal text. A no-break
// space and a byte order mark also count as blank.
TEST(FileSystemSearchTest, QueryParsing)
{
    using Term = FileSystemSearchTerm;
    EXPECT_EQ(parseFileSystemSearchQuery("  Plan*  * ** a*b* x\tY ").terms,
              (QList<Term>{{"plan", true}, Term::wildcard(), {"**", false}, {"a*b*", false},
                           {"x", false}, {"y", false}}));
    EXPECT_TRUE(parseFileSystemSearchQuery(QStringLiteral(" \u00a0\ufeff")).terms.isEmpty());
}

// Ranges are start and end offsets with the end excluded, and they may overlap: "aa" occurs in
// "aaa" at 0 and at 1. A prefix term marks only the starts of words, so "re" is found at 3 and 10
// of "My-Report re.md", and the wildcard marks nothing.
TEST(FileSystemSearchTest, HighlightRanges)
{
    using Range = FileSystemHighlightRange;
    EXPECT_EQ(fileSystemSearchTermRanges("aaa", {"aa", false}), (QList<Range>{{0, 2}, {1, 3}}));
    EXPECT_EQ(fileSystemSearchTermRanges("My-Report re.md", {"re", true}),
              (QList<Range>{{3, 5}, {10, 12}}));
    EXPECT_EQ(fileSystemSearchTermRanges("Plan PLAN", {"plan", false}),
              (QList<Range>{{0, 4}, {5, 9}}));
    EXPECT_TRUE(fileSystemSearchTermRanges("anything", FileSystemSearchTerm::wildcard()).isEmpty());
    EXPECT_TRUE(fileSystemSearchTermRanges("my-report", {"y-r", true}).isEmpty());
    // Offsets are UTF-16 units: the letter before the word is a surrogate pair.
    EXPECT_EQ(fileSystemSearchTermRanges(QString::fromUtf8("\xf0\x9d\x90\x80 note"), {"no", true}),
              (QList<Range>{{3, 5}}));
}

// An empty range is refused like a reversed one, and the message must name the argument at fault.
// The shortest range accepted here, 5000 to 5001, still contains its start.
TEST(FileSystemSearchTest, EqualEndsOfADateRangeAreRefused)
{
    try {
        FileModifiedDateRange(at(5000), at(5000));
        FAIL() << "no error";
    } catch (const MkArgumentException &error) {
        EXPECT_TRUE(error.message().contains("endExclusive")) << error.message().toStdString();
        EXPECT_TRUE(error.message().contains("Must be after startInclusive."));
    }
    EXPECT_THROW(FileModifiedDateRange(at(5000), at(4000)), MkArgumentException);
    EXPECT_TRUE(FileModifiedDateRange(at(5000), at(5001)).contains(at(5000)));
}

// The extension is compared without regard to case and must end the last part of the path. A name
// that is nothing but the extension, such as ".md", is not a Markdown file.
TEST(FileSystemSearchTest, MarkdownFileNames)
{
    for (const char *yes : {"Notes/Plan.MD", "a.markdown", "a.Md", "C:\\ws\\x.md", "dir.x/a.md"}) {
        EXPECT_TRUE(isMarkdownFileName(yes)) << yes;
    }
    for (const char *no : {".md", "notes.md.txt", "README", "a/.markdown", "notes.md/x", "..", ""}) {
        EXPECT_FALSE(isMarkdownFileName(no)) << no;
    }
}

} // namespace
