/*
 * Pins down how an MkAppConfig is written as JSON and what the reader makes of incomplete, odd or
 * wrong documents. The tests start from defaults, from copyWith or from inline JSON passed to
 * fromJson, then look at accessors, at toJson or at the encoded text. Bad input has three outcomes
 * here: an exception for the whole document, a fallback value for one setting, or the silent loss
 * of a list entry. Inline documents need a supported schemaVersion, because a missing one already
 * makes reading fail. The tests share helpers and two golden files but no mutable state, so they
 * can run in any order.
 */
#include "config/mk_app_config.h"

#include "config/mk_app_config_store.h"
#include "foundation/mk_exceptions.h"
#include "persistence/mk_storage_format_versions.h"
#include "support/mk_test_paths.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

MkJson parse(const char *text)
{
    return mkJsonParse(QByteArray(text));
}

// Takes the object by value, so the caller's copy stays as it was. The number has to be an
// integer: 3.0 would be refused as a format error.
MkJson withVersion(MkJson object)
{
    object["schemaVersion"] = 3;
    return object;
}

// Reads a golden file without the Text flag, so line endings are compared exactly as stored. A
// failed open is recorded without stopping the test, because the fatal ASSERT macros cannot be
// used in a function that returns a value; the comparison that follows then works on empty bytes.
QByteArray fixture(const char *name)
{
    QFile file(mkTestFixturePath(QStringLiteral("config/") + QLatin1String(name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Builds the configuration behind app_config_rich.json, so a change to a value here must be
// matched in that file. Settings not named in the copyWith call keep the value of a new
// configuration; onboarding, for example, stays uncompleted.
MkAppConfig richConfig()
{
    const QList<MkWorkspaceConfig> workspaces{
        MkWorkspaceConfig(QStringLiteral("w1"), QStringLiteral("Notizen äöü"),
                          QStringLiteral("/home/u/Notizen"),
                          {QStringLiteral("/home/u/Notizen/a.md")}, {},
                          {QStringLiteral("/home/u/Notizen/archiv")}),
        MkWorkspaceConfig(QStringLiteral("w2"), QStringLiteral("笔记"), QStringLiteral("/data/笔记"),
                          {}, {QStringLiteral("/data/笔记/x.md")}, {}),
    };
    MkKeyBindingOverrides overrides;
    overrides.insert(QStringLiteral("editor.bold"),
                     {QStringLiteral("Ctrl+B"), QStringLiteral("Meta+B")});
    // An empty shortcut list is an entry of its own and differs from having no entry for the
    // command, so the golden file covers that case too.
    overrides.insert(QStringLiteral("app.find"), {});
    // One rule per pattern syntax, so that both syntax codes are exercised in writing and reading
    // back.
    const QList<MkRawOutlineRuleConfig> outlineRules{
        {QStringLiteral("Kapitel *"), 1, MkOutlinePatternSyntax::simple},
        {QStringLiteral("^§\\d+"), 2, MkOutlinePatternSyntax::regex},
    };
    // Designated initializers must follow the declaration order of the struct's members, so a new
    // setting has to be inserted at its matching place. The symbols, panels and hidden actions are
    // deliberately useful as unordered input: hidden actions are given as onlineSearch, lookupWord
    // but are written as lookupWord, onlineSearch.
    return MkAppConfig().copyWith({
        .localWorkspaces = workspaces,
        .lastActiveLocalWorkspaceId = QStringLiteral("w2"),
        .startupWorkspaceKind = MkStartupWorkspaceKind::local,
        .uiLanguage = MkUiLanguage::traditionalChinese,
        .themeMode = MkAppThemeMode::black,
        .motionMode = MkMotionMode::disabled,
        .eInkModeEnabled = true,
        .documentFontFamily = QStringLiteral("Noto Serif"),
        .documentZoomScale = 1.25,
        .summonHotKey = parse(R"({"key": "space", "modifiers": ["control", "alt"]})"),
        .keyBindingOverrides = overrides,
        .documentAutosaveEnabled = true,
        .spellCheckEnabled = true,
        .autoPairMarkdownSyntaxEnabled = false,
        .autoPairMarkdownSyntaxSymbols =
            QStringList{QStringLiteral("{"), QStringLiteral("_"), QStringLiteral("*")},
        .autoCorrectTypingEnabled = false,
        .customDictionaryDestination = MkCustomDictionaryDestination::workspace,
        .lookupUrlTemplate = QStringLiteral("https://dict.example/{word}"),
        .onlineSearchUrlTemplate = QStringLiteral("https://search.example/?q={query}"),
        .contextMenuPreferences = MkContextMenuPreferences(
            {MkContextMenuAction::onlineSearch, MkContextMenuAction::lookupWord}),
        .defaultReviewModelProfile = ReviewModelProfile(QStringLiteral("6.0"), {0.5, 1.0, 2.25}),
        .mediaStorageMode = MkMediaStorageMode::relativePath,
        .mediaStoragePath = QStringLiteral("assets"),
        .rawOutlineRules = outlineRules,
        .enabledWorkspacePanels = QList<MkWorkspacePanel>{MkWorkspacePanel::fulltext,
                                                          MkWorkspacePanel::outline,
                                                          MkWorkspacePanel::folder},
        .workspaceIndexExcludeRules = QList<WorkspaceIndexExcludeRule>{WorkspaceIndexExcludeRule(
            QStringLiteral("r1"), WorkspaceIndexExcludeRuleType::fileNameContains,
            QStringLiteral("secret"), false)},
        .workspaceIndexExcludeRulesInitialized = true,
    });
}

// The comparison is byte for byte, so a new key, a changed default, a different key order or other
// indentation fails until the golden file agrees. Converting to std::string lets GoogleTest print
// a readable difference.
TEST(AppConfig, DefaultConfigurationIsWrittenAsTheGoldenFile)
{
    EXPECT_EQ(MkAppConfigStore::encode(MkAppConfig()).toStdString(),
              fixture("app_config_default.json").toStdString());
}

// Besides the settings themselves this covers umlauts and Chinese characters in names and paths,
// whose encoding must match the stored bytes.
TEST(AppConfig, EveryFieldIsWrittenAsTheGoldenFile)
{
    EXPECT_EQ(MkAppConfigStore::encode(richConfig()).toStdString(),
              fixture("app_config_rich.json").toStdString());
}

// Decoding and encoding again must give the same bytes. A value that the reader dropped, trimmed,
// clamped or moved would show up as a text difference, even if writing alone were correct.
TEST(AppConfig, GoldenFilesReadBackToTheSameText)
{
    for (const char *name : {"app_config_default.json", "app_config_rich.json"}) {
        const QByteArray bytes = fixture(name);
        EXPECT_EQ(MkAppConfigStore::encode(MkAppConfigStore::decode(bytes)).toStdString(),
                  bytes.toStdString())
            << name;
    }
}

TEST(AppConfig, SchemaVersionOfAnotherTypeIsAFormatError)
{
    for (const char *text : {R"({"schemaVersion": 3.0})", R"({"schemaVersion": "3"})",
                             R"({"schemaVersion": true})", R"({"schemaVersion": [3]})"}) {
        try {
            MkAppConfig::fromJson(parse(text));
            // Reached when fromJson returns normally. Without this line a reader that accepted the
            // text would pass the test, as no expectation would have run.
            ADD_FAILURE() << text;
        } catch (const MkFormatException &error) {
            EXPECT_EQ(error.message(), QStringLiteral("App config schemaVersion must be an integer"))
                << text;
        }
    }
}

// A missing or null version counts as 1, which lies below the minimum of 2 and is therefore
// refused. Other integers are reported as found, so 0 stays 0 and -2 stays -2 in the exception.
TEST(AppConfig, VersionsOutsideTwoToThreeAreUnsupported)
{
    const struct
    {
        const char *text;
        qint64 found;
    } cases[] = {
        {"{}", 1},
        {R"({"schemaVersion": null})", 1},
        {R"({"schemaVersion": 1})", 1},
        {R"({"schemaVersion": 0})", 0},
        {R"({"schemaVersion": -2})", -2},
        {R"({"schemaVersion": 4})", 4},
    };
    for (const auto &testCase : cases) {
        try {
            MkAppConfig::fromJson(parse(testCase.text));
            ADD_FAILURE() << testCase.text;
        } catch (const MkUnsupportedStorageFormatVersionException &error) {
            EXPECT_EQ(error.format(), MkStorageFormat::appConfig) << testCase.text;
            EXPECT_EQ(error.foundVersion(), testCase.found) << testCase.text;
            EXPECT_EQ(error.supported().current, 3);
            EXPECT_EQ(error.supported().minimumSupported, 2);
        }
    }
    // Both ends of the range are accepted: 2 is the oldest readable version and 3 the current one.
    EXPECT_NO_THROW(MkAppConfig::fromJson(parse(R"({"schemaVersion": 2})")));
    EXPECT_NO_THROW(MkAppConfig::fromJson(parse(R"({"schemaVersion": 3})")));
}

// A setting can have two defaults: one for a new configuration and one for a key missing from a
// stored document. Theme is light against system, and onboarding is open against completed, so a
// stored document without the key does not count as a first start.
TEST(AppConfig, DocumentWithOnlyAVersionDiffersFromANewConfigurationInThemeAndOnboarding)
{
    MkJson read = MkAppConfig::fromJson(parse(R"({"schemaVersion": 2})")).toJson();
    MkJson expected = MkAppConfig().toJson();
    EXPECT_EQ(read["themeMode"], "system");
    EXPECT_EQ(expected["themeMode"], "light");
    EXPECT_EQ(read["onboardingCompleted"], true);
    EXPECT_EQ(expected["onboardingCompleted"], false);
    // Levelling the two known differences lets the text comparison catch a differing fallback
    // under the remaining written keys. Since the document had version 2, equality also shows that
    // the old number leaves no trace in the output.
    expected["themeMode"] = "system";
    expected["onboardingCompleted"] = true;
    EXPECT_EQ(mkJsonCompact(read).toStdString(), mkJsonCompact(expected).toStdString());
}

// Under these keys a wrong type makes the whole document fail instead of falling back. Numbers are
// not converted to booleans, so 0 and 1 are refused, and the rule reaches into workspace entries
// and exclude rules: one bad id or pattern is enough.
TEST(AppConfig, WrongTypesUnderStrictKeysMakeTheDocumentUnreadable)
{
    const char *cases[] = {
        R"({"lastActiveLocalWorkspaceId": 5})",
        R"({"startupWorkspaceKind": 1})",
        R"({"uiLanguage": true})",
        R"({"themeMode": []})",
        R"({"motionMode": {}})",
        R"({"customDictionaryDestination": 1})",
        R"({"mediaStorageMode": false})",
        R"({"onboardingCompleted": "yes"})",
        R"({"eInkModeEnabled": 1})",
        R"({"documentAutosaveEnabled": "true"})",
        R"({"spellCheckEnabled": 0})",
        R"({"autoPairMarkdownSyntaxEnabled": []})",
        R"({"autoCorrectTypingEnabled": "no"})",
        R"({"workspaceIndexExcludeRulesInitialized": 1})",
        R"({"documentFontFamily": 3})",
        R"({"documentCjkFontFamily": false})",
        R"({"summonHotKey": "ctrl+space"})",
        R"({"summonHotKey": []})",
        R"({"localWorkspaces": [{"id": 5, "rootDirectory": "/w"}]})",
        R"({"localWorkspaces": [{"id": "w", "name": [], "rootDirectory": "/w"}]})",
        R"({"localWorkspaces": [{"id": "w", "rootDirectory": 1}]})",
        R"({"workspaceIndexExcludeRules": [{"id": "r", "pattern": "x", "enabled": "yes"}]})",
        R"({"workspaceIndexExcludeRules": [{"id": "r", "pattern": 5}]})",
    };
    for (const char *text : cases) {
        // The version is added so that reading gets past the version check and the exception comes
        // from the key being tested.
        EXPECT_THROW(MkAppConfig::fromJson(withVersion(parse(text))), MkFormatException) << text;
    }
}

// Null is the one value of another type that strict keys tolerate. The results are those for a
// missing key in a stored document, hence system theme and completed onboarding, not the values of
// a new configuration.
TEST(AppConfig, NullUnderStrictKeysFallsBackLikeAMissingKey)
{
    const MkAppConfig config = MkAppConfig::fromJson(parse(
        R"({"schemaVersion": 3, "themeMode": null, "onboardingCompleted": null,
            "autoPairMarkdownSyntaxEnabled": null, "summonHotKey": null,
            "documentFontFamily": null, "lastActiveLocalWorkspaceId": null})"));
    EXPECT_EQ(config.themeMode(), MkAppThemeMode::system);
    EXPECT_TRUE(config.onboardingCompleted());
    EXPECT_TRUE(config.autoPairMarkdownSyntaxEnabled());
    // For these three the fallback is the absence of a value, which is distinct from an empty text
    // or an empty object.
    EXPECT_FALSE(config.summonHotKey());
    EXPECT_FALSE(config.documentFontFamily());
    EXPECT_FALSE(config.lastActiveLocalWorkspaceId());
}

// Numbers are limited to 0.7 through 1.8, so 5 becomes 1.8 and 0.1 becomes 0.7. Integers count as
// numbers, but text is not converted: "1.2" gives 1.0, as do null and an array.
TEST(AppConfig, DocumentZoomScaleIsClampedAndAnythingButANumberGivesOne)
{
    const struct
    {
        const char *value;
        double expected;
    } cases[] = {{"5", 1.8}, {"0.1", 0.7}, {"\"1.2\"", 1.0}, {"1.5", 1.5},
                 {"1", 1.0}, {"null", 1.0}, {"[1.2]", 1.0}};
    for (const auto &testCase : cases) {
        MkJson object = withVersion(MkJson::object());
        object["documentZoomScale"] = mkJsonParse(QByteArray(testCase.value));
        EXPECT_DOUBLE_EQ(MkAppConfig::fromJson(object).documentZoomScale(), testCase.expected)
            << testCase.value;
    }
}

// Matching is case-sensitive and uses the stored code, not the enumerator's name: pt_BR is known
// while brazilianPortuguese is not. An unknown text falls back to a default, whereas a value that
// is not text throws.
TEST(AppConfig, EnumerationsAreReadByTheirExactCodes)
{
    const struct
    {
        const char *code;
        MkUiLanguage language;
    } cases[] = {{"pt_BR", MkUiLanguage::brazilianPortuguese},
                 {"brazilianPortuguese", MkUiLanguage::system},
                 {"zh_Hant", MkUiLanguage::traditionalChinese},
                 {"EN", MkUiLanguage::system}};
    for (const auto &testCase : cases) {
        MkJson object = withVersion(MkJson::object());
        object["uiLanguage"] = testCase.code;
        EXPECT_EQ(MkAppConfig::fromJson(object).uiLanguage(), testCase.language) << testCase.code;
    }
    // Codes belong to their own setting. "cloud" is valid for the startup workspace but unknown as
    // a dictionary destination, which falls back to device; "Black" with a capital letter falls
    // back to system.
    const MkAppConfig config = MkAppConfig::fromJson(parse(
        R"({"schemaVersion": 3, "startupWorkspaceKind": "cloud", "themeMode": "Black",
            "motionMode": "enabled", "customDictionaryDestination": "cloud",
            "mediaStorageMode": "absolutePath"})"));
    EXPECT_EQ(config.startupWorkspaceKind(), MkStartupWorkspaceKind::cloud);
    EXPECT_EQ(config.themeMode(), MkAppThemeMode::system);
    EXPECT_EQ(config.motionMode(), MkMotionMode::enabled);
    EXPECT_EQ(config.customDictionaryDestination(), MkCustomDictionaryDestination::device);
    EXPECT_EQ(config.mediaStorageMode(), MkMediaStorageMode::absolutePath);
}

// Unusable entries are dropped one by one without failing the document: a non-object, an empty
// root, an empty id, and a later entry whose id was already taken. Of the six entries, the first
// "a" and then "b" remain, in document order.
TEST(AppConfig, WorkspacesKeepTheFirstOfEqualIdsAndNeedARootFolder)
{
    const MkAppConfig config = MkAppConfig::fromJson(parse(
        R"({"schemaVersion": 3, "lastActiveLocalWorkspaceId": "empty-root",
            "localWorkspaces": [
              "not an object",
              {"id": "empty-root", "name": "E", "rootDirectory": ""},
              {"id": "a", "name": "First", "rootDirectory": "/a"},
              {"id": "", "name": "No id", "rootDirectory": "/n"},
              {"id": "a", "name": "Second", "rootDirectory": "/a2"},
              {"id": "b", "name": "B", "rootDirectory": "/b"}]})"));
    // Fatal on mismatch, because the next lines index into the list.
    ASSERT_EQ(config.localWorkspaces().size(), 2);
    EXPECT_EQ(config.localWorkspaces()[0].name(), QStringLiteral("First"));
    EXPECT_EQ(config.localWorkspaces()[1].id(), QStringLiteral("b"));
    // The stored id names an entry that was dropped, so the first remaining workspace takes its
    // place. The active id is thus settled after the list has been filtered.
    EXPECT_EQ(config.lastActiveLocalWorkspaceId(), QStringLiteral("a"));

    // Here the stored id names the second workspace and must survive, which shows that the
    // fallback to the first entry applies just to ids not in the list.
    const MkAppConfig kept = MkAppConfig::fromJson(parse(
        R"({"schemaVersion": 3, "lastActiveLocalWorkspaceId": "b",
            "localWorkspaces": [{"id": "a", "rootDirectory": "/a"},
                                {"id": "b", "rootDirectory": "/b"}]})"));
    EXPECT_EQ(kept.lastActiveLocalWorkspaceId(), QStringLiteral("b"));
    // With no workspace to point at, the active id is absent. An object in place of the array
    // reads as an empty list and does not throw.
    EXPECT_FALSE(MkAppConfig::fromJson(parse(R"({"schemaVersion": 3, "localWorkspaces": {}})"))
                     .lastActiveLocalWorkspaceId());
}

TEST(AppConfig, SetsAreReadInFirstOccurrenceAndWrittenInTheirOwnOrder)
{
    const MkAppConfig config = MkAppConfig::fromJson(parse(
        R"({"schemaVersion": 3,
            "enabledWorkspacePanels": ["todo", "outline", "sidebar", "todo"],
            "autoPairMarkdownSyntaxSymbols": ["{", "**", "_", 7, "{", "~"],
            "hiddenContextMenuActions": ["onlineSearch", "copy", "lookupWord"]})"));
    const MkJson json = config.toJson();
    EXPECT_EQ(json["enabledWorkspacePanels"], parse(R"(["outline", "todo"])"));
    // The accessor keeps reading order: "**" and 7 are not accepted and the second "{" is a
    // repeat, leaving "{", "_", "~".
    EXPECT_EQ(config.autoPairMarkdownSyntaxSymbols(),
              QStringList({QStringLiteral("{"), QStringLiteral("_"), QStringLiteral("~")}));
    // The written order is a fixed one of its own and not that of character codes, where "{" (123)
    // would come before "~" (126).
    EXPECT_EQ(json["autoPairMarkdownSyntaxSymbols"], parse(R"(["_", "~", "{"])"));
    EXPECT_EQ(json["hiddenContextMenuActions"], parse(R"(["lookupWord", "onlineSearch"])"));

    // An empty array is a real choice, with everything switched off, and must not be replaced by
    // the defaults.
    const MkAppConfig empty = MkAppConfig::fromJson(parse(
        R"({"schemaVersion": 3, "enabledWorkspacePanels": [],
            "autoPairMarkdownSyntaxSymbols": []})"));
    EXPECT_TRUE(empty.enabledWorkspacePanels().isEmpty());
    EXPECT_TRUE(empty.autoPairMarkdownSyntaxSymbols().isEmpty());

    // A text in place of an array is ignored as a whole, even if it would be a valid entry. Panels
    // and symbols then fall back to their defaults, while no context menu action is hidden.
    const MkAppConfig wrongShapes = MkAppConfig::fromJson(parse(
        R"({"schemaVersion": 3, "enabledWorkspacePanels": "todo",
            "autoPairMarkdownSyntaxSymbols": "*", "hiddenContextMenuActions": "lookupWord"})"));
    EXPECT_EQ(wrongShapes.enabledWorkspacePanels().size(), 6);
    EXPECT_EQ(wrongShapes.autoPairMarkdownSyntaxSymbols(), MkAppConfig::defaultAutoPairSymbols());
    EXPECT_TRUE(wrongShapes.contextMenuPreferences().hiddenActions().empty());
}

// These settings are lenient: the number 42 leads to the default template, not an exception.
// Trimming also removes the byte order mark U+FEFF, so the media path is blank afterwards and
// becomes "_data".
TEST(AppConfig, TextSettingsAreTrimmedAndBlankOrWrongOnesFallBack)
{
    const MkAppConfig config = MkAppConfig::fromJson(parse(
        R"({"schemaVersion": 3, "lookupUrlTemplate": "  https://d.example/{word}\t",
            "onlineSearchUrlTemplate": 42, "mediaStoragePath": " \ufeff ",
            "documentFontFamily": "  Serif  "})"));
    EXPECT_EQ(config.lookupUrlTemplate(), QStringLiteral("https://d.example/{word}"));
    EXPECT_EQ(config.onlineSearchUrlTemplate(), MkAppConfig::defaultOnlineSearchUrlTemplate());
    EXPECT_EQ(config.mediaStoragePath(), QStringLiteral("_data"));
    // The font family is kept as stored, with its spaces; trimming applies to the URL templates
    // and the media path but not here.
    EXPECT_EQ(config.documentFontFamily(), QStringLiteral("  Serif  "));
}

// Inside an array the entries that are not text are skipped, so "a" keeps two of its four. A
// command whose value is not an array disappears, while "c" with an empty array stays as an
// override without shortcuts.
TEST(AppConfig, KeyBindingOverridesKeepStringsOfArrayEntries)
{
    const MkAppConfig config = MkAppConfig::fromJson(parse(
        R"({"schemaVersion": 3, "keyBindingOverrides":
            {"a": ["Ctrl+A", 1, null, "Alt+A"], "b": "Ctrl+B", "c": []}})"));
    MkKeyBindingOverrides expected;
    expected.insert(QStringLiteral("a"), {QStringLiteral("Ctrl+A"), QStringLiteral("Alt+A")});
    expected.insert(QStringLiteral("c"), {});
    EXPECT_EQ(config.keyBindingOverrides(), expected);
    EXPECT_TRUE(MkAppConfig::fromJson(parse(R"({"schemaVersion": 3, "keyBindingOverrides": []})"))
                    .keyBindingOverrides()
                    .isEmpty());
}

// The profile is replaced as a whole by one with model 1.3 when the model is 1.1 or 1.2, when
// model is missing, or when the parameters or the value itself have the wrong type. The last row
// shows that one parameter is enough for model 6.0 to be kept when reading.
TEST(AppConfig, ReviewProfileFallsBackForRetiredModelsAndUnreadableObjects)
{
    const struct
    {
        const char *value;
        const char *model;
    } cases[] = {
        {R"({"model": "1.2", "parameters": []})", "1.3"},
        {R"({"model": "1.1"})", "1.3"},
        {R"({"model": "6.0", "parameters": "x"})", "1.3"},
        {R"({"parameters": [1]})", "1.3"},
        {R"("6.0")", "1.3"},
        {R"({"model": "6.0", "parameters": [0.25]})", "6.0"},
    };
    for (const auto &testCase : cases) {
        MkJson object = withVersion(MkJson::object());
        object["defaultReviewModelProfile"] = mkJsonParse(QByteArray(testCase.value));
        EXPECT_EQ(MkAppConfig::fromJson(object).defaultReviewModelProfile().model(),
                  QString::fromUtf8(testCase.model))
            << testCase.value;
    }
}

// One invalid rule discards the whole list, even next to valid ones, and leaves the setting
// absent. An empty array is valid and means a list with no rules. Level 7 and level 1.0 are
// refused while 1 and 6 pass, and "(" fails because a rule without a syntax is read as a regular
// expression.
TEST(AppConfig, OutlineRulesAreAllOrNothing)
{
    const struct
    {
        const char *value;
        std::optional<qsizetype> count;
    } cases[] = {
        {R"([{"pattern": "# *", "level": 7}])", std::nullopt},
        {R"([{"pattern": "ok", "level": 1}, {"pattern": "  ", "level": 1}])", std::nullopt},
        {R"([{"pattern": "ok", "level": 1.0}])", std::nullopt},
        {R"([{"pattern": "ok", "level": 1, "syntax": "glob"}])", std::nullopt},
        {R"([{"pattern": "ok", "level": 1, "syntax": 1}])", std::nullopt},
        {R"([{"pattern": "(", "level": 1}])", std::nullopt},
        {R"(["ok"])", std::nullopt},
        {R"({"pattern": "ok", "level": 1})", std::nullopt},
        {R"(null)", std::nullopt},
        {R"([])", 0},
        {R"([{"pattern": "a", "level": 1, "syntax": null}, {"pattern": "b *", "level": 6, "syntax": "simple"}])", 2},
    };
    for (const auto &testCase : cases) {
        MkJson object = withVersion(MkJson::object());
        object["rawOutlineRules"] = mkJsonParse(QByteArray(testCase.value));
        const MkAppConfig config = MkAppConfig::fromJson(object);
        // Must be fatal: the size check below dereferences the optional and relies on both sides
        // agreeing that a list exists.
        ASSERT_EQ(config.rawOutlineRules().has_value(), testCase.count.has_value())
            << testCase.value;
        if (testCase.count) {
            EXPECT_EQ(config.rawOutlineRules()->size(), *testCase.count) << testCase.value;
        }
        // Absence survives writing, since the key is left out instead of being written as null. An
        // empty list is written, so the two states stay distinguishable after a reload.
        EXPECT_EQ(config.toJson().contains("rawOutlineRules"), testCase.count.has_value())
            << testCase.value;
    }
}

// The pattern is stored without its outer spaces, and the assumed syntax is written out as
// "regex", so the saved document no longer relies on the default. The doubled backslash is a JSON
// escape for a single one.
TEST(AppConfig, OutlineRuleWithoutSyntaxIsARegularExpressionWithATrimmedPattern)
{
    const MkAppConfig config = MkAppConfig::fromJson(
        parse(R"({"schemaVersion": 3, "rawOutlineRules": [{"pattern": "  ^Part \\d+ ", "level": 2}]})"));
    ASSERT_TRUE(config.rawOutlineRules());
    EXPECT_EQ(config.rawOutlineRules()->first(),
              (MkRawOutlineRuleConfig{QStringLiteral("^Part \\d+"), 2,
                                      MkOutlinePatternSyntax::regex}));
    EXPECT_EQ(config.toJson()["rawOutlineRules"],
              parse(R"([{"pattern": "^Part \\d+", "level": 2, "syntax": "regex"}])"));
}

// The old key yields a rule when its array holds the pattern *sync-conflict* after trimming and
// the entry is not disabled; a null enabled counts as on. Other patterns and a non-array value
// yield nothing. An exclude rule with the same pattern prevents a second one, so "mine" stays
// alone, while "other" is kept and the new rule is appended, giving two.
TEST(AppConfig, LegacySyncConflictSettingBecomesTheDefaultRuleOnce)
{
    const struct
    {
        const char *document;
        int expectedRules;
    } cases[] = {
        {R"({"workspaceSyncConflictRules": [{"pattern": "  *sync-conflict*  "}]})", 1},
        {R"({"workspaceSyncConflictRules": [{"pattern": "*sync-conflict*", "enabled": null}]})", 1},
        {R"({"workspaceSyncConflictRules": [{"pattern": "*sync-conflict*", "enabled": false}]})", 0},
        {R"({"workspaceSyncConflictRules": [{"pattern": "*conflict*"}, 3]})", 0},
        {R"({"workspaceSyncConflictRules": {"pattern": "*sync-conflict*"}})", 0},
        {R"({"workspaceSyncConflictRules": [{"pattern": "*sync-conflict*"}],
             "workspaceIndexExcludeRules": [{"id": "mine", "pattern": "*sync-conflict*"}]})", 1},
        {R"({"workspaceSyncConflictRules": [{"pattern": "*sync-conflict*"}],
             "workspaceIndexExcludeRules": [{"id": "other", "pattern": "*.bak"}]})", 2},
    };
    for (const auto &testCase : cases) {
        const MkAppConfig config = MkAppConfig::fromJson(withVersion(parse(testCase.document)));
        const QList<WorkspaceIndexExcludeRule> &rules = config.workspaceIndexExcludeRules();
        ASSERT_EQ(rules.size(), testCase.expectedRules) << testCase.document;
        // The size check guards last() against an empty list. Where the user's own rule already
        // covers the pattern, no default rule was added, so there is nothing to compare.
        if (testCase.expectedRules > 0 && rules.last().id() != QStringLiteral("mine")) {
            EXPECT_EQ(rules.last(),
                      WorkspaceIndexExcludeRule(QStringLiteral("default-sync-conflict"),
                                                WorkspaceIndexExcludeRuleType::pathPattern,
                                                QStringLiteral("*sync-conflict*"), true))
                << testCase.document;
        }
        // The old key is gone from the output, so a saved document cannot trigger the conversion a
        // second time, for instance after the user has deleted the rule.
        EXPECT_FALSE(config.toJson().contains("workspaceSyncConflictRules"));
    }
}

// The initialized flag decides whether anything happens. While it is unset, the three custom rules
// are discarded, not merged, and the dot-folder and sync-conflict defaults take their place in
// that order.
TEST(AppConfig, InitializingFileRulesReplacesCustomRulesWithTheTwoDefaultsOnce)
{
    const QList<WorkspaceIndexExcludeRule> custom{
        WorkspaceIndexExcludeRule(QStringLiteral("c1"), WorkspaceIndexExcludeRuleType::pathPattern,
                                  QStringLiteral("build/")),
        WorkspaceIndexExcludeRule(QStringLiteral("c2"),
                                  WorkspaceIndexExcludeRuleType::fileNameContains,
                                  QStringLiteral("tmp")),
        WorkspaceIndexExcludeRule(QStringLiteral("c3"), WorkspaceIndexExcludeRuleType::pathPattern,
                                  QStringLiteral("*.log")),
    };
    const MkAppConfig initialized =
        initializeWorkspaceFileRules(MkAppConfig().copyWith({.workspaceIndexExcludeRules = custom}));
    EXPECT_TRUE(initialized.workspaceIndexExcludeRulesInitialized());
    EXPECT_EQ(initialized.toJson()["workspaceIndexExcludeRules"],
              parse(R"([{"id": "default-dot-folders", "type": "pathPattern", "pattern": ".*/", "enabled": true},
                        {"id": "default-sync-conflict", "type": "pathPattern", "pattern": "*sync-conflict*", "enabled": true}])"));

    // With the flag already set the custom rules come back untouched, so calling the function on
    // each start does not overwrite later edits.
    const MkAppConfig alreadyDone = MkAppConfig().copyWith(
        {.workspaceIndexExcludeRules = custom, .workspaceIndexExcludeRulesInitialized = true});
    EXPECT_EQ(initializeWorkspaceFileRules(alreadyDone).workspaceIndexExcludeRules(), custom);
}

// Leaving a field out keeps its value, while passing an explicitly typed empty optional clears it.
// The type matters: for a nested optional, a bare std::nullopt would empty the outer level and so
// mean keep.
TEST(AppConfig, CopyWithTellsClearingApartFromKeeping)
{
    const MkAppConfig rich = richConfig();
    EXPECT_EQ(rich.copyWith().fingerprint(), rich.fingerprint());

    const MkAppConfig cleared = rich.copyWith({.lastActiveLocalWorkspaceId = std::optional<QString>(),
                                               .documentFontFamily = std::optional<QString>(),
                                               .summonHotKey = std::optional<MkJson>()});
    EXPECT_FALSE(cleared.summonHotKey());
    EXPECT_FALSE(cleared.documentFontFamily());
    EXPECT_FALSE(cleared.lastActiveLocalWorkspaceId());
    EXPECT_EQ(cleared.themeMode(), MkAppThemeMode::black);
    EXPECT_TRUE(cleared.rawOutlineRules());

    const MkAppConfig onboarded = MkAppConfig::fromJson(parse(R"({"schemaVersion": 3})"));
    // Changing one setting must carry over the completed state read from the document and not
    // return to a new configuration's uncompleted one.
    EXPECT_TRUE(onboarded.copyWith({.themeMode = MkAppThemeMode::light}).onboardingCompleted());
    // The zoom limits belong to reading: copyWith stores 3.0 unchanged, although the same number
    // in a document would come back as 1.8.
    EXPECT_DOUBLE_EQ(onboarded.copyWith({.documentZoomScale = 3.0}).documentZoomScale(), 3.0);
    // An empty rule list is a value to store and not a request to clear, so the result holds a
    // list with no entries.
    EXPECT_EQ(onboarded.copyWith({.rawOutlineRules = QList<MkRawOutlineRuleConfig>{}})
                  .rawOutlineRules(),
              QList<MkRawOutlineRuleConfig>{});
}

// Because the fingerprint is derived from the written JSON, two configurations that would be saved
// alike have the same one, and a setting that is not written cannot influence it.
TEST(AppConfig, FingerprintIsTheUnindentedJsonText)
{
    const MkAppConfig config = richConfig();
    EXPECT_EQ(config.fingerprint(), mkJsonCompact(config.toJson()));
    EXPECT_FALSE(config.fingerprint().contains('\n'));
    EXPECT_NE(config.fingerprint(), MkAppConfig().fingerprint());
}

} // namespace
