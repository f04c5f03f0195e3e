/*
 * Checks how a content box is scaled and placed in a viewport from the text of a
 * preserveAspectRatio value. Most cases go through resolveSvgViewportLayout and compare the
 * rectangle and the slice flag it returns; others cover content without area and a viewport that
 * is not a number. The last test covers the separate, stricter reading that
 * PreserveAspectRatioResult gives to "none".
 */
#include "pictavia/src/animation/mk_preserve_aspect_ratio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(SvgViewportLayout, PlacesTheContentBoxByAlignAndMeetOrSlice)
{
    // Content of 100 by 50 fits this square at scale 2 by width and 4 by height. Meet takes the
    // smaller, giving 200 by 100 with 100 spare vertically, so y is 0, 50 or 100 for Min, Mid or
    // Max. Slice takes the larger, giving 400 by 200 with x at 0, -100 or -200.
    const QRectF viewport(0, 0, 200, 200);
    const struct
    {
        const char *text;
        QRectF rect;
        // False for "none" even when slice follows it, because the content is stretched to the
        // viewport and nothing is cut off.
        bool isSlice;
    } cases[] = {
        {"", QRectF(0, 50, 200, 100), false},
        {"defer", QRectF(0, 50, 200, 100), false},
        {"  xMidYMid   meet ", QRectF(0, 50, 200, 100), false},
        {"xMidYMid slice", QRectF(-100, 0, 400, 200), true},
        {"xMinYMax meet", QRectF(0, 100, 200, 100), false},
        {"xMaxYMin", QRectF(0, 0, 200, 100), false},
        {"xMaxYMax slice", QRectF(-200, 0, 400, 200), true},
        {"xMinYMin SLICE", QRectF(0, 0, 400, 200), true},
        {"xMin slice", QRectF(0, 0, 400, 200), true},
        {"none", viewport, false},
        {"NONE slice", viewport, false},
        {"xMidYMid slice extra", QRectF(0, 50, 200, 100), false},
        {"defer xMaxYMax slice", QRectF(-200, 0, 400, 200), true},
        {"whatever", QRectF(0, 50, 200, 100), false},
    };
    for (const auto &entry : cases) {
        const SvgViewportLayout layout =
            resolveSvgViewportLayout(QString::fromUtf8(entry.text), QSizeF(100, 50), viewport);
        EXPECT_EQ(layout.rect, entry.rect) << entry.text;
        EXPECT_EQ(layout.isSlice, entry.isSlice) << entry.text;
    }
    // A missing value gives the same layout as an empty or unreadable one: centred, meet.
    EXPECT_EQ(resolveSvgViewportLayout(std::nullopt, QSizeF(100, 50), viewport),
              (SvgViewportLayout{QRectF(0, 50, 200, 100), false}));
    // The viewport's own origin carries over.
    EXPECT_EQ(resolveSvgViewportLayout(QStringLiteral("xMaxYMax"), QSizeF(100, 50), QRectF(10, 20, 200, 200)).rect,
              QRectF(10, 120, 200, 100));
}

TEST(SvgViewportLayout, ContentWithoutAreaFillsTheViewport)
{
    const QRectF viewport(5, 5, 200, 100);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN belongs with the sizes that have no area: it is neither above nor below zero, so a test
    // for "zero or less" alone would let it through.
    for (const QSizeF size : {QSizeF(0, 50), QSizeF(100, 0), QSizeF(-1, 50), QSizeF(nan, 50)}) {
        // Slice is asked for but the flag comes back false, as no scale can be worked out.
        EXPECT_EQ(resolveSvgViewportLayout(QStringLiteral("xMinYMin slice"), size, viewport),
                  (SvgViewportLayout{viewport, false}));
    }
    // A viewport that is not a number gives a rectangle that is not a number, not the content.
    const SvgViewportLayout layout =
        resolveSvgViewportLayout(std::nullopt, QSizeF(10, 10), QRectF(0, 0, nan, 10));
    // Needs isnan, since a comparison with NaN fails even when both sides hold it.
    EXPECT_TRUE(std::isnan(layout.rect.width()));
}

TEST(SvgViewportLayout, NestedReadingIsNoneOnlyForTheExactWord)
{
    // The outer parentheses keep the comma between the braces from splitting the macro's argument.
    EXPECT_TRUE((PreserveAspectRatioResult{QStringLiteral("none"), QStringLiteral("none")}.isNone()));
    // Case counts here, unlike in resolveSvgViewportLayout, which takes "NONE" as none; "none" in
    // the second field does not make up for it.
    EXPECT_FALSE((PreserveAspectRatioResult{QStringLiteral("NONE"), QStringLiteral("none")}.isNone()));
    EXPECT_FALSE((PreserveAspectRatioResult{QStringLiteral("xMidYMid"), QStringLiteral("meet")}.isNone()));
}
