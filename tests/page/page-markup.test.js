'use strict';
// Static checks of the page's markup against the code that drives it.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { SRC, PAGE_SCRIPTS } = require('../helpers/page-env');

const html = fs.readFileSync(path.join(SRC, 'index.html'), 'utf8');

function listFiles(dir, ext) {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...listFiles(full, ext));
    else if (entry.name.endsWith(ext)) out.push(full);
  }
  return out;
}

function matchAll(text, re) {
  return Array.from(text.matchAll(re), (m) => m[1]);
}

test('the page loads its style sheets and then its scripts in order, each present', () => {
  const styles = matchAll(html, /<link rel="stylesheet" href="([^"]+)"/g);
  // Every sheet of the page is linked once, the tokens and base rules first.
  const sheets = listFiles(SRC, '.css').map((f) => '/' + path.relative(SRC, f));
  assert.deepEqual([...styles].sort(), sheets.sort());
  assert.equal(styles[0], '/shared/global.css');
  const scripts = matchAll(html, /<script\b[^>]*\bsrc="([^"]+)"[^>]*><\/script>/g);
  assert.deepEqual(scripts, PAGE_SCRIPTS.map((s) => '/' + s));
  for (const s of scripts) assert.ok(fs.existsSync(path.join(SRC, s)), s + ' exists');
  for (const s of [...styles, '/icons/icon-32.png']) assert.ok(fs.existsSync(path.join(SRC, s)), s + ' exists');
  // Scripts only from files: no inline code, no deferral, no inline handlers.
  assert.doesNotMatch(html, /<script(?![^>]*\bsrc=)[^>]*>/);
  assert.doesNotMatch(html, /<script[^>]*\b(defer|async|type="module")/);
  assert.doesNotMatch(html, /\son[a-z]+\s*=/i);
});

test('every id page code looks up by a literal exists exactly once in the page, or is built by script', () => {
  const idCounts = new Map();
  for (const id of matchAll(html, /\sid="([^"]+)"/g)) idCounts.set(id, (idCounts.get(id) || 0) + 1);
  const duplicates = [...idCounts].filter(([, n]) => n > 1).map(([id]) => id);
  assert.deepEqual(duplicates, [], 'ids used more than once in index.html');

  const lookups = new Map();
  const built = new Set();
  for (const file of listFiles(SRC, '.js')) {
    const code = fs.readFileSync(file, 'utf8');
    const rel = path.relative(SRC, file);
    const found = [
      ...matchAll(code, /getElementById\(\s*['"`]([^'"`]+)['"`]\s*\)/g),
      ...matchAll(code, /\bbyId\(\s*['"`]([^'"`]+)['"`]\s*\)/g),
      ...matchAll(code, /querySelector(?:All)?\(\s*['"`]#([A-Za-z][\w-]*)['"`]\s*\)/g),
    ];
    for (const id of found) lookups.set(id, lookups.get(id) || rel);
    for (const id of [
      ...matchAll(code, /\.id\s*=\s*['"`]([\w-]+)['"`]/g),
      ...matchAll(code, /setAttribute\(\s*['"`]id['"`]\s*,\s*['"`]([\w-]+)['"`]/g),
      ...matchAll(code, /\bid=\\?["']([\w-]+)\\?["']/g),
    ]) built.add(id);
  }
  const missing = [...lookups].filter(([id]) => !idCounts.has(id) && !built.has(id)).map(([id, f]) => `${id} (${f})`);
  assert.deepEqual(missing, [], 'ids looked up but not in index.html');
});
