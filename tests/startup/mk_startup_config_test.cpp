/*
 * Checks how a startup configuration is written to JSON and read back. JSON text goes through one
 * parse helper into fromJson, and each case compares either the resulting value or the exception.
 * Malformed fields give a format exception with a fixed message, while a whole-number schema
 * version such as 0 or 2 gives the unsupported-version exception.
 */
#include "startup/mk_startup_config.h"

#include "foundation/mk_exceptions.h"
#include "persistence/mk_storage_format_versions.h"

#include <gtest/gtest.h>

namespace {

MkJson startupJson(const char *text)
{
    return MkJson::parse(text);
}

TEST(MkStartupConfigTest, EncodesItsThreeKeysInOrder)
{
    // The comparison is on bytes, so key order, the two-space indent and the final newline are all
    // pinned.
    EXPECT_EQ(mkJsonDump(MkStartupConfig(1, MkAppThemeMode::light).toJson()),
              QByteArray("{\n  \"schemaVersion\": 1,\n  \"onboardingVersion\": 1,\n"
                         "  \"themeMode\": \"light\"\n}\n"));
}

TEST(MkStartupConfigTest, ReadsValidDocuments)
{
    struct Case
    {
        const char *json;
        MkStartupConfig expected;
    };
    // Missing and null count alike for schemaVersion and themeMode. A theme text that is not
    // recognised falls back to system, and names are case-sensitive: "Light" gives system, not
    // light.
    const Case cases[] = {
        {R"({"schemaVersion": 1, "onboardingVersion": 2, "themeMode": "black"})",
         MkStartupConfig(2, MkAppThemeMode::black)},
        {R"({"onboardingVersion": 0})", MkStartupConfig(0, MkAppThemeMode::system)},
        {R"({"schemaVersion": null, "onboardingVersion": 1, "themeMode": null})",
         MkStartupConfig(1, MkAppThemeMode::system)},
        {R"({"onboardingVersion": 1, "themeMode": "dark"})",
         MkStartupConfig(1, MkAppThemeMode::system)},
        {R"({"onboardingVersion": 1, "themeMode": "Light"})",
         MkStartupConfig(1, MkAppThemeMode::system)},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.json);
        EXPECT_EQ(MkStartupConfig::fromJson(startupJson(testCase.json)), testCase.expected);
    }
}

TEST(MkStartupConfigTest, RefusesDocumentsThatAreNotStartupConfigurations)
{
    struct Case
    {
        const char *json;
        const char *message;
    };
    // 1.0 is refused although it equals 1, because a number written with a fraction is no integer
    // here. onboardingVersion has no default, so leaving it out is an error.
    const Case cases[] = {
        {R"({"schemaVersion": "1", "onboardingVersion": 1})",
         "Startup config schemaVersion must be an integer"},
        {R"({"schemaVersion": 1.0, "onboardingVersion": 1})",
         "Startup config schemaVersion must be an integer"},
        {R"({"schemaVersion": 1})", "Invalid onboardingVersion"},
        {R"({"onboardingVersion": -1})", "Invalid onboardingVersion"},
        {R"({"onboardingVersion": 1.0})", "Invalid onboardingVersion"},
        {R"({"onboardingVersion": "1"})", "Invalid onboardingVersion"},
        {R"({"onboardingVersion": 1, "themeMode": 2})", "Startup config themeMode must be a text"},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.json);
        try {
            MkStartupConfig::fromJson(startupJson(testCase.json));
            // Reached only when nothing was thrown. ADD_FAILURE does not return, so the remaining
            // cases still run.
            ADD_FAILURE() << "the document should be refused";
        } catch (const MkFormatException &error) {
            EXPECT_EQ(error.message(), QString::fromUtf8(testCase.message));
        }
    }
}

TEST(MkStartupConfigTest, VersionsOutsideTheSupportedRangeAreUnsupported)
{
    // 18446744073709551615 is 2^64 - 1, which no signed 64-bit integer can hold.
    for (const char *json :
         {R"({"schemaVersion": 2, "onboardingVersion": 1})",
          R"({"schemaVersion": 0, "onboardingVersion": 1})",
          R"({"schemaVersion": 18446744073709551615, "onboardingVersion": 1})"}) {
        SCOPED_TRACE(json);
        try {
            MkStartupConfig::fromJson(startupJson(json));
            ADD_FAILURE() << "the version should be unsupported";
        } catch (const MkUnsupportedStorageFormatVersionException &error) {
            EXPECT_EQ(error.format(), MkStorageFormat::startupConfig);
            EXPECT_NE(error.foundVersion(), 1);
        }
    }
}

} // namespace
