'use strict';
// Typewriter scrolling, caret keeping and focus dimming in Chromium on long
// notes: where the caret line sits after typing and moving.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, withFakeClock, pauseClock, toastShown } = require('../helpers/page-session');

const session = pageSession(test, test.before, test.after);
test.afterEach(() => session.reset());

const T0 = Date.UTC(2026, 0, 1);
const NOTE = { folder: 'General', folderId: 'general', isLocked: false, lockMetadata: null, pinned: false, createdAt: T0, updatedAt: T0, tags: [] };
const LINES = (n) => Array.from({ length: n }, (_, i) => 'Line ' + (i + 1) + ' of the long note').join('\n');

async function openNote(content, settings, extra = {}) {
  const notes = [Object.assign({}, NOTE, { id: 'note_a', title: 'Long', content })];
  const { page, errors } = await session.open(Object.assign({ notes, settings }, extra));
  await page.waitForFunction((len) => document.getElementById('note-textarea').value.length === len, content.length);
  return { page, errors };
}

const frame = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

test('Raw text: Alt+T keeps the last line of a 2,000-line note at 42 %; the first line leaves the pane at the top; off leaves no empty room', async () => {
  const { page, errors } = await openNote(LINES(2000), { editorMode: 'edit' });
  await page.focus('#note-textarea');
  await page.keyboard.press('Alt+t');
  await toastShown(page, 'Typewriter Mode enabled 🎯');
  await page.keyboard.press('Control+End');
  await page.keyboard.type('xy');
  await frame(page);
  const at = await page.evaluate(() => {
    const ta = document.getElementById('note-textarea');
    const cs = getComputedStyle(ta);
    const line = parseFloat(cs.lineHeight);
    // The last line's top: the content's end less the bottom room and one line.
    const lastTop = ta.scrollHeight - parseFloat(cs.paddingBottom) - line;
    return { scrollTop: ta.scrollTop, want: lastTop - 0.42 * ta.clientHeight };
  });
  assert.ok(Math.abs(at.scrollTop - at.want) <= 3, JSON.stringify(at));
  assert.equal(await page.evaluate(() => document.getElementById('note-textarea').classList.contains('typewriter-mode')), true);

  await page.keyboard.press('Control+Home');
  await page.keyboard.type('a');
  await frame(page);
  assert.equal(await page.evaluate(() => document.getElementById('note-textarea').scrollTop), 0);

  await page.keyboard.press('Control+End');
  await page.keyboard.type('z');
  await page.keyboard.press('Alt+t');
  await toastShown(page, 'Typewriter Mode disabled');
  await frame(page);
  const end = await page.evaluate(() => {
    const ta = document.getElementById('note-textarea');
    return { top: ta.scrollTop, max: ta.scrollHeight - ta.clientHeight };
  });
  assert.ok(end.top <= end.max && end.top >= end.max - 2, JSON.stringify(end));
  await page.waitForFunction(async () => (await window.QorStorage.getSettings()).typewriterMode === false);
  assert.deepEqual(errors, []);
});

test('Live view: typing at the end keeps the caret line at 42 % with typewriter on', async () => {
  const { page, errors } = await openNote(LINES(2000).replace(/\n/g, '\n\n'), { editorMode: 'preview', typewriterMode: true });
  await page.waitForFunction(() => document.querySelectorAll('#preview-content > p').length === 2000);
  await page.focus('#preview-content');
  await page.keyboard.press('Control+End');
  await page.keyboard.type(' more');
  await frame(page);
  const at = await page.evaluate(() => {
    const live = document.getElementById('preview-content');
    const r = getSelection().getRangeAt(0).getClientRects()[0];
    return { centre: r.top + r.height / 2 - live.getBoundingClientRect().top, want: 0.42 * live.clientHeight };
  });
  assert.ok(Math.abs(at.centre - at.want) <= 3, JSON.stringify(at));
  assert.deepEqual(errors, []);
});

test('Live view with typewriter off: arrowing below the visible area keeps the caret 8 px above the bottom', async () => {
  const { page, errors } = await openNote(LINES(200).replace(/\n/g, '\n\n'), { editorMode: 'preview' });
  await page.waitForFunction(() => document.querySelectorAll('#preview-content > p').length === 200);
  await page.focus('#preview-content');
  await page.keyboard.press('Control+Home');
  for (let i = 0; i < 60; i++) await page.keyboard.press('ArrowDown');
  await frame(page);
  const at = await page.evaluate(() => {
    const live = document.getElementById('preview-content');
    const r = getSelection().getRangeAt(0).getClientRects()[0];
    const bottom = live.getBoundingClientRect().top + live.clientHeight;
    return { gap: bottom - r.bottom, scrolled: live.scrollTop };
  });
  assert.ok(at.scrolled > 0, JSON.stringify(at));
  assert.ok(at.gap >= 7, JSON.stringify(at));
  assert.deepEqual(errors, []);
});

test('focus dimming: on at the first key, lifted 2.2 s after the last, and at once on a mode switch', async (t) => {
  const { page, errors } = await openNote('short note', { editorMode: 'edit', focusDimming: true }, withFakeClock);
  t.after(() => page.clock.resume());
  await pauseClock(page);
  const dimmed = () => page.evaluate(() => [document.body, document.querySelector('.editor-body-container')]
    .map((el) => !!el && el.classList.contains('focus-dimmed-active')).join(' '));
  await page.focus('#note-textarea');
  assert.equal(await dimmed(), 'false false');
  await page.keyboard.type('a');
  assert.equal(await dimmed(), 'true true');
  await page.clock.runFor(1500);
  await page.keyboard.type('b');
  await page.clock.runFor(2150);
  assert.equal(await dimmed(), 'true true', 'the timer restarts with each key');
  await page.clock.runFor(100);
  assert.equal(await dimmed(), 'false false');
  await page.keyboard.type('c');
  assert.equal(await dimmed(), 'true true');
  await page.click('#btn-mode-preview');
  assert.equal(await dimmed(), 'false false');
  assert.deepEqual(errors, []);
});
