'use strict';
// Typewriter scrolling, caret keeping and focus dimming in Chromium on long
// notes: where the caret line sits after typing, moving and slash insertions,
// and where the slash menu stands by it.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, withFakeClock, pauseClock, toastShown, waitForPage } = require('../helpers/page-session');

const session = pageSession(test, test.before, test.after);
test.afterEach(() => session.reset());

const T0 = Date.UTC(2026, 0, 1);
const NOTE = { folder: 'General', folderId: 'general', isLocked: false, lockMetadata: null, pinned: false, createdAt: T0, updatedAt: T0, tags: [] };
const LINES = (n) => Array.from({ length: n }, (_, i) => 'Line ' + (i + 1) + ' of the long note').join('\n');

async function openNote(content, settings, extra = {}) {
  const notes = [Object.assign({}, NOTE, { id: 'note_a', title: 'Long', content })];
  const { page, errors } = await session.open(Object.assign({ realStorage: true, notes, settings }, extra));
  await page.waitForFunction((len) => document.getElementById('note-textarea').value.length === len, content.length);
  // The settings may be applied after the note shows: type only once the mode is on.
  if (settings && settings.typewriterMode) await page.waitForSelector('#note-textarea.typewriter-mode', { state: 'attached' });
  return { page, errors };
}

const frame = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

// Where the caret line sits in the part of the pane the user sees (the text
// box is cut by its pane), as a fraction of that part's height: its top in
// the Raw text, its middle in the Live view. The Raw caret line is found
// from the line height: these lines never wrap.
function caretPlace(page, mode) {
  return page.evaluate((raw) => {
    const el = document.getElementById(raw ? 'note-textarea' : 'preview-content');
    const pane = document.getElementById(raw ? 'edit-pane' : 'preview-pane').getBoundingClientRect();
    const box = el.getBoundingClientRect();
    const status = document.querySelector('.editor-statusbar').getBoundingClientRect();
    const top = Math.max(box.top, pane.top, 0);
    const bottom = Math.min(box.bottom, pane.bottom, status.top, innerHeight);
    let line;
    if (raw) {
      const cs = getComputedStyle(el);
      const height = parseFloat(cs.lineHeight);
      const index = el.value.slice(0, el.selectionStart).split('\n').length - 1;
      const lineTop = box.top + parseFloat(cs.paddingTop) + index * height - el.scrollTop;
      line = { top: lineTop, bottom: lineTop + height };
    } else {
      line = getSelection().getRangeAt(0).getClientRects()[0];
    }
    const mark = raw ? line.top : (line.top + line.bottom) / 2;
    return { at: (mark - top) / (bottom - top), top: line.top - top, bottom: bottom - line.bottom };
  }, mode === 'edit');
}

// Puts the caret at the end of the given line (Raw) or paragraph (Live).
async function caretAtEndOf(page, mode, n) {
  await page.evaluate(([raw, index]) => {
    if (raw) {
      const ta = document.getElementById('note-textarea');
      ta.focus();
      const at = ta.value.split('\n').slice(0, index).join('\n').length;
      ta.setSelectionRange(at, at);
      return;
    }
    const live = document.getElementById('preview-content');
    live.focus();
    const text = live.children[index - 1].lastChild;
    getSelection().collapse(text, text.length);
  }, [mode === 'edit', n]);
}

// In the middle and at the end of the note (where only the room below the
// text lets the last line come up), at two window sizes.
const TYPEWRITER_ROWS = [
  [1280, 800, 200, 400],
  [1280, 800, 150, 150],
  [700, 600, 150, 150],
];

test('typewriter: the caret line sits at 42 % of what the user sees of the pane, in the Raw text and the Live view', async () => {
  for (const [width, height, line, count] of TYPEWRITER_ROWS) for (const mode of ['edit', 'preview']) {
    const name = `${mode} ${width}x${height} line ${line} of ${count}`;
    const content = mode === 'edit' ? LINES(count) : LINES(count).replace(/\n/g, '\n\n');
    const { page, errors } = await openNote(content, { editorMode: mode, typewriterMode: true });
    await page.setViewportSize({ width, height });
    if (mode === 'preview') await page.waitForFunction((n) => document.querySelectorAll('#preview-content > p').length === n, count);
    await caretAtEndOf(page, mode, line);
    await page.keyboard.type(' typed');
    await frame(page);
    const place = await caretPlace(page, mode);
    assert.ok(Math.abs(place.at - 0.42) <= 0.01, name + ' ' + JSON.stringify(place));
    const sep = mode === 'edit' ? '\n' : '\n\n';
    const want = (content + sep).replace(`Line ${line} of the long note${sep}`, `Line ${line} of the long note typed${sep}`).slice(0, -sep.length);
    await waitForPage(page, async (w) => (await window.QorStorage.getNotes())[0].content === w, want);

    // The room above the text (40 % of the window) lets the first line come down to the line too.
    await page.keyboard.press('Control+Home');
    await page.keyboard.type('a');
    await frame(page);
    const first = await caretPlace(page, mode);
    assert.ok(Math.abs(first.at - 0.42) <= 0.01, name + ' first line ' + JSON.stringify(first));
    assert.deepEqual(errors, []);
    await page.close();
  }
});

test('Raw text: after a resize, typewriter off and on again, typing at the end keeps the caret line in view; off leaves no empty room', async () => {
  const { page, errors } = await openNote(LINES(2000), { editorMode: 'edit' });
  await page.focus('#note-textarea');
  await page.keyboard.press('Alt+t');
  await toastShown(page, 'Typewriter Mode enabled 🎯');
  await page.keyboard.press('Control+End');
  await page.keyboard.type('x');
  await page.setViewportSize({ width: 900, height: 600 });
  await page.waitForFunction(() => !document.documentElement.classList.contains('is-window-resizing'));
  await page.keyboard.press('Alt+t');
  await toastShown(page, 'Typewriter Mode disabled');
  await frame(page);
  const end = await page.evaluate(() => {
    const ta = document.getElementById('note-textarea');
    return { top: ta.scrollTop, max: ta.scrollHeight - ta.clientHeight };
  });
  assert.ok(end.top <= end.max && end.top >= end.max - 2, JSON.stringify(end));
  await page.keyboard.press('Alt+t');
  await page.keyboard.press('Control+End');
  await page.keyboard.type('yz');
  await frame(page);
  const place = await caretPlace(page, 'edit');
  assert.ok(place.top >= 0 && place.bottom >= 0, JSON.stringify(place));
  assert.equal(await page.evaluate(() => document.getElementById('note-textarea').classList.contains('typewriter-mode')), true);
  await waitForPage(page, async (want) => (await window.QorStorage.getNotes())[0].content === want, LINES(2000) + 'xyz');
  await waitForPage(page, async () => (await window.QorStorage.getSettings()).typewriterMode === true);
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

test('Live slash menu: filtered, it stands on the caret; an insertion below the last line scrolls the caret into view', async () => {
  const content = LINES(40).replace(/\n/g, '\n\n');
  const { page, errors } = await openNote(content, { editorMode: 'preview' });
  await page.waitForFunction(() => document.querySelectorAll('#preview-content > p').length === 40);
  // Ctrl+End at once, while the view just shown is still being put back at
  // its place, which a loaded machine does late: the key wins over it.
  await page.evaluate(() => document.getElementById('btn-mode-edit').click());
  await page.evaluate(() => document.getElementById('btn-mode-preview').click());
  await page.focus('#preview-content');
  await page.keyboard.press('Control+End');
  await page.keyboard.type(' /h2');
  await page.waitForSelector('#slash-command-menu:not(.hidden)');
  const place = () => page.evaluate(() => {
    const m = document.getElementById('slash-command-menu').getBoundingClientRect();
    const caret = getSelection().getRangeAt(0).getClientRects()[0];
    return { items: document.querySelectorAll('.slash-command-item').length, gapAbove: caret.top - m.bottom, gapBelow: m.top - caret.bottom };
  });
  // Within part of a line of the caret: the note under the fixed menu may
  // still move a little while the caret is kept in view (a menu placed by its
  // full height stands some 200 px off).
  const onCaret = (m) => m.items === 1 && ((m.gapAbove >= 0 && m.gapAbove <= 16) || (m.gapBelow >= 0 && m.gapBelow <= 16));
  // Near the bottom the menu goes above the caret, by the height it is drawn
  // once the filter has shortened it (read over a few frames, not at its first one).
  let menu = await place();
  for (let i = 0; i < 10 && !onCaret(menu); i++) {
    await frame(page);
    menu = await place();
  }
  assert.equal(menu.items, 1, JSON.stringify(menu));
  assert.ok(onCaret(menu), JSON.stringify(menu));

  // Chosen with the mouse: no key follows that would bring the caret into view.
  await page.click('.slash-command-item');
  await frame(page);
  const caret = await page.evaluate(() => {
    const live = document.getElementById('preview-content');
    const pane = document.getElementById('preview-pane').getBoundingClientRect();
    const node = getSelection().anchorNode;
    const el = node.nodeType === 1 ? node : node.parentElement;
    const line = el.closest('h2').getBoundingClientRect();
    return { bottom: line.bottom, visibleBottom: Math.min(live.getBoundingClientRect().bottom, pane.bottom) };
  });
  assert.ok(caret.bottom <= caret.visibleBottom, JSON.stringify(caret));
  await page.keyboard.type('Title');
  await waitForPage(page, async (want) => (await window.QorStorage.getNotes())[0].content === want,
    content.replace('Line 40 of the long note', 'Line 40 of the long note\n\n## Title'));
  assert.deepEqual(errors, []);
});

// The query typed after "/" in the Raw text | the Raw text after typing "go " | the colour the Live view shows it in.
const COLOURED_SLASH_ROWS = [
  ['highlight green', '==green:go highlighted text==', 'mark.md-mark-green'],
  ['blue ink', '@@blue:go text@@', 'span.md-color-blue'],
];

test('Raw slash: a coloured highlight or ink puts the caret into its placeholder, so typing keeps the colour', async () => {
  for (const [query, want, shown] of COLOURED_SLASH_ROWS) {
    const { page, errors } = await openNote('Intro\n', { editorMode: 'edit' });
    await page.focus('#note-textarea');
    await page.keyboard.press('Control+End');
    await page.keyboard.type('/' + query);
    await page.waitForSelector('#slash-command-menu:not(.hidden)');
    await page.keyboard.press('Enter');
    await page.keyboard.type('go ');
    assert.equal(await page.inputValue('#note-textarea'), 'Intro\n' + want, query);
    await page.click('#btn-mode-preview');
    assert.equal(await page.$eval('#preview-content ' + shown, (el) => el.textContent), want.replace(/^(==|@@)[a-z]+:|(==|@@)$/g, ''), query);
    await waitForPage(page, async (w) => (await window.QorStorage.getNotes())[0].content === w, 'Intro\n' + want);
    assert.deepEqual(errors, [], query);
    await page.close();
  }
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
