'use strict';
// Screenshots for a person to read, not compared by pixel: the Live guide
// note and the to-do view in each theme, the layout modes either side of
// 900 px, and the smallest window. Kept under test-results/screenshots.
// Not a test tier: `make screenshots` takes them.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { pageSession, waitForNote } = require('../helpers/page-session');
const { THEMES, seedStore, STILL } = require('../helpers/look-seed');
const { openLayer, inPage } = require('../helpers/real-layers');

const OUT = path.resolve(__dirname, '../../test-results/screenshots');
const session = pageSession(test, test.before, test.after);
test.afterEach(() => session.reset());

async function shoot(page, name) {
  const file = path.join(OUT, name + '.png');
  await page.screenshot({ path: file });
  assert.ok(fs.statSync(file).size > 5000, name + ' has content');
}

async function setTheme(page, theme) {
  await page.evaluate((name) => window.QorSettingsController.applyTheme(name), theme);
  await page.evaluate(() => document.fonts.ready);
}

test('the Live guide note and the to-do view in every theme', async () => {
  fs.mkdirSync(OUT, { recursive: true });
  const { page } = await session.open({ realStorage: true, init: seedStore({ editorMode: 'preview' }) });
  await waitForNote(page, 'Live guide');
  await page.waitForSelector('#preview-content .md-callout-example');
  await page.addStyleTag({ content: STILL });
  for (const theme of THEMES) {
    await setTheme(page, theme);
    await shoot(page, `live-guide-${theme}`);
    await page.evaluate(() => { document.getElementById('preview-content').scrollTop = 1e6; });
    await shoot(page, `live-guide-end-${theme}`);
    await page.evaluate(() => { document.getElementById('preview-content').scrollTop = 0; });
  }
  await page.click('#tab-btn-tasks');
  await page.waitForSelector('.task-due-badge.is-tomorrow');
  for (const theme of THEMES) {
    await setTheme(page, theme);
    await shoot(page, `tasks-${theme}`);
  }
});

test('layout modes either side of 900 px, and a 460 x 480 window', async () => {
  const { page } = await session.open({ realStorage: true, init: seedStore({ editorMode: 'preview' }) });
  await waitForNote(page, 'Live guide');
  await page.addStyleTag({ content: STILL });
  for (const mode of ['default', 'dynamic', 'elegant']) {
    await page.evaluate((m) => window.QorPage.applyDesktopLayoutMode(m), mode);
    for (const width of [899, 900]) {
      await page.setViewportSize({ width, height: 640 });
      await shoot(page, `layout-${mode}-${width}`);
    }
  }
  await page.evaluate(() => window.QorPage.applyDesktopLayoutMode('default'));
  await page.setViewportSize({ width: 460, height: 480 });
  for (const theme of ['paper', 'obsidian']) {
    await setTheme(page, theme);
    await shoot(page, `narrow-${theme}`);
  }
});

// The page's own layers, opened as a user opens them.
const SHOWN_LAYERS = ['preferences', 'alarm settings', 'command palette', 'trash dialog', 'templates dialog',
  'tasks drawer', 'calendar picker', 'priority picker', 'alarm banner'];

test('the dialogs, the palette, the tasks drawer, pickers and the alarm banner in four themes', async () => {
  fs.mkdirSync(OUT, { recursive: true });
  const { page } = await session.open({ realStorage: true, init: seedStore({}) });
  await waitForNote(page);
  await page.addStyleTag({ content: STILL });
  for (const name of SHOWN_LAYERS) {
    await page.evaluate(inPage(openLayer(name)));
    for (const theme of ['paper', 'sepia', 'nordic', 'espresso']) {
      await setTheme(page, theme);
      await shoot(page, `layer-${name.replace(/ /g, '-')}-${theme}`);
    }
  }
});
