#pragma once

#include "theme/mk_brightness.h"

#include <QString>

#include <array>

// The user's theme choice, stored by its code in the start-up file and the application
// configuration.
enum class MkAppThemeMode { system, light, black };

// In declaration order; reading a code takes the first value whose code matches.
inline constexpr std::array<MkAppThemeMode, 3> kMkAppThemeModes{
    MkAppThemeMode::system, MkAppThemeMode::light, MkAppThemeMode::black};

QString toCode(MkAppThemeMode mode);

// Exact match, letter case included; anything else gives the fallback.
MkAppThemeMode fromCode(const QString &text, MkAppThemeMode fallback);

// Which of the two themes the mode selects, given the platform's light or dark preference.
MkBrightness mkThemeBrightnessFor(MkAppThemeMode mode, MkBrightness platformBrightness);
