#pragma once

#include <QString>

// The browser-like environment that every bridge installs before the picture's scripts:
// `document`, `window`, element objects, timers, animation frames, `performance`, `console`
// and the `_fireListener` that the bridge calls, all backed by the bridge's channels. It is a
// module in the program's resources whose `install` takes the global object; the byte code made
// at build time serves every engine that imports it from this path.
const QString &svgJsShimModulePath();
