/*
 * Reads the two user settings from the registry and the system parameters. QtGlobal has to come
 * first, because the header below tests Q_OS_WIN and would otherwise declare nothing.
 */
#include <QtGlobal>

#include "ui/appearance/mk_platform_appearance_windows.h"

#ifdef Q_OS_WIN

#include <QSettings>

#include <windows.h>

std::optional<bool> mkWindowsAppsUseLightTheme()
{
    const QSettings personalize(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
        QSettings::NativeFormat);
    const QVariant value = personalize.value(QStringLiteral("AppsUseLightTheme"));
    // A missing value is not taken as dark: the empty result lets the caller fall back to the
    // palette.
    if (!value.isValid()) {
        return std::nullopt;
    }
    return value.toInt() != 0;
}

bool mkWindowsClientAreaAnimationEnabled()
{
    BOOL enabled = TRUE;
    // If the query fails, animations count as enabled.
    if (!SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &enabled, 0)) {
        return true;
    }
    return enabled != FALSE;
}

#endif
