/*
 * Lists and blends the colours of a scheme through one table that pairs each role's name with a
 * pointer to its member. Both methods walk this table, so neither keeps a list of its own. A
 * colour member added to the scheme must be added to the table as well; otherwise the listing
 * omits it and a blend takes it unmixed from one end.
 */
#include "theme/mk_color_scheme.h"

#include <iterator>

namespace {

// The member pointer is tied to no object: applied with .* or ->* it reaches that colour in
// whichever scheme is given, so one table serves the receiver, the other scheme and the result.
struct Role
{
    const char *name;
    MkArgb MkColorScheme::*value;
};

// Every role once, in the scheme's order: names for the listing, members for the blend.
constexpr Role kRoles[] = {
    {"primary", &MkColorScheme::primary},
    {"onPrimary", &MkColorScheme::onPrimary},
    {"primaryContainer", &MkColorScheme::primaryContainer},
    {"onPrimaryContainer", &MkColorScheme::onPrimaryContainer},
    {"primaryFixed", &MkColorScheme::primaryFixed},
    {"primaryFixedDim", &MkColorScheme::primaryFixedDim},
    {"onPrimaryFixed", &MkColorScheme::onPrimaryFixed},
    {"onPrimaryFixedVariant", &MkColorScheme::onPrimaryFixedVariant},
    {"secondary", &MkColorScheme::secondary},
    {"onSecondary", &MkColorScheme::onSecondary},
    {"secondaryContainer", &MkColorScheme::secondaryContainer},
    {"onSecondaryContainer", &MkColorScheme::onSecondaryContainer},
    {"secondaryFixed", &MkColorScheme::secondaryFixed},
    {"secondaryFixedDim", &MkColorScheme::secondaryFixedDim},
    {"onSecondaryFixed", &MkColorScheme::onSecondaryFixed},
    {"onSecondaryFixedVariant", &MkColorScheme::onSecondaryFixedVariant},
    {"tertiary", &MkColorScheme::tertiary},
    {"onTertiary", &MkColorScheme::onTertiary},
    {"tertiaryContainer", &MkColorScheme::tertiaryContainer},
    {"onTertiaryContainer", &MkColorScheme::onTertiaryContainer},
    {"tertiaryFixed", &MkColorScheme::tertiaryFixed},
    {"tertiaryFixedDim", &MkColorScheme::tertiaryFixedDim},
    {"onTertiaryFixed", &MkColorScheme::onTertiaryFixed},
    {"onTertiaryFixedVariant", &MkColorScheme::onTertiaryFixedVariant},
    {"error", &MkColorScheme::error},
    {"onError", &MkColorScheme::onError},
    {"errorContainer", &MkColorScheme::errorContainer},
    {"onErrorContainer", &MkColorScheme::onErrorContainer},
    {"background", &MkColorScheme::background},
    {"onBackground", &MkColorScheme::onBackground},
    {"surface", &MkColorScheme::surface},
    {"onSurface", &MkColorScheme::onSurface},
    {"surfaceDim", &MkColorScheme::surfaceDim},
    {"surfaceBright", &MkColorScheme::surfaceBright},
    {"surfaceContainerLowest", &MkColorScheme::surfaceContainerLowest},
    {"surfaceContainerLow", &MkColorScheme::surfaceContainerLow},
    {"surfaceContainer", &MkColorScheme::surfaceContainer},
    {"surfaceContainerHigh", &MkColorScheme::surfaceContainerHigh},
    {"surfaceContainerHighest", &MkColorScheme::surfaceContainerHighest},
    {"surfaceVariant", &MkColorScheme::surfaceVariant},
    {"onSurfaceVariant", &MkColorScheme::onSurfaceVariant},
    {"outline", &MkColorScheme::outline},
    {"outlineVariant", &MkColorScheme::outlineVariant},
    {"shadow", &MkColorScheme::shadow},
    {"scrim", &MkColorScheme::scrim},
    {"inverseSurface", &MkColorScheme::inverseSurface},
    {"inverseOnSurface", &MkColorScheme::inverseOnSurface},
    {"inversePrimary", &MkColorScheme::inversePrimary},
    {"surfaceTint", &MkColorScheme::surfaceTint},
};

} // namespace

QList<std::pair<QString, MkArgb>> MkColorScheme::roles() const
{
    QList<std::pair<QString, MkArgb>> listed;
    listed.reserve(std::size(kRoles));
    for (const Role &role : kRoles) {
        // The names are plain ASCII, so reading them as Latin-1 is exact. Each colour is copied,
        // and later changes to the scheme do not show in the list.
        listed.append({QString::fromLatin1(role.name), this->*role.value});
    }
    return listed;
}

MkColorScheme MkColorScheme::lerp(const MkColorScheme &other, double t) const
{
    // Copying a whole scheme settles the brightness, which has no entry in the table: at t = 0.49
    // it is the receiver's, at 0.5 already the other's.
    MkColorScheme result = t < 0.5 ? *this : other;
    for (const Role &role : kRoles) {
        // Both ends are read from the originals and not from result, which from half-way on starts
        // out with the other scheme's colours. A channel going from 0 to 200 becomes 50 at t =
        // 0.25.
        result.*role.value = mkLerpArgb(this->*role.value, other.*role.value, t);
    }
    return result;
}
