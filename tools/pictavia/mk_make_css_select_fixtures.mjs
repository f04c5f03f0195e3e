// Writes tests/fixtures/pictavia/css_select_differential.json: random element trees and random
// selectors, with the elements that css-select (XML mode) matches for each selector in a few of
// the trees: [tree, [element indexes in document order, the svg root being 0]]. The animation-target matcher must agree.
//   node tools/pictavia/mk_make_css_select_fixtures.mjs [output]
// Left out on purpose, where the two are meant to differ: dynamic pseudo-classes, ":root",
// ":empty", empty attribute values, compounds joined without a combinator, nth pseudo-classes
// on the root and two ids in one compound.
import { writeFileSync, mkdirSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { selectAll } from 'css-select';
import { parseDocument } from 'htmlparser2';

const here = dirname(fileURLToPath(import.meta.url));
const output = process.argv[2] ?? resolve(here, '../../tests/fixtures/pictavia/css_select_differential.json');

// mulberry32: the same trees and selectors on every run.
let seed = 171;
function random() {
  seed = (seed + 0x6d2b79f5) | 0;
  let t = seed;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const pick = (items) => items[Math.floor(random() * items.length)];
const chance = (p) => random() < p;

const TAGS = ['a', 'b', 'c', 'g', 'rect', 'circle'];
const IDS = ['i0', 'i1', 'i2', 'i3'];
const CLASSES = ['x', 'y', 'z', 'X'];
const ATTRIBUTE_NAMES = ['k', 't'];
const ATTRIBUTE_VALUES = ['ab', 'ab-cd', 'Ab', 'cd ab', 'abc', 'b', 'AB-x'];
const SELECTOR_VALUES = ['ab', 'Ab', 'b', 'cd', 'ab-', 'c', 'abc', 'x', 'AB'];
const TREES = 50;
const SELECTORS = 2000;
const TREES_PER_SELECTOR = 5;

function element(depth) {
  const tag = pick(TAGS);
  let text = '<' + tag;
  if (chance(0.3)) text += ` id="${pick(IDS)}"`;
  if (chance(0.5)) {
    const count = 1 + Math.floor(random() * 3);
    const classes = [];
    for (let i = 0; i < count; ++i) classes.push(pick(CLASSES));
    text += ` class="${classes.join(' ')}"`;
  }
  for (const name of ATTRIBUTE_NAMES) {
    if (chance(0.35)) text += ` ${name}="${pick(ATTRIBUTE_VALUES)}"`;
  }
  const children = depth < 8 && chance(0.75 - depth * 0.08) ? Math.floor(random() * 4) : 0;
  if (children === 0) return text + '/>';
  text += '>';
  for (let i = 0; i < children; ++i) text += element(depth + 1);
  return text + `</${tag}>`;
}

function tree() {
  let text = '<svg xmlns="http://www.w3.org/2000/svg">';
  const children = 1 + Math.floor(random() * 4);
  for (let i = 0; i < children; ++i) text += element(1);
  return text + '</svg>';
}

function nth() {
  const forms = ['odd', 'even', '2n+1', '2n', '3n+2', '-n+3', 'n+2', '3', '1', '-2n+5', '0n+2', 'n'];
  const name = pick(['nth-child', 'nth-last-child', 'nth-of-type', 'nth-last-of-type']);
  return `:${name}(${pick(forms)})`;
}

function attribute() {
  const name = pick([...ATTRIBUTE_NAMES, 'class', 'id']);
  const operator = pick(['', '=', '~=', '|=', '^=', '$=', '*=']);
  if (operator === '') return `[${name}]`;
  const flag = chance(0.3) ? ' i' : '';
  return `[${name}${operator}"${pick(SELECTOR_VALUES)}"${flag}]`;
}

function simple() {
  switch (pick(['id', 'class', 'class', 'attribute', 'attribute', 'pseudo', 'nth'])) {
    case 'id': return '#' + pick(IDS);
    case 'class': return '.' + pick(CLASSES);
    case 'attribute': return attribute();
    case 'pseudo':
      return ':' + pick(['first-child', 'last-child', 'only-child', 'first-of-type',
                         'last-of-type', 'only-of-type']);
    default: return nth();
  }
}

// The nth pseudo-classes never match a node without a parent here, while css-select counts the
// root as the first of one: every compound with one of them names a tag the root cannot have.
const tagged = (tag, parts) =>
  (tag === '' || tag === '*') && parts.some((part) => part.startsWith(':nth-')) ? pick(TAGS) : tag;

function compound() {
  let tag = chance(0.55) ? pick([...TAGS, '*']) : '';
  const count = tag === '' ? 1 + Math.floor(random() * 2) : Math.floor(random() * 2);
  const parts = [];
  for (let i = 0; i < count; ++i) {
    // A compound holds one id here (a second replaces the first).
    let part = simple();
    while (part.startsWith('#') && parts.some((earlier) => earlier.startsWith('#'))) part = simple();
    parts.push(part);
  }
  tag = tagged(tag, parts);
  let text = tag + parts.join('');
  if (chance(0.15)) {
    const inner = simple();
    const innerTag = tagged(chance(0.4) ? pick(TAGS) : '', [inner]);
    text += `:not(${innerTag}${inner})`;
  }
  return text === '' ? '*' : text;
}

function selector() {
  let text = compound();
  const parts = Math.floor(random() * 4);
  for (let i = 0; i < parts; ++i) text += pick([' ', ' > ', ' + ', ' ~ ']) + compound();
  return text;
}

function elementsOf(node, into) {
  for (const child of node.children ?? []) {
    if (child.type === 'tag') {
      into.push(child);
      elementsOf(child, into);
    }
  }
  return into;
}

const trees = [];
for (let i = 0; i < TREES; ++i) trees.push(tree());
const documents = trees.map((text) => parseDocument(text, { xmlMode: true }));
const elements = documents.map((document) => elementsOf(document, []));

const selectors = [];
let matched = 0;
for (let i = 0; i < SELECTORS; ++i) {
  const text = selector();
  const checks = [];
  for (let k = 0; k < TREES_PER_SELECTOR; ++k) {
    const index = (i * 7 + k * 11) % TREES;
    const hits = new Set(selectAll(text, documents[index], { xmlMode: true }));
    const found = elements[index].flatMap((node, position) => (hits.has(node) ? [position] : []));
    matched += found.length;
    checks.push([index, found]);
  }
  selectors.push({ selector: text, checks });
}

mkdirSync(dirname(output), { recursive: true });
writeFileSync(output, JSON.stringify({ trees, selectors }) + '\n');
console.log(`${trees.length} trees, ${selectors.length} selectors, ${matched} matches -> ${output}`);
