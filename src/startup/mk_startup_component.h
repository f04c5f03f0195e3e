#pragma once

#include <QString>

// When a start-up component starts: with the others after the first frame and the workspace
// restore, or only when asked for.
enum class MkStartupPolicy { afterFirstRaster, onDemand };

// The start-up components that the first frame does not need.
enum class MkStartupComponent {
    nativeAfterFirstRaster,
    persistentLogging,
    nativeRuntime,
    mediaPlayback,
};

QString toCode(MkStartupPolicy policy);
QString toCode(MkStartupComponent component);
