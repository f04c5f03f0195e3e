// What the program's script engine (Qt's V4) still does the ES5 way, brought to ES2015, for
// bundles that expect it. Import this first.

// ES2020's globalThis is missing; a function made by the Function constructor is never strict,
// so its `this` is the global object.
const root = Function("return this")();
if (typeof root.globalThis === "undefined") root.globalThis = root;

// ES2015: a primitive is frozen; V4 answers false for null, so libraries that walk and freeze
// objects recurse into null.
const isFrozen = Object.isFrozen;
Object.isFrozen = function (value) {
  if (value === null || (typeof value !== "object" && typeof value !== "function")) return true;
  return isFrozen(value);
};

// No console: library warnings go nowhere.
if (typeof root.console === "undefined") {
  const quiet = function () {};
  root.console = { log: quiet, info: quiet, warn: quiet, error: quiet, debug: quiet };
}
