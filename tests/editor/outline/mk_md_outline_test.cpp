/*
 * Pins how a heading level and a text become an outline heading: without a level there is none,
 * and a blank text gets a placeholder title.
 */
#include "editor/outline/mk_md_outline.h"

#include "editor/outline/mk_outline_test_support.h"

#include <gtest/gtest.h>

TEST(MkMdOutlineTest, HeadingLevelDecidesAndIsClamped)
{
    const MkMdOutline outline;
    EXPECT_EQ(outline.headingOf(std::nullopt, QStringLiteral("Body")), std::nullopt);
    EXPECT_EQ(outline.headingOf(2, QStringLiteral(" Kept as is ")),
              MkOutlineHeading(2, QStringLiteral(" Kept as is ")));
    // A level outside 1 to 6 moves to the nearer end and the heading is kept.
    EXPECT_EQ(outline.headingOf(0, QStringLiteral("Low"))->level(), 1);
    EXPECT_EQ(outline.headingOf(9, QStringLiteral("High"))->level(), 6);
}

TEST(MkMdOutlineTest, BlankHeadingIsUntitled)
{
    const MkMdOutline outline;
    for (const QString &text : {QString(), QString::fromUtf16(u" \u3000\uFEFF")}) {
        EXPECT_EQ(outline.headingOf(1, text),
                  MkOutlineHeading(1, QStringLiteral("Untitled heading")));
    }
}
