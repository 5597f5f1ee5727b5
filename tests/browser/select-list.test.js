'use strict';
// A select's opened list is the page's own: drawn in the theme, driven by a
// select's keys, and what it chooses is what the page stores.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, waitForNote } = require('../helpers/page-session');
const { openLayer, inPage } = require('../helpers/real-layers');

const session = pageSession(test, test.before, test.after);
test.afterEach(() => session.reset());

const LIST = '.select-list[role="listbox"]';

// The open list as the user sees it: its rows, the active and the chosen one,
// and its look beside the dialog's surface and the select's font.
const shownList = (page) => page.evaluate(() => {
  const list = document.querySelector('.select-list[role="listbox"]');
  if (!list) return null;
  const rows = [...list.querySelectorAll('[role="option"]')];
  const select = document.querySelector('select[aria-expanded="true"]');
  const box = list.getBoundingClientRect();
  const field = select.getBoundingClientRect();
  const dialog = select.closest('.modal-dialog');
  return {
    rows: rows.map((r) => r.textContent),
    active: rows.findIndex((r) => r.id === list.getAttribute('aria-activedescendant')),
    chosen: rows.findIndex((r) => r.getAttribute('aria-selected') === 'true'),
    focused: document.activeElement === list,
    below: Math.abs(box.top - field.bottom) <= 4 || Math.abs(box.bottom - field.top) <= 4,
    inWindow: box.top >= 0 && box.bottom <= innerHeight && box.left >= 0 && box.right <= innerWidth,
    background: getComputedStyle(list).backgroundColor,
    surface: getComputedStyle(dialog || document.body).backgroundColor,
    font: getComputedStyle(list).fontFamily === getComputedStyle(select).fontFamily,
    options: [...select.options].map((o) => o.textContent),
  };
});

test('a select opens the page\'s list: keys and clicks choose, Escape leaves it, the choice is stored', async () => {
  const { page, errors } = await session.open({ realStorage: true });
  await waitForNote(page);
  await page.evaluate(async () => {
    for (const name of ['Work', 'Wiki', 'Archive']) await window.QorStorage.createFolder(name);
  });
  await page.evaluate(inPage(openLayer('import dialog')));
  const select = '#select-import-target-folder';
  await page.click(select);
  let list = await shownList(page);
  assert.ok(list, 'a click opens the page\'s list');
  assert.deepEqual(list.rows, list.options);
  assert.deepEqual([list.active, list.chosen, list.focused, list.below, list.inWindow, list.font], [list.chosen, list.chosen, true, true, true, true]);
  assert.equal(list.background, list.surface, 'the list is drawn on the dialog\'s surface');

  // Type-ahead past the folder sign, the same letter again goes on; End and Home; Enter chooses.
  const activeText = async () => { const l = await shownList(page); return l.rows[l.active]; };
  await page.keyboard.type('ar');
  assert.match(await activeText(), /Archive/);
  await page.keyboard.type('w');
  const first = await activeText();
  assert.match(first, /Wiki|Work/, 'a letter that goes on no row starts again');
  await page.keyboard.type('w');
  assert.match(await activeText(), /Wiki|Work/);
  assert.notEqual(await activeText(), first, 'w again goes to the next row starting with w');
  await page.keyboard.press('End');
  await page.keyboard.press('Home');
  await page.keyboard.press('ArrowDown');
  const picked = await activeText();
  await page.evaluate((s) => { window.changes = 0; document.querySelector(s).addEventListener('change', () => window.changes++); }, select);
  await page.keyboard.press('Enter');
  assert.equal(await shownList(page), null);
  assert.deepEqual(await page.evaluate((s) => { const el = document.querySelector(s);
    return [el.options[el.selectedIndex].textContent, window.changes, document.activeElement === el]; }, select), [picked, 1, true]);

  // Escape closes the list only, the value kept; a second Escape closes the dialog.
  await page.keyboard.press('Alt+ArrowDown');
  assert.ok(await shownList(page), 'Alt+Down opens it');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Escape');
  assert.deepEqual(await page.evaluate((s) => { const el = document.querySelector(s);
    return [!!document.querySelector('.select-list'), el.options[el.selectedIndex].textContent, document.getElementById('modal-import-notes').classList.contains('open')]; }, select),
  [false, picked, true]);
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.getElementById('modal-import-notes').classList.contains('open')), false);

  // In the preferences a click on a row chooses it, and the setting is stored.
  await page.evaluate(inPage(openLayer('preferences')));
  await page.click('#toggle-autobackup + .switch-slider');
  await page.waitForFunction(() => !document.getElementById('autobackup-options-container').hasAttribute('inert'));
  await page.click('#select-autobackup-freq');
  await page.click(`${LIST} [role="option"]:text-is("Every 4 hours")`);
  await page.waitForFunction(async () => (await window.QorStorage.getAutoBackupConfig()).frequency === '4hours');
  assert.equal(await page.inputValue('#select-autobackup-freq'), '4hours');
  // A press outside closes the list and changes nothing.
  await page.click('#select-autobackup-freq');
  await page.mouse.click(5, 5);
  assert.deepEqual([await shownList(page), await page.inputValue('#select-autobackup-freq')], [null, '4hours']);
  assert.deepEqual(errors, []);
});

test('every select of the page opens the list in the theme\'s colours, light and dark', async () => {
  const { page, errors } = await session.open({ realStorage: true });
  await waitForNote(page);
  const misses = [];
  for (const theme of ['paper', 'obsidian']) {
    await page.evaluate((name) => document.body.setAttribute('data-theme', name), theme);
    for (const [layer, selects] of [
      ['alarm settings', ['#select-alarm-sound-preset', '#select-alarm-play-mode', '#select-alarm-blink-duration']],
      ['preferences', ['#setting-trash-purge-days']],
      ['trash dialog', ['#select-trash-purge-days']],
      ['import dialog', ['#select-import-target-folder']],
    ]) {
      await page.evaluate(inPage(openLayer(layer)));
      for (const select of selects) {
        await page.click(select);
        const list = await shownList(page);
        if (!list) { misses.push(`${theme} ${select}: no list`); continue; }
        if (list.background !== list.surface || !list.font || !list.inWindow || list.rows.join() !== list.options.join()) {
          misses.push(`${theme} ${select}: ${JSON.stringify(list)}`);
        }
        await page.keyboard.press('Escape');
      }
    }
  }
  assert.deepEqual(misses, []);
  assert.deepEqual(errors, []);
});
