/*
 * Checks the built light and black themes against fixed ARGB values and against the generated
 * schemes they start from, so that both a wrong value and a stray override show up. Other cases
 * cover the extensions a theme carries, the Chinese font fallback chosen by locale, and the blend
 * of two themes. Each test builds its own themes, so no test depends on another having run; the
 * only shared value is the English locale, for which no fallback list is expected.
 */
#include "theme/mk_app_themes.h"
#include "theme/mk_generated_color_schemes.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

const QLocale kEnglish(QStringLiteral("en"));

// Roles whose values differ between two schemes.
QSet<QString> differingRoles(const MkColorScheme &a, const MkColorScheme &b)
{
    // Roles are paired by index and the name is taken from the first scheme, so both lists must
    // hold the same roles in the same order, and the second must be at least as long as the first.
    QSet<QString> result;
    const auto rolesA = a.roles();
    const auto rolesB = b.roles();
    for (qsizetype i = 0; i < rolesA.size(); ++i) {
        if (rolesA[i].second != rolesB[i].second) {
            result.insert(rolesA[i].first);
        }
    }
    return result;
}

} // namespace

TEST(MkAppThemes, LightThemeOverridesOnlyTheSurfaceOfItsScheme)
{
    const MkThemeData theme = buildLightTheme(kEnglish);
    EXPECT_EQ(theme.brightness, MkBrightness::light);
    EXPECT_EQ(theme.colorScheme.brightness, MkBrightness::light);
    EXPECT_EQ(theme.colorScheme.surface, 0xFFFFFFFFu);
    EXPECT_EQ(theme.pageBackground, 0xFFFFFFFFu);
    // Comparing with the untouched generated scheme catches an override of any listed role, not
    // just the ones checked by value. It also fails if the generated surface were already white,
    // since the set would then be empty.
    const MkColorScheme generated = mkGeneratedLightColorScheme();
    EXPECT_EQ(differingRoles(generated, theme.colorScheme), QSet<QString>{QStringLiteral("surface")});
    // The seed shows through: the primary role is a blue.
    EXPECT_GT(theme.colorScheme.primary & 0xFF, (theme.colorScheme.primary >> 16) & 0xFF);
}

TEST(MkAppThemes, BlackThemeOverridesEightRolesAndItsSurfaces)
{
    const MkThemeData theme = buildBlackTheme(kEnglish);
    EXPECT_EQ(theme.brightness, MkBrightness::dark);
    const MkColorScheme &scheme = theme.colorScheme;
    EXPECT_EQ(scheme.brightness, MkBrightness::dark);
    EXPECT_EQ(scheme.surface, 0xFF050505u);
    EXPECT_EQ(scheme.surfaceContainerLowest, 0xFF000000u);
    EXPECT_EQ(scheme.surfaceContainerLow, 0xFF0A0A0Au);
    EXPECT_EQ(scheme.surfaceContainer, 0xFF111111u);
    EXPECT_EQ(scheme.surfaceContainerHigh, 0xFF181818u);
    EXPECT_EQ(scheme.surfaceContainerHighest, 0xFF202020u);
    EXPECT_EQ(scheme.outline, 0xFF3A3A3Au);
    EXPECT_EQ(scheme.outlineVariant, 0xFF2C2C2Cu);
    // The sets must match exactly: a ninth changed role fails as surely as a missing one, and so
    // does an override equal to the generated value.
    const QSet<QString> expected{QStringLiteral("surface"), QStringLiteral("surfaceContainerLowest"),
        QStringLiteral("surfaceContainerLow"), QStringLiteral("surfaceContainer"),
        QStringLiteral("surfaceContainerHigh"), QStringLiteral("surfaceContainerHighest"),
        QStringLiteral("outline"), QStringLiteral("outlineVariant")};
    EXPECT_EQ(differingRoles(mkGeneratedBlackColorScheme(), scheme), expected);
    // The page takes the pure black of surfaceContainerLowest, not the 0xFF050505 of surface. The
    // other surfaces below repeat scheme roles: divider as outline, canvas as surface, card and
    // dialog as surfaceContainer.
    EXPECT_EQ(theme.pageBackground, 0xFF000000u);
    EXPECT_EQ(theme.dividerColor, 0xFF3A3A3Au);
    EXPECT_EQ(theme.canvasColor, 0xFF050505u);
    EXPECT_EQ(theme.cardColor, 0xFF111111u);
    EXPECT_EQ(theme.dialogBackgroundColor, 0xFF111111u);
}

TEST(MkAppThemes, ThemesCarryTheirExtensions)
{
    const MkThemeData light = buildLightTheme(kEnglish);
    const MkThemeData black = buildBlackTheme(kEnglish);
    EXPECT_EQ(light.extensions.appColors, AppColors::light());
    EXPECT_EQ(black.extensions.appColors, AppColors::black());
    // The stored extensions are compared here, not the accessors, because an accessor would hide
    // an unset extension behind its default.
    for (const MkThemeData *theme : {&light, &black}) {
        EXPECT_EQ(theme->extensions.markdownTypography, AppMarkdownTypography{});
        EXPECT_EQ(theme->extensions.panelTypography, AppPanelTypography{});
    }
}

TEST(MkAppThemes, AppColorValues)
{
    const AppColors light = AppColors::light();
    const AppColors black = AppColors::black();
    EXPECT_EQ(light.sidePanelBackground, 0xFFFAFAFAu);
    EXPECT_EQ(light.dividerHoverBackground, 0xFFE0E0E0u);
    EXPECT_EQ(light.activeTabIndicator, 0xFF616161u);
    EXPECT_EQ(light.codeBlockBackground, 0xFFF5F5F5u);
    EXPECT_EQ(light.tableStripeBackground, 0xFFF7F7F7u);
    EXPECT_EQ(light.inlineCodeBackground, 0xFFEEEEEEu);
    EXPECT_EQ(light.blockBorder, 0xFFDFE2E5u);
    EXPECT_EQ(black.sidePanelBackground, 0xFF0A0A0Au);
    EXPECT_EQ(black.menuBarBackground, 0xFF000000u);
    EXPECT_EQ(black.dividerLine, 0xFF2C2C2Cu);
    EXPECT_EQ(black.activeTabIndicator, 0xFF8AB4F8u);
    EXPECT_EQ(black.mobileActionBackground, 0xFF202020u);
    EXPECT_EQ(black.codeBlockBackground, 0xFF111111u);
    EXPECT_EQ(black.blockBorder, 0xFF2C2C2Cu);
}

TEST(MkAppThemes, ThemeWithoutExtensionsReadsTheDefaults)
{
    MkThemeData theme = buildBlackTheme(kEnglish);
    // The black theme is used because its colours differ from the defaults: once its extensions
    // are cleared, it must read the light colours although its brightness is dark. The last check
    // shows that a set extension still wins.
    theme.extensions = {};
    EXPECT_EQ(theme.appColors(), AppColors::light());
    EXPECT_EQ(theme.markdownTypography(), AppMarkdownTypography{});
    EXPECT_EQ(theme.panelTypography(), AppPanelTypography{});
    EXPECT_EQ(buildBlackTheme(kEnglish).appColors(), AppColors::black());
}

TEST(MkAppThemes, ChineseFontFallbackByScriptThenCountry)
{
    const QStringList traditional{QStringLiteral("Microsoft JhengHei"), QStringLiteral("PingFang TC"),
        QStringLiteral("Noto Sans CJK TC"), QStringLiteral("Noto Sans TC")};
    const QStringList simplified{QStringLiteral("Microsoft YaHei"), QStringLiteral("PingFang SC"),
        QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC")};
    struct Case {
        const char *locale;
        // std::nullopt stands for no fallback at all, which is how languages other than Chinese
        // are expected to come out.
        std::optional<QStringList> expected;
    };
    // An explicit script outranks the country: zh_CN alone is simplified, yet zh_Hant_CN is
    // traditional, and zh_Hans_TW is simplified although zh_TW is not. The order of the families
    // is compared too, as it is the order in which they are tried.
    const Case cases[] = {
        {"zh_TW", traditional},
        {"zh_HK", traditional},
        {"zh_MO", traditional},
        {"zh_Hant_CN", traditional},
        {"zh", simplified},
        {"zh_CN", simplified},
        {"zh_SG", simplified},
        {"zh_Hans_TW", simplified},
        {"en", std::nullopt},
        {"ja", std::nullopt},
        {"ko", std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(uiFontFamilyFallback(QLocale(QString::fromLatin1(c.locale))), c.expected) << c.locale;
    }
    // Explicit parts, as the root view builds them from the language setting.
    EXPECT_EQ(uiFontFamilyFallback(QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::AnyTerritory)),
        traditional);
    EXPECT_EQ(uiFontFamilyFallback(QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::AnyTerritory)),
        simplified);
}

TEST(MkAppThemes, FontFallbackReachesTheThemeAndEveryTextStyle)
{
    const MkThemeData chinese = buildLightTheme(QLocale(QStringLiteral("zh_TW")));
    // This must stop the test on failure, since the next lines dereference the optional.
    ASSERT_TRUE(chinese.fontFamilyFallback.has_value());
    EXPECT_EQ(chinese.fontFamilyFallback->first(), QStringLiteral("Microsoft JhengHei"));
    EXPECT_EQ(chinese.textTheme.bodyMedium.fontFamilyFallback, *chinese.fontFamilyFallback);
    EXPECT_EQ(chinese.textTheme.displayLarge.fontFamilyFallback, *chinese.fontFamilyFallback);
    const MkThemeData english = buildBlackTheme(kEnglish);
    EXPECT_FALSE(english.fontFamilyFallback.has_value());
    // A text style holds a plain list, so a theme without a fallback shows up there as an empty
    // one.
    EXPECT_TRUE(english.textTheme.bodyMedium.fontFamilyFallback.isEmpty());
}

// The blend shown while the theme changes: every colour role part of the way, the extensions by
// their own lerp, brightness and fonts from the nearer end.
TEST(MkAppThemes, ThemeLerpBlendsEveryColourAndTakesTheRestFromTheNearerEnd)
{
    const MkThemeData light = buildLightTheme(kEnglish);
    const MkThemeData black = buildBlackTheme(kEnglish);
    // Both ends must give back the whole theme, so a finished change leaves no trace of the other
    // side.
    EXPECT_EQ(light.lerp(black, 0), light);
    EXPECT_EQ(light.lerp(black, 1), black);

    // The step of exactly 0.5 pins the tie: it already belongs to the target, so brightness turns
    // dark there.
    const struct {
        double t;
        MkBrightness brightness;
    } cases[] = {{0.25, MkBrightness::light}, {0.5, MkBrightness::dark}, {0.75, MkBrightness::dark}};
    for (const auto &step : cases) {
        SCOPED_TRACE(step.t);
        const MkThemeData blend = light.lerp(black, step.t);
        EXPECT_EQ(blend.brightness, step.brightness);
        EXPECT_EQ(blend.colorScheme.brightness, step.brightness);
        const auto from = light.colorScheme.roles();
        const auto to = black.colorScheme.roles();
        const auto shown = blend.colorScheme.roles();
        // The loop indexes all three lists by the length of the blended one, so a different length
        // has to end the test first.
        ASSERT_EQ(shown.size(), from.size());
        for (qsizetype i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i].second, mkLerpArgb(from[i].second, to[i].second, step.t))
                << shown[i].first.toStdString();
        }
        // For example, white to black at 0.25 gives 255 × 0.75 = 191.25 per colour channel,
        // rounded to 191, so the page is 0xFFBFBFBF.
        EXPECT_EQ(blend.pageBackground, mkLerpArgb(light.pageBackground, black.pageBackground, step.t));
        EXPECT_EQ(blend.dividerColor, mkLerpArgb(light.dividerColor, black.dividerColor, step.t));
        EXPECT_EQ(blend.cardColor, mkLerpArgb(light.cardColor, black.cardColor, step.t));
        EXPECT_EQ(blend.appColors(), light.appColors().lerp(black.appColors(), step.t));
        // Both themes carry the default typography, so the blend equals the light one at every
        // step.
        EXPECT_EQ(blend.markdownTypography(), light.markdownTypography());
        EXPECT_EQ(blend.textTheme, (step.t < 0.5 ? light : black).textTheme);
    }

    // A side without an extension gives the other side's from the half-way point on.
    MkThemeData bare = light;
    // Only one side has extensions now, so there is nothing to blend with: at 0.25 the result has
    // none, and at 0.75 it has the black colours unmixed.
    bare.extensions = {};
    EXPECT_FALSE(bare.lerp(black, 0.25).extensions.appColors);
    EXPECT_EQ(bare.lerp(black, 0.75).extensions.appColors, black.extensions.appColors);
}
