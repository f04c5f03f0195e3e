/*
 * Checks that safeJoinRelativePath joins a relative path of several segments to a root, or answers
 * nullopt when the path has a form it does not accept. Both path styles are tested on any host,
 * since the style is passed in.
 */
#include "foundation/mk_paths.h"

#include <gtest/gtest.h>

TEST(MkPathRulesSafeJoinRelativeTest, JoinsWorkspaceRelativePathsInsideTheRoot)
{
    const MkPathRules posix(MkPathStyle::posix, [] { return QStringLiteral("/cwd"); });
    EXPECT_EQ(posix.safeJoinRelativePath(QStringLiteral("/w"), QStringLiteral("notes/a.md")),
              QStringLiteral("/w/notes/a.md"));
    // A separator at the end of the root is not doubled.
    EXPECT_EQ(posix.safeJoinRelativePath(QStringLiteral("/w/"), QStringLiteral("a.md")),
              QStringLiteral("/w/a.md"));
    // On Linux a back slash is part of a name, not a separator.
    EXPECT_EQ(posix.safeJoinRelativePath(QStringLiteral("/w"), QStringLiteral("a\\b.md")),
              QStringLiteral("/w/a\\b.md"));

    // In the Windows style forward slashes in the relative path come out as backslashes.
    const MkPathRules windows(MkPathStyle::windows, [] { return QStringLiteral("C:\\cwd"); });
    EXPECT_EQ(windows.safeJoinRelativePath(QStringLiteral("C:\\w"), QStringLiteral("notes/a.md")),
              QStringLiteral("C:\\w\\notes\\a.md"));
}

TEST(MkPathRulesSafeJoinRelativeTest, RefusesPathsThatCouldLeaveTheRoot)
{
    const MkPathRules posix(MkPathStyle::posix, [] { return QStringLiteral("/cwd"); });
    // Dot segments are refused as such, not resolved: "a/../x.md" would stay inside the root and
    // is still turned down, as are empty segments.
    for (const char *path : {"../x.md", "/elsewhere/x.md", "a/../../x.md", "a/../x.md", "./x.md",
                             "a//x.md", "a/", "", "a/\0b"}) {
        EXPECT_EQ(posix.safeJoinRelativePath(QStringLiteral("/w"), QString::fromUtf8(path)),
                  std::nullopt)
            << path;
    }
    // An empty root is refused, not read as the current folder.
    EXPECT_EQ(posix.safeJoinRelativePath(QString(), QStringLiteral("a.md")), std::nullopt);

    const MkPathRules windows(MkPathStyle::windows, [] { return QStringLiteral("C:\\cwd"); });
    // "C:a.md" has a drive but no leading separator, and "notes\CON" shows that a device name is
    // caught below the first segment too.
    for (const char *path : {"C:/notes/a.md", "C:a.md", "\\\\server\\share\\a.md", "..\\x.md",
                             "notes\\CON", "a:b.md"}) {
        EXPECT_EQ(windows.safeJoinRelativePath(QStringLiteral("C:\\w"), QString::fromUtf8(path)),
                  std::nullopt)
            << path;
    }
}
