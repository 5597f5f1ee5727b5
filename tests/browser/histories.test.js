'use strict';
// Undo and redo in the Raw text and the Live view, and the metadata strip.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, waitForNote, waitForPage, withFakeClock, pauseClock, toastShown } = require('../helpers/page-session');
const { openEditor, openNote, storedNotes, saveCalls, typeAtEnd } = require('../helpers/editor-page');

const session = pageSession(test, test.before, test.after);
test.afterEach(() => session.reset());

async function openPaused(options = {}) {
  const opened = await openEditor(session, Object.assign({}, withFakeClock, options));
  await pauseClock(opened.page);
  await waitForNote(opened.page, 'Alpha');
  return opened;
}

const raw = (page) => page.inputValue('#note-textarea');
const live = (page) => page.textContent('#preview-content');

async function press(page, keys, times = 1) {
  for (let i = 0; i < times; i++) {
    await page.keyboard.press(keys);
    await page.clock.runFor(20);
  }
}

test('Raw undo goes back one typing burst at a time; redo replays; a new edit drops redo', async () => {
  const { page } = await openPaused();
  await typeAtEnd(page, '#note-textarea', 'abc');
  await page.clock.runFor(1000);
  await page.keyboard.type('d');
  await page.clock.runFor(1000);
  const seen = [];
  for (let i = 0; i < 3; i++) { await press(page, 'Control+z'); seen.push(await raw(page)); }
  assert.deepEqual(seen, ['alpha bodyabc', 'alpha body', 'alpha body']);
  await press(page, 'Control+y');
  assert.equal(await raw(page), 'alpha bodyabc');
  assert.equal((await storedNotes(page)).note_a.content, 'alpha bodyabc', 'undo and redo save at once');
  assert.equal(await page.isDisabled('#tool-redo'), false);
  await page.keyboard.type('x');
  await page.clock.runFor(1000);
  assert.equal(await page.isDisabled('#tool-redo'), true);
  await press(page, 'Control+Shift+z');
  assert.equal(await raw(page), 'alpha bodyabcx');
});

test('only the last 50 Raw steps can be undone', async () => {
  const { page } = await openPaused();
  await page.focus('#note-textarea');
  await page.keyboard.press('Control+End');
  for (let i = 0; i < 51; i++) {
    await page.keyboard.type(String(i % 10));
    await page.clock.runFor(700);
  }
  await press(page, 'Control+z', 60);
  assert.equal(await raw(page), 'alpha body0');
});

test('entering Raw mode starts the histories afresh: undo right after does nothing', async () => {
  const { page } = await openPaused();
  await typeAtEnd(page, '#note-textarea', 'abc');
  await page.clock.runFor(1000);
  await page.click('#btn-mode-split');
  await page.click('#btn-mode-edit');
  await page.clock.runFor(300);
  await page.focus('#note-textarea');
  await press(page, 'Control+z');
  assert.equal(await raw(page), 'alpha bodyabc');
  assert.equal(await page.isDisabled('#tool-undo'), true);
});

test('Live undo restores the recorded markup burst by burst and carries it into the Raw text', async () => {
  const { page } = await openPaused({ settings: { editorMode: 'preview' } });
  await typeAtEnd(page, '#preview-content', 'xy');
  await page.clock.runFor(400);
  await page.keyboard.type('z');
  await page.clock.runFor(400);
  await press(page, 'Control+z');
  assert.equal(await live(page), 'alpha bodyxy');
  assert.equal(await raw(page), 'alpha bodyxy');
  await press(page, 'Control+z');
  assert.equal(await live(page), 'alpha body');
  await press(page, 'Control+y');
  assert.equal(await live(page), 'alpha bodyxy');
  await page.clock.runFor(500);
  assert.equal((await storedNotes(page)).note_a.content, 'alpha bodyxy');
});

// Keys whose drawing outlasts the step's wait (a note of a few MB): the
// clock jumps past it, and its timer fires late, under the next key.
test('slow Live keys typed without a pause are one undo step', async () => {
  const { page } = await openPaused({ settings: { editorMode: 'preview' } });
  await typeAtEnd(page, '#preview-content', 'x');
  await page.clock.runFor(1000);
  for (const key of 'abc') {
    await page.keyboard.type(key);
    await page.clock.fastForward(500);
  }
  await page.clock.runFor(1000);
  await press(page, 'Control+z');
  assert.equal(await live(page), 'alpha bodyx');
  assert.equal(await raw(page), 'alpha bodyx');
});

test('in Split mode undo follows the focus: the Live history inside the Live view, the Raw history in the text', async () => {
  const { page } = await openPaused({ settings: { editorMode: 'split' } });
  await typeAtEnd(page, '#note-textarea', ' raw');
  await page.clock.runFor(1000);
  await page.focus('#preview-content');
  await page.clock.runFor(20);
  assert.equal(await page.isDisabled('#tool-undo'), true, 'nothing typed in the Live view yet');
  await page.focus('#note-textarea');
  await page.clock.runFor(20);
  assert.equal(await page.isDisabled('#tool-undo'), false);
  await press(page, 'Control+z');
  assert.equal(await raw(page), 'alpha body');
  await page.clock.runFor(100);
  await typeAtEnd(page, '#preview-content', ' live');
  await page.clock.runFor(1000);
  assert.equal(await raw(page), 'alpha body live');
  await press(page, 'Control+z');
  assert.equal(await live(page), 'alpha body', 'the Live view undid its own typing');
  assert.equal(await raw(page), 'alpha body');
});

test('in Split mode the focus taken to the Raw text right after a Live undo stays there, and so does the typing', async () => {
  const { page } = await openPaused({ settings: { editorMode: 'split' } });
  await typeAtEnd(page, '#preview-content', ' live');
  await page.clock.runFor(1000);
  // The undo's save and the frame after it come once the user is in the Raw text.
  await page.keyboard.press('Control+z');
  await page.focus('#note-textarea');
  await page.keyboard.press('Control+End');
  await page.keyboard.type(' raw');
  await page.clock.runFor(1000);
  await page.keyboard.type('!');
  await page.clock.runFor(1000);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'note-textarea');
  assert.equal(await raw(page), 'alpha body raw!');
  assert.equal(await live(page), 'alpha body raw!');
});

test('opening another note ends the Raw burst of the note left, so the first edit there can be undone', async () => {
  const { page } = await openPaused();
  await typeAtEnd(page, '#note-textarea', 'q');
  await openNote(page, 'note_b');
  await page.clock.runFor(100);
  await typeAtEnd(page, '#note-textarea', 'w');
  await page.clock.runFor(1000);
  await press(page, 'Control+z');
  assert.equal(await raw(page), 'beta body');
  assert.equal((await storedNotes(page)).note_a.content, 'alpha bodyq');
});

// The real store and modules, Raw mode on a new empty note; the clock is
// stopped so that typing bursts end only when the test says.
async function openRealRaw() {
  const { page, errors } = await session.open(Object.assign({ realStorage: true }, withFakeClock));
  await waitForNote(page);
  await pauseClock(page);
  await page.click('#btn-mode-edit');
  await page.click('#btn-new-note');
  await page.waitForSelector('.toast-item:text("New note created")');
  await page.focus('#note-textarea');
  return { page, errors };
}

// Another new note on the same page, with the clock stopped as before.
async function newEmptyNote(page) {
  const left = await page.evaluate(() => window.QorStorage.getActiveNoteId('sidepanel'));
  await page.click('#btn-new-note');
  await page.clock.runFor(1000); // the note left is saved first
  await waitForPage(page, async (was) => String(await window.QorStorage.getActiveNoteId('sidepanel')) !== String(was)
    && document.getElementById('note-textarea').value === '', left);
}

const storedOpen = (page) => page.evaluate(async () => {
  const id = await window.QorStorage.getActiveNoteId('sidepanel');
  return (await window.QorStorage.getNotes()).find((n) => String(n.id) === String(id)).content;
});

async function pick(page, from, to) {
  await page.evaluate(([a, b]) => document.getElementById('note-textarea').setSelectionRange(a, b), [from, to]);
}

async function heading(page, level) {
  await page.click('#btn-heading-dropdown');
  await page.click(`#heading-dropdown-menu [data-heading="${level}"]`);
}

// What is done | the Raw text after it, then after each Ctrl+Z in turn.
const RAW_COMMAND_STEPS = [
  ['Bold after a pause', async (page) => {
    await page.keyboard.type('hello world');
    await page.clock.runFor(1000);
    await pick(page, 6, 11);
    await page.click('#tool-bold');
  }, ['hello **world**', 'hello world', 'hello ', '']],
  ['Bold right after typing', async (page) => {
    await page.keyboard.type('hello world');
    await pick(page, 6, 11);
    await page.click('#tool-bold');
  }, ['hello **world**', 'hello world', 'hello ', '']],
  ['Bold then Italic', async (page) => {
    await page.keyboard.type('hello world');
    await page.clock.runFor(1000);
    await pick(page, 6, 11);
    await page.click('#tool-bold');
    await page.click('#tool-italic');
  }, ['hello ***world***', 'hello **world**', 'hello world', 'hello ', '']],
  ['H2 on a line', async (page) => {
    await page.keyboard.type('Title');
    await heading(page, 'h2');
  }, ['## Title', 'Title', '']],
  ['a slash insertion', async (page) => {
    await page.keyboard.type('Intro\n');
    await page.clock.runFor(1000);
    await page.keyboard.type('/h2');
    await page.keyboard.press('Enter');
  }, ['Intro\n## ', 'Intro\n/h2', 'Intro\n', '']],
];

test('each Raw command and insertion is an undo step of its own', async () => {
  // One page, each row on a note of its own: opening a note starts its histories afresh.
  const { page, errors } = await openRealRaw();
  for (const [name, act, texts] of RAW_COMMAND_STEPS) {
    if (name !== RAW_COMMAND_STEPS[0][0]) await newEmptyNote(page);
    await page.focus('#note-textarea');
    await act(page);
    await page.clock.runFor(50);
    const seen = [await raw(page)];
    for (let i = 1; i < texts.length; i++) {
      await page.focus('#note-textarea');
      await press(page, 'Control+z');
      seen.push(await raw(page));
    }
    assert.deepEqual(seen, texts, name);
    assert.equal(await storedOpen(page), texts[texts.length - 1], name + ': the undo is saved');
    await press(page, 'Control+y');
    assert.equal(await raw(page), texts[texts.length - 2], name + ': redo');
    assert.deepEqual(errors, [], name);
  }
});

test('typing right after undo and redo lands where the caret stands, in the Raw text and the Live view', async () => {
  const saved = (page) => page.waitForFunction(() => document.getElementById('save-text').textContent === 'Saved');
  for (const mode of ['edit', 'preview']) {
    const { page, errors } = await openRealRaw();
    const pane = mode === 'edit' ? '#note-textarea' : '#preview-content';
    await page.keyboard.type('hello world');
    await page.clock.runFor(1000);
    if (mode === 'preview') await page.click('#btn-mode-preview');
    await typeAtEnd(page, pane, ' more');
    await page.clock.runFor(1000);
    // From here the clock runs: each undo and redo is saved, and the store
    // answers the save once the engine has committed it, most of a second later.
    await page.clock.resume();
    for (const keys of ['Control+z', 'Control+y', 'Control+z']) {
      await page.keyboard.press(keys);
      await saved(page);
    }
    await page.keyboard.press('Control+Shift+z');
    await page.keyboard.type(' SA');
    await saved(page);
    await page.keyboard.type('VEDNOW');
    await saved(page);
    if (mode === 'preview') await page.click('#btn-mode-edit');
    assert.equal(await raw(page), 'hello world more SAVEDNOW', mode);
    await saved(page);
    assert.equal(await storedOpen(page), 'hello world more SAVEDNOW', mode + ': stored');
    assert.deepEqual(errors, [], mode);
    await session.reset();
  }
});

test('Live undo puts the caret back where the undone typing began: the next key lands there', async () => {
  const { page, errors } = await openRealRaw();
  await page.keyboard.type('Alpha para.\n\nBeta para.');
  await page.clock.runFor(1000);
  await page.click('#btn-mode-preview');
  await page.click('#preview-content > p >> nth=0', { position: { x: 300, y: 5 } });
  await page.keyboard.type(' one');
  await page.clock.runFor(1000);
  await page.clock.resume();
  await page.keyboard.press('Control+z');
  await page.waitForFunction(() => document.getElementById('save-text').textContent === 'Saved');
  await page.keyboard.type('#');
  await page.waitForFunction(() => document.getElementById('save-text').textContent === 'Saved');
  await waitForPage(page, async (want) => {
    const id = await window.QorStorage.getActiveNoteId('sidepanel');
    return (await window.QorStorage.getNotes()).find((n) => String(n.id) === String(id)).content === want;
  }, 'Alpha para.#\n\nBeta para.');
  assert.deepEqual(errors, []);
});

test('undo takes back one word at a time while typing, in the Raw text and the Live view', async () => {
  const { page, errors } = await openRealRaw();
  for (const mode of ['edit', 'preview']) {
    if (mode === 'preview') {
      await newEmptyNote(page);
      await page.focus('#note-textarea');
    }
    await page.keyboard.type('Start.');
    await page.clock.runFor(1000);
    if (mode === 'preview') await page.click('#btn-mode-preview');
    await typeAtEnd(page, mode === 'edit' ? '#note-textarea' : '#preview-content', ' one two three four');
    await page.clock.runFor(1000);
    const seen = [];
    for (let i = 0; i < 5; i++) {
      await press(page, 'Control+z');
      seen.push(mode === 'edit' ? await raw(page) : (await live(page)).replace(/\u00a0/g, ' ').replace(/\n$/, ''));
    }
    assert.deepEqual(seen, ['Start. one two three ', 'Start. one two ', 'Start. one ', 'Start.', mode === 'edit' ? '' : 'Start.'], mode);
    assert.deepEqual(errors, [], mode);
  }
});

test('after each Live undo and redo of an inline shortcut the view is the drawing of the text undone to', async () => {
  const { page, errors } = await openRealRaw();
  await page.keyboard.type('Start.');
  await page.clock.runFor(1000);
  await page.click('#btn-mode-preview');
  await typeAtEnd(page, '#preview-content', ' a **bold** z');
  await page.clock.runFor(1000);
  const seen = [];
  for (const chord of ['Control+z', 'Control+z', 'Control+z', 'Control+y', 'Control+y', 'Control+y']) {
    await press(page, chord);
    const text = await raw(page);
    // Drawn again from its text, the view would show a bold run exactly where the text spells one.
    const bold = await page.evaluate(() => !!document.querySelector('#preview-content strong'));
    assert.equal(bold, text.includes('**bold**'), `${chord} gives ${JSON.stringify(text)}: the view ${bold ? 'shows' : 'has no'} bold`);
    seen.push(text);
  }
  assert.deepEqual(seen, ['Start. a **bold**', 'Start. a', 'Start.', 'Start. a', 'Start. a **bold**', 'Start. a **bold**']);
  await press(page, 'Control+y');
  assert.equal(await raw(page), 'Start. a **bold** z');
  assert.deepEqual(errors, []);
});

const VAULT = `window.__unlocked = new Set(['note_l']);
window.QorVaultEngine = {
  isNoteUnlocked: (id) => window.__unlocked.has(id),
  getDecryptedContent: () => 'top secret',
  setDecryptedContent() {},
};`;
const VAULT_UI = 'window.QorVaultUI = { updateNoteLockUI() {} };';

test('a note shown locked keeps no history: undo brings no decrypted text back', async () => {
  const { page } = await openPaused({
    routes: { '/shared/vault-engine.js': VAULT, '/shared/vault-ui.js': VAULT_UI },
    extraNotes: [{ id: 'note_l', title: 'Vault', content: '', isLocked: true, tags: [], lockMetadata: { iv: 'i', cipherText: 'c', lockedAt: 1 } }],
  });
  await openNote(page, 'note_l');
  await page.clock.runFor(50);
  await typeAtEnd(page, '#note-textarea', ' more');
  await page.clock.runFor(1000);
  // Lock Now: the vault drops the note from its cache and opens it again.
  await page.evaluate(() => window.__unlocked.clear());
  await openNote(page, 'note_l');
  await page.clock.runFor(50);
  assert.equal(await raw(page), '');
  await page.focus('#note-title-input');
  await press(page, 'Control+z');
  await page.click('#btn-mode-split');
  await page.clock.runFor(300);
  await press(page, 'Control+z');
  const html = await page.evaluate(() => document.body.innerHTML + document.getElementById('note-textarea').value);
  assert.ok(!html.includes('secret'), 'no decrypted text in the page');
  assert.equal(await page.isDisabled('#tool-undo'), true);
});

test('Ctrl+S in Live mode saves the typing not yet converted before it says Saved', async () => {
  const { page } = await openPaused({ settings: { editorMode: 'preview' } });
  await page.evaluate(() => { window.QorStorage.calls.length = 0; });
  await typeAtEnd(page, '#preview-content', ' now');
  await page.keyboard.press('Control+s');
  await page.clock.runFor(10);
  assert.deepEqual((await saveCalls(page)).map((c) => c.content), ['alpha body now']);
  await toastShown(page, 'Saved');
});

const RELATIVE = [
  // [age in ms when the page opens, text] (ages keep clear of the boundaries by the time a page takes to open)
  [30 * 1000, 'Updated just now'],
  [90 * 1000, 'Updated 1m ago'],
  [59 * 60 * 1000 + 30000, 'Updated 59m ago'],
  [23 * 3600 * 1000 + 60000, 'Updated 23h ago'],
  [24 * 3600 * 1000 + 60000, 'Updated yesterday'],
  [48 * 3600 * 1000 + 60000, 'Updated 2d ago'],
  [-3600 * 1000, 'Updated just now'],
];

test('the metadata strip shows when the note was saved, as a relative time', async () => {
  // One page: Alpha at its start, then a note of each other age opened in turn.
  const week = 8 * 24 * 3600 * 1000;
  const ages = [...RELATIVE.map(([age]) => age), week];
  const { page } = await openEditor(session, {
    extraNotes: ages.slice(1).map((_, i) => ({ id: `note_age${i + 1}`, title: `Age ${i + 1}`, content: '', tags: [] })),
    init: (p) => p.addInitScript((list) => {
      const db = JSON.parse(localStorage.getItem('test_store'));
      const ids = ['note_a', ...list.slice(1).map((_, i) => `note_age${i + 1}`)];
      for (const n of db.notes) if (ids.includes(n.id)) n.updatedAt = Date.now() - list[ids.indexOf(n.id)];
      localStorage.setItem('test_store', JSON.stringify(db));
    }, ages),
  });
  await waitForNote(page, 'Alpha');
  for (const [i, [age, text]] of RELATIVE.entries()) {
    if (i > 0) {
      await openNote(page, `note_age${i}`);
      await waitForNote(page, `Age ${i}`);
    }
    assert.equal(await page.textContent('#note-meta-date'), text, `age ${age}`);
    assert.equal(await page.textContent('#preview-meta-date'), text);
  }
  await openNote(page, `note_age${RELATIVE.length}`);
  await waitForNote(page, `Age ${RELATIVE.length}`);
  assert.match(await page.textContent('#note-meta-date'), /^Updated [A-Z][a-z]{2} \d{1,2}$/, 'a short date after a week');
});

test('the status bar counts the title with the body; a new #tag shows as a chip that toggles the tag filter', async () => {
  const { page } = await openPaused();
  await page.fill('#note-title-input', 'Plan');
  await page.fill('#note-textarea', '');
  // Counting waits for typing to pause, and comes before the save.
  await page.clock.runFor(250);
  assert.deepEqual(await page.$$eval('#stat-words, #stat-chars, #stat-read-time', (e) => e.map((x) => x.textContent)),
    ['1 words', '4 characters', '1 min read']);
  await typeAtEnd(page, '#note-textarea', 'an #idea');
  assert.equal(await page.$('#note-meta-tags .note-meta-tag'), null, 'not counted at every key');
  await page.clock.runFor(250);
  assert.equal(await page.textContent('#save-text'), 'Saving...');
  const chip = await page.$('#note-meta-tags .note-meta-tag');
  assert.equal(await chip.textContent(), '#idea');
  assert.equal(await chip.getAttribute('title'), 'Filter notes by #idea');
  await page.keyboard.type(' more');
  assert.ok(await chip.evaluate((c) => c.isConnected), 'chips are not redrawn while the tags stay the same');
  const filter = () => page.evaluate(() => window.__notesList.callbacks.getActiveTagFilter());
  await page.click('#note-meta-tags .note-meta-tag');
  assert.equal(await filter(), 'idea');
  await page.click('#note-meta-tags .note-meta-tag');
  assert.equal(await filter(), 'all');
});
