#pragma once

#include "theme/mk_theme_data.h"

#include <QLocale>
#include <QStringList>

#include <optional>

// The light theme: the scheme of seed #FF476C9B with a white surface and page.
MkThemeData buildLightTheme(const QLocale &locale);

// The dark theme, near-black surfaces over the scheme of seed #FF8AB4F8.
MkThemeData buildBlackTheme(const QLocale &locale);

// The Chinese font families for the locale (four names, Traditional or Simplified), or none
// for any other language. Qt resolves a locale's script from its country ("zh_TW" reads as
// Traditional Han), so the script decides wherever Qt knows one.
std::optional<QStringList> uiFontFamilyFallback(const QLocale &locale);
