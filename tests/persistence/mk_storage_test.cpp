/*
 * Checks where the app puts its data folders and which versions of its stored formats it accepts.
 * The path tests hand in a made-up environment and, for the Windows roots, Windows path rules, so
 * the results do not depend on the variables of the machine that runs them. The version tests
 * compare the table's rows and then try values at the edges of the accepted ranges.
 */
#include "persistence/mk_app_storage_paths.h"
#include "persistence/mk_storage_format_versions.h"

#include <QHash>

#include <gtest/gtest.h>

namespace {

// The returned function holds its own copy of the map, so it may outlive the argument. A name that
// is not in the map gives no value, while one mapped to an empty text gives that text; the tests
// below rely on the difference.
MkAppStoragePaths::Environment environment(QHash<QString, QString> values)
{
    return [values](const QString &name) -> std::optional<QString> {
        if (!values.contains(name)) {
            return std::nullopt;
        }
        return values.value(name);
    };
}

// Joins paths with backslashes on every host and takes its root from a fixed text, not from the
// system.
const MkPathRules kWindows(MkPathStyle::windows, [] { return QStringLiteral("C:\\"); });

TEST(MkAppStoragePathsTest, WindowsRootsFollowTheirVariables)
{
    // The profile is set as well and lies on another drive, so the expected results show that the
    // specific variables win over it.
    const auto env = environment({{QStringLiteral("APPDATA"), QStringLiteral("D:\\Roam")},
                                  {QStringLiteral("LOCALAPPDATA"), QStringLiteral("D:\\Local")},
                                  {QStringLiteral("USERPROFILE"), QStringLiteral("C:\\Users\\u")}});
    EXPECT_EQ(MkAppStoragePaths::windowsRoamingDataRoot(env, kWindows),
              QStringLiteral("D:\\Roam\\tervolk\\Mnemark"));
    EXPECT_EQ(MkAppStoragePaths::windowsLocalDataRoot(env, kWindows),
              QStringLiteral("D:\\Local\\tervolk\\Mnemark"));
}

TEST(MkAppStoragePathsTest, EmptyVariableFallsBackToTheProfile)
{
    // Covers two ways of lacking a variable: APPDATA is present but empty, LOCALAPPDATA is not
    // there at all. Both lead to the usual folders below the profile.
    const auto env = environment({{QStringLiteral("APPDATA"), QString()},
                                  {QStringLiteral("USERPROFILE"), QStringLiteral("C:\\Users\\u")}});
    EXPECT_EQ(MkAppStoragePaths::windowsRoamingDataRoot(env, kWindows),
              QStringLiteral("C:\\Users\\u\\AppData\\Roaming\\tervolk\\Mnemark"));
    EXPECT_EQ(MkAppStoragePaths::windowsLocalDataRoot(env, kWindows),
              QStringLiteral("C:\\Users\\u\\AppData\\Local\\tervolk\\Mnemark"));
}

TEST(MkAppStoragePathsTest, NoVariableAndNoProfileIsAStateError)
{
    try {
        MkAppStoragePaths::windowsLocalDataRoot(environment({}), kWindows);
        FAIL() << "expected a state error";
    } catch (const MkStateException &error) {
        // The message has to name the variable of the root that was asked for, here the local one.
        EXPECT_EQ(error.message(), QStringLiteral("Windows storage path is unavailable: neither "
                                                  "LOCALAPPDATA nor USERPROFILE is set."));
    }
}

TEST(MkAppStoragePathsTest, LinuxUsesTheGenericLocations)
{
    const auto env = environment({{QStringLiteral("HOME"), QStringLiteral("/home/u")}});
    EXPECT_TRUE(MkAppStoragePaths::roamingDataRootSync(env).endsWith(QStringLiteral("/tervolk/Mnemark")));
    EXPECT_TRUE(MkAppStoragePaths::localDataRootSync(env).endsWith(QStringLiteral("/tervolk/Mnemark")));
    // Both roots end in the same two folders, so they must differ further up, or roaming and local
    // data would mix.
    EXPECT_NE(MkAppStoragePaths::roamingDataRootSync(env), MkAppStoragePaths::localDataRootSync(env));
}

#ifndef Q_OS_WIN
TEST(MkAppStoragePathsTest, LegacyAppDataFoldersNeedBothVariables)
{
    // Unlike the roots above, this lookup has no fallback: one variable missing or empty means no
    // result. When both are set they come back unchanged, without the app's own folders added.
    EXPECT_FALSE(MkAppStoragePaths::windowsAppDataDirectories(
        environment({{QStringLiteral("APPDATA"), QStringLiteral("/r")}})));
    EXPECT_FALSE(MkAppStoragePaths::windowsAppDataDirectories(
        environment({{QStringLiteral("APPDATA"), QStringLiteral("/r")},
                     {QStringLiteral("LOCALAPPDATA"), QString()}})));
    const auto both = MkAppStoragePaths::windowsAppDataDirectories(
        environment({{QStringLiteral("APPDATA"), QStringLiteral("/r")},
                     {QStringLiteral("LOCALAPPDATA"), QStringLiteral("/l")}}));
    ASSERT_TRUE(both);
    EXPECT_EQ(both->roaming, QStringLiteral("/r"));
    EXPECT_EQ(both->local, QStringLiteral("/l"));
}
#endif

TEST(MkStorageFormatVersionsTest, TableAndMessages)
{
    struct Row
    {
        MkStorageFormat format;
        MkStorageFormatVersion row;
    };
    // In each row the second number is the lowest version accepted and the third the one assumed
    // for a document that states none.
    for (const Row &r : {Row {MkStorageFormat::appConfig, {3, 2, 1}},
                         Row {MkStorageFormat::startupConfig, {1, 1, 1}},
                         Row {MkStorageFormat::cloudWorkspaceRegistry, {2, 2, 1}},
                         Row {MkStorageFormat::searchIndex, {22, 14, 14}}}) {
        EXPECT_EQ(MkStorageFormatVersions::lookup(r.format), r.row);
    }
    // A document without a version is assumed at 1, below the minimum of 2.
    const auto appConfig = MkStorageFormatVersions::lookup(MkStorageFormat::appConfig);
    EXPECT_FALSE(appConfig.supports(appConfig.assumedWhenMissing));
    // Version 1 is just below the registry's minimum of 2, and is also what a registry without a
    // version counts as.
    EXPECT_THROW(MkStorageFormatVersions::require(MkStorageFormat::cloudWorkspaceRegistry, 1),
                 MkUnsupportedStorageFormatVersionException);
    // The lower bound itself is accepted: 14 passes although the row's first number is 22.
    EXPECT_NO_THROW(MkStorageFormatVersions::require(MkStorageFormat::searchIndex, 14));
    // Built directly, without a failing check, to compare the wording. Version 2 lies above the
    // only supported one, which the text still prints as a range, 1-1.
    const MkUnsupportedStorageFormatVersionException error(MkStorageFormat::startupConfig, 2);
    EXPECT_STREQ(error.what(), "Unsupported startupConfig storage format version 2; this app "
                               "supports versions 1-1.");
    EXPECT_EQ(error.foundVersion(), 2);
}

TEST(MkPackageVersionTest, DisplayIsFixed)
{
    // The arguments differ from the expected text on purpose: neither of them may show in the
    // result.
    EXPECT_EQ(MkPackageVersion::display(QStringLiteral("9.9.9"), QStringLiteral("42")),
              QStringLiteral("0.6.0+7"));
}

} // namespace
