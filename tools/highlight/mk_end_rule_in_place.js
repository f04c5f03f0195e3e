// highlight.js's end rule tried at the lexeme in the whole code instead of against a copy of the
// rest of it (see the bundler's rewrite of core.js, which appends this file there). Besides the
// library's own startsWith, it needs nothing, so a test can load it in the program's script engine.
const mkEndRuleShapes = new Map();
// V4 reads a pattern's source back with a backslash put before every slash, one already escaped
// or inside a class included ("\/" comes back "\\/"), so the pattern is its source with the
// backslash before each slash taken out; other engines read back a source that means the pattern.
const mkSourceEscapesEverySlash = new RegExp("\\/").source === "\\\\/";
function mkPatternOf(re) {
  return mkSourceEscapesEverySlash ? re.source.split("\\/").join("/") : re.source;
}
function mkEndRuleShape(re) {
  let shape = mkEndRuleShapes.get(re);
  if (shape) return shape;
  const source = mkPatternOf(re);
  let lineStart = false;
  let inClass = false;
  for (let i = 0; i < source.length; ++i) {
    const c = source[i];
    if (c === "\\") { ++i; continue; }
    if (inClass) { if (c === "]") inClass = false; continue; }
    if (c === "[") inClass = true;
    else if (c === "^") lineStart = true;
  }
  const groups = new RegExp("|" + source).exec("").length - 1;
  shape = {
    // hljs's end for a mode that gives none, which matches anywhere, whatever comes before.
    anywhere: source === "\\B|\\b" || source === "\\b|\\B",
    inPlace: new RegExp("(?:" + source + ")|()", re.flags.replace("g", "").replace("y", "") + "g"),
    emptyGroup: groups + 1,
    lookBehind: /\(\?<[=!]/.test(source),
    lineStart,
    multiline: re.multiline,
    wordBoundary: /\\[bB]/.test(source),
  };
  mkEndRuleShapes.set(re, shape);
  return shape;
}
// What \w matches in an expression without the "u" and "i" flags.
function mkIsWordCode(code) {
  return (code >= 48 && code <= 57) || (code >= 65 && code <= 90) || (code >= 97 && code <= 122) || code === 95;
}
function mkEndRuleMatchesAt(re, text, index) {
  if (!re) return false;
  const shape = mkEndRuleShape(re);
  if (shape.anywhere) return true;
  let inPlace = true;
  if (index > 0) {
    const before = text.charCodeAt(index - 1);
    const afterLineEnd = before === 10 || before === 13 || before === 0x2028 || before === 0x2029;
    inPlace = !(shape.lookBehind || (shape.lineStart && !(shape.multiline && afterLineEnd))
                || (shape.wordBoundary && mkIsWordCode(before)));
  }
  if (!inPlace) return Boolean(startsWith(re, text.substring(index)));
  shape.inPlace.lastIndex = index;
  const match = shape.inPlace.exec(text);
  return match !== null && match.index === index && match[shape.emptyGroup] === undefined;
}
