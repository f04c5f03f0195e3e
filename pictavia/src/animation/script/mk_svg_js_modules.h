#pragma once

#include <QString>

// The program's own JavaScript, as modules in the program's resources. Each has an `install`
// function that the runtime calls once; an engine compiles a module's text when it first
// imports it from these paths (the parts only when a script first reaches them).

// The runtime's preamble: `install(host, global, length limit)` puts in place `sendMessage`, the
// runtime's promise and the capped built-ins, and gives back the runtime's handles ({ drain }).
const QString &svgJsPreambleModulePath();

// The browser-like environment that every bridge installs before the picture's scripts:
// `install(global, host)` puts in place `document`, `window`, element objects, timers, animation
// frames, `performance`, `console` and the `_fireListener` that the bridge calls, all backed by
// the bridge's channels.
const QString &svgJsShimModulePath();

// The members of element objects, imported through the host when a script reaches its first
// element: `install(core)` gives back the prototypes of the document's and the script's elements.
const QString &svgJsShimElementsModulePath();

// The environment's rarely used parts (matrices, lengths of script-made paths, element
// animations, the inert browser services), imported through the host the first time a script
// touches one: `install(core)` gives back their members.
const QString &svgJsShimExtrasModulePath();
