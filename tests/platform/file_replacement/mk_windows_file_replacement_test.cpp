/*
 * Checks the conversion of Windows paths to the extended form that starts with \\?\, one named
 * case per kind of path. The conversion works on text with explicit path rules, so the cases do
 * not depend on the system they run on.
 */
#include "platform/file_replacement/mk_windows_file_replacement.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct ExtendedPathCase
{
    const char *name;
    const char *path;
    const char *extended;
};

// GoogleTest finds this by argument lookup and prints the case name instead of the raw bytes of
// the struct.
void PrintTo(const ExtendedPathCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

class MkExtendedWindowsPathTest : public testing::TestWithParam<ExtendedPathCase>
{
};

TEST_P(MkExtendedWindowsPathTest, GivesTheExtendedForm)
{
    // The fixed working folder makes relative paths predictable: notes\a.md becomes
    // \\?\C:\work\notes\a.md.
    const MkPathRules rules(MkPathStyle::windows, [] { return QStringLiteral("C:\\work"); });
    EXPECT_EQ(mkExtendedWindowsPath(QString::fromUtf8(GetParam().path), rules),
              QString::fromUtf8(GetParam().extended));
}

// Ordinary paths have their dots resolved, but a path already in extended form keeps its ".." as
// it is, and device paths stay unchanged.
INSTANTIATE_TEST_SUITE_P(
    Paths, MkExtendedWindowsPathTest,
    testing::Values(
        ExtendedPathCase {"Drive", "C:\\notes\\a.md", "\\\\?\\C:\\notes\\a.md"},
        ExtendedPathCase {"ForwardSlashesAndDots", "C:/notes/./old/../a.md",
                          "\\\\?\\C:\\notes\\a.md"},
        ExtendedPathCase {"Relative", "notes\\a.md", "\\\\?\\C:\\work\\notes\\a.md"},
        ExtendedPathCase {"Unc", "\\\\server\\share\\a.md", "\\\\?\\UNC\\server\\share\\a.md"},
        ExtendedPathCase {"UncWithSlashes", "//server/share/a.md",
                          "\\\\?\\UNC\\server\\share\\a.md"},
        ExtendedPathCase {"AlreadyExtended", "\\\\?\\C:\\x\\..\\a.md", "\\\\?\\C:\\x\\..\\a.md"},
        ExtendedPathCase {"ExtendedWithSlashes", "//?/C:/a.md", "\\\\?\\C:\\a.md"},
        ExtendedPathCase {"DeviceNamespace", "\\\\.\\pipe\\x", "\\\\.\\pipe\\x"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
