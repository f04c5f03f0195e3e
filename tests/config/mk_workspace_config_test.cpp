/*
 * Checks how a workspace configuration is read from JSON, written back and copied. Reading is
 * lenient with lists, where unusable entries are dropped, and strict with the identity fields,
 * where a wrong type throws MkFormatException. The limit of ten recent files is checked in
 * fromJson, toJson and copyWith. Excluded file paths are cleaned of blanks and repeats too, but
 * have no limit.
 */
#include "config/mk_workspace_config.h"

#include "foundation/mk_exceptions.h"

#include <gtest/gtest.h>

namespace {

// Counts from 1, so names("n", 3) gives n1, n2, n3.
QStringList names(const char *prefix, int count)
{
    QStringList list;
    for (int index = 1; index <= count; ++index) {
        list.append(QString::fromUtf8(prefix) + QString::number(index));
    }
    return list;
}

TEST(WorkspaceConfig, RecentFilesReadAsTheFirstTenDistinctNonEmptyNames)
{
    MkJson object = MkJson::object();
    object["id"] = "w1";
    // Of these five entries two survive: the empty string, the second "a" and the number 7 are
    // dropped without an error.
    MkJson recent = MkJson::array({"a", "", "a", "b", 7});
    for (const QString &name : names("n", 10)) {
        recent.push_back(name.toStdString());
    }
    object["recentFiles"] = recent;
    const MkWorkspaceConfig workspace = MkWorkspaceConfig::fromJson(object);
    QStringList expected = {QStringLiteral("a"), QStringLiteral("b")};
    // a and b take two of the ten places, so n1 to n8 fill the rest and n9 and n10 fall away. The
    // limit counts kept names, not raw entries.
    expected += names("n", 8);
    EXPECT_EQ(workspace.recentFiles(), expected);
}

TEST(WorkspaceConfig, ExcludedPathsKeepFirstOccurrencesWithoutLimit)
{
    MkJson object = MkJson::object();
    MkJson files = MkJson::array({"x", "", "y", "x", false});
    for (const QString &name : names("f", 12)) {
        files.push_back(name.toStdString());
    }
    object["recallExcludedFilePaths"] = files;
    // A value that is not a list reads as an empty list instead of throwing, just like the absent
    // recentFiles key.
    object["recallExcludedFolderPaths"] = "not a list";
    const MkWorkspaceConfig workspace = MkWorkspaceConfig::fromJson(object);
    QStringList expected = {QStringLiteral("x"), QStringLiteral("y")};
    expected += names("f", 12);
    EXPECT_EQ(workspace.recallExcludedFilePaths(), expected);
    EXPECT_TRUE(workspace.recallExcludedFolderPaths().isEmpty());
    EXPECT_TRUE(workspace.recentFiles().isEmpty());
}

TEST(WorkspaceConfig, IdentityFieldsMustBeStringsOrNull)
{
    const MkWorkspaceConfig workspace = MkWorkspaceConfig::fromJson(
        mkJsonParse(QByteArray(R"({"id":" w ","name":null,"rootDirectory":"C:\\w"})")));
    // Spaces around the id are part of it and must survive reading.
    EXPECT_EQ(workspace.id(), QStringLiteral(" w "));
    EXPECT_EQ(workspace.name(), QString());
    EXPECT_EQ(workspace.rootDirectory(), QStringLiteral("C:\\w"));

    // Null was accepted above, but a number, an object or a boolean in an identity field rejects
    // the whole configuration.
    for (const char *json : {R"({"id":1})", R"({"name":{}})", R"({"rootDirectory":true})"}) {
        EXPECT_THROW(MkWorkspaceConfig::fromJson(mkJsonParse(QByteArray(json))), MkFormatException)
            << json;
    }
}

TEST(WorkspaceConfig, WritesKeysInOrderAndAtMostTenRecentFiles)
{
    const MkWorkspaceConfig workspace(QStringLiteral("w"), QStringLiteral("Notes"),
                                      QStringLiteral("/home/u/notes"), names("r", 12),
                                      {QStringLiteral("a.md")}, {QStringLiteral("old")});
    const MkJson json = workspace.toJson();
    QStringList keys;
    for (auto item = json.begin(); item != json.end(); ++item) {
        keys.append(QString::fromStdString(item.key()));
    }
    // The lists are compared by position, so the JSON type has to keep insertion order and not
    // sort its keys.
    EXPECT_EQ(keys, (QStringList{"id", "name", "rootDirectory", "recentFiles",
                                 "recallExcludedFilePaths", "recallExcludedFolderPaths"}));
    EXPECT_EQ(json["recentFiles"].size(), 10u);
    // Index 9 is the tenth name: the first ten are kept, and r11 and r12 are cut from the end.
    EXPECT_EQ(json["recentFiles"][9], "r10");

    const MkWorkspaceConfig back = MkWorkspaceConfig::fromJson(json);
    EXPECT_EQ(back.recentFiles(), names("r", 10));
    EXPECT_EQ(back.recallExcludedFolderPaths(), QStringList{QStringLiteral("old")});
}

TEST(WorkspaceConfig, CopyReplacesOnlyTheGivenListsAndKeepsTheIdentity)
{
    const MkWorkspaceConfig workspace(QStringLiteral("w"), QStringLiteral("Notes"),
                                      QStringLiteral("/n"), {QStringLiteral("a")},
                                      {QStringLiteral("x")}, {QStringLiteral("y")});
    // std::nullopt keeps the current list, while an empty QStringList replaces it with nothing.
    // The eleven new names are cut to ten.
    const MkWorkspaceConfig copy = workspace.copyWith(names("c", 11), std::nullopt, QStringList{});
    EXPECT_EQ(copy.id(), QStringLiteral("w"));
    EXPECT_EQ(copy.name(), QStringLiteral("Notes"));
    EXPECT_EQ(copy.rootDirectory(), QStringLiteral("/n"));
    EXPECT_EQ(copy.recentFiles(), names("c", 10));
    EXPECT_EQ(copy.recallExcludedFilePaths(), QStringList{QStringLiteral("x")});
    EXPECT_TRUE(copy.recallExcludedFolderPaths().isEmpty());
    EXPECT_EQ(workspace.recentFiles(), QStringList{QStringLiteral("a")});
}

} // namespace
