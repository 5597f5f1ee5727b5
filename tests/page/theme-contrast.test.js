'use strict';
// Reads the theme tokens straight from the style sheet and checks that main
// and muted text stay readable on the main background in every theme.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { SRC } = require('../helpers/page-env');

const css = fs.readFileSync(path.join(SRC, 'shared/global.css'), 'utf8');
const THEMES = ['paper', 'obsidian', 'sepia', 'nordic', 'forest', 'midnight', 'sage', 'alabaster', 'espresso', 'twilight'];

function declarations(block) {
  const out = {};
  for (const m of block.matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)) out[m[1]] = m[2].trim();
  return out;
}

// The root's values: every block whose selectors include :root (the
// structure, then Paper's colours, which also mark a "paper" subtree).
function rootTokens() {
  const out = {};
  for (const m of css.replace(/\/\*[\s\S]*?\*\//g, '').matchAll(/([^{}]*)\{([^}]*)\}/g)) {
    if (m[1].split(',').some((sel) => sel.trim() === ':root')) Object.assign(out, declarations(m[2]));
  }
  return out;
}

function tokensOf(theme) {
  const root = rootTokens();
  if (theme === 'paper') return root;
  const own = css.match(new RegExp(`\\[data-theme="${theme}"\\]\\s*\\{([^}]*)\\}`));
  assert.ok(own, `a rule of its own for ${theme}`);
  return Object.assign({}, root, declarations(own[1]));
}

function luminance(hex) {
  const m = /^#([0-9a-f]{6})$/i.exec(hex);
  assert.ok(m, `${hex} is a #rrggbb colour`);
  const [r, g, b] = [0, 2, 4].map((i) => parseInt(m[1].slice(i, i + 2), 16) / 255)
    .map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

function contrast(a, b) {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

test('main and muted text reach 4.5:1 on the main background in every theme', () => {
  const failing = [];
  for (const theme of THEMES) {
    const t = tokensOf(theme);
    for (const token of ['--text-main', '--text-muted']) {
      const ratio = contrast(t[token], t['--bg-primary']);
      if (ratio < 4.5) failing.push(`${theme} ${token} ${ratio.toFixed(2)}:1`);
    }
  }
  assert.deepEqual(failing, []);
});

test('sepia and nordic keep the root status colours and shadows; the others set their own', () => {
  const root = tokensOf('paper');
  for (const theme of ['sepia', 'nordic']) {
    const t = tokensOf(theme);
    for (const token of ['--success', '--danger', '--warning', '--shadow-sm', '--shadow-lg']) {
      assert.equal(t[token], root[token], `${theme} ${token}`);
    }
  }
  for (const theme of ['obsidian', 'forest', 'midnight', 'espresso', 'twilight']) {
    assert.notEqual(tokensOf(theme)['--danger'], root['--danger'], `${theme} has its own --danger`);
  }
});
