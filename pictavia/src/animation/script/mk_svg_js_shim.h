#pragma once

#include <QString>

// The browser-like environment that every bridge evaluates before the picture's scripts:
// `document`, `window`, element objects, timers, animation frames, `performance`, `console`
// and the `_fireListener` that the bridge calls, all backed by the bridge's channels.
const QString &svgJsShimSource();
