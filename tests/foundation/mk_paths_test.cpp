/*
 * Tests the path rules for both styles on any host: the style and the current folder are passed
 * in, so nothing depends on where the tests run. Normalising, comparing and splitting paths come
 * first in importance, because the checks for "inside this root" and "workspace metadata" expect
 * dots, separators and, on Windows, letter case to make no difference. A second group decides
 * whether a single name may be used as a file name at all. Most tests walk a table of cases and
 * print the failing row.
 */
#include "foundation/mk_exceptions.h"
#include "foundation/mk_paths.h"

#include <gtest/gtest.h>

namespace {

// The fixed current folder is what a relative path is resolved against, so results do not vary
// with the working directory of the test process.
MkPathRules windowsRules()
{
    return MkPathRules(MkPathStyle::windows, [] { return QStringLiteral("C:\\cwd"); });
}

MkPathRules posixRules()
{
    return MkPathRules(MkPathStyle::posix, [] { return QStringLiteral("/cwd"); });
}

// The texts are UTF-8 and become QString in the test body.
struct NormalizeCase
{
    MkPathStyle style;
    const char *input;
    const char *expected;
};

class NormalizeTest : public testing::TestWithParam<NormalizeCase>
{
};

TEST_P(NormalizeTest, FoldsSeparatorsDotsAndParents)
{
    const NormalizeCase &c = GetParam();
    const MkPathRules rules = c.style == MkPathStyle::windows ? windowsRules() : posixRules();
    EXPECT_EQ(rules.normalize(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected));
}

// A parent step above an absolute root is dropped, so "/a/../../b" gives "/b", while a relative
// path keeps the surplus step and "a/../../b" gives "../b". A drive keeps its letter case and its
// final separator, and for a network path the server and share together act as the root that ".."
// cannot remove. An empty path becomes ".".
INSTANTIATE_TEST_SUITE_P(
    Both, NormalizeTest,
    testing::Values(NormalizeCase {MkPathStyle::posix, "/a/./b//c/", "/a/b/c"},
                    NormalizeCase {MkPathStyle::posix, "/a/../../b", "/b"},
                    NormalizeCase {MkPathStyle::posix, "a/../../b", "../b"},
                    NormalizeCase {MkPathStyle::posix, "", "."},
                    NormalizeCase {MkPathStyle::posix, "/", "/"},
                    NormalizeCase {MkPathStyle::posix, "a\\b", "a\\b"},
                    NormalizeCase {MkPathStyle::windows, "C:/w/./a.md", "C:\\w\\a.md"},
                    NormalizeCase {MkPathStyle::windows, "c:\\w\\..\\..\\x", "c:\\x"},
                    NormalizeCase {MkPathStyle::windows, "C:\\", "C:\\"},
                    NormalizeCase {MkPathStyle::windows, "C:\\w\\", "C:\\w"},
                    NormalizeCase {MkPathStyle::windows, "\\\\server\\share\\a\\..\\b",
                                   "\\\\server\\share\\b"}));

struct WithinCase
{
    MkPathStyle style;
    const char *path;
    const char *root;
    // nullopt means outside the root; "." means the root itself.
    std::optional<const char *> relative;
};

class WithinRootTest : public testing::TestWithParam<WithinCase>
{
};

TEST_P(WithinRootTest, DecidesScopeAndRelativePath)
{
    const WithinCase &c = GetParam();
    const MkPathRules rules = c.style == MkPathStyle::windows ? windowsRules() : posixRules();
    const QString path = QString::fromUtf8(c.path);
    const QString root = QString::fromUtf8(c.root);
    // The yes-or-no check and the function that returns the relative path must agree on each case.
    EXPECT_EQ(isMkPathWithinRoot(path, root, rules), c.relative.has_value());
    const auto relative = mkRelativePathWithinRoot(path, root, rules);
    // An ASSERT, because the comparison below reads both optionals and the case's own one must
    // hold a value there.
    ASSERT_EQ(relative.has_value(), c.relative.has_value());
    if (relative) {
        EXPECT_EQ(*relative, QString::fromUtf8(*c.relative));
    }
}

// The relative part keeps the spelling of the path even when the root matched without regard to
// case: "c:\W\Notes/a.md" under "C:\w" gives "Notes\a.md". A match has to end at a separator,
// which keeps "/wx" out of "/w"; the roots "/" and "C:\" already end in one, so a rule that simply
// appended another would lose "/a".
INSTANTIATE_TEST_SUITE_P(
    Both, WithinRootTest,
    testing::Values(
        // Empty texts are never within anything.
        WithinCase {MkPathStyle::posix, "/w/a.md", "", std::nullopt},
        WithinCase {MkPathStyle::posix, "", "/w", std::nullopt},
        WithinCase {MkPathStyle::windows, "C:\\w\\a.md", "", std::nullopt},
        // The root itself, up to a trailing separator.
        WithinCase {MkPathStyle::posix, "/w/", "/w", "."},
        WithinCase {MkPathStyle::posix, "/w", "/w/", "."},
        WithinCase {MkPathStyle::windows, "C:/w", "c:\\W\\", "."},
        // Inside, relative against the current folder, and with ".." segments.
        WithinCase {MkPathStyle::posix, "/w/notes/a.md", "/w", "notes/a.md"},
        WithinCase {MkPathStyle::posix, "notes/a.md", "/cwd", "notes/a.md"},
        WithinCase {MkPathStyle::posix, "/w/notes/../../x", "/w", std::nullopt},
        WithinCase {MkPathStyle::windows, "c:\\W\\Notes/a.md", "C:\\w", "Notes\\a.md"},
        // Case matters on Linux only.
        WithinCase {MkPathStyle::posix, "/W/a.md", "/w", std::nullopt},
        // A sibling whose name extends the root's name is outside.
        WithinCase {MkPathStyle::posix, "/w-old/a.md", "/w", std::nullopt},
        WithinCase {MkPathStyle::posix, "/wx", "/w", std::nullopt},
        WithinCase {MkPathStyle::windows, "C:\\w2\\a.md", "C:\\w", std::nullopt},
        // Roots that end in a separator.
        WithinCase {MkPathStyle::posix, "/a", "/", "a"},
        WithinCase {MkPathStyle::windows, "C:\\a\\b", "C:\\", "a\\b"},
        WithinCase {MkPathStyle::windows, "D:\\a", "C:\\", std::nullopt}));

TEST(MkPathRulesTest, SafeJoinRefusesNamesThatLeaveTheFolder)
{
    const MkPathRules posix = posixRules();
    const MkPathRules windows = windowsRules();
    // These are refused in both styles: an empty name, the two dot names and anything with a
    // forward slash.
    for (const char *bad : {"", ".", "..", "/etc", "a/b"}) {
        EXPECT_THROW(posix.safeJoinName(QStringLiteral("/w"), QString::fromUtf8(bad)),
                     MkArgumentException)
            << bad;
        EXPECT_THROW(windows.safeJoinName(QStringLiteral("C:\\w"), QString::fromUtf8(bad)),
                     MkArgumentException)
            << bad;
    }
    // A device name is compared with the part before the extension, without regard to case and
    // without the spaces that end it, so "nul.txt" and "AUX .txt" are refused. Of the superscripts
    // only one, two and three count as device digits, which leaves COM with a superscript four
    // usable, and a further letter as in the LPT row makes an ordinary name. Control characters
    // below 0x20 are refused, but 0x7f is accepted.
    const struct
    {
        const char *name;
        bool safe;
    } windowsNames[] = {
        {"a\\b", false}, {"C:x", false}, {"CON", false}, {"nul.txt", false}, {"Com1.md", false},
        {"lpt9", false}, {"AUX .txt", false},
        // Windows drops a final dot or space: these would alias "a.md".
        {"a.md.", false}, {"a.md ", false}, {"a.md. .", false}, {"...", false},
        // Superscript digits are device names too.
        {"COM\u00b9", false}, {"com\u00b2.md", false}, {"LPT\u00b3.txt", false},
        {"COM\u2074", true}, {"LPT\u00b9x", true},
        {"a\tb.md", false}, {"a\nb.md", false}, {"\x1f.md", false}, {"a\x7f.md", true},
        {"a<b", false}, {"a>b", false}, {"a\"b", false}, {"a|b", false}, {"a?b", false},
        {"a*b", false},
        {".hidden", true}, {"a. b.md", true}, {" leading.md", true}, {"\u7b14\u8bb0.md", true},
        {"a.md.bak", true},
    };
    for (const auto &example : windowsNames) {
        const QString name = QString::fromUtf8(example.name);
        EXPECT_EQ(windows.isSafeName(name), example.safe) << example.name;
        if (!example.safe) {
            // safeJoinName must throw for just those names that isSafeName turns down, so the two
            // cannot drift apart.
            EXPECT_THROW(windows.safeJoinName(QStringLiteral("C:\\w"), name), MkArgumentException)
                << example.name;
        }
    }
    // The Windows refusals are ordinary names on Linux.
    for (const char *name : {"a.md.", "a.md ", "COM\u00b9", "a?b", "a\tb"}) {
        // On this side a final dot or space, a question mark and even a tab may be part of a file
        // name.
        EXPECT_TRUE(posix.isSafeName(QString::fromUtf8(name))) << name;
    }
    // Device names and backslashes are ordinary names on Linux.
    EXPECT_EQ(posix.safeJoinName(QStringLiteral("/w"), QStringLiteral("CON")),
              QStringLiteral("/w/CON"));
    EXPECT_EQ(posix.safeJoinName(QStringLiteral("/w"), QStringLiteral("a\\b")),
              QStringLiteral("/w/a\\b"));
    // A device name must match the whole stem: "console" merely begins with CON, and COM10 has one
    // digit too many.
    EXPECT_EQ(windows.safeJoinName(QStringLiteral("C:\\w"), QStringLiteral("console.md")),
              QStringLiteral("C:\\w\\console.md"));
    EXPECT_EQ(windows.safeJoinName(QStringLiteral("C:\\w"), QStringLiteral("COM10")),
              QStringLiteral("C:\\w\\COM10"));
}

TEST(MkPathRulesTest, SinglePathSegmentIsTheSameOnEveryPlatform)
{
    // This check is static and takes no style, so it refuses both separators and the colon on any
    // platform. The last entry is assembled from QChars because a plain C string would end at the
    // null character.
    for (const QString &refused : {QString(), QStringLiteral("."), QStringLiteral(".."),
                                   QStringLiteral("a/b"), QStringLiteral("a\\b"),
                                   QStringLiteral("../x"), QStringLiteral("C:"),
                                   QStringLiteral("a:b"), QStringLiteral("/"),
                                   QString(QChar(u'a')) + QChar(u'\0')}) {
        EXPECT_FALSE(MkPathRules::isSinglePathSegment(refused)) << refused.toStdString();
    }
    // "..." passes here although the Windows isSafeName refuses it: this check asks whether the
    // text is one segment, not whether Windows would accept it as a file name.
    for (const QString &accepted : {QStringLiteral("ws-1"), QStringLiteral("legacy-abc"),
                                    QStringLiteral("..."), QStringLiteral("a.b"),
                                    QStringLiteral("caf\u00e9")}) {
        EXPECT_TRUE(MkPathRules::isSinglePathSegment(accepted)) << accepted.toStdString();
    }
}

TEST(MkPathRulesTest, EqualityFoldsCaseOnWindowsOnly)
{
    // Both sides are normalised before they are compared, so mixed separators and a "." segment
    // make no difference in either style.
    EXPECT_TRUE(windowsRules().equals(QStringLiteral("C:\\W\\A.md"), QStringLiteral("c:/w/a.md")));
    EXPECT_FALSE(posixRules().equals(QStringLiteral("/w/A.md"), QStringLiteral("/w/a.md")));
    EXPECT_TRUE(posixRules().equals(QStringLiteral("/w/./a.md"), QStringLiteral("/w/a.md")));
}

TEST(MkPathRulesTest, CompareKeyFoldsOnlyAsciiLettersAndOnlyOnWindows)
{
    // The letter Ä stays upper case while C, N and A are folded. Two names that differ only in the
    // case of a letter outside ASCII therefore get different keys.
    EXPECT_EQ(windowsRules().compareKey(QString::fromUtf16(u"C:\\Notes\\\u00c4A.md")),
              QString::fromUtf16(u"c:\\notes\\\u00c4a.md"));
    EXPECT_EQ(posixRules().compareKey(QStringLiteral("/Notes/A.md")), QStringLiteral("/Notes/A.md"));
}

TEST(MkPathRulesTest, ParentAndFileName)
{
    const MkPathRules posix = posixRules();
    // The parent of a top-level entry is the root with its separator: "/" and not an empty text,
    // "C:\" and not "C:", which would mean the current folder of that drive.
    EXPECT_EQ(posix.parent(QStringLiteral("/w/a.md")), QStringLiteral("/w"));
    EXPECT_EQ(posix.parent(QStringLiteral("/a")), QStringLiteral("/"));
    EXPECT_EQ(posix.fileName(QStringLiteral("/w/a.md")), QStringLiteral("a.md"));
    EXPECT_EQ(windowsRules().parent(QStringLiteral("C:\\w")), QStringLiteral("C:\\"));
    EXPECT_EQ(windowsRules().fileName(QStringLiteral("C:\\w\\b.md")), QStringLiteral("b.md"));
}

TEST(MkPathRulesTest, WorkspaceMetadataPathsAreThoseWithTheReservedSegment)
{
    struct Case
    {
        const char *path;
        const char *root;
        bool windows;
        bool expected;
    };
    // The reserved segment counts at any depth below the root and in any letter case, even in the
    // posix style where paths otherwise compare exactly. It has to be the whole segment, so
    // ".mnemarkx" does not count. Both paths are normalised first: the root "/w/.." becomes "/",
    // which puts "/.mnemark/a" inside it. A path outside the root is never metadata, whatever its
    // segments are called.
    const Case cases[] = {
        {"/w/.mnemark", "/w", false, true},
        {"/w/.mnemark/review-events/v2/a.jsonl", "/w", false, true},
        {"/w/notes/.mnemark/x", "/w", false, true},
        {"/w/.MNEMARK/x", "/w", false, true},
        {"/w/./.mnemark", "/w/", false, true},
        {"/w/.mnemarkx/a.md", "/w", false, false},
        {"/w/.notes/a.md", "/w", false, false},
        {"/w/notes.mnemark.md", "/w", false, false},
        {"/w", "/w", false, false},
        {"/other/.mnemark", "/w", false, false},
        {"/.mnemark/a", "/w/..", false, true},
        {"C:\\Notes\\.mnemark\\a", "c:\\notes\\.", true, true},
        {"C:/Notes/.Mnemark", "C:\\Notes", true, true},
        {"D:\\Notes\\.mnemark", "C:\\Notes", true, false},
        {"", "/w", false, false},
    };
    for (const Case &example : cases) {
        const MkPathRules rules = example.windows ? windowsRules() : posixRules();
        EXPECT_EQ(isMkWorkspaceMetadataPath(QString::fromUtf8(example.path),
                                            QString::fromUtf8(example.root), rules),
                  example.expected)
            << example.path << " in " << example.root;
    }
}

TEST(MkPathRulesTest, RelativePathClimbsOutAndRefusesAnotherRoot)
{
    struct Case
    {
        MkPathStyle style;
        QString path;
        QString base;
        std::optional<QString> expected;
    };
    // Unlike mkRelativePathWithinRoot, relativePath may climb: from "/t/Notes" to
    // "/t/Media/clip.webm" it goes up one level and down again. In the posix style "notes" and
    // "Notes" are two folders, so that case climbs as well. No number of ".." steps leads from one
    // drive to another or from a drive to a network share, hence nullopt; "D:" and "d:" are the
    // same drive.
    const Case cases[] = {
        {MkPathStyle::posix, QStringLiteral("/t/Media/clip.webm"), QStringLiteral("/t/Notes"),
         QStringLiteral("../Media/clip.webm")},
        {MkPathStyle::posix, QStringLiteral("/t/Notes/_data/a.png"), QStringLiteral("/t/Notes/"),
         QStringLiteral("_data/a.png")},
        {MkPathStyle::posix, QStringLiteral("/t/Notes"), QStringLiteral("/t/Notes"),
         QStringLiteral(".")},
        {MkPathStyle::posix, QStringLiteral("/t/notes/a.png"), QStringLiteral("/t/Notes"),
         QStringLiteral("../notes/a.png")},
        {MkPathStyle::windows, QStringLiteral("D:\\Media\\clip.webm"), QStringLiteral("d:\\notes"),
         QStringLiteral("..\\Media\\clip.webm")},
        {MkPathStyle::windows, QStringLiteral("E:\\Media\\clip.webm"), QStringLiteral("D:\\Notes"),
         std::nullopt},
        {MkPathStyle::windows, QStringLiteral("\\\\srv\\share\\a.png"), QStringLiteral("C:\\Notes"),
         std::nullopt},
    };
    for (const Case &row : cases) {
        // Adds the path to any failure message of this row.
        SCOPED_TRACE(row.path.toStdString());
        const MkPathRules rules =
            row.style == MkPathStyle::windows ? windowsRules() : posixRules();
        EXPECT_EQ(rules.relativePath(row.path, row.base), row.expected);
    }
}

} // namespace
