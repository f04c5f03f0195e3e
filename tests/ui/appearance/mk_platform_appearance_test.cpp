/*
 * Settles where the platform brightness comes from: an environment variable wins, and otherwise
 * the window colour of the application palette decides. The fake has setters instead and signals a
 * change when a value really differs.
 */
#include "support/mk_scoped_environment.h"
#include "ui/appearance/mk_platform_appearance.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QSignalSpy>

TEST(MkSystemPlatformAppearance, EnvironmentOverridesTheBrightness)
{
    MkSystemPlatformAppearance appearance;
    {
        MkScopedEnvironment dark("MK_PLATFORM_BRIGHTNESS", "dark");
        EXPECT_EQ(appearance.brightness(), MkBrightness::dark);
    }
    {
        // The same object has just answered dark, so the variable is not fixed at construction.
        MkScopedEnvironment light("MK_PLATFORM_BRIGHTNESS", "light");
        EXPECT_EQ(appearance.brightness(), MkBrightness::light);
    }
}

TEST(MkSystemPlatformAppearance, ReadsTheLightnessOfTheApplicationPalette)
{
    MkScopedEnvironment none("MK_PLATFORM_BRIGHTNESS", "");
    MkSystemPlatformAppearance appearance;
    QSignalSpy changed(&appearance, &MkPlatformAppearance::changed);
    const QPalette original = QApplication::palette();

    QPalette dark = original;
    // Window is the one role altered, here to 32 and later to 240 out of 255, so it alone tips the
    // answer.
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    QApplication::setPalette(dark);
    EXPECT_EQ(appearance.brightness(), MkBrightness::dark);
    EXPECT_GE(changed.count(), 1);

    QPalette light = original;
    light.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
    QApplication::setPalette(light);
    EXPECT_EQ(appearance.brightness(), MkBrightness::light);

    // The palette belongs to the whole application and would otherwise leak into later tests.
    QApplication::setPalette(original);
    EXPECT_FALSE(appearance.disableAnimations());
}

TEST(MkFakePlatformAppearance, NotifiesRealChangesOnly)
{
    MkFakePlatformAppearance fake;
    QSignalSpy changed(&fake, &MkPlatformAppearance::changed);
    // A new fake already has these two values.
    fake.setBrightness(MkBrightness::light);
    fake.setDisableAnimations(false);
    EXPECT_EQ(changed.count(), 0);
    fake.setBrightness(MkBrightness::dark);
    fake.setDisableAnimations(true);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(fake.brightness(), MkBrightness::dark);
    EXPECT_TRUE(fake.disableAnimations());
}
