/*
 * Maps start-up policies and components to text codes that equal the enumerator names. The
 * start-up controller puts the component code into its log details and into the exception for an
 * unknown component.
 */
#include "startup/mk_startup_component.h"

QString toCode(MkStartupPolicy policy)
{
    switch (policy) {
    case MkStartupPolicy::afterFirstRaster:
        return QStringLiteral("afterFirstRaster");
    case MkStartupPolicy::onDemand:
        return QStringLiteral("onDemand");
    }
    return {};
}

QString toCode(MkStartupComponent component)
{
    switch (component) {
    case MkStartupComponent::nativeAfterFirstRaster:
        return QStringLiteral("nativeAfterFirstRaster");
    case MkStartupComponent::persistentLogging:
        return QStringLiteral("persistentLogging");
    case MkStartupComponent::nativeRuntime:
        return QStringLiteral("nativeRuntime");
    case MkStartupComponent::mediaPlayback:
        return QStringLiteral("mediaPlayback");
    }
    // Reached only by a value that is none of the enumerators; the result is a null QString.
    return {};
}
