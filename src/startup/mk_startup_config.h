#pragma once

#include "foundation/mk_json.h"
#include "theme/mk_app_theme_mode.h"

#include <QtGlobal>

#include <optional>

// What the first screen needs before the application configuration is read: the highest
// onboarding the user completed (the onboarding shows while it is below 1) and the theme.
class MkStartupConfig
{
public:
    MkStartupConfig(qint64 onboardingVersion, MkAppThemeMode themeMode);

    qint64 onboardingVersion() const { return m_onboardingVersion; }
    MkAppThemeMode themeMode() const { return m_themeMode; }

    MkStartupConfig copyWith(std::optional<qint64> onboardingVersion = std::nullopt,
                             std::optional<MkAppThemeMode> themeMode = std::nullopt) const;

    // {"schemaVersion": 1, "onboardingVersion": n, "themeMode": code}, in this order.
    MkJson toJson() const;
    // Raises MkUnsupportedStorageFormatVersionException for a version this program cannot read
    // and MkFormatException for a document that is not a start-up configuration.
    static MkStartupConfig fromJson(const MkJson &object);

    bool operator==(const MkStartupConfig &) const = default;

private:
    qint64 m_onboardingVersion;
    MkAppThemeMode m_themeMode;
};

// The version check of a start-up document: a missing or null version counts as the assumed one;
// a non-integer raises MkFormatException, one out of the supported range
// MkUnsupportedStorageFormatVersionException.
void mkValidateStartupConfigSchemaVersion(const MkJson &object);
