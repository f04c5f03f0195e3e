// Writes tests/fixtures/mathjax/golden.json: sample formulas and the size and baseline in pixels
// that the math bundle gives for them under node at one em, which the program's script engine
// must match. An ex is half an em; the baseline lies the depth above the picture's bottom.
// Each formula is also typeset by the same entry bundled with MathJax as published; any
// difference (a rewrite of the library that changed an answer) fails and writes nothing.
// Usage: node mk_write_mathjax_goldens.mjs <bundle.js>
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { loadBundle, loadEntryAsPublished } from "../js_bundles/mk_load_bundle.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const bundle = process.argv[2];
if (!bundle) {
  console.error("usage: node mk_write_mathjax_goldens.mjs <bundle.js>");
  process.exit(2);
}

const api = loadBundle(bundle, "mkMathJax");
const published = loadEntryAsPublished(path.resolve(here, "mk_mathjax_entry.js"), "mkMathJax");

// The body text's 18 px times the math scale of 1.1.
const em = 19.8;
const ex = em * 0.5;
// The last ones depend on attributes that nodes set, inherit or take from their defaults
// (display style, script level, variant, colour, spacing), and a border read from a style.
const formulas = [
  "e^{i\\pi}+1=0", "\\frac{a}{b}", "x_1^2",
  "\\sum_{i=1}^n i", "{\\displaystyle\\sum_{i=1}^n i}", "\\scriptstyle a+\\frac{b}{c}",
  "\\mathbf{x}+\\mathrm{d}y", "{\\color{red} x}+\\mathop{\\rm sup}\\limits_{n}",
  "\\begin{array}{c}\\displaystyle\\frac{a}{b}\\\\ \\frac{c}{d}\\end{array}",
  "\\fcolorbox{red}{yellow}{y}",
];
function typesetBoth(tex) {
  const answer = api.typeset(tex, em);
  if (answer !== published.typeset(tex, em)) throw new Error(tex + ": differs from MathJax as published");
  return JSON.parse(answer);
}
const golden = {
  em,
  formulas: formulas.map((tex) => {
    const answer = typesetBoth(tex);
    if (answer.error) throw new Error(tex + ": " + answer.error);
    return {
      tex,
      width: answer.width * ex,
      height: answer.height * ex,
      baseline: (answer.height - answer.depth) * ex,
      svg: answer.svg,
    };
  }),
  failing: ["\\frac{a}"].map((tex) => ({ tex, error: typesetBoth(tex).error })),
};
const out = path.resolve(here, "../../tests/fixtures/mathjax/golden.json");
fs.mkdirSync(path.dirname(out), { recursive: true });
fs.writeFileSync(out, JSON.stringify(golden, null, 1) + "\n");
console.log("wrote " + out);
