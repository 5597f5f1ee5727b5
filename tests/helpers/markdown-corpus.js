'use strict';
// Seeded generator of notes in the dialect's canonical form: what the Live
// view must read back byte for byte. Used by the round-trip tests and the
// benchmark.

function rng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6D2B79F5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const WORDS = ('the a note plan draft idea list of and to for with meeting review budget Q3 release ' +
  'notes.md item & < > "quoted" it\'s x=1 (aside) 42 3.5 café über 東京 done; next: why? yes!').split(' ');

const INLINE = [
  (w) => '**' + w() + '**',
  (w) => '*' + w() + '*',
  (w) => '**' + w() + ' *' + w() + '* ' + w() + '**',
  (w) => '~~' + w() + '~~',
  (w) => '==' + w() + '==',
  (w) => '==blue:' + w() + '==',
  (w) => '@@' + w() + '@@',
  (w) => '@@gray:' + w() + '@@',
  (w) => '++' + w() + '++',
  () => 'H~2~O',
  () => 'x^2^',
  (w) => '||' + w() + '||',
  () => '`const x = a && b`',
  () => '[[Ctrl+K]]',
  () => '[[Esc]]',
  () => '[[Meeting notes]]',
  () => '[[my_note_name]]',
  () => '!high',
  () => '!low',
  () => '#project',
  () => '#2024',
  () => '[docs](https://example.com/docs?a=1&b=2)',
  () => '[notes.md](notes.md)',
  () => 'https://example.org/path_(x)',
  () => '![diagram](images/plan.png)',
  () => 'C++ and C++',
];

function makeNote(seed, targetLength) {
  const r = rng(seed);
  const pick = (list) => list[Math.floor(r() * list.length)];
  const word = () => {
    let w = pick(WORDS);
    while (/^[#!]/.test(w) || w === '-') w = pick(WORDS);
    return w;
  };
  const text = (n) => {
    const parts = [];
    for (let i = 0; i < n; i++) parts.push(r() < 0.15 ? pick(INLINE)(word) : word());
    // No line may start like a block construct.
    return 'So ' + parts.join(' ');
  };
  const blocks = [
    () => text(8 + Math.floor(r() * 20)),
    () => text(6) + '\n' + text(5),
    () => '#'.repeat(1 + Math.floor(r() * 4)) + ' ' + text(3),
    () => {
      const kind = Math.floor(r() * 3);
      const lines = [];
      const counters = [0, 0, 0];
      let level = 0;
      for (let i = 0; i < 2 + Math.floor(r() * 6); i++) {
        if (i > 0) level = Math.max(0, Math.min(2, level + Math.floor(r() * 3) - 1));
        for (let d = level + 1; d < 3; d++) counters[d] = 0;
        const prefix = '  '.repeat(level);
        if (kind === 0) lines.push(prefix + '- ' + text(4));
        else if (kind === 1) lines.push(prefix + (++counters[level]) + '. ' + text(4));
        else lines.push(prefix + (r() < 0.5 ? '- [x] ' : '- [ ] ') + text(4));
        if (r() < 0.15) lines.push(prefix + '   ' + text(3));
      }
      return lines.join('\n');
    },
    () => {
      const cols = 1 + Math.floor(r() * 4);
      const row = (n) => '| ' + Array.from({ length: cols }, () => word().replace(/\|/g, '')).join(' | ') + ' |';
      const delim = '| ' + Array.from({ length: cols }, () => pick(['---', ':---:', '---:'])).join(' | ') + ' |';
      const rows = [row(), delim];
      for (let i = 0; i < Math.floor(r() * 4); i++) rows.push(row());
      return rows.join('\n');
    },
    () => '```' + pick(['', 'js', 'python', 'sql', 'kotlin']) + '\nconst a = "<b>" && 1;\nif (a) {\n  run(a);\n}\n```',
    () => '> ' + text(6) + '\n> ' + text(4),
    () => '> [!' + pick(['NOTE', 'TIP', 'WARNING', 'DANGER', 'CUSTOM']) + ']' + pick(['', '+', '-']) +
      (r() < 0.5 ? ' ' + text(2) : '') + '\n> ' + text(5),
    () => '---',
  ];
  const out = [];
  let length = 0;
  while (length < targetLength) {
    const block = pick(blocks)();
    out.push(block);
    out.push(r() < 0.1 ? '\n\n\n' : '\n\n');
    length += block.length + 2;
  }
  out.pop();
  return out.join('');
}

module.exports = { makeNote, rng };
