// Writes the reference fixtures of the card and scheduling tests to tests/fixtures/srs/:
// - fsrs6_sequences.json: random rating sequences replayed through the FSRS-6 algorithm of
//   ts-fsrs (pinned in tools/package.json) at its algorithm layer, with stability, difficulty
//   and interval after every step. The scheduler's own repeat() is not used: it reorders
//   intervals and counts elapsed days by calendar dates.
// - number_strings.json: doubles beside JavaScript's String(x), the text form of card states.
// Run from anywhere: node tools/srs/mk_make_srs_fixtures.mjs. The output is deterministic.
import { FSRSAlgorithm, generatorParameters } from 'ts-fsrs';
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const out = join(here, '..', '..', 'tests', 'fixtures', 'srs');
const dayMs = 86_400_000;

// mulberry32: a small seeded generator, so the fixture does not change between runs.
function generator(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const random = generator(20240101);
const integer = (low, high) => low + Math.floor(random() * (high - low + 1));

// Elapsed time before a rating: the same day, a few days or up to ten years, each with a part
// of a day, so whole-day truncation is exercised on both sides.
function elapsedMs() {
  const partOfDay = integer(0, dayMs - 1);
  const kind = random();
  if (kind < 0.3) return partOfDay;
  if (kind < 0.7) return integer(1, 5) * dayMs + partOfDay;
  return integer(6, 3650) * dayMs + partOfDay;
}

function sequence() {
  // Two-decimal retentions as the preferences offer them, and some arbitrary ones.
  const retention =
    random() < 0.7 ? integer(70, 99) / 100 : 0.7 + random() * 0.29;
  const algorithm = new FSRSAlgorithm(
    generatorParameters({ request_retention: retention, enable_fuzz: false, enable_short_term: true }),
  );
  const steps = [];
  let memory = null;
  const count = integer(5, 15);
  for (let index = 0; index < count; index += 1) {
    const rating = integer(1, 4);
    const elapsed = index === 0 ? 0 : elapsedMs();
    const t = Math.floor(elapsed / dayMs);
    memory = algorithm.next_state(memory, t, rating);
    const interval = algorithm.next_interval(memory.stability, t);
    steps.push({
      rating,
      elapsedMs: elapsed,
      stability: memory.stability,
      difficulty: memory.difficulty,
      interval,
    });
  }
  return { retention, steps };
}

const sequences = Array.from({ length: 200 }, sequence);
writeFileSync(
  join(out, 'fsrs6_sequences.json'),
  JSON.stringify({ generator: 'ts-fsrs 5.4.2 FSRSAlgorithm.next_state/next_interval', sequences }, null, 1) + '\n',
);

// Exactly representable inputs: written with 17 significant digits, which read back exactly.
const numbers = [
  0, -0, 1, -1, 3, -2, 2.5, 0.1, 0.2, 0.1 + 0.2, 1 / 3, 2 / 3, -1 / 3, 0.000001, 0.0000015,
  1e-7, -1e-7, 1.5e-7, 0.00001, 1e-6, 9.999999e-7, 123e-20, 5e-324, 2.2250738585072014e-308,
  1.7976931348623157e308, -1.7976931348623157e308, 1e21, 1.5e21, -1.5e21, 999999999999999900000,
  1e20, 123456789012345680000, 12345678901234567890123, 9007199254740991, 9007199254740993,
  2 ** 53, 2 ** 63, 2 ** 64, 4.35, 0.5, 100, 1e100, 1.2345e-10, 36500, 0.001, 0.212, 1.2931,
  2.3065, 8.2956, 6.4133, 5.11217071, 2.11810397, 0.90949326, 10.96433194, 2.11121424, 0.6075801,
  7.39450274, 0.77508398, 0.06869839, 9.28791122, 0.98034649, 1234.5678, -0.0001234, 42.0000001,
  Math.PI, Math.E, Math.SQRT2, 1e15 + 0.3, 1e16, 1e17 + 8, 0.1 * 3, 299792458, 6.02214076e23,
];
for (let index = 0; numbers.length < 110; index += 1) {
  // Random doubles over many magnitudes.
  const magnitude = integer(-12, 25);
  const sign = random() < 0.2 ? -1 : 1;
  numbers.push(sign * random() * 10 ** magnitude);
}
const input = (x) => (Object.is(x, -0) ? '-0' : x.toPrecision(17));
writeFileSync(
  join(out, 'number_strings.json'),
  JSON.stringify(numbers.map((x) => ({ input: input(x), text: String(x) })), null, 1) + '\n',
);
