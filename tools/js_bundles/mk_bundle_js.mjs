// Bundles one entry script with its npm imports into a single classic script that the program's
// JavaScript engine (QJSEngine's V4) evaluates: no modules, language level ES2016.
// Usage: node mk_bundle_js.mjs [--as-published] <entry.js> <output.js>
import { build } from "esbuild";
import fs from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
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

// V4 copies a substring where V8 shares the characters, so code that slices off "the rest of
// the text" once per token turns quadratic in a long text, its garbage collector marking the
// whole heap again for every copy; and it walks every object shape it has made whenever a
// prototype changes, so code that chains fresh objects by prototype slows as the engine fills.
// Such places in a package are rewritten; each rewrite must find its text, so a package update
// that moves it fails the bundle.
const here = path.dirname(fileURLToPath(import.meta.url));
const endRuleInPlace = await fs.readFile(path.resolve(here, "../highlight/mk_end_rule_in_place.js"), "utf8");
const linearTimeRewrites = [
  {
    // highlight.js tried a mode's end rule against a copy of the rest of the code at every end
    // lexeme. The rule is tried at the lexeme instead, wherever nothing before it (a look-behind,
    // a line start, a word boundary) can change the answer; elsewhere the copy is still made, so
    // the result stays exactly the library's. V4 mishandles sticky expressions (a look-ahead
    // fails), so the rule runs global with an empty alternative after it: the search stops at
    // the lexeme either way, and the empty group tells whether the rule itself matched.
    file: /highlight\.js[\\/]lib[\\/]core\.js$/,
    replacements: [
      ["const matchPlusRemainder = codeToHighlight.substring(match.index);",
       "const matchPlusRemainder = null;"],
      ["startsWith(mode.endRe, matchPlusRemainder)",
       "mkEndRuleMatchesAt(mode.endRe, codeToHighlight, match.index)"],
    ],
    appended: "\n" + endRuleInPlace,
  },
  {
    // Every begin lexeme made a callback response, an array of the two callbacks and its
    // iterator, which V4 allocates and collects where V8 optimises them away; most modes have no
    // callback. The response is made only for a mode that has one, and the mode's data object,
    // which the response's constructor would add, is added either way.
    file: /highlight\.js[\\/]lib[\\/]core\.js$/,
    replacements: [
      [`      const resp = new Response(newMode);
      // first internal before callbacks, then the public ones
      const beforeCallbacks = [newMode.__beforeBegin, newMode["on:begin"]];
      for (const cb of beforeCallbacks) {
        if (!cb) continue;
        cb(match, resp);
        if (resp.isMatchIgnored) return doIgnore(lexeme);
      }
`, `      if (newMode.data === undefined) newMode.data = {};
      if (newMode.__beforeBegin || newMode["on:begin"]) {
        const resp = new Response(newMode);
        // first internal before callbacks, then the public ones
        const beforeCallbacks = [newMode.__beforeBegin, newMode["on:begin"]];
        for (const cb of beforeCallbacks) {
          if (!cb) continue;
          cb(match, resp);
          if (resp.isMatchIgnored) return doIgnore(lexeme);
        }
      }
`],
    ],
    appended: "",
  },
  {
    // Every lexeme found the matched rule through findIndex's callback and copied the rule's data
    // with Object.assign, calls that V4 runs through its generic slow paths; a loop and three
    // stores give the same array.
    file: /highlight\.js[\\/]lib[\\/]core\.js$/,
    replacements: [
      [`      const i = match.findIndex((el, i) => i > 0 && el !== undefined);
      // @ts-ignore
      const matchData = this.matchIndexes[i];
      // trim off any earlier non-relevant match groups (ie, the other regex
      // match groups that make up the multi-matcher)
      match.splice(0, i);

      return Object.assign(match, matchData);`,
       `      const i = mkFirstGroupMatched(match);
      // @ts-ignore
      const matchData = this.matchIndexes[i];
      // trim off any earlier non-relevant match groups (ie, the other regex
      // match groups that make up the multi-matcher)
      match.splice(0, i);

      return mkAssignMatchData(match, matchData);`],
    ],
    appended: `
function mkFirstGroupMatched(match) {
  const length = match.length;
  for (let i = 1; i < length; ++i) if (match[i] !== undefined) return i;
  return -1;
}
function mkAssignMatchData(match, data) {
  if (data === undefined || data === null) return match;
  if ("rule" in data) match.rule = data.rule;
  match.type = data.type;
  match.position = data.position;
  return match;
}
`,
  },
  {
    // A mode that gives no end and holds no rules (a keyword run, a punctuation mark) ends right
    // where it begins: its matcher is "\B|\b", which V4 ran as a full search with a match array
    // of its own for every such lexeme. That match is made directly, as the search would give it.
    file: /highlight\.js[\\/]lib[\\/]core\.js$/,
    replacements: [
      [`    exec(s) {
      const m = this.getMatcher(this.regexIndex);
      m.lastIndex = this.lastIndex;`,
       `    exec(s) {
      if (this.regexIndex === 0 && this.lastIndex <= s.length && mkEndsAnywhereOnly(this)) {
        const result = mkAssignMatchData(mkEmptyMatchAt(s, this.lastIndex), this.getMatcher(0).matchIndexes[1]);
        this.regexIndex += result.position + 1;
        if (this.regexIndex === this.count) {
          this.considerAll();
        }
        return result;
      }
      const m = this.getMatcher(this.regexIndex);
      m.lastIndex = this.lastIndex;`],
    ],
    appended: `
function mkEndsAnywhereOnly(matcher) {
  if (matcher.mkEndsAnywhereOnly === undefined) {
    const rule = matcher.rules.length === 1 ? matcher.rules[0] : null;
    const pattern = rule && (typeof rule[0] === "string" ? rule[0] : rule[0].source);
    matcher.mkEndsAnywhereOnly = rule !== null && rule[1].type === "end"
      && (pattern === "\\\\B|\\\\b" || pattern === "\\\\b|\\\\B");
  }
  return matcher.mkEndsAnywhereOnly;
}
// What "(\\\\B|\\\\b)" searched from \`index\` gives once its group is taken as the match.
function mkEmptyMatchAt(text, index) {
  const match = [""];
  match.index = index;
  match.input = text;
  return match;
}
`,
  },
  {
    // MathJax gave every formula node three objects chained by prototype (explicit attributes ->
    // inherited ones -> the element's defaults) and kept adding names to the inner two. V4 walks
    // its whole tree of object shapes each time an object becomes a prototype or a prototype
    // gains a property, so that cost grew with everything the engine had made so far. The
    // explicit and inherited attributes are now plain objects looked up in the same order; the
    // defaults keep their prototype, the shared global attributes, which never changes.
    file: /mathjax-full[\\/]js[\\/]core[\\/]MmlTree[\\/]Attributes\.js$/,
    replacements: [
      [`        this.defaults = Object.create(global);
        this.inherited = Object.create(this.defaults);
        this.attributes = Object.create(this.inherited);
        Object.assign(this.defaults, defaults);
`, `        this.defaults = Object.create(global);
        Object.assign(this.defaults, defaults);
        this.inherited = {};
        this.attributes = {};
`],
      [`        var value = this.attributes[name];
        if (value === exports.INHERIT) {`,
       `        var value = mkAttributeLookup(this, name);
        if (value === exports.INHERIT) {`],
      [`        return this.inherited[name];`,
       `        return mkOwnAttribute(this.inherited, name) ? this.inherited[name] : this.defaults[name];`],
    ],
    appended: `
function mkOwnAttribute(object, name) {
    return Object.prototype.hasOwnProperty.call(object, name);
}
function mkAttributeLookup(attributes, name) {
    if (mkOwnAttribute(attributes.attributes, name)) return attributes.attributes[name];
    if (mkOwnAttribute(attributes.inherited, name)) return attributes.inherited[name];
    return attributes.defaults[name];
}
`,
  },
];

// V4 compiles an expression to machine code unless it holds something its compiler leaves to the
// interpreter, which is many times slower; such expressions that every comment runs are written
// out in a form it compiles, matching the same text with the same captures.
const groupCopies = await fs.readFile(path.resolve(here, "../highlight/mk_group_copies.js"), "utf8");
const compiledExpressionRewrites = [
  {
    // A comment's "three words in a row" repeated a group three times.
    file: /highlight\.js[\\/]lib[\\/]core\.js$/,
    replacements: [
      [`        '(',
        ENGLISH_WORD,
        /[.]?[:]?([.][ ]|[ ])/,
        '){3}') // look for 3 words in a row`,
       `        mkGroupCopiesWithoutCaptures(concat(ENGLISH_WORD, /[.]?[:]?([.][ ]|[ ])/), 2),
        '(',
        ENGLISH_WORD,
        /[.]?[:]?([.][ ]|[ ])/,
        ')') // look for 3 words in a row`],
    ],
    appended: "\n" + groupCopies,
  },
];

// A long block is highlighted in pieces by several script engines at once. A piece's run starts
// at a line of the code (the whole code is still what every expression sees, so look-behinds
// and look-aheads answer as in one run) and notes each place where nothing carries over: the
// language's top level, no text waiting, no sub-language state. From such a place the rest of
// a run is the same whatever came before, so the program joins one piece's run to the next's at
// a place both passed. Unless a span is given, _highlight runs exactly as published.
const spanRewrites = [
  {
    file: /highlight\.js[\\/]lib[\\/]core\.js$/,
    replacements: [
      [`    let index = 0;
`, `    const mkSpan = mkTakeHighlightSpan();
    let index = mkSpan ? mkSpan.start : 0;
`],
      [`        for (;;) {
          iterations++;
`, `        for (;;) {
          iterations++;
          if (mkSpan && top === md && modeBuffer === "" && !resumeScanAtSamePosition
              && mkNoContinuations(continuations)) {
            mkSpan.syncs.push(index, emitter.ops.length);
            if (index >= mkSpan.stopAfter) { mkSpan.stopped = true; break; }
          }
`],
      [`        processLexeme(codeToHighlight.substring(index));
`, `        if (!(mkSpan && mkSpan.stopped)) processLexeme(codeToHighlight.substring(index));
        if (mkSpan) mkSpan.end = mkSpan.stopped ? index : codeToHighlight.length;
`],
    ],
    appended: `
let mkNextSpan = null;
function mkTakeHighlightSpan() {
  const span = mkNextSpan;
  mkNextSpan = null;
  return span;
}
function mkNoContinuations(continuations) {
  for (const name in continuations) return false;
  return true;
}
// hljs.highlight from \`span.start\` (a line start) until the first free place at or past
// \`span.stopAfter\`; fills span.syncs (place, number of emitted items) and span.end.
highlight.mkHighlightSpan = (code, options, span) => {
  mkNextSpan = span;
  try {
    return highlight.highlight(code, options);
  } finally {
    mkNextSpan = null;
  }
};
`,
  },
];

// V4 keeps an empty match right after another in String.prototype.split, where the language
// skips it, so a split by an expression that can match nothing gives extra empty pieces (MathJax
// then lost the colour of a border: "2px solid red" came apart wrongly). Such splits run through
// a splitter that follows the language's steps; these apply to the published bundle too.
const splitCorrections = [
  {
    file: /mathjax-full[\\/]js[\\/]util[\\/]Styles\.js$/,
    replacements: [
      ["var parts = text.split(/((?:'[^']*'|\"[^\"]*\"|,[\\s\\n]|[^\\s\\n])*)/g);",
       "var parts = mkSplitAsSpecified(text, /((?:'[^']*'|\"[^\"]*\"|,[\\s\\n]|[^\\s\\n])*)/g);"],
    ],
    appended: `
function mkSplitAsSpecified(text, pattern) {
  var sticky = new RegExp(pattern.source, pattern.flags.replace("g", "") + "y");
  var size = text.length;
  if (size === 0) {
    sticky.lastIndex = 0;
    return sticky.exec(text) ? [] : [text];
  }
  var parts = [];
  var p = 0;
  var q = 0;
  while (q < size) {
    sticky.lastIndex = q;
    var match = sticky.exec(text);
    var e = match ? Math.min(sticky.lastIndex, size) : p;
    if (!match || e === p) {
      ++q;
      continue;
    }
    parts.push(text.substring(p, q));
    for (var i = 1; i < match.length; ++i) parts.push(match[i]);
    p = e;
    q = p;
  }
  parts.push(text.substring(p));
  return parts;
}
`,
  },
];

// The program compiles a bundle as the body of a function, where V4 caches property lookups
// (a script run by QJSEngine::evaluate gets none, and runs several times slower). V4 (Qt 6.4)
// then misreads one store: the first time a place in the code assigns through a setter on the
// prototype that adds a property to the object, the setter runs but the store reports failure,
// which strict code turns into a TypeError (MathJax's stack items set their environment so).
// Code that is not strict ignores the report, so a file's "use strict" directive is dropped.
// The whitespace and comments before it are stepped over one at a time: one expression matching
// all of them backtracks through every comment of a file that has no directive.
const leadingTrivia = /\s+|\/\/[^\n]*\n|\/\*[\s\S]*?\*\//y;
const strictDirective = /(["'])use strict\1;?/y;
function dropStrictDirective(source) {
  let start = 0;
  for (;;) {
    leadingTrivia.lastIndex = start;
    if (!leadingTrivia.test(source)) break;
    start = leadingTrivia.lastIndex;
  }
  strictDirective.lastIndex = start;
  if (!strictDirective.test(source)) return source;
  return source.slice(0, start) + source.slice(strictDirective.lastIndex);
}

function applyRewrites(table, file, source) {
  let contents = source;
  for (const rewrite of table) {
    if (!rewrite.file.test(file)) continue;
    for (const [from, to] of rewrite.replacements) {
      if (!contents.includes(from)) throw new Error(file + " no longer holds: " + from);
      contents = contents.replace(from, to);
    }
    contents += rewrite.appended;
  }
  return contents;
}

const v4Compatibility = {
  name: "v4-compatibility",
  setup(context) {
    context.onLoad({ filter: /\.(c|m)?js$/ }, async (args) => {
      const source = await fs.readFile(args.path, "utf8");
      const corrected = dropStrictDirective(applyRewrites(splitCorrections, args.path, source));
      const rewritten = asPublished
        ? corrected
        : applyRewrites(spanRewrites, args.path, applyRewrites(compiledExpressionRewrites, args.path,
            applyRewrites(linearTimeRewrites, args.path, corrected)));
      if (rewritten === source && !/__proto__: null|\\p\{|\\\//.test(source)) return undefined;
      const contents = escapeSlashesByCode(spellOutPropertyEscapes(dropNullPrototypes(rewritten)));
      return { contents, loader: "js" };
    });
  },
};

// --as-published leaves the packages' own code as it is (the V4 spellings still change), so a
// check can compare the rewritten bundle's answers with the library's.
const commandLine = process.argv.slice(2);
const asPublished = commandLine[0] === "--as-published";
const [entry, output] = asPublished ? commandLine.slice(1) : commandLine;
if (!entry || !output) {
  console.error("usage: node mk_bundle_js.mjs [--as-published] <entry.js> <output.js>");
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
