/*
 * Checks the search for word and grapheme boundaries in a QString, with offsets counted in UTF-16
 * units. Tables of text, offset and expected answer drive the word functions, and further tests
 * cover whole clusters, the ends of the text and a long text. Offsets outside the text are valid
 * input and are brought back to its nearest end. The word steps take a last argument, the answer
 * to give when there is nowhere to go; the tests pass -1 because it cannot be mistaken for an
 * offset.
 */
#include "editor/mk_editor/view_model/helpers/mk_text_boundaries.h"

#include <gtest/gtest.h>

namespace {

struct WordRangeCase
{
    const char16_t *text;
    qsizetype offset;
    // The end of the range is exclusive. It is nullopt when neither the character at the offset
    // nor the one before it belongs to a word.
    std::optional<MkWordRange> expected;
};

class WordRangeAtOffsetTest : public testing::TestWithParam<WordRangeCase>
{
};

TEST_P(WordRangeAtOffsetTest, FindsTheWordAtOrBeforeTheOffset)
{
    const WordRangeCase &testCase = GetParam();
    EXPECT_EQ(wordRangeAtOffset(QString::fromUtf16(testCase.text), testCase.offset),
              testCase.expected);
}

// In "abc def" offset 3 is on the space and takes the word that ends there, while offset 4 takes
// the word that starts there. In "a, b" offset 2 lies between a comma and a space, so no word is
// found. In the last case each letter is two units long and offset 1 falls inside the first, yet
// the range starts at 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, WordRangeAtOffsetTest,
    testing::Values(WordRangeCase{u"abc def", 3, MkWordRange{0, 3}},
                    WordRangeCase{u"abc def", 4, MkWordRange{4, 7}},
                    WordRangeCase{u"abc def", 0, MkWordRange{0, 3}},
                    WordRangeCase{u"abc def", 7, MkWordRange{4, 7}},
                    WordRangeCase{u"abc def", 99, MkWordRange{4, 7}},
                    WordRangeCase{u"abc def", -5, MkWordRange{0, 3}},
                    WordRangeCase{u"   ", 1, std::nullopt},
                    WordRangeCase{u"", 0, std::nullopt},
                    WordRangeCase{u"a, b", 2, std::nullopt},
                    WordRangeCase{u"snake_case x", 5, MkWordRange{0, 10}},
                    WordRangeCase{u"x\nword", 3, MkWordRange{2, 6}},
                    // A letter outside the basic plane counts as a word character.
                    WordRangeCase{u"\U0001D400\U0001D401 z", 1, MkWordRange{0, 4}}));

struct BoundaryCase
{
    const char16_t *text;
    qsizetype offset;
    qsizetype expected;
};

class NextWordBoundaryTest : public testing::TestWithParam<BoundaryCase>
{
};

TEST_P(NextWordBoundaryTest, GoesToTheStartOfTheNextWordOrTheEnd)
{
    const BoundaryCase &testCase = GetParam();
    EXPECT_EQ(nextWordBoundary(QString::fromUtf16(testCase.text), testCase.offset, -1),
              testCase.expected);
}

// The end of the text counts as a boundary while it is still ahead: from 4 in "abc def" the answer
// is 7, but from 7 it is -1. Runs of punctuation, spaces and line breaks are skipped together, so
// "ab ... !! cd" goes from 0 straight to 10.
INSTANTIATE_TEST_SUITE_P(Cases, NextWordBoundaryTest,
                         testing::Values(BoundaryCase{u"abc def", 0, 4},
                                         BoundaryCase{u"abc def", 4, 7},
                                         BoundaryCase{u"abc def", 1, 4},
                                         BoundaryCase{u"abc def", 7, -1},
                                         BoundaryCase{u"abc def", 20, -1},
                                         BoundaryCase{u"ab\n\ncd", 2, 4},
                                         BoundaryCase{u"ab ... !! cd", 0, 10},
                                         BoundaryCase{u"ab   ", 0, 5},
                                         BoundaryCase{u"ab\r\ncd", 1, 4}));

class PreviousWordBoundaryTest : public testing::TestWithParam<BoundaryCase>
{
};

TEST_P(PreviousWordBoundaryTest, GoesToTheStartOfThePreviousWord)
{
    const BoundaryCase &testCase = GetParam();
    EXPECT_EQ(previousWordBoundary(QString::fromUtf16(testCase.text), testCase.offset),
              testCase.expected);
}

// From inside a word the step goes to the start of that word, as from 6 to 4. From a word's first
// character it goes to the word before, as from 4 to 0.
INSTANTIATE_TEST_SUITE_P(Cases, PreviousWordBoundaryTest,
                         testing::Values(BoundaryCase{u"abc def", 7, 4},
                                         BoundaryCase{u"abc def", 4, 0},
                                         BoundaryCase{u"abc def", 6, 4},
                                         BoundaryCase{u"abc def", 99, 4},
                                         BoundaryCase{u"ab\n\ncd", 4, 0},
                                         BoundaryCase{u"ab ... !! cd", 10, 0},
                                         BoundaryCase{u"ab\r\ncd", 4, 0}));

TEST(PreviousWordBoundaryTest, AnswersWhenAtStartWhereNoEarlierWordExists)
{
    EXPECT_EQ(previousWordBoundary(QStringLiteral("abc"), 0, -1), -1);
    // Spaces alone lie before offset 3, so there is no earlier word and the given answer is
    // returned. Without that argument, as in the next check, the answer is 0.
    EXPECT_EQ(previousWordBoundary(QStringLiteral("   abc"), 3, -1), -1);
    EXPECT_EQ(previousWordBoundary(QStringLiteral("   abc"), 3), 0);
    EXPECT_EQ(previousWordBoundary(QString(), 5, -1), -1);
}

class SingleGraphemeTest : public testing::TestWithParam<const char16_t *>
{
};

TEST_P(SingleGraphemeTest, MovesOverTheWholeCluster)
{
    const QString cluster = QString::fromUtf16(GetParam());
    // The letters on both sides put the cluster in the middle of the text, so its boundaries are
    // not simply the ends of the string.
    const QString text = QStringLiteral("a") + cluster + QStringLiteral("b");
    const qsizetype clusterEnd = 1 + cluster.size();
    EXPECT_EQ(nextGraphemeBoundary(text, 1), clusterEnd);
    EXPECT_EQ(previousGraphemeBoundary(text, clusterEnd), 1);
    // From inside the cluster both ways reach its ends.
    EXPECT_EQ(nextGraphemeBoundary(text, clusterEnd - 1), clusterEnd);
    // For the emoji clusters this offset splits a surrogate pair, and the step back must still
    // reach the start of the cluster, not the nearest code point.
    EXPECT_EQ(previousGraphemeBoundary(text, clusterEnd - 1), 1);
}

// The clusters are 2, 4, 8 and 2 units long. A step by one unit or by one code point would stop
// inside each of them.
INSTANTIATE_TEST_SUITE_P(Clusters, SingleGraphemeTest,
                         testing::Values(u"e\u0301",
                                         // Regional indicators D and E: a flag.
                                         u"\U0001F1E9\U0001F1EA",
                                         // Man, woman, girl joined by zero-width joiners.
                                         u"\U0001F468\u200D\U0001F469\u200D\U0001F467",
                                         u"\r\n"));

TEST(GraphemeBoundaryTest, ClampsAtTheEndsOfTheText)
{
    const QString text = QStringLiteral("ab");
    EXPECT_EQ(nextGraphemeBoundary(text, 2), 2);
    EXPECT_EQ(nextGraphemeBoundary(text, 50), 2);
    // The offset is first brought into the text and then the step is made: -3 becomes 0 and moves
    // to 1. In the same way 50 becomes 2 and moves back to 1.
    EXPECT_EQ(nextGraphemeBoundary(text, -3), 1);
    EXPECT_EQ(previousGraphemeBoundary(text, 0), 0);
    EXPECT_EQ(previousGraphemeBoundary(text, -1), 0);
    EXPECT_EQ(previousGraphemeBoundary(text, 50), 1);
    EXPECT_EQ(nextGraphemeBoundary(QString(), 0), 0);
    EXPECT_EQ(previousGraphemeBoundary(QString(), 3), 0);
}

TEST(WordBoundaryTest, AnswersInALongTextAreThoseOfItsLine)
{
    QString text;
    for (int line = 0; line < 2000; ++line) {
        text += QStringLiteral("alpha beta, gamma\n");
    }
    const qsizetype lineStart = 18 * 1000;
    EXPECT_EQ(wordRangeAtOffset(text, lineStart + 7), (MkWordRange{lineStart + 6, lineStart + 10}));
    EXPECT_EQ(nextWordBoundary(text, lineStart + 6, -1), lineStart + 12);
    // Past the line break the walk continues into the next line.
    EXPECT_EQ(nextWordBoundary(text, lineStart + 12, -1), lineStart + 18);
    EXPECT_EQ(previousWordBoundary(text, lineStart + 1), lineStart);
    // From the first character of a line the step back crosses the line feed to "gamma" in the
    // line before, at 12 - 18 = -6.
    EXPECT_EQ(previousWordBoundary(text, lineStart), lineStart - 6);
}

TEST(WordCharacterTest, LettersMarksNumbersAndUnderscoreOnly)
{
    EXPECT_TRUE(mkIsWordCharacter(U'x'));
    EXPECT_TRUE(mkIsWordCharacter(U'\u00e9'));
    // A combining accent counts on its own, so a letter written as base and accent does not break
    // the word. The fraction below counts as a number although it is not a digit.
    EXPECT_TRUE(mkIsWordCharacter(U'\u0301'));
    EXPECT_TRUE(mkIsWordCharacter(U'7'));
    EXPECT_TRUE(mkIsWordCharacter(U'\u00bd'));
    EXPECT_TRUE(mkIsWordCharacter(U'_'));
    EXPECT_FALSE(mkIsWordCharacter(U' '));
    EXPECT_FALSE(mkIsWordCharacter(U'-'));
    EXPECT_FALSE(mkIsWordCharacter(U'\U0001F600'));
}

} // namespace
