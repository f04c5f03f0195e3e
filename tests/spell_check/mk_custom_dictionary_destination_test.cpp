/*
 * Checks that destination codes convert both ways and that an unrecognized code yields the
 * caller's fallback.
 */
#include "spell_check/mk_custom_dictionary_destination.h"

#include <gtest/gtest.h>

TEST(MkCustomDictionaryDestinationTest, CodesRoundTrip)
{
    for (const auto destination :
         {MkCustomDictionaryDestination::device, MkCustomDictionaryDestination::workspace}) {
        // With device as the fallback, the device row would pass even if its code were not
        // recognized; the workspace row is the stricter one.
        EXPECT_EQ(fromCode(toCode(destination), MkCustomDictionaryDestination::device),
                  destination);
    }
    // Fixes the literal, since a round trip alone would also accept a renamed code.
    EXPECT_EQ(toCode(MkCustomDictionaryDestination::workspace), QStringLiteral("workspace"));
}

TEST(MkCustomDictionaryDestinationTest, UnknownCodesFallBack)
{
    // Codes compare exactly: another case or surrounding space is not the code.
    for (const QString &code : {QStringLiteral("Workspace"), QStringLiteral(" workspace"),
                                QString(), QStringLiteral("cloud")}) {
        // Both fallbacks are tried for each code, so a hard-wired default could not pass.
        EXPECT_EQ(fromCode(code, MkCustomDictionaryDestination::device),
                  MkCustomDictionaryDestination::device)
            << code.toStdString();
        EXPECT_EQ(fromCode(code, MkCustomDictionaryDestination::workspace),
                  MkCustomDictionaryDestination::workspace);
    }
}
