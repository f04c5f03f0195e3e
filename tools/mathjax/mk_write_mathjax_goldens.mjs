// Writes tests/fixtures/mathjax/golden.json: sample formulas and the size and baseline in pixels
// that the math bundle gives for them under node at one em, which the program's script engine
// must match. An ex is half an em; the baseline lies the depth above the picture's bottom.
// Usage: node mk_write_mathjax_goldens.mjs <bundle.js>
import fs from "node:fs";
import path from "node:path";
import vm from "node:vm";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const bundle = process.argv[2];
if (!bundle) {
  console.error("usage: node mk_write_mathjax_goldens.mjs <bundle.js>");
  process.exit(2);
}
const context = vm.createContext({});
vm.runInContext(fs.readFileSync(bundle, "utf8"), context);
const api = context.mkMathJax;

// The body text's 18 px times the math scale of 1.1.
const em = 19.8;
const ex = em * 0.5;
const formulas = ["e^{i\\pi}+1=0", "\\frac{a}{b}", "x_1^2"];
const golden = {
  em,
  formulas: formulas.map((tex) => {
    const answer = JSON.parse(api.typeset(tex, em));
    if (answer.error) throw new Error(tex + ": " + answer.error);
    return {
      tex,
      width: answer.width * ex,
      height: answer.height * ex,
      baseline: (answer.height - answer.depth) * ex,
    };
  }),
  failing: ["\\frac{a}"].map((tex) => ({ tex, error: JSON.parse(api.typeset(tex, em)).error })),
};
const out = path.resolve(here, "../../tests/fixtures/mathjax/golden.json");
fs.mkdirSync(path.dirname(out), { recursive: true });
fs.writeFileSync(out, JSON.stringify(golden, null, 1) + "\n");
console.log("wrote " + out);
