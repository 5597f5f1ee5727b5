'use strict';
// Menus, dialogs, pickers and the alarm banner: readable in every theme,
// inside the smallest window, reachable by keyboard with the focus shown.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, waitForNote } = require('../helpers/page-session');
const { THEMES, LAYERS, seedStore, measureContrast, STILL } = require('../helpers/look-seed');

const session = pageSession(test, test.before, test.after);
test.afterEach(() => session.reset());

const TEXT = 4.5;
const PAIRS = [
  ['code language item', '.md-code-lang-item:not(.is-active)', TEXT],
  ['current code language', '.md-code-lang-item.is-active', TEXT],
  ['code language search', '.md-code-lang-search', TEXT],
  ['alarm banner title', '.alarm-banner-title', TEXT],
  ['palette title', '.command-palette-item-title', TEXT],
  ['palette description', '.command-palette-item-desc', TEXT],
  ['palette badge', '.command-palette-badge', TEXT],
  ['palette footer', '.command-palette-footer', TEXT],
  ['calendar chip', '.cal-quick-chip:not(.is-selected)', TEXT],
  ['chosen chip', '.cal-quick-chip.is-selected', TEXT],
  ['weekday', '.cal-weekdays span', TEXT],
  ['day', '.cal-day:not(.is-today):not(.is-selected)', TEXT],
  ['today', '.cal-day.is-today', TEXT],
  ['save', '.cal-save-btn', TEXT],
  ['priority name', '.priority-opt-name', TEXT],
  ['priority description', '.priority-opt-desc', TEXT],
  ['high tag', '.priority-opt-tag.is-high', TEXT],
  ['medium tag', '.priority-opt-tag.is-medium', TEXT],
  ['low tag', '.priority-opt-tag.is-low', TEXT],
  ['slash header', '.slash-command-header', TEXT],
  ['slash title', '.slash-command-title', TEXT],
  ['slash description', '.slash-command-desc', TEXT],
  ['menu header', '.sort-dropdown-header', TEXT],
  ['menu option', '.sort-option-btn:not(.active)', TEXT],
  ['active menu option', '.sort-option-btn.active', TEXT],
];

test('menus, pickers, the palette and the alarm banner are readable in every theme, hovered or not', async () => {
  const { page } = await session.open({ realStorage: true, init: seedStore({}) });
  await waitForNote(page);
  await page.addStyleTag({ content: STILL });
  await page.evaluate((html) => {
    const box = document.createElement('div');
    box.id = 'layers';
    box.innerHTML = html;
    document.body.appendChild(box);
  }, LAYERS);
  const misses = [];
  for (const theme of THEMES) {
    await page.evaluate((name) => document.body.setAttribute('data-theme', name), theme);
    const { misses: m, missing } = await page.evaluate(measureContrast, PAIRS);
    assert.deepEqual(missing, []);
    misses.push(...m.map((x) => theme + ': ' + x));
    // Hovered: the banner's button and a code-language item.
    for (const [label, sel] of [['hovered banner button', '.alarm-btn-action'], ['hovered language', '.md-code-lang-item:not(.is-active)']]) {
      await page.hover(sel);
      const h = await page.evaluate(measureContrast, [[label, sel, TEXT]]);
      misses.push(...h.misses.map((x) => theme + ': ' + x));
    }
    await page.mouse.move(1, 700);
  }
  assert.deepEqual(misses, []);
});

test('in a 460 x 480 window the dialog fits, its buttons are reached by Tab, and the focus ring shows in every theme', async () => {
  const { page } = await session.open({ realStorage: true, init: seedStore({}) });
  await page.setViewportSize({ width: 460, height: 480 });
  await waitForNote(page);
  await page.addStyleTag({ content: STILL });
  await page.evaluate(() => document.getElementById('modal-alarm-settings').classList.add('open'));
  const box = await page.evaluate(() => {
    const r = document.querySelector('#modal-alarm-settings .modal-dialog').getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  });
  assert.ok(box.left >= 0 && box.top >= 0 && box.right <= 460 && box.bottom <= 480, JSON.stringify(box));
  await page.focus('#btn-close-alarm-settings');
  let reached = false;
  for (let i = 0; i < 30 && !reached; i++) {
    await page.keyboard.press('Tab');
    reached = await page.evaluate(() => document.activeElement && document.activeElement.id === 'btn-save-alarm-settings');
  }
  assert.ok(reached, 'Tab reaches the Save button');
  for (const theme of THEMES) {
    await page.evaluate((name) => document.body.setAttribute('data-theme', name), theme);
    const ring = await page.evaluate(() => {
      const el = document.activeElement;
      const s = getComputedStyle(el);
      const r = el.getBoundingClientRect();
      return { style: s.outlineStyle, width: s.outlineWidth, inside: r.bottom <= 480 && r.right <= 460 && r.top >= 0 };
    });
    assert.deepEqual(ring, { style: 'solid', width: '2px', inside: true }, theme);
    // The ring against the footer it is drawn over.
    await page.evaluate(() => {
      const el = document.activeElement;
      const probe = document.createElement('span');
      probe.id = 'ring-probe';
      probe.textContent = 'ring';
      probe.style.color = getComputedStyle(el).outlineColor;
      el.closest('.modal-footer').appendChild(probe);
    });
    const ringContrast = await page.evaluate(measureContrast, [['focus ring', '#ring-probe', 3]]);
    await page.evaluate(() => document.getElementById('ring-probe').remove());
    assert.deepEqual(ringContrast.misses, [], theme);
    await page.focus('#btn-save-alarm-settings');
  }
  // The notes sort menu opens inside the window too.
  await page.evaluate(() => document.getElementById('modal-alarm-settings').classList.remove('open'));
  await page.click('#btn-sort-notes');
  const menu = await page.evaluate(() => {
    const r = document.getElementById('sort-dropdown-menu').getBoundingClientRect();
    return r.left >= 0 && r.right <= 460 && r.height > 0;
  });
  assert.ok(menu, 'the sort menu is inside the window');
});
