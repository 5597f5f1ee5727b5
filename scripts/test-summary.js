#!/usr/bin/env node
'use strict';
// The closing lines of scripts/run-tests.sh: per tier its time, tests,
// passes and failures, then the slowest files and tests of the run.
//   test-summary.js <log dir> <tier>...
// Each tier left <tier>.status ("<exit code> <seconds>") and, for the node
// tiers, <tier>.jsonl from scripts/test-times.mjs; the host tier its CTest log.
const fs = require('node:fs');
const path = require('node:path');

const [dir, ...tiers] = process.argv.slice(2);
const read = (name) => { try { return fs.readFileSync(path.join(dir, name), 'utf8'); } catch { return null; } };

function nodeTier(tier) {
  const text = read(`${tier}.jsonl`);
  if (text === null) return null;
  const rows = text.split('\n').filter(Boolean).map((l) => JSON.parse(l));
  const tests = rows.filter((r) => !r.span && !r.suite);
  return {
    tests: tests.length,
    pass: tests.filter((r) => r.ok && !r.skip && !r.todo).length,
    fail: tests.filter((r) => !r.ok).length,
    skip: tests.filter((r) => r.skip || r.todo).length,
    slow: tests.filter((r) => r.nesting === 0).map((r) => ({ ms: r.ms, name: `${r.file}: ${r.name}` })),
    files: rows.filter((r) => r.span).map((r) => ({ ms: r.end - r.start, name: r.file })),
  };
}

// CTest: "  1/214 Test   #3: Suite.Name ......   Passed    0.02 sec".
function hostTier() {
  const text = read('native.log');
  if (text === null) return null;
  const rows = [...text.matchAll(/Test\s+#\d+: (\S+).*? \.+\**\s*(\w[\w ]*?)\s+([\d.]+) sec/g)]
    .map((m) => ({ name: m[1], ok: m[2] === 'Passed', skip: /Not Run|Skipped/.test(m[2]), ms: Math.round(Number(m[3]) * 1000) }));
  return {
    tests: rows.length,
    pass: rows.filter((r) => r.ok).length,
    fail: rows.filter((r) => !r.ok && !r.skip).length,
    skip: rows.filter((r) => r.skip).length,
    slow: rows.map((r) => ({ ms: r.ms, name: `host: ${r.name}` })),
    files: [],
  };
}

const seconds = (ms) => `${(ms / 1000).toFixed(1)} s`;
const lines = ['', '== summary of this run'];
const slow = [];
const files = [];
for (const tier of tiers) {
  const status = (read(`${tier}.status`) || '').trim().split(/\s+/);
  const code = status[0] === undefined || status[0] === '' ? 'not run' : Number(status[0]);
  const wall = Number(status[1] || 0) * 1000;
  const t = (tier === 'native' ? hostTier() : nodeTier(tier)) || { tests: 0, pass: 0, fail: 0, skip: 0, slow: [], files: [] };
  slow.push(...t.slow);
  files.push(...t.files);
  const verdict = code === 0 ? 'ok' : code === 'not run' ? 'not run' : `FAILED (exit ${code})`;
  lines.push(`${tier.padEnd(8)} ${seconds(wall).padStart(9)}  ${String(t.tests).padStart(5)} tests  ` +
    `${String(t.pass).padStart(5)} pass  ${String(t.fail).padStart(3)} fail  ${String(t.skip).padStart(3)} skipped  ${verdict}`);
}
// What failed, named in the closing lines: CI may show only the tail of a run.
const failed = [];
for (const tier of tiers) {
  if (tier === 'native') continue;
  const text = read(`${tier}.jsonl`) || '';
  for (const line of text.split('\n').filter(Boolean)) {
    const r = JSON.parse(line);
    if (!r.span && !r.suite && !r.ok) failed.push(`${tier}: ${r.file}: ${r.name}`);
  }
}
// A desktop file run on its own display that failed with no failing test
// (its display did not start, it crashed or hung): its log's last lines.
let filesDir = null;
try { filesDir = fs.readdirSync(path.join(dir, 'desktop.files')); } catch { /* one display for all */ }
for (const name of (filesDir || []).filter((n) => n.endsWith('.rc')).sort()) {
  const base = name.slice(0, -3);
  if ((read(`desktop.files/${name}`) || '').trim() === '0') continue;
  const file = `tests/desktop/${base}.test.js`;
  if (failed.some((f) => f.startsWith(`desktop: ${file}: `))) continue;
  const tail = (read(`desktop.files/${base}.log`) || '').trimEnd().split('\n').slice(-12);
  failed.push(`desktop: ${file} failed (exit ${(read(`desktop.files/${name}`) || '').trim()}) with no failing test; its log ends:`,
    ...tail.map((l) => `    ${l}`));
}
const top = (list, n) => list.sort((a, b) => b.ms - a.ms).slice(0, n).map((r) => `${seconds(r.ms).padStart(9)}  ${r.name}`);
if (files.length) lines.push('', 'slowest files:', ...top(files, 10));
if (slow.length) lines.push('', 'slowest tests:', ...top(slow, 10));
if (failed.length) lines.push('', 'failed:', ...failed.map((f) => (f.startsWith('    ') ? f : `  ${f}`)));
process.stdout.write(`${lines.join('\n')}\n`);
