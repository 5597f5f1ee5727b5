'use strict';
// A small seeded generator, so that a failing random run can be replayed
// from the seed it reports: random(seed)(n) gives 0 <= k < n.
function random(seed) {
  let s = seed >>> 0 || 1;
  return (n) => { s = (Math.imul(s, 1103515245) + 12345) >>> 0; return (s >>> 8) % n; };
}

module.exports = { random };
