#include "ui/appearance/mk_platform_appearance.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QSignalSpy>

namespace {

// Sets an environment variable for one test and restores it after.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char *name, const QByteArray &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        if (m_had) {
            qputenv(m_name, m_old);
        } else {
            qunsetenv(m_name);
        }
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

TEST(MkSystemPlatformAppearance, EnvironmentOverridesTheBrightness)
{
    MkSystemPlatformAppearance appearance;
    {
        ScopedEnvironment dark("MK_PLATFORM_BRIGHTNESS", "dark");
        EXPECT_EQ(appearance.brightness(), MkBrightness::dark);
    }
    {
        ScopedEnvironment light("MK_PLATFORM_BRIGHTNESS", "light");
        EXPECT_EQ(appearance.brightness(), MkBrightness::light);
    }
}

TEST(MkSystemPlatformAppearance, ReadsTheLightnessOfTheApplicationPalette)
{
    ScopedEnvironment none("MK_PLATFORM_BRIGHTNESS", "");
    MkSystemPlatformAppearance appearance;
    QSignalSpy changed(&appearance, &MkPlatformAppearance::changed);
    const QPalette original = QApplication::palette();

    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    QApplication::setPalette(dark);
    EXPECT_EQ(appearance.brightness(), MkBrightness::dark);
    EXPECT_GE(changed.count(), 1);

    QPalette light = original;
    light.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
    QApplication::setPalette(light);
    EXPECT_EQ(appearance.brightness(), MkBrightness::light);

    QApplication::setPalette(original);
    EXPECT_FALSE(appearance.disableAnimations());
}

TEST(MkFakePlatformAppearance, NotifiesRealChangesOnly)
{
    MkFakePlatformAppearance fake;
    QSignalSpy changed(&fake, &MkPlatformAppearance::changed);
    fake.setBrightness(MkBrightness::light);
    fake.setDisableAnimations(false);
    EXPECT_EQ(changed.count(), 0);
    fake.setBrightness(MkBrightness::dark);
    fake.setDisableAnimations(true);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(fake.brightness(), MkBrightness::dark);
    EXPECT_TRUE(fake.disableAnimations());
}
