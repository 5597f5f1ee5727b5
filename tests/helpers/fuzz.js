'use strict';
// One seed per fuzz run, printed so that a failure can be replayed. CI runs
// a fixed seed, so that its result does not change from run to run;
// PENDYX_FUZZ_SEED=<seed> replays a run, PENDYX_FUZZ_SEED=random explores a
// new one, and PENDYX_FUZZ_CASES=<n> lengthens it (each test keeps a short
// default so that CI stays quick). The numbers come
// from the corpus's seeded generator; this adds the picks every fuzz makes.
const { rng } = require('./markdown-corpus');

// Characters that break naive text handling: NUL and other controls, a lone
// surrogate of each half, a BOM, bidi and zero-width marks, astral letters.
const ODD_CHARS = ['\u0000', '\u0001', '\u001b', '\u007f', '\ud800', '\udfff', '\ufeff', '\u202e', '\u200b',
  '\u2028', '\r', '\n', '\t', '\\', '"', "'", '<', '>', '&', '/', '%', '$', '{', '}', '😀', '東', 'é', '\ufffd'];

const DEFAULT_SEED = 20261216;

function fuzzRun(t, defaultCases) {
  const given = process.env.PENDYX_FUZZ_SEED;
  const seed = given === 'random' ? Date.now() % 1e9 : Number(given) || DEFAULT_SEED;
  const cases = Number(process.env.PENDYX_FUZZ_CASES) || defaultCases;
  t.diagnostic(`fuzz seed ${seed}, ${cases} cases (replay with PENDYX_FUZZ_SEED=${seed})`);
  return { seed, cases, ...picks(rng(seed)) };
}

function picks(rand) {
  const int = (n) => Math.floor(rand() * n);
  const pick = (list) => list[int(list.length)];
  const chance = (p) => rand() < p;
  // Mostly plain letters, with odd characters mixed in.
  const text = (max) => {
    let out = '';
    for (let n = int(max + 1); n > 0; n -= 1) out += chance(0.2) ? pick(ODD_CHARS) : String.fromCharCode(97 + int(26));
    return out;
  };
  return { rand, int, pick, chance, text };
}

module.exports = { fuzzRun, picks, ODD_CHARS };
