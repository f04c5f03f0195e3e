#pragma once

#include <QString>

#include <array>

// The user's animation setting, stored by its code in the application configuration.
enum class MkMotionMode { system, enabled, disabled };

// In declaration order; reading a code takes the first value whose code matches.
inline constexpr std::array<MkMotionMode, 3> kMkMotionModes{
    MkMotionMode::system, MkMotionMode::enabled, MkMotionMode::disabled};

QString toCode(MkMotionMode mode);

// Exact match, letter case included; anything else gives the fallback.
MkMotionMode fromCode(const QString &text, MkMotionMode fallback);

// The effective "animations enabled" flag: the mode, or for `system` the opposite of the
// platform's "disable animations" accessibility flag.
bool mkAnimationsEnabledFor(MkMotionMode mode, bool platformDisablesAnimations);
