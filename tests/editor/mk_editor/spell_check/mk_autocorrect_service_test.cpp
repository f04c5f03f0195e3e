/*
 * Feeds the shared autocorrect service a list of suggestions and a typed word, and compares the
 * optional correction that comes back. The table rows fix the limits: which letter case, word
 * length and edit distance still yield a correction, and when the answer is nullopt.
 */
#include "editor/mk_editor/spell_check/mk_autocorrect_service.h"

#include <QList>

#include <gtest/gtest.h>

namespace {

TEST(MkAutocorrectServiceTest, CorrectsOnlyEligibleWordsWithCloseSuggestions)
{
    struct Case
    {
        const char *name;
        QStringList suggestions;
        QString word;
        std::optional<QString> correction;
    };
    // The distance allowed grows with the word: at distance 3 the six-letter abcxyw becomes bcdxyz
    // (drop a, add d, turn w into z), while the five-letter abcde is left alone, though it takes
    // xbcye at distance 2.
    const QList<Case> cases{
        {"lower case", {"the"}, "teh", "the"},
        {"title case", {"the"}, "Teh", "The"},
        {"suggestion in capitals", {"THE"}, "teh", "the"},
        {"all capitals", {"the"}, "TEH", std::nullopt},
        {"mixed case", {"the"}, "tEh", std::nullopt},
        {"two letters", {"of"}, "fo", std::nullopt},
        {"no suggestions", {}, "teh", std::nullopt},
        {"apostrophe", {"don't"}, "dont", std::nullopt},
        {"space", {"a lot"}, "alot", std::nullopt},
        {"only the first suggestion", {"don't", "done"}, "dont", std::nullopt},
        {"same word", {"Teh"}, "teh", std::nullopt},
        {"digit in the word", {"the"}, "t3h", std::nullopt},
        {"six letters at distance 3", {"bcdxyz"}, "abcxyw", "bcdxyz"},
        {"five letters at distance 3", {"xyzde"}, "abcde", std::nullopt},
        {"five letters at distance 2", {"xbcye"}, "abcde", "xbcye"},
        {"24 letters", {QString(23, 'a') + "b"}, QString(24, 'a'), QString(23, 'a') + "b"},
        {"25 letters", {QString(24, 'a') + "b"}, QString(25, 'a'), std::nullopt},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(MkAutocorrectService::instance().correctionFor(testCase.suggestions,
                                                                 testCase.word),
                  testCase.correction)
            << testCase.name;
    }
}

} // namespace
