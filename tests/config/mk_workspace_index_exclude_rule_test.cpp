/*
 * Checks the rules that keep files and folders out of a workspace index. A rule gets an absolute
 * path, the workspace root, a folder flag and the path rules of a platform; relativePatternPath
 * shows the form with forward slashes that such a path takes relative to the root. One table of
 * examples runs in both Windows and POSIX mode, so a pattern has to mean the same on either. The
 * remaining tests cover how rules are read from JSON and written back, including defaults for
 * absent fields, old default patterns, wrong types and generated ids.
 */
#include "config/mk_workspace_index_exclude_rule.h"

#include "foundation/mk_exceptions.h"

#include <gtest/gtest.h>

namespace {

using Type = WorkspaceIndexExcludeRuleType;

// A platform to run the examples in. The style is chosen by the test and not taken from the host,
// so Windows paths are checked on any machine.
struct PathMode
{
    const char *name;
    MkPathStyle style;
    QString root;
};

const PathMode kModes[] = {
    {"windows", MkPathStyle::windows, QStringLiteral("C:\\w")},
    {"posix", MkPathStyle::posix, QStringLiteral("/w")},
};

// GoogleTest finds this function through the namespace of PathMode, so it has to stay beside the
// type. Without it a failure message would show the parameter as raw bytes.
void PrintTo(const PathMode &mode, std::ostream *stream)
{
    *stream << mode.name;
}

// The absolute path of a portable relative path below the mode's root.
QString pathBelowRoot(const PathMode &mode, QString relative)
{
    // With the Windows root C:\w, "a/b.md" becomes C:\w\a\b.md. The POSIX branch leaves the text
    // alone, because a backslash there belongs to a name.
    if (mode.style == MkPathStyle::windows) {
        relative.replace(u'/', u'\\');
        return mode.root + u'\\' + relative;
    }
    return mode.root + u'/' + relative;
}

// One example: a rule, a path below the root and the expected answer.
struct MatchCase
{
    Type type;
    const char *pattern;
    // Written with forward slashes in both modes; pathBelowRoot turns it into a native path.
    const char *relativePath;
    // Handed to matches() as the folder flag, so the examples need no files on disk.
    bool isDirectory;
    bool excluded;
};

const MatchCase kMatchCases[] = {
    // Dot folders: the folder and everything below it, never a dot file itself.
    {Type::pathPattern, ".*/", ".git", true, true},
    {Type::pathPattern, ".*/", ".git/config", false, true},
    {Type::pathPattern, ".*/", "notes/.hidden.md", false, false},
    {Type::pathPattern, ".*/", "a/.obsidian/x.md", false, true},
    {Type::pathPattern, ".*/", "notes", true, false},
    // Sync conflicts: files in any letter case, not folders.
    {Type::pathPattern, "*sync-conflict*", "a/note.sync-conflict-1.md", false, true},
    {Type::pathPattern, "*sync-conflict*", "a/NOTE.SYNC-CONFLICT-1.MD", false, true},
    {Type::pathPattern, "*sync-conflict*", "x.sync-conflict", true, false},
    // A simple folder pattern at any depth, in any case, and what lies below.
    {Type::pathPattern, "archive/", "archive", true, true},
    {Type::pathPattern, "archive/", "a/b/Archive", true, true},
    {Type::pathPattern, "archive/", "ARCHIVE/x.md", false, true},
    {Type::pathPattern, "archive/", "a/archive/deep/x.md", false, true},
    {Type::pathPattern, "archive/", "archive", false, false},
    {Type::pathPattern, "archive/", "a/archive", false, false},
    {Type::pathPattern, "archive/", "archived", true, false},
    // Whole-path patterns are anchored at the workspace root.
    {Type::pathPattern, "docs/*.md", "docs/a.md", false, true},
    {Type::pathPattern, "docs/*.md", "DOCS/A.MD", false, true},
    {Type::pathPattern, "docs/*.md", "docs/sub/a.md", false, false},
    {Type::pathPattern, "docs/*.md", "x/docs/a.md", false, false},
    {Type::pathPattern, "**/docs/*.md", "x/docs/a.md", false, true},
    {Type::pathPattern, "**/docs/*.md", "docs/a.md", false, true},
    {Type::pathPattern, "**/docs/*.md", "x/y/docs/a.md", false, true},
    {Type::pathPattern, "docs/**", "docs", true, true},
    {Type::pathPattern, "docs/**", "docs/a/b.md", false, true},
    {Type::pathPattern, "docs/**", "docs", false, false},
    {Type::pathPattern, "docs/**", "docsx/a.md", false, false},
    {Type::pathPattern, "a?c/x.md", "abc/x.md", false, true},
    {Type::pathPattern, "a?c/x.md", "a/c/x.md", false, false},
    // Escapes: a literal star; an escaped final slash is part of the name, not a folder mark.
    {Type::pathPattern, "a\\*b", "a*b", false, true},
    {Type::pathPattern, "a\\*b", "axb", false, false},
    {Type::pathPattern, "c\\/", "c", false, false},
    {Type::pathPattern, "c\\/", "c", true, false},
    {Type::pathPattern, "c\\/", "c/x.md", false, false},
    // Regular-expression characters in a pattern are literal.
    {Type::pathPattern, "(a)+.md", "(a)+.md", false, true},
    {Type::pathPattern, "(a)+.md", "aa.md", false, false},
    {Type::pathPattern, "x/[ab].md", "x/a.md", false, false},
    {Type::pathPattern, "x/[ab].md", "x/[ab].md", false, true},
    // Text in the last name, files and folders alike.
    {Type::fileNameContains, "Old", "My old notes", true, true},
    {Type::fileNameContains, "Old", "x/old-1.md", false, true},
    {Type::fileNameContains, "Old", "old/new.md", false, false},
};

// Each TEST_P of this suite runs once for every entry of kModes.
class ExcludeRuleMatching : public testing::TestWithParam<PathMode>
{
};

TEST_P(ExcludeRuleMatching, ExamplesExcludeExactlyTheirPaths)
{
    const PathMode &mode = GetParam();
    const MkPathRules rules(mode.style);
    for (const MatchCase &example : kMatchCases) {
        const WorkspaceIndexExcludeRule rule(QStringLiteral("r"), example.type,
                                             QString::fromUtf8(example.pattern));
        const QString path = pathBelowRoot(mode, QString::fromUtf8(example.relativePath));
        // EXPECT_EQ lets the loop go on after a mismatch, so one run lists every failing example.
        // The streamed text names the pattern, since all of them share this one line.
        EXPECT_EQ(rule.matches(path, mode.root, example.isDirectory, rules), example.excluded)
            << example.pattern << " on " << path.toStdString()
            << (example.isDirectory ? " (folder)" : " (file)");
    }
}

TEST_P(ExcludeRuleMatching, DisabledOrBlankRulesExcludeNothing)
{
    const PathMode &mode = GetParam();
    const MkPathRules rules(mode.style);
    const QString folder = pathBelowRoot(mode, QStringLiteral(".git"));
    // The first rule would match the folder .git if it were enabled; the other two have nothing
    // left once their spaces are ignored.
    const QList<WorkspaceIndexExcludeRule> none = {
        WorkspaceIndexExcludeRule(QStringLiteral("a"), Type::pathPattern, QStringLiteral(".*/"),
                                  false),
        WorkspaceIndexExcludeRule(QStringLiteral("b"), Type::pathPattern, QStringLiteral("  ")),
        WorkspaceIndexExcludeRule(QStringLiteral("c"), Type::fileNameContains, QStringLiteral(" ")),
    };
    EXPECT_FALSE(isWorkspaceIndexExcluded(folder, mode.root, none, true, rules));

    QList<WorkspaceIndexExcludeRule> withOne = none;
    // Shows that the folder can be excluded at all: one active rule in the list is enough, and the
    // spaces around its pattern do not count.
    withOne.append(WorkspaceIndexExcludeRule(QStringLiteral("d"), Type::pathPattern,
                                             QStringLiteral(" .*/ ")));
    EXPECT_TRUE(isWorkspaceIndexExcluded(folder, mode.root, withOne, true, rules));
    EXPECT_FALSE(isWorkspaceIndexExcluded(folder, mode.root, withOne, false, rules));
}

INSTANTIATE_TEST_SUITE_P(BothPathModes, ExcludeRuleMatching, testing::ValuesIn(kModes),
                         [](const testing::TestParamInfo<PathMode> &info) {
                             // Replaces the numeric suffix of the test name. GoogleTest requires
                             // unique names made of letters, digits and underscores, so a new mode
                             // needs such a name too.
                             return std::string(info.param.name);
                         });

// Pins the text that patterns are compared with: forward slashes, no leading root, and ".." steps
// for a path outside the root.
TEST(RelativePatternPath, FollowsThePathRulesOfEachMode)
{
    const MkPathRules windows(MkPathStyle::windows);
    const MkPathRules posix(MkPathStyle::posix);
    EXPECT_EQ(relativePatternPath(QStringLiteral("C:\\w\\a\\b.md"), QStringLiteral("C:\\w"), windows),
              QStringLiteral("a/b.md"));
    // Windows mode finds the root in spite of other letter case and a final separator, but the
    // rest keeps its own spelling: "A" stays upper case.
    EXPECT_EQ(relativePatternPath(QStringLiteral("c:\\W\\A\\b.md"), QStringLiteral("C:\\w\\"), windows),
              QStringLiteral("A/b.md"));
    EXPECT_EQ(relativePatternPath(QStringLiteral("C:\\other\\x.md"), QStringLiteral("C:\\w"), windows),
              QStringLiteral("../other/x.md"));
    // The root itself becomes a single dot, not an empty string.
    EXPECT_EQ(relativePatternPath(QStringLiteral("C:\\w"), QStringLiteral("C:\\w"), windows),
              QStringLiteral("."));
    // No relative path leads from one drive to another, so the absolute path remains, with its
    // separators turned.
    EXPECT_EQ(relativePatternPath(QStringLiteral("D:\\x\\y.md"), QStringLiteral("C:\\w"), windows),
              QStringLiteral("D:/x/y.md"));

    // The backslash stays, as it is an ordinary character of a POSIX file name.
    EXPECT_EQ(relativePatternPath(QStringLiteral("/w/a\\b.md"), QStringLiteral("/w"), posix),
              QStringLiteral("a\\b.md"));
    // Letter case counts in POSIX mode, so /W is a sibling of /w and not the root.
    EXPECT_EQ(relativePatternPath(QStringLiteral("/W/a.md"), QStringLiteral("/w"), posix),
              QStringLiteral("../W/a.md"));
    // The shared part is /a. Two steps up leave y and x, then b/c leads down.
    EXPECT_EQ(relativePatternPath(QStringLiteral("/a/b/c"), QStringLiteral("/a/x/y"), posix),
              QStringLiteral("../../b/c"));
}

TEST(ExcludeRulePaths, PosixBackslashStaysPartOfTheName)
{
    const MkPathRules posix(MkPathStyle::posix);
    const WorkspaceIndexExcludeRule folders(QStringLiteral("r"), Type::pathPattern,
                                            QStringLiteral(".*/"));
    // "\.git" is not a folder level in POSIX mode: the name is "a\.git".
    EXPECT_FALSE(folders.matches(QStringLiteral("/w/a\\.git"), QStringLiteral("/w"), true, posix));
    // In Windows mode the same characters do separate levels, so the last name is .git and the
    // rule applies.
    EXPECT_TRUE(folders.matches(QStringLiteral("C:\\w\\a\\.git"), QStringLiteral("C:\\w"), true,
                                MkPathRules(MkPathStyle::windows)));
}

// An old default pattern is replaced only when the id, the type and the pattern all fit. The entry
// "mine" has the same pattern but its own id, and the fileNameContains entry has the default id
// but another type, so both keep their text.
TEST(ExcludeRuleReading, ReadsFieldsAndReplacesLegacyDefaultPatterns)
{
    struct Case
    {
        const char *json;
        const char *id;
        Type type;
        const char *pattern;
        bool enabled;
    };
    // The sync-conflict entry has spaces around its pattern and is still recognised, so trimming
    // comes before the comparison. Absent or null fields take defaults: pathPattern, an empty
    // pattern and enabled. An unknown type text also falls back to pathPattern.
    const Case cases[] = {
        {R"({"id":"default-dot-folders","type":"pathPattern","pattern":"**/.*/**","enabled":true})",
         "default-dot-folders", Type::pathPattern, ".*/", true},
        {R"({"id":"mine","pattern":"**/.*/**"})", "mine", Type::pathPattern, "**/.*/**", true},
        {R"({"id":"default-sync-conflict","pattern":" **/*sync-conflict* "})",
         "default-sync-conflict", Type::pathPattern, "*sync-conflict*", true},
        {R"({"id":"default-dot-folders","type":"fileNameContains","pattern":"**/.*/**"})",
         "default-dot-folders", Type::fileNameContains, "**/.*/**", true},
        {R"({"id":" x ","type":"fileNameContains","pattern":" Old ","enabled":false})", "x",
         Type::fileNameContains, "Old", false},
        {R"({"id":"y","type":"somethingElse","pattern":null,"enabled":null})", "y",
         Type::pathPattern, "", true},
    };
    for (const Case &example : cases) {
        const WorkspaceIndexExcludeRule rule =
            WorkspaceIndexExcludeRule::fromJson(mkJsonParse(QByteArray(example.json)));
        EXPECT_EQ(rule, WorkspaceIndexExcludeRule(QString::fromUtf8(example.id), example.type,
                                                  QString::fromUtf8(example.pattern),
                                                  example.enabled))
            << example.json;
    }
}

TEST(ExcludeRuleReading, WrongFieldTypesMakeTheConfigurationUnreadable)
{
    // An unknown text for the type is tolerated, but a value of the wrong JSON type is not: a
    // number as id, a boolean as type, an array as pattern or text as enabled throws.
    for (const char *json : {R"({"id":5,"pattern":"x"})", R"({"type":true,"pattern":"x"})",
                             R"({"pattern":["x"]})", R"({"pattern":"x","enabled":"yes"})"}) {
        EXPECT_THROW(WorkspaceIndexExcludeRule::fromJson(mkJsonParse(QByteArray(json))),
                     MkFormatException)
            << json;
    }
}

TEST(ExcludeRuleReading, ListSkipsNonObjectsAndBlankPatternsAndGivesIdsFromTheClock)
{
    // A clock set by hand makes the generated id predictable: "rule-" followed by its microseconds
    // since the epoch.
    const MkManualClock clock(MkDateTime::fromMicrosecondsSinceEpoch(1'700'000'000'123'456, true));
    const QList<WorkspaceIndexExcludeRule> rules = readWorkspaceIndexExcludeRules(
        mkJsonParse(QByteArray(R"([{"pattern":"x"},{"pattern":"  "},5])")), clock);
    // ASSERT stops the test here, since first() must not be called on an empty list.
    ASSERT_EQ(rules.size(), 1);
    EXPECT_EQ(rules.first(), WorkspaceIndexExcludeRule(QStringLiteral("rule-1700000000123456"),
                                                       Type::pathPattern, QStringLiteral("x")));

    // JSON that is not an array gives no rules and no error.
    EXPECT_TRUE(readWorkspaceIndexExcludeRules(mkJsonParse(QByteArray(R"({"a":1})"))).isEmpty());
    const QList<WorkspaceIndexExcludeRule> same = readWorkspaceIndexExcludeRules(
        mkJsonParse(QByteArray(R"([{"id":"a","pattern":"x"},{"id":"a","pattern":"y"}])")));
    // Repeated ids are allowed; both rules stay in the list.
    EXPECT_EQ(same.size(), 2);
}

TEST(ExcludeRuleWriting, WritesKeysInOrderWithTheTypeCode)
{
    const WorkspaceIndexExcludeRule rule(QStringLiteral("r"), Type::fileNameContains,
                                         QStringLiteral("old"), false);
    // Compares the exact bytes, so key order, the type code and the written-out false are all
    // fixed.
    EXPECT_EQ(mkJsonCompact(rule.toJson()),
              QByteArray(R"({"id":"r","type":"fileNameContains","pattern":"old","enabled":false})"));
    EXPECT_EQ(WorkspaceIndexExcludeRule::fromJson(rule.toJson()), rule);
}

} // namespace
