/*
 * Checks how a media reference in a note becomes a path: a relative one is joined to the folder of
 * the note, and others stay as they are apart from a dropped fragment. Each table row is one test,
 * run under the path rules named in the row rather than those of the host.
 */
#include "editor/mk_editor/document/assets/mk_resource_path.h"

#include <gtest/gtest.h>

namespace {

struct ResourceCase
{
    // Becomes part of the test name, so it must be unique and made of letters and digits.
    const char *name;
    MkPathStyle style;
    const char *reference;
    // The note file itself, not its folder; nullopt and an empty string both mean there is no
    // folder to resolve against.
    std::optional<QString> sourcePath;
    const char *expected;
};

class MkResourcePathTest : public ::testing::TestWithParam<ResourceCase>
{
};

TEST_P(MkResourcePathTest, Resolves)
{
    const ResourceCase &testCase = GetParam();
    EXPECT_EQ(resolveNoteResourcePath(QString::fromUtf8(testCase.reference), testCase.sourcePath,
                                      MkPathRules(testCase.style)),
              QString::fromUtf8(testCase.expected));
}

const auto windows = MkPathStyle::windows;
const auto posix = MkPathStyle::posix;

// In the first row the folder is C:\notes\day, ".." leads to C:\notes, and the result is
// C:\notes\img\a.png. References with a scheme, a root or a drive are not joined, and "C:/a.png"
// even keeps its slash. The fragment goes in those cases too, as "mk:image:0a1b2c3d#width=10"
// shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, MkResourcePathTest,
    ::testing::Values(
        ResourceCase{"WindowsParentFolder", windows, "../img/a.png",
                     QStringLiteral("C:\\notes\\day\\n.md"), "C:\\notes\\img\\a.png"},
        ResourceCase{"WindowsSizeFragmentDropped", windows, "img/a.png#width=300",
                     QStringLiteral("D:\\n\\x.md"), "D:\\n\\img\\a.png"},
        ResourceCase{"WindowsBackslashReference", windows, "img\\b.png",
                     QStringLiteral("D:\\n\\x.md"), "D:\\n\\img\\b.png"},
        ResourceCase{"PosixParentFolder", posix, "../img/a.png",
                     QStringLiteral("/notes/day/n.md"), "/notes/img/a.png"},
        ResourceCase{"PosixSizeFragmentDropped", posix, "img/a.png#width=300",
                     QStringLiteral("/n/x.md"), "/n/img/a.png"},
        ResourceCase{"EscapesAndQueryFollowUriRules", posix, "my%20img.png?v=2",
                     QStringLiteral("/n/x.md"), "/n/my img.png"},
        ResourceCase{"SchemeStays", windows, "mk:image:0a1b2c3d#width=10",
                     QStringLiteral("D:\\n\\x.md"), "mk:image:0a1b2c3d"},
        ResourceCase{"RootedPathStays", posix, "/abs/a.png", QStringLiteral("/n/x.md"),
                     "/abs/a.png"},
        ResourceCase{"DrivePathStays", windows, "C:/a.png", QStringLiteral("D:\\n\\x.md"),
                     "C:/a.png"},
        ResourceCase{"NoSourcePath", posix, "a.png", std::nullopt, "a.png"},
        ResourceCase{"EmptySourcePath", windows, "img/a.png#x", QString(), "img/a.png"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
