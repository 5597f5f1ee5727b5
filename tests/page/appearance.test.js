'use strict';
// The appearance appliers of QorSettingsController, and the appearance the
// page shows while its scripts load, from the stored settings.
const test = require('node:test');
const assert = require('node:assert/strict');
const { createPage } = require('../helpers/page-env');

const SCRIPTS = ['shared/storage.js', 'shared/settings-controller.js'];

function pageWith(storedSettings) {
  return createPage(SCRIPTS, {
    beforeScripts(window) {
      if (storedSettings !== undefined) {
        const text = typeof storedSettings === 'string' ? storedSettings : JSON.stringify(storedSettings);
        window.localStorage.setItem('qornote_settings', text);
      }
    },
  });
}

const accentOf = (el) => ['--accent', '--accent-light', '--accent-hover', '--accent-text']
  .map((p) => el.style.getPropertyValue(p));

test('accent colours: hover shade, light fill and the label colour that reads best on the accent', () => {
  const page = pageWith();
  const C = page.window.QorSettingsController;
  const rows = [
    ['#f59e0b', ['#f59e0b', 'rgba(245, 158, 11, 0.16)', '#d88b0a', '#0f172a']],
    ['#6366f1', ['#6366f1', 'rgba(99, 102, 241, 0.16)', '#575ad4', '#ffffff']],
    ['#ffffff', ['#ffffff', 'rgba(255, 255, 255, 0.16)', '#e0e0e0', '#0f172a']],
    ['#000000', ['#000000', 'rgba(0, 0, 0, 0.16)', '#000000', '#ffffff']],
    // A mid grey reads better in dark text (8:1) than in white (2.5:1).
    ['#a5a5a5', ['#a5a5a5', 'rgba(165, 165, 165, 0.16)', '#919191', '#0f172a']],
    // White on these presets was 2.5 to 3.5:1.
    ['emerald', ['#10b981', 'rgba(16, 185, 129, 0.16)', '#0ea372', '#0f172a']],
    ['cyan', ['#0ea5e9', 'rgba(14, 165, 233, 0.16)', '#0c91cd', '#0f172a']],
    ['sunset', ['#f97316', 'rgba(249, 115, 22, 0.16)', '#db6513', '#0f172a']],
    ['rose', ['#ec4899', 'rgba(236, 72, 153, 0.16)', '#d03f87', '#0f172a']],
    ['#fc0', ['#fc0', 'rgba(255, 204, 0, 0.16)', '#e0b400', '#0f172a']],
    ['amber', ['#f59e0b', 'rgba(245, 158, 11, 0.16)', '#d88b0a', '#0f172a']],
    ['indigo', ['#6366f1', 'rgba(99, 102, 241, 0.16)', '#575ad4', '#ffffff']],
  ];
  for (const [value, expected] of rows) {
    C.applyAccentColor(value);
    assert.deepEqual(accentOf(page.document.body), expected, value + ' on the body');
    assert.deepEqual(accentOf(page.document.documentElement), expected, value + ' on the root');
  }
  assert.deepEqual({ ...C.hexToRgb('not a colour') }, { r: 99, g: 102, b: 241 });
  assert.equal(C.shadeHex('#ff8000', 50), '#ffc000');
  page.close();
});

test('"default" and every damaged accent value leave the theme accent, and no text reaches a style', () => {
  const page = pageWith();
  const C = page.window.QorSettingsController;
  const pageConsole = page.window.console;
  const warn = pageConsole.warn;
  const warnings = [];
  pageConsole.warn = (...args) => warnings.push(args.join(' '));
  try {
    for (const value of ['default', '', null, '#12345', '#ggg', 'red', '#fff; background: url(x)',
      'var(--danger)', 42, { color: '#fff' }, 'constructor', '__proto__']) {
      C.applyAccentColor('#6366f1');
      C.applyAccentColor(value);
      assert.deepEqual(accentOf(page.document.body), ['', '', '', ''], JSON.stringify(value));
      assert.deepEqual(accentOf(page.document.documentElement), ['', '', '', ''], JSON.stringify(value));
    }
  } finally {
    pageConsole.warn = warn;
  }
  assert.ok(warnings.some((w) => w.includes('url(x)')), 'a damaged value is named on the console');
  page.close();
});

test('font family, font size and layout mode take the default for anything outside their tables', () => {
  const page = pageWith();
  const C = page.window.QorSettingsController;
  const body = page.document.body;
  const families = [['serif', 'var(--font-serif)'], ['geometric', 'var(--font-geometric)'], ['comic', 'var(--font-sans)'],
    ['toString', 'var(--font-sans)'], [undefined, 'var(--font-sans)']];
  for (const [key, value] of families) {
    assert.equal(C.applyFontFamily(key), value);
    assert.equal(body.style.getPropertyValue('--font-family'), value);
  }
  const sizes = [[15, 15], [13, 13], ['small', 13], ['normal', 14], ['large', 16], ['13', 13], ['13px', 13],
    ['16', 16], ['16px', 16], ['15px', 14], ['huge', 14], [NaN, 14], [Infinity, 14], [-3, 14], [4000, 14],
    ['1e9', 14], [null, 14]];
  for (const [size, px] of sizes) {
    assert.equal(C.applyFontSize(size), px, String(size));
    assert.equal(page.document.documentElement.style.getPropertyValue('--font-size'), px + 'px', String(size));
  }
  for (const [mode, applied] of [['elegant', 'elegant'], ['dynamic', 'dynamic'], ['wide', 'default'], [undefined, 'default']]) {
    assert.equal(C.applyLayoutMode(mode), applied);
    assert.equal(body.getAttribute('data-desktop-layout'), applied);
    assert.equal(page.document.documentElement.getAttribute('data-desktop-layout'), applied);
  }
  page.close();
});

test('the stored appearance is on the page as soon as the scripts have run', () => {
  const rows = [
    [{ theme: 'midnight', accentColor: 'rose', fontFamily: 'mono', fontSize: 16, desktopLayoutMode: 'elegant' },
      { theme: 'midnight', accent: '#ec4899', font: 'var(--font-mono)', size: '16px', layout: 'elegant' }],
    [undefined, { theme: 'paper', accent: '', font: 'var(--font-sans)', size: '14px', layout: 'default' }],
    ['{not json', { theme: 'paper', accent: '', font: 'var(--font-sans)', size: '14px', layout: 'default' }],
    [{ theme: '"><script>', accentColor: 'url(javascript:x)', fontFamily: 7, fontSize: 'x', desktopLayoutMode: [] },
      { theme: 'paper', accent: '', font: 'var(--font-sans)', size: '14px', layout: 'default' }],
  ];
  for (const [stored, want] of rows) {
    const page = pageWith(stored);
    const body = page.document.body;
    assert.deepEqual({
      theme: body.getAttribute('data-theme'),
      accent: body.style.getPropertyValue('--accent'),
      font: body.style.getPropertyValue('--font-family'),
      size: body.style.getPropertyValue('--font-size'),
      layout: body.getAttribute('data-desktop-layout'),
    }, want, JSON.stringify(stored));
    assert.equal(page.document.documentElement.hasAttribute('data-theme'), false, 'the root keeps Paper');
    page.close();
  }
});
