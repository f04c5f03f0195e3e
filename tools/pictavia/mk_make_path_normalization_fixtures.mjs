// Writes tests/fixtures/pictavia/path_normalization_svgpath.json: generated paths that mix all ten
// path commands in both senses (arc radii too small, zero and negative among them), each with
// the end points of the segments that svgpath gives after abs().unshort().unarc(), grouped by
// the command they come from.
//   node tools/pictavia/mk_make_path_normalization_fixtures.mjs [output]
import { writeFileSync, mkdirSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const svgpath = require('svgpath');
const a2c = require('svgpath/lib/a2c.js');

const here = dirname(fileURLToPath(import.meta.url));
const output = process.argv[2] ?? resolve(here, '../../tests/fixtures/pictavia/path_normalization_svgpath.json');

// mulberry32: the same paths on every run.
let seed = 173;
function random() {
  seed = (seed + 0x6d2b79f5) | 0;
  let t = seed;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const pick = (items) => items[Math.floor(random() * items.length)];
const coordinate = () => Math.round((random() * 200 - 100) * 10) / 10;
const separator = () => pick([' ', ',', ' , ', '  ']);

function radius() {
  switch (pick(['small', 'zero', 'negative', 'plain', 'plain'])) {
    case 'small': return Math.round(random() * 20) / 10 + 0.1;
    case 'zero': return 0;
    case 'negative': return -(Math.round(random() * 1500) / 10 + 1);
    default: return Math.round(random() * 1500) / 10 + 1;
  }
}

function command() {
  const letter = pick('MLHVCSQTAZ'.split(''));
  const relative = random() < 0.5;
  const numbers = [];
  const count = { M: 2, L: 2, H: 1, V: 1, C: 6, S: 4, Q: 4, T: 2, A: 0, Z: 0 }[letter];
  for (let index = 0; index < count; ++index) numbers.push(coordinate());
  if (letter === 'A') {
    numbers.push(radius(), radius(), Math.round(random() * 360), random() < 0.5 ? 1 : 0,
      random() < 0.5 ? 1 : 0, coordinate(), coordinate());
  }
  const text = relative ? letter.toLowerCase() : letter;
  return numbers.length ? text + numbers.join(separator()) : text;
}

function generatePath() {
  const parts = [(random() < 0.5 ? 'M' : 'm') + coordinate() + separator() + coordinate()];
  const length = 3 + Math.floor(random() * 8);
  for (let index = 0; index < length; ++index) parts.push(command());
  return parts.join(pick([' ', '']));
}

const round = (value) => Number(value.toPrecision(15));

// Per command of svgpath(d).abs().unshort(): "M" and its point, "Z", "D" and the end point of a
// segment, or "A", whether the radii had to grow to reach the end point (a half turn), and the
// end points of the pieces that unarc() makes of it. Null when an arc starts where it ends,
// which svgpath keeps as an empty line and the normaliser drops; such paths are drawn again.
function segments(d) {
  const found = [];
  let degenerate = false;
  let startX = 0, startY = 0;
  svgpath(d).abs().unshort().iterate((s, index, x, y) => {
    switch (s[0]) {
      case 'M': startX = s[1]; startY = s[2]; found.push(['M', round(s[1]), round(s[2])]); return;
      case 'Z': found.push(['Z']); return;
      case 'H': found.push(['D', round(s[1]), round(y)]); return;
      case 'V': found.push(['D', round(x), round(s[1])]); return;
      case 'A': break;
      default: found.push(['D', round(s[s.length - 2]), round(s[s.length - 1])]); return;
    }
    if (x === s[6] && y === s[7]) degenerate = true;
    const pieces = a2c(x, y, s[6], s[7], s[4], s[5], s[1], s[2], s[3]);
    // The same test as a2c's: the radii grow when the end points lie too far apart.
    const phi = s[3] * Math.PI / 180;
    const x1p = Math.cos(phi) * (x - s[6]) / 2 + Math.sin(phi) * (y - s[7]) / 2;
    const y1p = -Math.sin(phi) * (x - s[6]) / 2 + Math.cos(phi) * (y - s[7]) / 2;
    const halfTurn = s[1] !== 0 && s[2] !== 0 && (x1p * x1p) / (s[1] * s[1]) + (y1p * y1p) / (s[2] * s[2]) > 1;
    // Zero radii make one straight segment on both sides.
    const ends = pieces.length ? pieces.flatMap((piece) => [round(piece[6]), round(piece[7])]) : [s[6], s[7]];
    found.push(['A', halfTurn ? 1 : 0, ...ends]);
  });
  return degenerate ? null : found;
}

const paths = [];
while (paths.length < 2000) {
  const d = generatePath();
  const found = segments(d);
  if (found) paths.push({ d, segments: found });
}
mkdirSync(dirname(output), { recursive: true });
writeFileSync(output, JSON.stringify({ generator: 'svgpath ' + require('svgpath/package.json').version, paths }) + '\n');
console.log(`wrote ${paths.length} paths to ${output}`);
