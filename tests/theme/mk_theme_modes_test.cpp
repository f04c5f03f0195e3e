/*
 * Checks how the theme and motion settings turn into text codes and back, and how each setting
 * combines with what the platform reports. Reading a code takes a fallback, which comes back for
 * text that matches no code exactly, including an empty string or another letter case. The system
 * mode passes the platform's state through, while the other modes override it.
 */
#include "theme/mk_app_theme_mode.h"
#include "theme/mk_motion_mode.h"

#include <gtest/gtest.h>

TEST(MkAppThemeMode, CodesRoundTrip)
{
    EXPECT_EQ(toCode(MkAppThemeMode::system), QStringLiteral("system"));
    EXPECT_EQ(toCode(MkAppThemeMode::light), QStringLiteral("light"));
    EXPECT_EQ(toCode(MkAppThemeMode::black), QStringLiteral("black"));
    // The fallback is system, so light or black would come back as system and fail here if its
    // code were not read.
    for (MkAppThemeMode mode : kMkAppThemeModes) {
        EXPECT_EQ(fromCode(toCode(mode), MkAppThemeMode::system), mode);
    }
}

TEST(MkAppThemeMode, UnknownOrDifferentlyCasedCodeGivesFallback)
{
    for (const QString &text : {QStringLiteral("Light"), QStringLiteral("BLACK"), QString(),
             QStringLiteral(" light"), QStringLiteral("dark")}) {
        EXPECT_EQ(fromCode(text, MkAppThemeMode::system), MkAppThemeMode::system) << text.toStdString();
    }
    // A fallback other than system shows that the caller's value is returned and not a fixed mode.
    EXPECT_EQ(fromCode(QStringLiteral("Light"), MkAppThemeMode::black), MkAppThemeMode::black);
}

TEST(MkAppThemeMode, SelectsBrightness)
{
    EXPECT_EQ(mkThemeBrightnessFor(MkAppThemeMode::system, MkBrightness::dark), MkBrightness::dark);
    EXPECT_EQ(mkThemeBrightnessFor(MkAppThemeMode::system, MkBrightness::light), MkBrightness::light);
    EXPECT_EQ(mkThemeBrightnessFor(MkAppThemeMode::light, MkBrightness::dark), MkBrightness::light);
    EXPECT_EQ(mkThemeBrightnessFor(MkAppThemeMode::black, MkBrightness::light), MkBrightness::dark);
}

TEST(MkMotionMode, CodesRoundTrip)
{
    EXPECT_EQ(toCode(MkMotionMode::system), QStringLiteral("system"));
    EXPECT_EQ(toCode(MkMotionMode::enabled), QStringLiteral("enabled"));
    EXPECT_EQ(toCode(MkMotionMode::disabled), QStringLiteral("disabled"));
    for (MkMotionMode mode : kMkMotionModes) {
        EXPECT_EQ(fromCode(toCode(mode), MkMotionMode::system), mode);
    }
}

TEST(MkMotionMode, UnknownOrDifferentlyCasedCodeGivesFallback)
{
    for (const QString &text : {QStringLiteral("Enabled"), QStringLiteral("DISABLED"), QString(),
             QStringLiteral("on"), QStringLiteral("off")}) {
        EXPECT_EQ(fromCode(text, MkMotionMode::system), MkMotionMode::system) << text.toStdString();
    }
}

TEST(MkMotionMode, EffectiveFlag)
{
    struct Case {
        MkMotionMode mode;
        bool platformDisables;
        bool expected;
    };
    // Covers both platform flags for each mode: only system reads the flag, and inverts it, so
    // platformDisables true gives false.
    for (const Case &c : {Case{MkMotionMode::system, false, true}, Case{MkMotionMode::system, true, false},
             Case{MkMotionMode::enabled, true, true}, Case{MkMotionMode::enabled, false, true},
             Case{MkMotionMode::disabled, false, false}, Case{MkMotionMode::disabled, true, false}}) {
        EXPECT_EQ(mkAnimationsEnabledFor(c.mode, c.platformDisables), c.expected)
            << toCode(c.mode).toStdString() << " " << c.platformDisables;
    }
}
