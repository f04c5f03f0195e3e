#pragma once

#include <QString>

// The runtime's own JavaScript, run before anything of the picture. It evaluates to a function
// of (host, global, length limit) that installs `sendMessage` closed over the host, a promise
// whose jobs the runtime drains itself, and caps on the built-ins that loop or allocate over a
// length the script picks; it gives back the runtime's private handles ({ drain }).
const QString &svgJsRuntimePreamble();
