/*
 * Maps the animation setting to and from its stored code and combines it with the platform's flag;
 * a mode absent from the array that reading walks could be written but not read back.
 */
#include "theme/mk_motion_mode.h"

QString toCode(MkMotionMode mode)
{
    switch (mode) {
    case MkMotionMode::system:
        return QStringLiteral("system");
    case MkMotionMode::enabled:
        return QStringLiteral("enabled");
    case MkMotionMode::disabled:
        return QStringLiteral("disabled");
    }
    return QStringLiteral("system");
}

MkMotionMode fromCode(const QString &text, MkMotionMode fallback)
{
    for (MkMotionMode mode : kMkMotionModes) {
        if (toCode(mode) == text) {
            return mode;
        }
    }
    return fallback;
}

bool mkAnimationsEnabledFor(MkMotionMode mode, bool platformDisablesAnimations)
{
    switch (mode) {
    case MkMotionMode::system:
        return !platformDisablesAnimations;
    case MkMotionMode::enabled:
        return true;
    case MkMotionMode::disabled:
        return false;
    }
    // A value outside the enumerators follows the platform, as system does.
    return !platformDisablesAnimations;
}
