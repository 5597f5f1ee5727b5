'use strict';
// Themes, accent, fonts and layout modes as the browser draws them, the
// first paint after a reload, and the note tabs above the editor.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, waitForNote, waitForPage, toastShown } = require('../helpers/page-session');
const { seedStore } = require('../helpers/look-seed');

const session = pageSession(test, test.before, test.after);
test.afterEach(() => session.reset());

// theme: bg-primary (editor canvas), bg-secondary (tab strip), bg-surface
// (body), text-main (header title)
const TOKENS = {
  paper: ['#faf9f6', '#f3f1eb', '#ffffff', '#1c1b1a'],
  obsidian: ['#0e1013', '#14171d', '#1a1e26', '#f1f5f9'],
  sepia: ['#fbf7ee', '#f2ebd9', '#fffdf9', '#2f251c'],
  nordic: ['#0f172a', '#1e293b', '#1e293b', '#f8fafc'],
  forest: ['#0d1512', '#131d18', '#18251f', '#edf6f0'],
  midnight: ['#120f1d', '#181427', '#1f1a32', '#f5f2fd'],
  sage: ['#f2f5f2', '#e6ece6', '#ffffff', '#18241c'],
  alabaster: ['#faf8f5', '#f0eae1', '#ffffff', '#262220'],
  espresso: ['#1a1715', '#24201c', '#2d2824', '#f5ece5'],
  twilight: ['#151821', '#1b202c', '#222838', '#e6ecf7'],
};

const rgb = (hex) => {
  const n = parseInt(hex.slice(1), 16);
  return `rgb(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255})`;
};

const surfaces = (page) => page.evaluate(() => {
  const bg = (sel) => getComputedStyle(document.querySelector(sel)).backgroundColor;
  return [bg('.editor-canvas'), bg('.desktop-note-tabs-strip'), bg('body'),
    getComputedStyle(document.getElementById('desktop-header-center-title')).color];
});

// Records, at the first frame that has a body, what that frame paints.
const recordFirstFrame = (page) => page.addInitScript(() => {
  window.__firstFrame = null;
  const tick = () => {
    if (document.body) {
      const style = getComputedStyle(document.body);
      window.__firstFrame = {
        theme: document.body.getAttribute('data-theme'),
        background: style.backgroundColor,
        accent: style.getPropertyValue('--accent').trim(),
        font: style.fontFamily.split(',')[0].replace(/"/g, ''),
      };
      return;
    }
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
});

test('each theme draws the surfaces from its tokens', async () => {
  const { page } = await session.open({ realStorage: true, init: seedStore({}) });
  await waitForNote(page);
  await page.addStyleTag({ content: '*{transition:none!important}' });
  for (const [theme, hexes] of Object.entries(TOKENS)) {
    await page.evaluate((name) => window.QorSettingsController.applyTheme(name), theme);
    assert.deepEqual(await surfaces(page), hexes.map(rgb), theme);
  }
  // A name outside the ten shows Paper.
  await page.evaluate(() => window.QorSettingsController.applyTheme('neon'));
  assert.deepEqual(await surfaces(page), TOKENS.paper.map(rgb));
});

test('the first frame after a reload already has the stored theme, accent and font', async () => {
  const stored = { theme: 'midnight', accentColor: 'emerald', fontFamily: 'serif', fontSize: 16 };
  const { page } = await session.open({
    realStorage: true,
    init: async (p) => { await seedStore(stored)(p); await recordFirstFrame(p); },
  });
  await waitForNote(page);
  assert.deepEqual(await page.evaluate(() => window.__firstFrame),
    { theme: 'midnight', background: rgb('#1f1a32'), accent: '#10b981', font: 'Charter' });
  // Chosen in the page, kept by the store, there again at the next first frame.
  await page.evaluate(async () => {
    await window.QorStorage.saveSettings({ theme: 'forest', accentColor: '#ff5500', fontFamily: 'mono' });
  });
  await page.reload();
  await waitForNote(page);
  assert.deepEqual(await page.evaluate(() => window.__firstFrame),
    { theme: 'forest', background: rgb('#18251f'), accent: '#ff5500', font: 'SF Mono' });
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).getPropertyValue('--font-size').trim()), '16px');
});

// Records the address of each image the page loads by script, and whether
// its start was over by then.
const recordScriptImages = (page) => page.addInitScript(() => {
  window.__scriptImages = [];
  const src = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, 'src');
  Object.defineProperty(HTMLImageElement.prototype, 'src', {
    ...src,
    set(value) {
      window.__scriptImages.push({ url: String(value), started: document.documentElement.hasAttribute('data-started') });
      src.set.call(this, value);
    },
  });
});

test('the start waits for the icons the page shows, and decodes those of closed menus and dialogs after it', async () => {
  const { page } = await session.open({
    realStorage: true,
    init: async (p) => { await seedStore({})(p); await recordScriptImages(p); },
  });
  await waitForNote(page);
  const icons = () => page.evaluate(() => {
    const urls = (value) => [...String(value).matchAll(/url\("((?:[^"\\]|\\.)*)"\)/g)].map((m) => m[1]);
    const shown = new Set();
    for (const el of document.body.getElementsByTagName('*')) {
      // The hidden view is laid out soon after the start, unseen.
      if (el.closest('.view-section:not(.active)') || !el.getClientRects().length) continue;
      for (const style of [getComputedStyle(el), getComputedStyle(el, '::before')]) urls(style.maskImage).forEach((u) => shown.add(u));
    }
    const root = getComputedStyle(document.documentElement);
    const declared = new Set([...root].filter((name) => name.startsWith('--icon-')).flatMap((name) => urls(root.getPropertyValue(name))));
    const loaded = (started) => [...new Set(window.__scriptImages.filter((r) => r.started === started).map((r) => r.url))].sort();
    return { before: loaded(false), after: loaded(true), shown: [...shown].sort(), declared: [...declared].sort() };
  });
  await waitForPage(page, () => window.__scriptImages.some((r) => r.started));
  const { before, after, shown, declared } = await icons();
  assert.ok(shown.length >= 4 && declared.length > shown.length * 2, `${declared.length} icons declared, ${shown.length} shown`);
  assert.deepEqual(before, shown);
  assert.deepEqual([...before, ...after].sort(), declared);
});

async function layoutAt(page, width, mode) {
  await page.setViewportSize({ width, height: 600 });
  await page.evaluate((m) => window.QorPage.applyDesktopLayoutMode(m), mode);
  return page.evaluate(() => {
    const shown = (sel) => { const el = document.querySelector(sel); return !!el && el.getClientRects().length > 0; };
    return { header: shown('.app-header'), rail: shown('#desktop-icon-rail'), actions: shown('#rail-action-group') };
  });
}

test('layout modes show the header, the rail and its actions by the window width', async () => {
  const { page } = await session.open({ realStorage: true, init: seedStore({}) });
  await waitForNote(page);
  const rows = [
    [1200, 'default', { header: true, rail: true, actions: false }],
    [899, 'default', { header: true, rail: false, actions: false }],
    [900, 'dynamic', { header: false, rail: true, actions: true }],
    [899, 'dynamic', { header: true, rail: false, actions: false }],
    [600, 'elegant', { header: false, rail: true, actions: true }],
    [1200, 'elegant', { header: false, rail: true, actions: true }],
    [600, 'unknown', { header: true, rail: false, actions: false }],
  ];
  for (const [width, mode, want] of rows) assert.deepEqual(await layoutAt(page, width, mode), want, `${mode} at ${width}`);
  // The workspace fills the window below the bars in every mode.
  for (const mode of ['default', 'dynamic', 'elegant']) {
    await layoutAt(page, 1000, mode);
    const bottom = await page.evaluate(() => document.querySelector('.workspace-container').getBoundingClientRect().bottom);
    assert.equal(bottom, 600, mode);
  }
  // A card of the preferences dialog stores its mode; the next start applies it.
  await page.click('#btn-rail-settings');
  await page.waitForSelector('#modal-settings.open');
  await page.focus('.layout-mode-card[data-layout-mode="elegant"]');
  await page.keyboard.press('Enter');
  await toastShown(page, 'Layout changed to Elegant');
  await page.reload();
  await waitForNote(page);
  assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-desktop-layout')), 'elegant');
});

test('a narrow window keeps the title bar, header, tabs and editor usable', async () => {
  const { page } = await session.open({ realStorage: true, init: seedStore({}) });
  await page.setViewportSize({ width: 460, height: 480 });
  await waitForNote(page);
  const boxes = await page.evaluate(() => {
    const box = (sel) => { const r = document.querySelector(sel).getBoundingClientRect(); return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, height: r.height }; };
    const tasks = document.getElementById('tab-btn-tasks');
    return {
      close: box('#btn-window-close'), settings: box('#btn-open-settings'), textarea: box('#note-textarea'),
      tasksTab: box('#tab-btn-tasks'), notesTab: box('#tab-btn-notes'), tasksLabelLines: tasks.querySelector('span').getClientRects().length,
      scrollWidth: document.documentElement.scrollWidth,
      statusHeight: document.querySelector('.editor-statusbar').getBoundingClientRect().height,
      statusLines: document.getElementById('stat-words').getClientRects().length,
    };
  });
  assert.ok(boxes.close.right <= 460 && boxes.settings.right <= 460, 'the window and header buttons are inside the window');
  assert.ok(boxes.textarea.height >= 150 && boxes.textarea.right <= 460, 'the editor keeps room to type');
  assert.equal(boxes.tasksLabelLines, 1, 'the To-Do label stays on one line');
  assert.ok(boxes.tasksTab.height <= 26, `the To-Do tab is one row high (${boxes.tasksTab.height})`);
  const width = (b) => b.right - b.left;
  assert.ok(Math.abs(width(boxes.tasksTab) - width(boxes.notesTab)) < 0.5, 'both halves of the switch are as wide');
  assert.equal(boxes.scrollWidth, 460, 'nothing sticks out sideways');
  assert.deepEqual([boxes.statusHeight, boxes.statusLines], [28, 1], 'the status bar keeps one row');
});

// ---- Note tabs ----

const tabState = (page) => page.evaluate(() => Array.from(document.querySelectorAll('#desktop-tabs-scroll .desktop-note-tab'))
  .map((t) => (t.classList.contains('active') ? '*' : '') + t.querySelector('.desktop-tab-title').textContent
    + (t.querySelector('.desktop-tab-close-btn') ? ' x' : '')));

function manyNotes(n) {
  const now = Date.now();
  return Array.from({ length: n }, (_, i) => ({
    id: 'note_' + i, title: 'Note ' + i, content: 'Body ' + i, createdAt: now - i * 1000, updatedAt: now - i * 1000,
    folderId: 'general', folder: 'General',
  }));
}

async function openFromList(page, id, title) {
  await page.click(`.note-item-card[data-note-id="${id}"]`);
  await waitForNote(page, title);
  await page.waitForFunction((t) => {
    const a = document.querySelector('#desktop-tabs-scroll .desktop-note-tab.active .desktop-tab-title');
    return a && a.textContent === t;
  }, title);
}

test('note tabs: opening adds at the front, at most eight, re-opening moves nothing', async () => {
  const { page } = await session.open({ realStorage: true, init: seedStore({}, { notes: manyNotes(10), activeId: 'note_0' }) });
  await waitForNote(page, 'Note 0');
  await page.waitForSelector('.desktop-note-tab');
  assert.deepEqual(await tabState(page), ['*Note 0']);
  for (let i = 1; i <= 8; i++) await openFromList(page, 'note_' + i, 'Note ' + i);
  // The ninth drops the tab open longest, at the end.
  assert.deepEqual(await tabState(page),
    ['*Note 8 x', 'Note 7 x', 'Note 6 x', 'Note 5 x', 'Note 4 x', 'Note 3 x', 'Note 2 x', 'Note 1 x']);
  await openFromList(page, 'note_5', 'Note 5');
  assert.deepEqual(await tabState(page),
    ['Note 8 x', 'Note 7 x', 'Note 6 x', '*Note 5 x', 'Note 4 x', 'Note 3 x', 'Note 2 x', 'Note 1 x']);
  // A tab switches notes by click and by keyboard.
  await page.click('.desktop-note-tab[data-note-id="note_2"]');
  await waitForNote(page, 'Note 2');
  await page.focus('.desktop-note-tab[data-note-id="note_7"]');
  await page.keyboard.press('Enter');
  await waitForNote(page, 'Note 7');
  assert.equal((await tabState(page))[1], '*Note 7 x');
});

test('note tabs: closing the active tab keeps the typing and opens the first tab', async () => {
  const { page } = await session.open({ realStorage: true, init: seedStore({}, { notes: manyNotes(3), activeId: 'note_0' }) });
  await waitForNote(page, 'Note 0');
  await openFromList(page, 'note_1', 'Note 1');
  await openFromList(page, 'note_2', 'Note 2');
  // Typed into the title and body, then the tab is closed before any save ran.
  await page.fill('#note-title-input', 'Renamed two');
  assert.equal((await tabState(page))[0], '*Renamed two x', 'the tab follows the title while typing');
  await page.click('#note-textarea');
  await page.keyboard.press('End');
  await page.keyboard.type(' typed at once');
  await page.click('.desktop-note-tab.active .desktop-tab-close-btn');
  await waitForNote(page, 'Note 1');
  assert.deepEqual(await tabState(page), ['*Note 1 x', 'Note 0 x']);
  const saved = await page.evaluate(async () => (await window.QorStorage.getNotes()).find((n) => n.id === 'note_2'));
  assert.equal(saved.title, 'Renamed two');
  assert.equal(saved.content, 'Body 2 typed at once');
  // Closing down to one tab leaves it without a close button.
  await page.click('.desktop-note-tab[data-note-id="note_0"] .desktop-tab-close-btn');
  await page.waitForFunction(() => document.querySelectorAll('.desktop-note-tab').length === 1);
  assert.deepEqual(await tabState(page), ['*Note 1']);
});

test('note tabs: a save landing while the active tab closes does not bring the tab back', async () => {
  const { page } = await session.open({ realStorage: true, init: seedStore({}, { notes: manyNotes(3), activeId: 'note_0' }) });
  await waitForNote(page, 'Note 0');
  await openFromList(page, 'note_1', 'Note 1');
  await openFromList(page, 'note_2', 'Note 2');
  // The strip is drawn again (as a save's end draws it) just before the
  // switch away from the closed note reaches the store.
  await page.evaluate(() => {
    const S = window.QorStorage;
    const set = S.setActiveNoteId;
    S.setActiveNoteId = async function (...args) {
      await window.QorPage.updateDesktopTabs();
      return set.apply(this, args);
    };
  });
  await page.click('.desktop-note-tab.active .desktop-tab-close-btn');
  await waitForNote(page, 'Note 1');
  await page.waitForFunction(() => document.querySelector('.desktop-note-tab.active[data-note-id="note_1"]'));
  assert.deepEqual(await tabState(page), ['*Note 1 x', 'Note 0 x']);
});

test('note tabs: a trashed note loses its tab, a locked one shows its title only, and the strip starts afresh', async () => {
  const notes = manyNotes(3);
  notes[2] = Object.assign(notes[2], { title: 'Locked one', content: '', isLocked: true, iv: 'aaaa', cipherText: 'bbbb' });
  const { page } = await session.open({ realStorage: true, init: seedStore({}, { notes, activeId: 'note_0' }) });
  await waitForNote(page, 'Note 0');
  await openFromList(page, 'note_1', 'Note 1');
  await openFromList(page, 'note_2', 'Locked one');
  const locked = await page.evaluate(() => document.querySelector('.desktop-note-tab.active').textContent);
  assert.equal(locked, 'Locked one×');
  await page.evaluate(async () => { await window.QorStorage.trashNote('note_1'); await window.QorPage.updateDesktopTabs(); });
  assert.deepEqual(await tabState(page), ['*Locked one x', 'Note 0 x']);
  // The list of tabs lives in the page only.
  await page.reload();
  await waitForNote(page);
  await page.waitForSelector('.desktop-note-tab');
  assert.equal((await tabState(page)).length, 1);
  // A long title is cut inside the tab's 80-160 px.
  const width = await page.evaluate(async () => {
    await window.QorStorage.saveNote({ id: 'note_0', title: 'A title far too long to fit inside one tab of the strip', content: 'x' });
    await window.QorPage.updateDesktopTabs();
    const tab = document.querySelector('.desktop-note-tab');
    const title = tab.querySelector('.desktop-tab-title');
    return { tab: tab.getBoundingClientRect().width, cut: title.scrollWidth > title.clientWidth, ellipsis: getComputedStyle(title).textOverflow };
  });
  assert.ok(width.tab >= 80 && width.tab <= 160, String(width.tab));
  assert.deepEqual([width.cut, width.ellipsis], [true, 'ellipsis']);
});

test('the preferences controls show the stored theme, font, size and custom accent', async () => {
  const stored = { theme: 'sage', fontFamily: 'swiss', fontSize: 16, accentColor: '#ff8800' };
  const { page } = await session.open({
    realStorage: true,
    init: seedStore(stored),
  });
  await waitForNote(page);
  const marks = await page.evaluate(() => {
    const active = (sel) => Array.from(document.querySelectorAll(sel)).filter((e) => e.classList.contains('active'))
      .map((e) => e.dataset.theme || e.dataset.font || e.dataset.size || e.dataset.accent || 'custom');
    const label = document.querySelector('.accent-custom-label');
    return {
      themes: active('.theme-option-card'), fonts: active('.font-option-btn'), sizes: active('.font-size-btn'),
      swatches: active('.accent-swatch-btn'), custom: label.classList.contains('active'),
      wheel: label.querySelector('input').value, swatch: getComputedStyle(label.querySelector('.accent-swatch-circle')).backgroundColor,
    };
  });
  assert.deepEqual(marks, { themes: ['sage'], fonts: ['swiss'], sizes: ['16'], swatches: [], custom: true, wheel: '#ff8800', swatch: 'rgb(255, 136, 0)' });
});
