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

const classNames = new Map();
function cachedClassName(scope) {
  let name = classNames.get(scope);
  if (name === undefined) {
    name = className(scope);
    classNames.set(scope, name);
  }
  return name;
}

// highlight.js's emitter interface, building the nodes as the program reads them while the code
// is parsed: a node is a string (text) or an array of the class name, then the children. It
// writes no HTML, which nothing here reads, and the tree needs no second walk.
class NodeEmitter {
  constructor() {
    this.root = [""];
    this.stack = [this.root];
    this.current = this.root;
  }
  addText(text) {
    if (text !== "") this.current.push(text);
  }
  openNode(scope) {
    const node = [cachedClassName(scope)];
    this.current.push(node);
    this.stack.push(node);
    this.current = node;
  }
  closeNode() {
    if (this.stack.length <= 1) return undefined;
    const node = this.stack.pop();
    this.current = this.stack[this.stack.length - 1];
    return node;
  }
  startScope(scope) {
    this.openNode(scope);
  }
  endScope() {
    this.closeNode();
  }
  __addSublanguage(emitter, name) {
    const node = emitter.root;
    if (name) node[0] = cachedClassName("language:" + name);
    this.current.push(node);
  }
  finalize() {
    while (this.closeNode());
    return true;
  }
  toHTML() {
    return "";
  }
}
hljs.configure({ __emitter: NodeEmitter });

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
    if (!registered.has(language)) return JSON.stringify([code]);
    const result = hljs.highlight(code, { language, ignoreIllegals: false });
    if (result.illegal) return JSON.stringify([code]);
    if (result.errorRaised) throw result.errorRaised;
    return JSON.stringify(result._emitter.root.slice(1));
  },
};
