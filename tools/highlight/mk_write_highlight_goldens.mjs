// Writes tests/fixtures/highlight/golden.json: sample code blocks and the nodes that the
// highlighter bundle gives for them under node, which the program's script engine must match.
// Each sample is also highlighted by the same entry bundled with highlight.js as published; any
// difference (a rewrite of the library that changed an answer) fails and writes nothing.
// Usage: node mk_write_highlight_goldens.mjs <bundle.js>
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { loadBundle, loadEntryAsPublished } from "../js_bundles/mk_load_bundle.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const bundle = process.argv[2];
if (!bundle) {
  console.error("usage: node mk_write_highlight_goldens.mjs <bundle.js>");
  process.exit(2);
}

const api = loadBundle(bundle, "mkHighlight");
const published = loadEntryAsPublished(path.resolve(here, "mk_highlight_entry.js"), "mkHighlight");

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
  // End rules that look at what comes before them: a here-string closed only at a line start,
  // and a block comment whose end must start a line.
  {
    language: "powershell",
    grammar: "powershell",
    code: "$text = @\"\nHello $name \"@ not the end\nx\"@\n\"@\nWrite-Host \"done\" # said\n",
  },
  {
    language: "ruby",
    grammar: "ruby",
    code: "=begin\nnot a=end\n =end either\n=end\ndef hello(name) = \"hi #{name}\"\nputs hello(\"you\")\n",
  },
];

const golden = samples.map((sample) => {
  api.registerLanguage(sample.language, sample.grammar);
  published.registerLanguage(sample.language, sample.grammar);
  const answer = api.highlight(sample.code, sample.language);
  if (answer !== published.highlight(sample.code, sample.language)) {
    console.error("the bundle and highlight.js as published differ on the " + sample.language + " sample");
    process.exit(1);
  }
  return { ...sample, nodes: JSON.parse(answer) };
});
const out = path.resolve(here, "../../tests/fixtures/highlight/golden.json");
fs.writeFileSync(out, JSON.stringify(golden, null, 1) + "\n");
console.log("wrote " + out);
