// Loads a bundle the way the program's script engine does (a classic script in a fresh global)
// and answers the object it sets; or bundles an entry with its packages as published first, so
// a golden writer can check that the bundler's rewrites change no answer.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import vm from "node:vm";
import { execFileSync } from "node:child_process";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));

export function loadBundle(file, globalName) {
  const context = vm.createContext({});
  vm.runInContext(fs.readFileSync(file, "utf8"), context);
  return context[globalName];
}

export function loadEntryAsPublished(entry, globalName) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "mk-published-"));
  try {
    const bundle = path.join(folder, "bundle.js");
    execFileSync(process.execPath, [path.resolve(here, "mk_bundle_js.mjs"), "--as-published",
      path.resolve(entry), bundle], { cwd: path.resolve(here, "..") });
    return loadBundle(bundle, globalName);
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}
