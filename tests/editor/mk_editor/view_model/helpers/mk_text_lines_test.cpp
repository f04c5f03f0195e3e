/*
 * Checks the text helpers that work on whole lines of a QString: which lines a selection touches,
 * where the line around an offset begins, and how much indent a line has or can lose. The expected
 * values also fix how each helper treats offsets outside the text. A line start is the offset just
 * after a newline, so a text that ends in a newline has one more, empty line.
 */
#include "editor/mk_editor/view_model/helpers/mk_text_lines.h"

#include <gtest/gtest.h>

namespace {

struct LineStartsCase
{
    const char *text;
    qsizetype start;
    qsizetype end;
    QList<qsizetype> expected;
};

class SelectedLineStartsTest : public testing::TestWithParam<LineStartsCase>
{
};

TEST_P(SelectedLineStartsTest, ListsEveryLineTheSelectionTouches)
{
    const LineStartsCase &testCase = GetParam();
    EXPECT_EQ(selectedLineStarts(QString::fromUtf8(testCase.text), testCase.start, testCase.end),
              testCase.expected);
}

// The three-line text has its line starts at 0, 2 and 4. A selection from 0 to 4 ends exactly
// where the last line begins, so it yields only 0 and 2, while 0 to 5 adds 4. A collapsed
// selection at a line start still gives that line, as 2 to 2 does, and the two ends may come
// reversed.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectedLineStartsTest,
    testing::Values(LineStartsCase{"a\nb\nc", 0, 4, {0, 2}},
                    LineStartsCase{"a\nb\nc", 0, 5, {0, 2, 4}},
                    LineStartsCase{"", 0, 0, {0}},
                    LineStartsCase{"", 3, 9, {0}},
                    LineStartsCase{"a\nb\nc", 0, 99, {0, 2, 4}},
                    LineStartsCase{"a\nb\nc", -4, 1, {0}},
                    LineStartsCase{"a\nb\nc", 3, 3, {2}},
                    LineStartsCase{"a\nb\nc", 4, 0, {0, 2}},
                    LineStartsCase{"a\n", 2, 2, {2}},
                    LineStartsCase{"one\ntwo", 5, 6, {4}}));

TEST(LineStartBeforeOffsetTest, FindsTheStartOfTheOffsetsLine)
{
    const QString text = QStringLiteral("ab\ncd\n");
    EXPECT_EQ(lineStartBeforeOffset(text, -1), 0);
    EXPECT_EQ(lineStartBeforeOffset(text, 0), 0);
    EXPECT_EQ(lineStartBeforeOffset(text, 2), 0);
    EXPECT_EQ(lineStartBeforeOffset(text, 3), 3);
    EXPECT_EQ(lineStartBeforeOffset(text, 5), 3);
    EXPECT_EQ(lineStartBeforeOffset(text, 6), 6);
    EXPECT_EQ(lineStartBeforeOffset(text, 60), 6);
}

TEST(IndentRemovalLengthTest, TakesATabOrUpToTheMaximumOfSpaces)
{
    EXPECT_EQ(indentRemovalLength(QStringLiteral("      x"), 0, 4), 4);
    // A leading tab is taken alone as one indent, so the spaces behind it stay.
    EXPECT_EQ(indentRemovalLength(QStringLiteral("\t  x"), 0, 4), 1);
    EXPECT_EQ(indentRemovalLength(QStringLiteral("  x"), 0, 4), 2);
    EXPECT_EQ(indentRemovalLength(QStringLiteral("x\n   y"), 2, 4), 3);
    EXPECT_EQ(indentRemovalLength(QStringLiteral("x"), 0, 4), 0);
    EXPECT_EQ(indentRemovalLength(QStringLiteral("  "), 2, 4), 0);
    EXPECT_EQ(indentRemovalLength(QStringLiteral("  "), 9, 4), 0);
}

TEST(LineIndentBeforeOffsetTest, GivesTheWholeIndentOfTheLine)
{
    const QString text = QStringLiteral("top\n \t  body\nend");
    EXPECT_EQ(lineIndentBeforeOffset(text, 10), QStringLiteral(" \t  "));
    // Inside the indent the whole indent still counts.
    EXPECT_EQ(lineIndentBeforeOffset(text, 5), QStringLiteral(" \t  "));
    EXPECT_EQ(lineIndentBeforeOffset(text, 4), QStringLiteral(" \t  "));
    EXPECT_EQ(lineIndentBeforeOffset(text, 2), QString());
    EXPECT_EQ(lineIndentBeforeOffset(text, 99), QString());
    EXPECT_EQ(lineIndentBeforeOffset(QStringLiteral("  "), 1), QStringLiteral("  "));
}

} // namespace
