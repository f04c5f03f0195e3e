/*
 * Pins down, with two tables of examples, how exclusion paths are normalised and which notes the
 * file and folder lists leave out of review.
 */
#include "srs/review_session/mk_review_exclusion.h"

#include <gtest/gtest.h>

TEST(ReviewExclusionTest, NormalisesSeparatorsAndEmptySegments)
{
    // In the second row the leading backslash and the doubled one each leave an empty segment;
    // both are dropped, giving `notes/a.md`.
    const std::pair<const char *, const char *> cases[] = {
        {"notes/a.md", "notes/a.md"},
        {"\\notes\\\\a.md", "notes/a.md"},
        {"/notes/a.md/", "notes/a.md"},
        {"", ""},
        {"//", ""},
        {"Notes\\Sub/B.md", "Notes/Sub/B.md"},
    };
    for (const auto &[input, expected] : cases) {
        EXPECT_EQ(normalizeReviewExclusionPath(QString::fromUtf8(input)),
                  QString::fromUtf8(expected))
            << input;
    }
}

TEST(ReviewExclusionTest, ExcludesListedFilesAndFilesBelowListedFolders)
{
    const QStringList files{QStringLiteral("\\daily\\today.md")};
    const QStringList folders{QStringLiteral("archive/"), QStringLiteral("")};
    struct Case
    {
        const char *path;
        bool excluded;
    };
    // A folder covers only what lies below it: `archive` itself stays in, and so does
    // `archived/old.md`, which merely shares its first letters.
    const Case cases[] = {
        {"daily/today.md", true},   {"daily/Today.md", false}, // case matters
        {"archive/old.md", true},   {"archive/deep/old.md", true}, {"archive", false},
        {"archived/old.md", false}, {"notes/a.md", false}, // the empty folder excludes nothing
    };
    for (const Case &example : cases) {
        EXPECT_EQ(isReviewFileExcluded(QString::fromUtf8(example.path), files, folders),
                  example.excluded)
            << example.path;
    }
}
