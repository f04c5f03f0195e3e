/*
 * Turns SMIL enumeration values into text by position. Each overload keeps a table of names in the
 * order of its enumerators and hands it, with the enumeration's name and the numeric value, to one
 * shared template. An enumerator added, removed or moved in the header needs the same change in
 * its table here, or values take on a neighbour's name.
 */
#include "pictavia/src/animation/smil/mk_smil_enums.h"

#include <QLatin1String>

#include <array>
#include <cstddef>

namespace {

template <std::size_t N>
QString smilEnumText(const char *enumeration, const std::array<const char *, N> &names, int index)
{
    // An index outside the table reads as "unknown": 7 cast to SmilCalcMode gives
    // "SmilCalcMode.unknown". The sign is tested before the conversion to size_t.
    const char *name = index >= 0 && std::size_t(index) < N ? names[std::size_t(index)] : "unknown";
    return QLatin1String(enumeration) + QLatin1Char('.') + QLatin1String(name);
}

} // namespace

QString toString(SmilAnimationType type)
{
    static constexpr std::array<const char *, 5> names{"animate", "set", "animateMotion",
                                                       "animateColor", "animateTransform"};
    return smilEnumText("SmilAnimationType", names, int(type));
}

QString toString(SmilCalcMode mode)
{
    static constexpr std::array<const char *, 4> names{"discrete", "linear", "paced", "spline"};
    return smilEnumText("SmilCalcMode", names, int(mode));
}

QString toString(SmilFillMode mode)
{
    static constexpr std::array<const char *, 4> names{"remove", "freeze", "backwards", "both"};
    return smilEnumText("SmilFillMode", names, int(mode));
}

QString toString(SmilAdditiveMode mode)
{
    static constexpr std::array<const char *, 2> names{"replace", "sum"};
    return smilEnumText("SmilAdditiveMode", names, int(mode));
}

QString toString(SmilPlaybackDirection direction)
{
    static constexpr std::array<const char *, 4> names{"normal", "reverse", "alternate",
                                                       "alternateReverse"};
    return smilEnumText("SmilPlaybackDirection", names, int(direction));
}

QString toString(SyncbaseType type)
{
    static constexpr std::array<const char *, 3> names{"begin", "end", "repeat"};
    return smilEnumText("SyncbaseType", names, int(type));
}
