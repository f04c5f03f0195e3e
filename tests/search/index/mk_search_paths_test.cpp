/*
 * Checks the functions that turn file paths into the form the search index uses, relative to the
 * root and with forward slashes, and two helpers for snippet markers and backfill keys. The table
 * holds calls together with the results they must give, so a new example needs only a new row.
 * Paths that lie outside the root have a test of their own, because those calls throw and so have
 * no result to compare.
 */
#include "search/index/mk_search_paths.h"

#include "foundation/mk_exceptions.h"

#include <gtest/gtest.h>

namespace {

const MkPathRules kPosix(MkPathStyle::posix);
const MkPathRules kWindows(MkPathStyle::windows);

struct SearchPathCase
{
    // Becomes the test's name through the lambda at the end of the table, so it must be unique and
    // hold only letters, digits and underscores.
    const char *name;
    // Holds the finished result: the function is called while the table is built, and the test
    // body only compares.
    QString actual;
    QString expected;
};

class SearchPathTest : public testing::TestWithParam<SearchPathCase>
{
};

TEST_P(SearchPathTest, GivesTheIndexForm)
{
    EXPECT_EQ(GetParam().actual, GetParam().expected);
}

// The markers are exactly three brackets, so "[[[d]]]]" loses three closing brackets and keeps the
// fourth, while "[[x]]" is left alone. Under Windows rules the root "c:\WS" matches "C:\ws" and
// the rest keeps its own case.
INSTANTIATE_TEST_SUITE_P(
    Functions, SearchPathTest,
    testing::Values(
        SearchPathCase{"JoinWithEmptyParentIsTheName", joinSearchPath("", "n.md"), "n.md"},
        SearchPathCase{"JoinWithParent", joinSearchPath("a/b", "n.md"), "a/b/n.md"},
        SearchPathCase{"ParentOfANoteInTheRootIsEmpty",
                       parentSearchPath("/ws/n.md", "/ws", kPosix), ""},
        SearchPathCase{"ParentOfANestedNote", parentSearchPath("/ws/a/b/n.md", "/ws/", kPosix),
                       "a/b"},
        SearchPathCase{"WindowsParentUsesSlashes",
                       parentSearchPath("C:\\ws\\Notes\\Plan.MD", "C:\\ws", kWindows), "Notes"},
        SearchPathCase{"RelativeTurnsBackSlashesIntoSlashes",
                       relativeSearchPath("C:\\ws\\Notes\\Plan.MD", "c:\\WS", kWindows),
                       "Notes/Plan.MD"},
        SearchPathCase{"RelativeTurnsEveryBackSlashIntoASlash",
                       relativeSearchPath("/ws/a\\b.md", "/ws", kPosix), "a/b.md"},
        SearchPathCase{"ADriveLetterRootTakesWindowsRulesOnEveryHost",
                       relativeSearchPath("C:\\.index\\w1\\Notes\\a.md", "C:\\.index\\w1",
                                          kPosix),
                       "Notes/a.md"},
        SearchPathCase{"AParentBelowADriveLetterRoot",
                       parentSearchPath("C:\\.index\\w1\\Notes\\a.md", "C:\\.index\\w1",
                                        kPosix),
                       "Notes"},
        SearchPathCase{"RelativeOfTheRootItself", relativeSearchPath("/ws", "/ws", kPosix), "."},
        SearchPathCase{"StripRemovesEveryMarker",
                       stripSearchSnippetMarkers("a [[[b]]] c [[[d]]]]"), "a b c d]"},
        SearchPathCase{"StripLeavesShorterBrackets", stripSearchSnippetMarkers("[[x]] [y]"),
                       "[[x]] [y]"},
        SearchPathCase{"BackfillKeyNormalisesWithoutLowerCasing",
                       srsHeadingBackfillKey("/Users/Ann/./Notes/", kPosix),
                       "srs_heading_backfill_v2:/Users/Ann/Notes"},
        SearchPathCase{"WindowsBackfillKeyKeepsTheCase",
                       srsHeadingBackfillKey("C:/Work/Notes", kWindows),
                       "srs_heading_backfill_v2:C:\\Work\\Notes"}),
    [](const testing::TestParamInfo<SearchPathCase> &info) { return std::string(info.param.name); });

TEST(SearchPathOutsideRootTest, PathsOutsideTheRootAreRefusedRatherThanStoredAsParents)
{
    // The second path begins with the text "/ws" but lies in a sibling folder, so a bare prefix
    // check would let it in. The third lies outside only once ".." is resolved, to "/x.md".
    EXPECT_THROW(relativeSearchPath("/elsewhere/x.md", "/ws", kPosix), MkArgumentException);
    EXPECT_THROW(relativeSearchPath("/ws-old/x.md", "/ws", kPosix), MkArgumentException);
    EXPECT_THROW(parentSearchPath("/ws/../x.md", "/ws", kPosix), MkArgumentException);
    // On Linux "Notes" and "notes" are two folders.
    EXPECT_THROW(relativeSearchPath("/notes/x.md", "/Notes", kPosix), MkArgumentException);
}

} // namespace
