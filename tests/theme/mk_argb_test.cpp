#include "theme/mk_argb.h"

#include <gtest/gtest.h>

#include <limits>

TEST(MkArgb, LerpInterpolatesEachChannelAndRounds)
{
    EXPECT_EQ(mkLerpArgb(0xFF000000, 0xFFFFFFFF, 0.0), 0xFF000000u);
    EXPECT_EQ(mkLerpArgb(0xFF000000, 0xFFFFFFFF, 1.0), 0xFFFFFFFFu);
    // 255 * 0.5 = 127.5 rounds up; truncation would give 0x7F.
    EXPECT_EQ(mkLerpArgb(0x00000000, 0xFFFFFFFF, 0.5), 0x80808080u);
    // Channels move independently: alpha 0x10->0x30, red 0x80->0x00, green 0x00->0x10, blue kept.
    EXPECT_EQ(mkLerpArgb(0x10800044, 0x30001044, 0.5), 0x20400844u);
    // 0x01 + (0x02 - 0x01) * 0.49 = 1.49 rounds down.
    EXPECT_EQ(mkLerpArgb(0x01010101, 0x02020202, 0.49), 0x01010101u);
}

TEST(MkArgb, LerpClampsOutsideTheUnitRange)
{
    EXPECT_EQ(mkLerpArgb(0x80808080, 0xFFFFFFFF, 2.0), 0xFFFFFFFFu);
    EXPECT_EQ(mkLerpArgb(0x80808080, 0xFFFFFFFF, -2.0), 0x00000000u);
    EXPECT_EQ(mkLerpArgb(0x10203040, 0x10203040, std::numeric_limits<double>::quiet_NaN()),
        0x10203040u);
}

TEST(MkArgb, WithAlphaReplacesOnlyAlpha)
{
    EXPECT_EQ(mkArgbWithAlpha(0xFF123456, 0x61), 0x61123456u);
    EXPECT_EQ(mkArgbWithAlpha(0x00123456, 300), 0xFF123456u);
}
