/*
 * Builds the two complete themes from generated colour schemes. Each builder first overrides roles
 * in its scheme, then passes it to a shared base that derives the widget colours, fonts and
 * typographies, and finally sets the page background and app colours. The order matters because
 * the base copies colours out of the scheme: a role changed afterwards would not reach those
 * copies.
 */
#include "theme/mk_app_themes.h"

#include "theme/mk_generated_color_schemes.h"

namespace {

const QStringList kTraditionalChineseFamilies{QStringLiteral("Microsoft JhengHei"),
    QStringLiteral("PingFang TC"), QStringLiteral("Noto Sans CJK TC"),
    QStringLiteral("Noto Sans TC")};

const QStringList kSimplifiedChineseFamilies{QStringLiteral("Microsoft YaHei"),
    QStringLiteral("PingFang SC"), QStringLiteral("Noto Sans CJK SC"),
    QStringLiteral("Noto Sans SC")};

MkThemeData baseTheme(MkBrightness brightness, const MkColorScheme &scheme, const QLocale &locale)
{
    MkThemeData theme;
    theme.brightness = brightness;
    theme.colorScheme = scheme;
    // Material defaults; the black theme replaces them.
    theme.dividerColor = scheme.outlineVariant;
    theme.canvasColor = scheme.surface;
    theme.cardColor = scheme.surfaceContainerLow;
    theme.dialogBackgroundColor = scheme.surfaceContainerHigh;
    theme.fontFamilyFallback = uiFontFamilyFallback(locale);
    theme.textTheme = mkMaterialTypeScale2021();
    // For a language other than Chinese there is no list, and the styles keep the empty one of the
    // type scale.
    if (theme.fontFamilyFallback) {
        theme.textTheme = theme.textTheme.withFontFamilyFallback(*theme.fontFamilyFallback);
    }
    theme.extensions.markdownTypography = AppMarkdownTypography{};
    theme.extensions.panelTypography = AppPanelTypography{};
    return theme;
}

} // namespace

MkThemeData buildLightTheme(const QLocale &locale)
{
    MkColorScheme scheme = mkGeneratedLightColorScheme();
    // Set before the base is built, so that canvasColor, copied from surface, turns white too.
    scheme.surface = 0xFFFFFFFF;
    MkThemeData theme = baseTheme(MkBrightness::light, scheme, locale);
    theme.pageBackground = 0xFFFFFFFF;
    theme.extensions.appColors = AppColors::light();
    return theme;
}

MkThemeData buildBlackTheme(const QLocale &locale)
{
    MkColorScheme scheme = mkGeneratedBlackColorScheme();
    scheme.surface = 0xFF050505;
    scheme.surfaceContainerLowest = 0xFF000000;
    scheme.surfaceContainerLow = 0xFF0A0A0A;
    scheme.surfaceContainer = 0xFF111111;
    scheme.surfaceContainerHigh = 0xFF181818;
    scheme.surfaceContainerHighest = 0xFF202020;
    scheme.outline = 0xFF3A3A3A;
    scheme.outlineVariant = 0xFF2C2C2C;
    MkThemeData theme = baseTheme(MkBrightness::dark, scheme, locale);
    theme.pageBackground = 0xFF000000;
    theme.extensions.appColors = AppColors::black();
    // These must follow the base, which has already filled them from the scheme: the divider goes
    // from 2C2C2C to 3A3A3A, cards from 0A0A0A to 111111 and dialogs from 181818 to 111111.
    theme.dividerColor = 0xFF3A3A3A;
    theme.canvasColor = 0xFF050505;
    theme.cardColor = 0xFF111111;
    theme.dialogBackgroundColor = 0xFF111111;
    return theme;
}

std::optional<QStringList> uiFontFamilyFallback(const QLocale &locale)
{
    // QLocale already maps deprecated codes ("iw" reads as "he").
    const QString language = QLocale::languageToCode(locale.language()).toLower();
    if (language != QStringLiteral("zh")) {
        return std::nullopt;
    }
    if (locale.script() == QLocale::TraditionalHanScript) {
        return kTraditionalChineseFamilies;
    }
    // Any other known script ends here without a look at the country, so a Simplified Han locale
    // for Hong Kong gets the Simplified families.
    if (locale.script() != QLocale::AnyScript) {
        return kSimplifiedChineseFamilies;
    }
    // The country decides only when the script is unknown; one outside the three below gives
    // Simplified.
    const QString country = QLocale::territoryToCode(locale.territory()).toUpper();
    if (country == QStringLiteral("TW") || country == QStringLiteral("HK")
        || country == QStringLiteral("MO")) {
        return kTraditionalChineseFamilies;
    }
    return kSimplifiedChineseFamilies;
}
