'use strict';
// The page's start-up, its module wiring and the services every Part uses:
// toasts, external links, the hidden-page lock and the flush before quitting.
const test = require('node:test');
const assert = require('node:assert/strict');
const { PAGE_SCRIPTS } = require('../helpers/page-env');
const { pageSession, waitForNote, withFakeClock, pauseClock, watchStartup, startupSettled } = require('../helpers/page-session');

const session = pageSession(test, test.before, test.after);
test.afterEach(() => session.reset());

// The shared modules, and the page controller's concern files (its basics,
// page.js, and its wiring, sidepanel.js, are the page itself).
const OPTIONAL_MODULES = PAGE_SCRIPTS.filter((s) => s.startsWith('shared/')
  || (s.startsWith('sidepanel/') && s !== 'sidepanel/page.js' && s !== 'sidepanel/sidepanel.js'));

// The real store holding one note.
const WELCOME = [{ id: 'note_welcome', title: 'Welcome', content: '# Welcome\n\nHello #intro', tags: ['intro'], folder: 'General',
  folderId: 'general', isLocked: false, lockMetadata: null, pinned: false, createdAt: 1, updatedAt: 1 }];
const REAL = { realStorage: true, notes: WELCOME };

// What a user opens, with the keys its list takes, and what the page then
// shows when every module is there, in an order in which each comes after
// the one before has been closed by Escape (the vault's set-up takes no
// Escape: it comes last). With every module the keys are real; with one
// removed only the slash's, which types into the note, and the rest run
// inside the page, one after the other. [name, how, shown]
const OPENERS = [
  ['the slash menu', { caretIn: '#note-textarea', keys: ['/', 'ArrowDown'] },
    '#slash-command-menu:not(.hidden) .slash-command-item.is-selected'],
  ['the command palette', { keys: ['Control+k', 'ArrowDown'] }, '#modal-command-palette.open .command-palette-item.is-selected'],
  ['a select list in the preferences', { click: '#btn-open-settings', opened: '#modal-settings.open', list: '#select-autobackup-freq' },
    '#modal-settings.open .select-list .select-list-option.is-active'],
  ['alarm settings', { click: '#btn-open-alarm-settings' }, '#modal-alarm-settings.open'],
  ['trash', { click: '#btn-open-trash' }, '#modal-trash.open'],
  ['templates', { click: '#btn-templates' }, '#modal-templates.open .template-card'],
  ['export', { click: '#btn-export-note' }, '#modal-export.open'],
  ['import', { click: '#btn-import-note' }, '#modal-import-notes.open'],
  ['the link dialog', { click: '#tool-clip-tab' }, '#modal-custom-link.open'],
  ['the tasks history', { click: '#btn-tasks-history' }, '#modal-tasks-history.open'],
  ['the vault set-up', { click: '#btn-toggle-lock-note' }, '#modal-vault-setup.open'],
];

// In the page: a key ("Control+k", "Escape") pressed where the focus is; a
// select's list opened by its press and moved down a row.
const IN_PAGE = `
  const key = (chord) => {
    const parts = chord.split('+');
    (document.activeElement || document.body).dispatchEvent(new KeyboardEvent('keydown',
      { key: parts.pop(), ctrlKey: parts.includes('Control'), bubbles: true, cancelable: true }));
  };
  const openList = (sel) => {
    document.querySelector(sel).dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0 }));
    key('ArrowDown');
  };
`;

async function openWithKeys(page, how) {
  // The caret at the start of a line, where a slash opens the menu.
  if (how.caretIn) await page.evaluate((sel) => { const field = document.querySelector(sel); field.focus(); field.setSelectionRange(0, 0); }, how.caretIn);
  for (const key of how.keys) await page.keyboard.press(key);
}

// With every module each opener shows what it opens; with one removed
// nothing may throw.
async function openEach(page, removed) {
  const inPage = OPENERS.map(([, how]) => how).filter((how) => !how.caretIn);
  for (const [name, how, shown] of OPENERS) {
    if (removed && !how.caretIn) continue;
    if (how.keys) await openWithKeys(page, how);
    else await page.evaluate((sel) => document.querySelector(sel).click(), how.click);
    if (how.list) {
      await page.waitForSelector(how.opened, { state: 'attached' });
      await page.evaluate(`${IN_PAGE} openList(${JSON.stringify(how.list)});`);
    }
    if (!removed) await page.waitForSelector(shown, { state: 'attached' }).catch(() => assert.fail(name + ' does not show ' + shown));
    await page.keyboard.press('Escape');
    if (how.list) await page.keyboard.press('Escape');
  }
  if (!removed) return;
  await page.evaluate(`${IN_PAGE}
    for (const how of ${JSON.stringify(inPage)}) {
      if (how.click) document.querySelector(how.click).click();
      (how.keys || []).forEach(key);
      if (how.list) openList(how.list);
      key('Escape');
      key('Escape');
    }`);
  // What the openings started has been drawn (and has thrown, if it throws).
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

test('the page starts, and opens each dialog and menu, without an uncaught error with every module and with each one removed in turn',
  async () => {
    for (const removed of [null, ...OPTIONAL_MODULES]) {
      const without = removed || 'nothing';
      const routes = removed ? { ['/' + removed]: '// removed for this test' } : {};
      const { page, errors } = await session.open({ realStorage: true, routes, init: watchStartup });
      await startupSettled(page);
      assert.deepEqual(errors, [], `errors with ${without} removed`);
      // Whatever failed, the page says its start is over: the host waits on it to show the window.
      assert.ok(await page.evaluate(() => document.documentElement.hasAttribute('data-started')), `started with ${without} removed`);
      assert.equal(await page.title(), 'Pendyx — Minimalist Notes & To-Do');
      await openEach(page, removed);
      assert.deepEqual(errors, [], `errors opening the dialogs and menus with ${without} removed`);
      await session.reset();
    }
  });

test('with the store present the first note opens into the editor and the status reads Saved', async () => {
  const { page, errors } = await session.open(REAL);
  await waitForNote(page, 'Welcome');
  assert.equal(await page.inputValue('#note-textarea'), '# Welcome\n\nHello #intro');
  assert.equal(await page.textContent('#save-text'), 'Saved');
  assert.equal(await page.textContent('#note-meta-tags .note-meta-tag'), '#intro');
  assert.deepEqual(errors, []);
});

// The host maps its window when the page says its start has drawn: by then
// the stored theme and the open note must be on the page.
test('the page says its start is drawn only once the stored theme and the open note are in place', async () => {
  const notes = [{ id: 'n-1', title: 'Harbour log', content: 'tide at six', tags: [], folder: 'General', folderId: 'general',
    isLocked: false, pinned: false, createdAt: 1, updatedAt: 2 }];
  const { page, errors } = await session.open({
    notes, settings: { theme: 'obsidian' },
    init: (p) => p.addInitScript(() => {
      document.addEventListener('workspace-started', () => {
        window.__atStart = { marked: document.documentElement.hasAttribute('data-started'), theme: document.body.getAttribute('data-theme'),
          title: document.getElementById('note-title-input').value, body: document.getElementById('note-textarea').value,
          cards: document.querySelectorAll('#notes-list .note-item-card').length };
      });
    }),
  });
  await page.waitForFunction(() => !!window.__atStart);
  assert.deepEqual(await page.evaluate(() => window.__atStart),
    { marked: true, theme: 'obsidian', title: 'Harbour log', body: 'tide at six', cards: 1 });
  assert.deepEqual(errors, []);
});

test('a call to setActiveNoteId without a context writes the page context', async () => {
  const { page } = await session.open(REAL);
  await waitForNote(page, 'Welcome');
  const keys = await page.evaluate(async () => {
    const S = window.QorStorage;
    const read = async () => Object.values(await S.storageGet(['qornote_active_note_id', 'qornote_active_note_id_sidepanel',
      'qornote_active_note_id_popup']));
    await S.storageSet({ qornote_active_note_id_popup: 'note_p' });
    await S.setActiveNoteId('note_x');
    const unnamed = await read();
    await S.setActiveNoteId('note_y', 'popup');
    return { unnamed, named: await read(), read: await S.getActiveNoteId() };
  });
  assert.deepEqual(keys, { unnamed: ['note_x', 'note_x', 'note_p'], named: ['note_y', 'note_x', 'note_y'], read: 'note_x' });
});

const LINKS = [
  // [href, class, expected: 'host' | 'window' | 'prevented' | 'default']
  ['https://example.com/a', '', 'host'],
  ['HTTPS://EXAMPLE.COM/B', '', 'host'],
  ['http://example.com/c', '', 'host'],
  ['mailto:someone@example.com', '', 'host'],
  ['#section', '', 'default'],
  ['notes/elsewhere.html', '', 'prevented'],
  ['file:///etc/passwd', '', 'prevented'],
  ['javascript:alert(1)', '', 'prevented'],
  ['https://example.com/live', 'md-link', 'prevented'],
];

async function clickLinks(page) {
  return page.evaluate(async (links) => {
    const results = [];
    for (const [href, cls] of links) {
      window.__hostCalls.length = 0;
      window.__opened.length = 0;
      const a = document.createElement('a');
      a.setAttribute('href', href);
      if (cls) a.className = cls;
      a.textContent = 'link';
      document.body.appendChild(a);
      let prevented = null;
      const spy = (e) => { prevented = e.defaultPrevented; e.preventDefault(); };
      window.addEventListener('click', spy);
      a.click();
      window.removeEventListener('click', spy);
      a.remove();
      // The host call and its answer have run.
      await new Promise((r) => setTimeout(() => setTimeout(r, 0), 0));
      results.push({
        href, prevented,
        host: window.__hostCalls.filter((c) => c.cmd === 'open_external_url').map((c) => c.args.url),
        opened: window.__opened.map((o) => o[0]),
      });
    }
    return results;
  }, LINKS);
}

function stubWindowOpen(page) {
  return page.addInitScript(() => {
    window.__opened = [];
    window.open = (...args) => { window.__opened.push(args); return null; };
  });
}

test('link clicks: http(s) and mailto go to the system browser, nothing else navigates the page', async () => {
  const { page } = await session.open({ ...REAL, init: stubWindowOpen });
  await waitForNote(page);
  const results = await clickLinks(page);
  LINKS.forEach(([href, , expected], i) => {
    const r = results[i];
    const outcome = r.host.length ? 'host' : r.opened.length ? 'window' : r.prevented ? 'prevented' : 'default';
    assert.equal(outcome, expected, href);
    if (expected === 'host') assert.deepEqual(r.host, [href]);
  });
});

test('without the host bridge, or when it fails, an external link opens in a new window', async () => {
  for (const options of [{ host: false }, { hostAnswers: { open_external_url: { error: 'no browser' } } }]) {
    const { page } = await session.open(Object.assign({ ...REAL, init: stubWindowOpen }, options));
    await waitForNote(page);
    const opened = await page.evaluate(async () => {
      window.__hostCalls = window.__hostCalls || [];
      const a = document.createElement('a');
      a.href = 'https://example.com/x';
      document.body.appendChild(a);
      a.click();
      await new Promise((r) => setTimeout(() => setTimeout(r, 0), 0));
      return window.__opened;
    });
    assert.deepEqual(opened, [['https://example.com/x', '_blank', 'noopener,noreferrer']]);
    await session.reset();
  }
});

test('two toasts shown 1 s apart stack, and each leaves 2.5 s after it came', async () => {
  const { page } = await session.open({ ...REAL, ...withFakeClock });
  await pauseClock(page);
  await waitForNote(page);
  const texts = () => page.$$eval('#toast-container .toast-item', (items) => items.map((i) => i.textContent));
  await page.click('#btn-new-note');
  await page.clock.runFor(1000);
  await page.click('#btn-new-note');
  await page.clock.runFor(100);
  assert.deepEqual(await texts(), ['New note created', 'New note created']);
  await page.clock.runFor(1500);
  assert.equal((await texts()).length, 1, 'the first toast has left');
  await page.clock.runFor(1000);
  assert.deepEqual(await texts(), []);
});

test('a full store shows one warning toast', async () => {
  const withWarnings = `window.QorStorage.setWarningHandler = (fn) => { window.__warn = fn; };`;
  const { page } = await session.open({ ...REAL, init: (p) => p.addInitScript((code) => {
    document.addEventListener('DOMContentLoaded', () => { new Function(code)(); }, { capture: true, once: true });
  }, withWarnings) });
  await waitForNote(page);
  await page.evaluate(() => { window.__warn(); window.__warn(); });
  assert.deepEqual(await page.$$eval('.toast-item', (t) => t.map((x) => x.textContent)),
    ['Storage is full or unavailable — recent changes may not be saved']);
});

test('a storage warning stays 10 s, long enough to read what it says to do', async () => {
  const withWarnings = `window.QorStorage.setWarningHandler = (fn) => { window.__warn = fn; };`;
  const { page } = await session.open({ ...REAL, init: async (p) => {
    await p.addInitScript((code) => {
      document.addEventListener('DOMContentLoaded', () => { new Function(code)(); }, { capture: true, once: true });
    }, withWarnings);
    await withFakeClock.init(p);
  } });
  await pauseClock(page);
  await waitForNote(page);
  const texts = () => page.$$eval('.toast-item', (t) => t.map((x) => x.textContent));
  await page.evaluate(() => window.__warn('Some saved data could not be read: how to get it back'));
  await page.clock.runFor(9900);
  assert.deepEqual(await texts(), ['Some saved data could not be read: how to get it back']);
  await page.clock.runFor(200);
  assert.deepEqual(await texts(), []);
});

test('a present module that fails is reported, not taken for an absent one; a lost settings change warns', async () => {
  const { page, errors } = await session.open(REAL);
  await waitForNote(page);
  await page.evaluate(() => {
    window.QorNotesController.renderNotesList = () => { throw new Error('list broke'); };
    window.QorStorage.saveSettings = () => Promise.reject(new Error('disk full'));
  });
  await page.fill('#note-textarea', 'saved, then the list redraws');
  await page.evaluate(() => window.pendyxFlushPending());
  await page.click('#btn-collapse-sidebar');
  await page.waitForSelector('.toast-item');
  assert.deepEqual(await page.$$eval('.toast-item', (t) => t.map((x) => x.textContent)),
    ['Storage is full or unavailable — recent changes may not be saved']);
  assert.ok(errors.some((e) => /QorNotesController\.renderNotesList failed/.test(e) && /list broke/.test(e)), errors.join('\n'));
  assert.ok(errors.some((e) => /QorStorage\.saveSettings failed/.test(e) && /disk full/.test(e)), errors.join('\n'));
});

const FAKE_VAULT = `window.QorVaultEngine = { calls: [],
  isNoteUnlocked: () => true,
  lockAllNotesNow() { this.calls.push(['lockAllNotesNow', window.QorStorage.calls.filter((c) => c[0] === 'saveNote').length]); },
  lockNoteNow(id) { this.calls.push(['lockNoteNow', id]); } };`;

function hidePage(page) {
  return page.evaluate(() => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
    document.dispatchEvent(new Event('visibilitychange'));
  });
}

test('hiding the window saves pending typing first and, under "immediate", then locks every note', async () => {
  for (const [timeout, expectLock] of [['immediate', true], ['5min', false]]) {
    // The clock stands still, so the auto-save cannot take the typing
    // before the window hides, however slowly the keys arrive.
    const { page } = await session.open({ routes: { '/shared/vault-engine.js': FAKE_VAULT, '/shared/vault-ui.js': '// the fake engine has no dialogs' },
      settings: { vaultAutoLockTimeout: timeout }, ...withFakeClock });
    await pauseClock(page);
    await waitForNote(page, 'Welcome');
    await page.click('#note-textarea');
    await page.keyboard.press('End');
    await page.keyboard.type(' typed');
    await page.evaluate(() => {
      window.QorStorage.calls.length = 0;
      // The settings read after the save decides the lock; once its answer
      // and everything queued behind it have run, the page has acted. (A
      // channel message is a task the session's fake clock does not hold.)
      const S = window.QorStorage;
      const read = S.getSettings;
      S.getSettings = (...a) => read.apply(S, a).then((v) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => { window.__lockDecided = true; };
        channel.port2.postMessage(null);
        return v;
      });
    });
    await hidePage(page);
    await page.waitForFunction(() => window.__lockDecided === true);
    const saved = await page.evaluate(() => window.QorStorage.calls.filter((c) => c[0] === 'saveNote').map((c) => c[1].content));
    assert.deepEqual(saved, ['# Welcome\n\nHello #intro typed']);
    const vaultCalls = await page.evaluate(() => window.QorVaultEngine.calls);
    assert.deepEqual(vaultCalls, expectLock ? [['lockAllNotesNow', 1]] : [], timeout);
    await session.reset();
  }
});

// The stand-in store: the real one's writes wait on the clock this test stops.
test('pendyxFlushPending writes typing still waiting for the auto-save', async () => {
  const { page } = await session.open(withFakeClock);
  await pauseClock(page);
  await waitForNote(page, 'Welcome');
  await page.fill('#note-textarea', 'quit right after this');
  await page.evaluate(() => { window.QorStorage.calls.length = 0; });
  await page.evaluate(() => window.pendyxFlushPending());
  const saved = await page.evaluate(() => window.QorStorage.calls.filter((c) => c[0] === 'saveNote').map((c) => c[1].content));
  assert.deepEqual(saved, ['quit right after this']);
  assert.equal(await page.textContent('#save-text'), 'Saved');
});

test('with a large library pendyxFlushPending resolves only once the real store has the text', async () => {
  // Past the size at which the store writes behind the save.
  const seed = (page) => page.addInitScript(() => {
    if (sessionStorage.getItem('seeded')) return;
    sessionStorage.setItem('seeded', '1');
    const notes = Array.from({ length: 200 }, (_, i) => ({ id: 'note_' + i, title: 'Note ' + i, content: 'x'.repeat(2048),
      isLocked: false, lockMetadata: null, pinned: false, tags: [], folder: 'General', folderId: 'general', createdAt: i, updatedAt: i }));
    localStorage.setItem('qornote_notes', JSON.stringify(notes));
    localStorage.setItem('qornote_settings', JSON.stringify({ foldersInitialized: true }));
    localStorage.setItem('qornote_active_note_id', JSON.stringify('note_0'));
  });
  // The store's timers must run: install the shared fake clock and let it go.
  const { page, errors } = await session.open({ realStorage: true, init: async (p) => { await withFakeClock.init(p); await seed(p); } });
  await page.clock.resume();
  await waitForNote(page, 'Note 0');
  const stored = await page.evaluate(async () => {
    const ta = document.getElementById('note-textarea');
    ta.value = 'typed just before quitting';
    ta.dispatchEvent(new Event('input', { bubbles: true }));
    await window.pendyxFlushPending();
    return JSON.parse(localStorage.getItem('qornote_notes')).find((n) => n.id === 'note_0').content.slice(0, 40);
  });
  assert.equal(stored, 'typed just before quitting');
  assert.deepEqual(errors, []);
});
