// Bundles one entry script with its npm imports into a single classic script that the program's
// JavaScript engine (QJSEngine's V4) evaluates: no modules, language level ES2016.
// Usage: node mk_bundle_js.mjs <entry.js> <output.js>
import { build } from "esbuild";
import fs from "node:fs/promises";
import path from "node:path";
import rewritePattern from "regexpu-core";

// Three things V4 (Qt 6.4) reads differently from the engines npm packages are written for.
// It takes `__proto__: null` in an object literal as an own property named "__proto__" holding
// null instead of a null prototype; libraries that walk such an object (highlight.js freezing
// its modes) then meet null. The entry is dropped: the object keeps Object.prototype, which no
// enumeration sees.
function dropNullPrototypes(source) {
  return source.replace(/__proto__: null,?/g, "");
}

// V4 knows no Unicode property escapes (\p{L}), and mis-steps through large "u" expressions. A
// regular expression literal that holds one becomes the same expression without the flag, the
// property spelled out as one class of BMP ranges: characters beyond the BMP are left out, a
// price that identifiers and tag names in code hardly ever pay.
const regularExpressionLiteral = /\/((?:\\.|\[(?:\\.|[^\]\\\n])*\]|[^/\\\n[])+)\/([dgimsuy]*)/g;
function spellOutPropertyEscapes(source) {
  return source.replace(regularExpressionLiteral, (literal, pattern, flags) => {
    if (!flags.includes("u") || !pattern.includes("\\p{")) return literal;
    const bmpOnly = rewritePattern(pattern, flags, { unicodePropertyEscapes: "transform" })
      .replace(/-\\u\{[0-9A-Fa-f]+\}/g, (range) => (parseInt(range.slice(4, -1), 16) > 0xffff ? "-\\uFFFF" : range))
      .replace(/\\u\{[0-9A-Fa-f]+\}(?:-\\uFFFF)?/g, (escape) =>
        parseInt(escape.slice(3, escape.indexOf("}")), 16) > 0xffff ? "" : escape);
    const plainFlags = flags.replace("u", "");
    new RegExp(bmpOnly, plainFlags); // fails the bundle when the result is no expression
    return "new RegExp(" + JSON.stringify(bmpOnly) + ", " + JSON.stringify(plainFlags) + ")";
  });
}

// V4's RegExp.prototype.source escapes an already escaped slash again ("\/" comes back "\\/"),
// so an expression rebuilt from another's source (as highlight.js builds all of its) looks for
// a backslash. "\x2F" means the same in expressions, strings and templates, and V4 keeps it.
function escapeSlashesByCode(source) {
  return source.replace(/(?<!\\)((?:\\\\)*)\\\//g, "$1\\x2F");
}

const v4Compatibility = {
  name: "v4-compatibility",
  setup(context) {
    context.onLoad({ filter: /\.(c|m)?js$/ }, async (args) => {
      const source = await fs.readFile(args.path, "utf8");
      if (!/__proto__: null|\\p\{|\\\//.test(source)) return undefined;
      const contents = escapeSlashesByCode(spellOutPropertyEscapes(dropNullPrototypes(source)));
      return { contents, loader: "js" };
    });
  },
};

const [entry, output] = process.argv.slice(2);
if (!entry || !output) {
  console.error("usage: node mk_bundle_js.mjs <entry.js> <output.js>");
  process.exit(2);
}

await build({
  entryPoints: [path.resolve(entry)],
  outfile: path.resolve(output),
  bundle: true,
  format: "iife",
  platform: "neutral",
  mainFields: ["module", "main"],
  target: "es2016",
  minify: true,
  legalComments: "eof",
  logLevel: "warning",
  plugins: [v4Compatibility],
});
