#pragma once

#include <optional>

// Windows settings behind MkSystemPlatformAppearance; defined only on Windows.
#ifdef Q_OS_WIN
std::optional<bool> mkWindowsAppsUseLightTheme();
bool mkWindowsClientAreaAnimationEnabled();
#endif
