// The code highlighter's script: highlight.js's core with the grammars the editor registers,
// behind one global object. The program decides which names reach which grammar; the grammars'
// own aliases are dropped, so only registered names highlight.
import "../js_bundles/mk_script_engine_shims.js";
import hljs from "highlight.js/lib/core";
import bash from "highlight.js/lib/languages/bash";
import shell from "highlight.js/lib/languages/shell";
import powershell from "highlight.js/lib/languages/powershell";
import dart from "highlight.js/lib/languages/dart";
import javascript from "highlight.js/lib/languages/javascript";
import typescript from "highlight.js/lib/languages/typescript";
import json from "highlight.js/lib/languages/json";
import xml from "highlight.js/lib/languages/xml";
import css from "highlight.js/lib/languages/css";
import markdown from "highlight.js/lib/languages/markdown";
import yaml from "highlight.js/lib/languages/yaml";
import python from "highlight.js/lib/languages/python";
import java from "highlight.js/lib/languages/java";
import kotlin from "highlight.js/lib/languages/kotlin";
import cpp from "highlight.js/lib/languages/cpp";
import csharp from "highlight.js/lib/languages/csharp";
import rust from "highlight.js/lib/languages/rust";
import go from "highlight.js/lib/languages/go";
import swift from "highlight.js/lib/languages/swift";
import sql from "highlight.js/lib/languages/sql";
import php from "highlight.js/lib/languages/php";
import ruby from "highlight.js/lib/languages/ruby";

const grammars = {
  bash, shell, powershell, dart, javascript, typescript, json, xml, css, markdown, yaml, python,
  java, kotlin, cpp, csharp, rust, go, swift, sql, php, ruby,
};

// The scope names as the HTML renderer writes them, without its "hljs-" prefix: "title.class"
// becomes "title class_", a sub-language "language-bash".
function className(scope) {
  if (!scope) return "";
  if (scope.startsWith("language:")) return scope.replace("language:", "language-");
  if (scope.includes(".")) {
    const pieces = scope.split(".");
    const first = pieces.shift();
    return [first].concat(pieces.map((piece, i) => piece + "_".repeat(i + 1))).join(" ");
  }
  return scope;
}

// Class names by number, in the order first met; the program reads the table once and again
// only when an answer holds a number it has not seen.
const classNames = [];
const classNumbers = new Map();
function classNumber(scope) {
  let number = classNumbers.get(scope);
  if (number === undefined) {
    number = classNames.length;
    classNames.push(className(scope));
    classNumbers.set(scope, number);
  }
  return number;
}

// highlight.js's emitter interface, writing the result as numbers while the code is parsed: a
// positive number is that many characters of the code as text, a negative one opens a node of
// class number -n - 1, and 0 closes the innermost node. No HTML is written, and no tree of
// strings stays alive for the script engine's collector to mark again at every collection.
class LengthEmitter {
  constructor() {
    this.ops = [];
    this.depth = 0;
  }
  addText(text) {
    if (text !== "") this.ops.push(text.length);
  }
  openNode(scope) {
    this.ops.push(-classNumber(scope) - 1);
    ++this.depth;
  }
  closeNode() {
    if (this.depth === 0) return false;
    this.ops.push(0);
    --this.depth;
    return true;
  }
  startScope(scope) {
    this.openNode(scope);
  }
  endScope() {
    this.closeNode();
  }
  __addSublanguage(emitter, name) {
    this.ops.push(-classNumber(name ? "language:" + name : undefined) - 1);
    for (const op of emitter.ops) this.ops.push(op);
    this.ops.push(0);
  }
  finalize() {
    while (this.closeNode());
    return true;
  }
  toHTML() {
    return "";
  }
}
hljs.configure({ __emitter: LengthEmitter });

// The numbers of `code` in `language`; the plain result, one unclassified text of the whole
// code, for an unregistered language and an illegal lexeme.
function lengthsOf(code, language) {
  if (!registered.has(language)) return [code.length];
  const result = hljs.highlight(code, { language, ignoreIllegals: false });
  if (result.illegal) return [code.length];
  if (result.errorRaised) throw result.errorRaised;
  return result._emitter.ops;
}

// The numbers of the run of `code` in `language` from `start`, a line start, to the first place
// at or past `stopAfter` where nothing carries over to what follows (see the bundler's span
// rewrite), or to the end: [end, illegal (1 or 0), number of places, the places as pairs of
// (offset, count of numbers before it), then the numbers]. The numbers from a place on are the
// same as one run of the whole code has from there. A run that meets an illegal lexeme stops
// there; its places before it stay good.
function spanLengthsOf(code, language, start, stopAfter) {
  if (!registered.has(language)) return [code.length, 1, 0];
  if (hljs.getLanguage(language).__emitTokens) throw new Error("The grammar cannot be split.");
  const span = { start, stopAfter, syncs: [], stopped: false, end: code.length };
  const result = hljs.mkHighlightSpan(code, { language, ignoreIllegals: false }, span);
  if (result.errorRaised) throw result.errorRaised;
  const end = result.illegal ? code.length : span.end;
  return [end, result.illegal ? 1 : 0, span.syncs.length / 2].concat(span.syncs, result._emitter.ops);
}

// The numbers as nodes: a string is text, an array holds the class name, then the children.
function nodesOf(code, ops) {
  const root = [""];
  const stack = [root];
  let offset = 0;
  for (const op of ops) {
    const top = stack[stack.length - 1];
    if (op > 0) {
      top.push(code.slice(offset, offset + op));
      offset += op;
    } else if (op < 0) {
      const node = [classNames[-op - 1]];
      top.push(node);
      stack.push(node);
    } else {
      stack.pop();
    }
  }
  return root.slice(1);
}

const registered = new Set();

globalThis.mkHighlight = {
  grammarNames() {
    return Object.keys(grammars);
  },
  // Registers `grammar` under exactly `name`.
  registerLanguage(name, grammar) {
    const define = grammars[grammar];
    if (!define) throw new Error("Unknown grammar: " + grammar);
    hljs.registerLanguage(name, (api) => {
      const language = define(api);
      delete language.aliases;
      // The bundler has spelled out the grammars' property escapes for expressions without
      // the "u" flag, which V4 drops when it copies an expression; nothing needs the flag now.
      delete language.unicodeRegex;
      return language;
    });
    registered.add(name);
  },
  // The top nodes of `code` in `language` as JSON text. An unregistered language and an illegal
  // lexeme give the plain result: one unclassified node holding the whole code.
  highlight(code, language) {
    return JSON.stringify(nodesOf(code, lengthsOf(code, language)));
  },
  // The same result as the numbers of LengthEmitter, JSON text, which is what the program reads.
  highlightLengths(code, language) {
    return JSON.stringify(lengthsOf(code, language));
  },
  // spanLengthsOf as JSON text.
  highlightSpanLengths(code, language, start, stopAfter) {
    return JSON.stringify(spanLengthsOf(code, language, start, stopAfter));
  },
  // The class names the numbers stand for.
  classNames() {
    return classNames.slice();
  },
};
