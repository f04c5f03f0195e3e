/*
 * Converts the theme choice to and from its stored code and resolves it to light or dark, with
 * reading done by comparing against what the writing function returns, so the two directions
 * agree.
 */
#include "theme/mk_app_theme_mode.h"

QString toCode(MkAppThemeMode mode)
{
    switch (mode) {
    case MkAppThemeMode::system:
        return QStringLiteral("system");
    case MkAppThemeMode::light:
        return QStringLiteral("light");
    case MkAppThemeMode::black:
        return QStringLiteral("black");
    }
    // Reached only by a value outside the enumerators, such as a cast integer, which is then
    // written as system.
    return QStringLiteral("system");
}

MkAppThemeMode fromCode(const QString &text, MkAppThemeMode fallback)
{
    for (MkAppThemeMode mode : kMkAppThemeModes) {
        if (toCode(mode) == text) {
            return mode;
        }
    }
    return fallback;
}

MkBrightness mkThemeBrightnessFor(MkAppThemeMode mode, MkBrightness platformBrightness)
{
    switch (mode) {
    case MkAppThemeMode::system:
        return platformBrightness;
    case MkAppThemeMode::light:
        return MkBrightness::light;
    case MkAppThemeMode::black:
        return MkBrightness::dark;
    }
    return platformBrightness;
}
