// The math typesetter's script: MathJax 3 with TeX input, SVG output and the lite DOM adaptor,
// every TeX package loaded statically so that a conversion never waits for a file, behind one
// global object.
import "../js_bundles/mk_script_engine_shims.js";
import { mathjax } from "mathjax-full/js/mathjax.js";
import { TeX } from "mathjax-full/js/input/tex.js";
import { SVG } from "mathjax-full/js/output/svg.js";
import { liteAdaptor } from "mathjax-full/js/adaptors/liteAdaptor.js";
import { RegisterHTMLHandler } from "mathjax-full/js/handlers/html.js";
import { AllPackages } from "mathjax-full/js/input/tex/AllPackages.js";

// "noerrors" and "noundefined" would typeset a mistake as red source; the program shows its own
// fallback instead, so a formula that does not parse must fail.
const packages = AllPackages.filter((name) => name !== "noerrors" && name !== "noundefined");

const adaptor = liteAdaptor();
RegisterHTMLHandler(adaptor);
const input = new TeX({
  packages,
  formatError(jax, error) {
    throw error;
  },
});
// Glyphs as paths inside each picture: a renderer that draws one picture alone needs no shared
// definitions.
const output = new SVG({ fontCache: "none" });
const page = mathjax.document("", { InputJax: input, OutputJax: output });

// "-0.566ex" -> -0.566; anything else is NaN.
function exValue(text) {
  const match = /^(-?[0-9.]+)ex$/.exec(String(text || "").trim());
  return match ? parseFloat(match[1]) : NaN;
}

globalThis.mkMathJax = {
  version: mathjax.version,
  // Inline TeX as JSON text: the SVG, its width and height and its depth below the baseline,
  // in ex, with `em` the pixel size the formula is set at; or {"error": message} when the TeX
  // does not parse. TeX errors are plain objects, not Error instances, which the host could not
  // tell from a result.
  typeset(tex, em) {
    let container;
    try {
      container = page.convert(String(tex), { display: false, em, ex: em / 2, containerWidth: 80 * em });
    } catch (error) {
      page.clear();
      return JSON.stringify({ error: String((error && error.message) || error) });
    }
    const svg = adaptor.firstChild(container);
    const style = adaptor.getAttribute(svg, "style") || "";
    const align = /vertical-align:\s*([^;]+)/.exec(style);
    const result = {
      svg: adaptor.outerHTML(svg),
      width: exValue(adaptor.getAttribute(svg, "width")),
      height: exValue(adaptor.getAttribute(svg, "height")),
      depth: align ? -exValue(align[1]) : 0,
    };
    // The page keeps what it converted; nothing of it is needed again.
    page.clear();
    return JSON.stringify(result);
  },
};
