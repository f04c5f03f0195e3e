// Writes tests/fixtures/highlight/golden.json: sample code blocks and the nodes that the
// highlighter bundle gives for them under node, which the program's script engine must match.
// Usage: node mk_write_highlight_goldens.mjs <bundle.js>
import fs from "node:fs";
import path from "node:path";
import vm from "node:vm";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const bundle = process.argv[2];
if (!bundle) {
  console.error("usage: node mk_write_highlight_goldens.mjs <bundle.js>");
  process.exit(2);
}
const context = vm.createContext({});
vm.runInContext(fs.readFileSync(bundle, "utf8"), context);
const api = context.mkHighlight;

const samples = [
  {
    language: "cpp",
    grammar: "cpp",
    code: [
      "#include <vector>",
      "// Sums the values.",
      "template <typename T>",
      "T sum(const std::vector<T> &values) {",
      "    T total{};",
      "    for (const T &value : values) total += value;",
      "    return total; /* done */",
      "}",
      "int main() { return sum<int>({1, 2, 0x3}) == 6 ? 0 : 1; }",
      "",
    ].join("\n"),
  },
  {
    language: "python",
    grammar: "python",
    code: [
      "@dataclass",
      "class Card:",
      "    \"\"\"One flashcard.\"\"\"",
      "    front: str",
      "    def due(self, now=None) -> bool:",
      "        return f\"{self.front!r}\" if now else None  # later",
      "",
    ].join("\n"),
  },
  {
    language: "json",
    grammar: "json",
    code: "{\n  \"name\": \"mnemark\",\n  \"version\": 3,\n  \"ok\": true,\n  \"list\": [1.5, null]\n}",
  },
  {
    language: "bash",
    grammar: "bash",
    code: "#!/bin/bash\nfor f in *.md; do\n  echo \"$f: ${#f}\" | grep -v '^x' > /dev/null\ndone\n",
  },
  {
    language: "sh",
    grammar: "shell",
    code: "$ ls -la ~/notes\ntotal 8\n$ echo \"hello\" && cd ..\nhello\n",
  },
  {
    language: "yaml",
    grammar: "yaml",
    code: "# settings\nname: Mnemark\nversion: 3\nlist:\n  - a: 'x'\n    b: true\nanchor: &base\n  k: v\n",
  },
];

const golden = samples.map((sample) => {
  api.registerLanguage(sample.language, sample.grammar);
  return { ...sample, nodes: JSON.parse(api.highlight(sample.code, sample.language)) };
});
const out = path.resolve(here, "../../tests/fixtures/highlight/golden.json");
fs.writeFileSync(out, JSON.stringify(golden, null, 1) + "\n");
console.log("wrote " + out);
