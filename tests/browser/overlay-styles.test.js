'use strict';
// Menus, dialogs, pickers and the alarm banner: readable in every theme,
// inside the smallest window, reachable by keyboard with the focus shown.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, waitForNote } = require('../helpers/page-session');
const { THEMES, seedStore, STILL } = require('../helpers/look-seed');
const { openLayer, inPage, measure, measureContrast } = require('../helpers/real-layers');

const session = pageSession(test, test.before, test.after);
test.afterEach(() => session.reset());

const TEXT = 4.5;

// The layers' texts unhovered are in contrast.test.js; here the states a
// pointer gives them, on the page's own menus and banner.
test('hovered: a code-language item and the alarm banner\'s buttons stay readable in every theme', async () => {
  const { page } = await session.open({ realStorage: true, init: seedStore({ editorMode: 'preview' }) });
  await waitForNote(page, 'Live guide');
  await page.waitForSelector('#preview-content .md-code-block');
  await page.addStyleTag({ content: STILL });
  const misses = [];
  const hovered = async (layer, label, sel) => {
    await page.evaluate(inPage(openLayer(layer)));
    await page.hover(sel);
    for (const theme of THEMES) {
      await page.evaluate((name) => document.body.setAttribute('data-theme', name), theme);
      const { misses: m, missing } = await page.evaluate(measure(measureContrast, [[label, sel + ':hover', TEXT]]));
      assert.deepEqual(missing, [], label + ' is hovered');
      misses.push(...m.map((x) => theme + ': ' + x));
    }
    await page.mouse.move(1, 700);
  };
  await hovered('code language menu', 'hovered language', '.md-code-lang-item:not(.is-active)');
  await hovered('alarm banner', 'hovered snooze button', '.alarm-btn-snooze');
  await hovered('alarm banner', 'hovered dismiss button', '.alarm-btn-dismiss');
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
    const ringContrast = await page.evaluate(measure(measureContrast, [['focus ring', '#ring-probe', 3]]));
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

// Things side by side line up: a dialog's buttons are one height and one
// roundness, a striped task card's text starts where the others' does, an
// icon before a button's label keeps a gap.
test('dialog buttons match their neighbours, striped task cards line up, button icons keep their gap', async () => {
  const { page } = await session.open({ realStorage: true, init: seedStore({ editorMode: 'preview' }) });
  await waitForNote(page, 'Live guide');
  await page.addStyleTag({ content: STILL });
  const shape = (sel) => page.$eval(sel, (el) => [getComputedStyle(el).borderRadius, el.getBoundingClientRect().height]);
  await page.evaluate(inPage(openLayer('confirm dialog')));
  assert.deepEqual(await shape('#btn-confirm-delete'), await shape('#btn-cancel-delete'), 'Delete beside Cancel');
  await page.evaluate(inPage(openLayer('alarm settings')));
  const gaps = await page.$$eval('#btn-preview-alarm-sound, #btn-preview-taskbar-flash', (bs) => bs.map((b) => {
    const [icon, , label] = [b.children[0], null, b.children[1]];
    return Math.round(label.getBoundingClientRect().left - icon.getBoundingClientRect().right);
  }));
  assert.ok(gaps.every((g) => g >= 4), 'a gap between icon and label: ' + gaps);
  await page.evaluate(inPage(openLayer('tasks filter menu')));
  const lefts = await page.$$eval('#tasks-list .task-card:not(.is-done) .task-text', (els) => els.map((el) => Math.round(el.getBoundingClientRect().left)));
  assert.equal(new Set(lefts).size, 1, 'task texts start at one x: ' + lefts);
});
