/*
 * Pins down the stored JSON form of a hot key and the mapping from keyboard usage codes to key
 * ids. A key is named either by keyId or by usageCode, and text with both, with neither or with an
 * unknown value gives none. Accepted text must survive parsing and writing unchanged, since stored
 * hot keys are read back later.
 */
#include "platform/global_hot_keys/mk_hot_key.h"

#include <gtest/gtest.h>

namespace {

struct HotKeyJsonCase
{
    const char *name;
    const char *json;
    // None: the text must not parse.
    std::optional<MkHotKey> expected;
};

// The scope is left at its default, which the stored form below shows to be "system". Key id 109
// is the lower-case letter m.
MkHotKey summonKeyForJsonTest()
{
    MkHotKey key;
    key.identifier = QStringLiteral("summon");
    key.keyId = 109;
    key.modifiers = QList<MkHotKeyModifier>{MkHotKeyModifier::control, MkHotKeyModifier::alt};
    return key;
}

TEST(MkHotKeyJsonTest, TheStoredFormOfTheSummonKey)
{
    // The comparison is on bytes, so the order of the members counts too.
    EXPECT_EQ(mkJsonCompact(summonKeyForJsonTest().toJson()),
              QByteArray(R"({"identifier":"summon","key":{"keyId":109},)"
                         R"("modifiers":["control","alt"],"scope":"system"})"));
}

TEST(MkHotKeyJsonTest, ReadsWhatItWritesAndRefusesAnythingElse)
{
    MkHotKey physical;
    physical.identifier = QStringLiteral("summon");
    // In hexadecimal this is 0x70010: keyboard page 7 in the upper part and usage 0x10 in the
    // lower.
    physical.usageCode = 458768; // M
    physical.modifiers = QList<MkHotKeyModifier>{MkHotKeyModifier::meta, MkHotKeyModifier::shift};
    physical.scope = MkHotKeyScope::inapp;
    MkHotKey bare;
    bare.identifier = QStringLiteral("f5");
    // No modifiers are set here, which is written as null and not as an empty list.
    bare.keyId = MkHotKey::namedKeyId(MkNamedKey::f5);

    // Most refused texts differ from a valid one in a single point. Key id 77, for example, is the
    // capital M, while letters are accepted only by their lower-case code 109.
    const std::vector<HotKeyJsonCase> cases = {
        {"logical key", R"({"identifier":"summon","key":{"keyId":109},"modifiers":["control","alt"],"scope":"system"})",
         summonKeyForJsonTest()},
        {"physical key", R"({"identifier":"summon","key":{"usageCode":458768},"modifiers":["meta","shift"],"scope":"inapp"})",
         physical},
        {"null modifiers", R"({"identifier":"f5","key":{"keyId":4294967300},"modifiers":null,"scope":"system"})",
         bare},
        {"unknown key id", R"({"identifier":"x","key":{"keyId":7},"modifiers":null,"scope":"system"})", std::nullopt},
        {"upper-case letter", R"({"identifier":"x","key":{"keyId":77},"modifiers":null,"scope":"system"})", std::nullopt},
        {"unknown usage", R"({"identifier":"x","key":{"usageCode":458999},"modifiers":null,"scope":"system"})", std::nullopt},
        {"both keys", R"({"identifier":"x","key":{"keyId":109,"usageCode":458768},"modifiers":null,"scope":"system"})", std::nullopt},
        {"no key", R"({"identifier":"x","key":{},"modifiers":null,"scope":"system"})", std::nullopt},
        {"unknown modifier", R"({"identifier":"x","key":{"keyId":109},"modifiers":["hyper"],"scope":"system"})", std::nullopt},
        {"unknown scope", R"({"identifier":"x","key":{"keyId":109},"modifiers":null,"scope":"everywhere"})", std::nullopt},
        {"key id as text", R"({"identifier":"x","key":{"keyId":"109"},"modifiers":null,"scope":"system"})", std::nullopt},
        {"not an object", R"(["summon"])", std::nullopt},
    };
    for (const HotKeyJsonCase &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const std::optional<MkHotKey> parsed = MkHotKey::fromJson(mkJsonParse(QByteArray(testCase.json)));
        EXPECT_EQ(parsed, testCase.expected);
        if (parsed) {
            EXPECT_EQ(MkHotKey::fromJson(parsed->toJson()), parsed) << "round trip";
            // The expected text goes through the same parser and writer, so this compares content
            // and not spacing.
            EXPECT_EQ(mkJsonCompact(parsed->toJson()), mkJsonCompact(mkJsonParse(QByteArray(testCase.json))));
        }
    }
}

TEST(MkHotKeyJsonTest, UsageCodesStandForTheKeysOfTheKeyboardPage)
{
    EXPECT_EQ(MkHotKey::keyIdOfUsageCode(0x70010), qint64('m'));
    EXPECT_EQ(MkHotKey::keyIdOfUsageCode(0x7001E), qint64('1'));
    // The digits run from 1 to 9 with 0 after them, so 0 lies nine codes above 1: 0x1E + 9 = 0x27.
    EXPECT_EQ(MkHotKey::keyIdOfUsageCode(0x70027), qint64('0'));
    EXPECT_EQ(MkHotKey::keyIdOfUsageCode(0x7002C), MkHotKey::namedKeyId(MkNamedKey::space));
    EXPECT_EQ(MkHotKey::keyIdOfUsageCode(0x70045), MkHotKey::namedKeyId(MkNamedKey::f12));
    // The lower part equals that of the letter m, but without page 7 above it the code means no
    // key.
    EXPECT_EQ(MkHotKey::keyIdOfUsageCode(0x10), std::nullopt) << "outside the keyboard page";
}

} // namespace
