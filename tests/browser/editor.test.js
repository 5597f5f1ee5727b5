'use strict';
// Opening, creating and auto-saving notes; the three editor modes.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, waitForNote, withFakeClock, pauseClock, toastShown } = require('../helpers/page-session');
const { openEditor, openNote, storedNotes, saveCalls, typeAtEnd } = require('../helpers/editor-page');
const { scaled } = require('../helpers/timeouts');

// Shown until the text is stored; the data folder is named once the host has said where.
const SAVE_FAILED = 'Not saved: your typing could not be stored — the disk is full or refuses writes. Free some space on'
  + ' the disk of the data folder, or copy the text somewhere safe. Pendyx keeps trying.';
const lastingMessage = (page) => page.evaluate(() => {
  const m = document.querySelector('#toast-container .toast-item.is-lasting');
  return m && m.textContent;
});

const session = pageSession(test, test.before, test.after);
test.afterEach(() => session.reset());

test('typing is saved once, 400 ms after the last key, and is there after a reload', async () => {
  const { page, errors } = await openEditor(session, withFakeClock);
  await pauseClock(page);
  await waitForNote(page, 'Alpha');
  await page.evaluate(() => { window.QorStorage.calls.length = 0; });
  await typeAtEnd(page, '#note-textarea', ' xyz');
  assert.equal(await page.textContent('#save-text'), 'Saving...');
  await page.clock.runFor(399);
  assert.equal((await saveCalls(page)).length, 0);
  await page.clock.runFor(2);
  assert.deepEqual(await saveCalls(page), [{ id: 'note_a', title: 'Alpha', content: 'alpha body xyz' }]);
  await page.waitForFunction(() => document.getElementById('save-text').textContent === 'Saved');
  await page.reload();
  await page.clock.runFor(300);
  await page.clock.resume();
  await waitForNote(page, 'Alpha');
  assert.equal(await page.inputValue('#note-textarea'), 'alpha body xyz');
  assert.deepEqual(errors, []);
});

test('switching note right after typing keeps both notes intact', async () => {
  const { page } = await openEditor(session);
  await waitForNote(page, 'Alpha');
  await typeAtEnd(page, '#note-textarea', ' typed');
  await openNote(page, 'note_b');
  assert.equal(await page.inputValue('#note-textarea'), 'beta body');
  const notes = await storedNotes(page);
  assert.equal(notes.note_a.content, 'alpha body typed');
  assert.equal(notes.note_b.content, 'beta body');
});

test('with a slow store, typing that lands during the switch goes to the note it was typed in', async () => {
  const { page } = await openEditor(session);
  await waitForNote(page, 'Alpha');
  await page.evaluate(async () => {
    const ta = document.getElementById('note-textarea');
    const type = (t) => { ta.value += t; ta.dispatchEvent(new Event('input')); };
    const b = (await window.QorStorage.getNotes()).find((n) => n.id === 'note_b');
    type(' one');
    window.__storeDelayMs = 80;
    window.QorStorage.calls.length = 0;
    const switching = window.__notesList.callbacks.loadActiveNote(b);
    // Type while the switch waits on the store's save of the first note.
    while (!window.QorStorage.calls.some((c) => c[0] === 'saveNote')) await new Promise((r) => setTimeout(r, 5));
    type(' two');
    await switching;
    await window.pendyxFlushPending();
  });
  const notes = await storedNotes(page);
  assert.equal(notes.note_a.content, 'alpha body one two');
  assert.equal(notes.note_b.content, 'beta body');
  assert.equal(notes.note_b.title, 'Beta');
  assert.equal(await page.inputValue('#note-textarea'), 'beta body');
});

test('New Note saves the open note, opens an empty note and focuses its title', async () => {
  const { page } = await openEditor(session);
  await waitForNote(page, 'Alpha');
  await typeAtEnd(page, '#note-textarea', ' last words');
  await page.click('#btn-new-note');
  await page.waitForFunction(() => document.getElementById('note-textarea').value === '');
  assert.equal(await page.inputValue('#note-title-input'), '');
  assert.equal(await page.inputValue('#preview-note-title'), '');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'note-title-input');
  const notes = Object.values(await storedNotes(page));
  assert.equal(notes.find((n) => n.id === 'note_a').content, 'alpha body last words');
  const created = notes.filter((n) => !['note_a', 'note_b'].includes(n.id));
  assert.equal(created.length, 1);
  assert.equal(created[0].title, 'Untitled Note');
  assert.equal(created[0].folderId, 'general');
  await toastShown(page, 'New note created');
});

const PANES = { edit: [true, false, false], split: [true, true, true], preview: [false, false, true] };

test('each mode shows its panes and is restored after a reload', async () => {
  const { page } = await openEditor(session);
  await waitForNote(page, 'Alpha');
  const shown = () => page.evaluate(() => ['edit-pane', 'split-divider', 'preview-pane']
    .map((id) => !document.getElementById(id).classList.contains('hidden')));
  for (const mode of ['split', 'preview', 'edit', 'preview']) {
    await page.click('#btn-mode-' + mode);
    assert.deepEqual(await shown(), PANES[mode], mode);
    assert.equal(await page.evaluate(() => document.body.classList.contains('editor-mode-split')), mode === 'split');
    // One pane alone keeps a readable width; the two Split panes share the row.
    const widest = await page.evaluate(() => Array.from(document.querySelectorAll('.editor-pane:not(.hidden)'), (p) => getComputedStyle(p).maxWidth));
    assert.deepEqual(widest, mode === 'split' ? ['none', 'none'] : ['820px'], mode);
    assert.equal(await page.getAttribute('#btn-mode-' + mode, 'class'), 'mode-toggle-btn active');
  }
  await page.waitForFunction(() => JSON.parse(localStorage.getItem('test_store')).settings.editorMode === 'preview');
  await page.reload();
  await waitForNote(page, 'Alpha');
  assert.deepEqual(await shown(), PANES.preview);
  assert.equal(await page.textContent('#preview-content'), 'alpha body');
});

test('leaving Live mode right after typing shows the typing in the Raw text', async () => {
  const { page } = await openEditor(session, { settings: { editorMode: 'preview' } });
  await waitForNote(page, 'Alpha');
  await typeAtEnd(page, '#preview-content', ' live');
  await page.click('#btn-mode-edit');
  assert.equal(await page.inputValue('#note-textarea'), 'alpha body live');
});

// The hidden Raw text is left unwritten while Live typing converts; every
// reader of the note's text still gets the typing.
test('after Live typing converts, the save, the counts, a copy, a note switch and Raw mode each see the typing', async (t) => {
  const { page, errors } = await openEditor(session, Object.assign({ settings: { editorMode: 'preview' } }, withFakeClock));
  await pauseClock(page);
  t.after(() => page.clock.resume());
  await waitForNote(page, 'Alpha');
  await page.evaluate(() => {
    const native = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').get;
    window.shownRaw = () => native.call(document.getElementById('note-textarea'));
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: async (t) => { window.copied = t; } } });
  });
  await typeAtEnd(page, '#preview-content', ' live words');
  await page.clock.runFor(260);
  assert.equal(await page.evaluate(() => window.shownRaw()), 'alpha body', 'the conversion left the hidden textarea alone');
  assert.equal(await page.textContent('#stat-words'), '5 words', 'the title and the typed body');
  await page.clock.runFor(400);
  assert.deepEqual((await saveCalls(page)).pop(), { id: 'note_a', title: 'Alpha', content: 'alpha body live words' });
  assert.equal(await page.evaluate(() => window.shownRaw()), 'alpha body', 'the save read the text without writing it');
  await page.evaluate(() => window.QorEditorUIController.handleExportNote('clipboard-md'));
  assert.equal(await page.evaluate(() => window.copied), '# Alpha\n\nalpha body live words');

  // Typed and converted, then another note opened before the save.
  await typeAtEnd(page, '#preview-content', ' more');
  await page.clock.runFor(260);
  await openNote(page, 'note_b');
  assert.equal((await storedNotes(page)).note_a.content, 'alpha body live words more');
  await openNote(page, 'note_a');
  await typeAtEnd(page, '#preview-content', ' last');
  await page.clock.runFor(260);
  await page.click('#btn-mode-edit');
  assert.equal(await page.evaluate(() => window.shownRaw()), 'alpha body live words more last');
  assert.deepEqual(errors, []);
});

// Keys whose drawing outlasts the conversion's wait, as in a note of a few
// MB: the clock jumps past each wait, whose timer then fires late.
async function typeSlowKeys(page, text) {
  await page.focus('#preview-content');
  await page.keyboard.press('Control+End');
  for (const key of text) {
    await page.keyboard.type(key);
    await page.clock.fastForward(500);
  }
}

test('slow Live keys convert and save once the typing pauses; a mode switch, a note switch or a quit right after keeps every key', async (t) => {
  const EXITS = [
    ['Raw mode', async (page) => { await page.click('#btn-mode-edit'); return page.inputValue('#note-textarea'); }],
    ['another note', async (page) => { await openNote(page, 'note_b'); return (await storedNotes(page)).note_a.content; }],
    ['quit', async (page) => { await page.evaluate(() => window.pendyxFlushPending()); return (await saveCalls(page)).pop().content; }],
  ];
  for (const [name, leave] of EXITS) {
    await t.test(name, async () => {
      const { page, errors } = await openEditor(session, Object.assign({ settings: { editorMode: 'preview' } }, withFakeClock));
      await pauseClock(page);
      await waitForNote(page, 'Alpha');
      await page.evaluate(() => { window.QorStorage.calls.length = 0; });
      await typeSlowKeys(page, 'abc');
      assert.deepEqual(await saveCalls(page), [], 'nothing converted or saved under the keys');
      assert.equal(await leave(page), 'alpha bodyabc');
      assert.deepEqual(errors, []);
      await session.reset();
    });
  }
  await t.test('a pause', async () => {
    const { page } = await openEditor(session, Object.assign({ settings: { editorMode: 'preview' } }, withFakeClock));
    await pauseClock(page);
    await waitForNote(page, 'Alpha');
    await page.evaluate(() => { window.QorStorage.calls.length = 0; });
    await typeSlowKeys(page, 'abc');
    await page.clock.runFor(700);
    assert.deepEqual(await saveCalls(page), [{ id: 'note_a', title: 'Alpha', content: 'alpha bodyabc' }]);
  });
});

test('Split mode renders the Live view once for a burst of Raw input, and keeps pace with steady typing', async () => {
  const { page } = await openEditor(session, { settings: { editorMode: 'split' } });
  await waitForNote(page, 'Alpha');
  const result = await page.evaluate(async () => {
    const ta = document.getElementById('note-textarea');
    const live = document.getElementById('preview-content');
    const frames = (n) => new Promise((r) => {
      const step = () => (n-- > 0 ? requestAnimationFrame(step) : r());
      step();
    });
    ta.focus();
    await frames(2);
    window.__renders = 0;
    for (const ch of 'abcde') { ta.value += ch; ta.dispatchEvent(new Event('input')); }
    const sameTask = window.__renders;
    const until = performance.now() + 2000;
    while (!window.__renders && performance.now() < until) await frames(1);
    await frames(4);
    const burst = { sameTask, after: window.__renders, live: live.textContent };
    // One key per frame for a second, and on a slow machine until the view
    // has rendered twice (a view waiting for a pause never does): the view
    // follows while the typing goes on. How far it is behind is the age of
    // the oldest key it does not show yet.
    window.__renders = 0;
    const start = performance.now();
    const typedAt = [];
    let behind = 0;
    let longestFrame = 0;
    for (let last = start, now = start; (now - start < 1000 || window.__renders < 2) && now - start < 8000;) {
      ta.value += 'x';
      typedAt.push(performance.now());
      ta.dispatchEvent(new Event('input'));
      await frames(1);
      now = performance.now();
      longestFrame = Math.max(longestFrame, now - last);
      last = now;
      const shown = live.textContent.length - burst.live.length;
      if (shown < typedAt.length) behind = Math.max(behind, now - typedAt[Math.max(0, shown)]);
    }
    return { burst, steady: window.__renders, behind: Math.round(behind), longestFrame: Math.round(longestFrame) };
  });
  assert.deepEqual(result.burst, { sameTask: 0, after: 1, live: 'alpha bodyabcde' });
  assert.ok(result.steady >= 2, 'renders while typing: ' + result.steady);
  // A render at least every 150 ms while typing goes on, put back by twice
  // a render's time (at most a frame) when renders are slow; one waiting
  // for a pause would leave keys seconds old unshown.
  const bound = 500 + 4 * result.longestFrame;
  assert.ok(result.behind < bound, `the view is behind the typing by ${result.behind} ms (bound ${bound} ms)`);
});

const UNLOCKED_VAULT = `window.QorVaultEngine = {
  isNoteUnlocked: (id) => id === 'note_l' && !window.__locked,
  getDecryptedContent: () => 'secret text',
  setDecryptedContent() {},
};`;
const VAULT_UI = 'window.QorVaultUI = { updateNoteLockUI() {} };';

test('when the store keeps a locked note\'s old text, the status does not say Saved', async () => {
  const { page } = await openEditor(session, {
    routes: { '/shared/vault-engine.js': UNLOCKED_VAULT, '/shared/vault-ui.js': VAULT_UI },
    extraNotes: [{ id: 'note_l', title: 'Vault', content: '', isLocked: true, tags: [], lockMetadata: { iv: 'i', cipherText: 'c', lockedAt: 1 } }],
  });
  await waitForNote(page, 'Alpha');
  await openNote(page, 'note_l');
  assert.equal(await page.inputValue('#note-textarea'), 'secret text');
  await page.evaluate(() => { window.__vaultKeyGone = true; });
  await typeAtEnd(page, '#note-textarea', ' more');
  await page.waitForFunction(() => document.getElementById('save-text').textContent !== 'Saving...');
  assert.equal(await page.textContent('#save-text'), 'Not saved');
  await page.evaluate(() => { window.__vaultKeyGone = false; });
  await typeAtEnd(page, '#note-textarea', '!');
  await page.waitForFunction(() => document.getElementById('save-text').textContent !== 'Saving...');
  assert.equal(await page.textContent('#save-text'), 'Saved');
});

test('a save the store refuses says Not saved, warns, keeps the text and is tried again', async (t) => {
  const { page } = await openEditor(session, withFakeClock);
  // The clock belongs to the file's one browser context: the tests after
  // this one need it running.
  t.after(() => page.clock.resume());
  await pauseClock(page);
  await waitForNote(page, 'Alpha');
  await page.evaluate(() => { window.__storeRefuses = true; });
  await typeAtEnd(page, '#note-textarea', ' one');
  await page.clock.runFor(401);
  await page.waitForFunction(() => document.getElementById('save-text').textContent === 'Not saved');
  await toastShown(page, SAVE_FAILED);
  await assert.rejects(openNote(page, 'note_b'), /Storage is unavailable/, 'a switch does not drop the text');
  assert.equal(await page.inputValue('#note-textarea'), 'alpha body one');

  const before = (await saveCalls(page)).length;
  await typeAtEnd(page, '#note-textarea', ' two');
  await page.clock.runFor(401);
  await page.waitForFunction(() => document.getElementById('save-text').textContent === 'Not saved');
  assert.equal((await saveCalls(page)).length, before + 1, 'the next change tries again');

  await page.evaluate(() => { window.__storeRefuses = false; });
  await page.clock.runFor(5000);
  await page.waitForFunction(() => document.getElementById('save-text').textContent === 'Saved');
  assert.equal(await lastingMessage(page), null, 'the message goes once the text is stored');
  assert.equal((await storedNotes(page)).note_a.content, 'alpha body one two');
  await openNote(page, 'note_b');
  assert.equal(await page.inputValue('#note-textarea'), 'beta body');
});

test('Saved waits until the notes reached a tier, and never covers typing that came after the save', async (t) => {
  const { page } = await openEditor(session, withFakeClock);
  t.after(() => page.clock.resume());
  await pauseClock(page);
  await waitForNote(page, 'Alpha');
  // Each wait for the notes' write is answered by the test.
  await page.evaluate(() => {
    window.__answers = [];
    window.__persisted = () => new Promise((resolve) => window.__answers.push(resolve));
  });
  const answerWrite = (stored) => page.evaluate((ok) => window.__answers.shift()(ok), stored);
  const writesWaiting = () => page.evaluate(() => window.__answers.length);
  const status = () => page.textContent('#save-text');

  await typeAtEnd(page, '#note-textarea', ' one');
  await page.clock.runFor(401);
  await page.waitForFunction(() => window.__answers.length === 1);
  assert.equal(await status(), 'Saving...', 'not Saved before the library is written');
  await answerWrite(true);
  await page.waitForFunction(() => document.getElementById('save-text').textContent === 'Saved');

  // Typed while the write is under way: that save's answer is no "Saved".
  await typeAtEnd(page, '#note-textarea', ' two');
  await page.clock.runFor(401);
  await page.waitForFunction(() => window.__answers.length === 1);
  await typeAtEnd(page, '#note-textarea', ' three');
  await answerWrite(true);
  // The save's end runs in the same task as the answer.
  assert.equal(await status(), 'Saving...');
  await page.clock.runFor(401);
  await page.waitForFunction(() => window.__answers.length === 1);
  await answerWrite(true);
  await page.waitForFunction(() => document.getElementById('save-text').textContent === 'Saved');

  // A write no tier took: Not saved, the warning, and a later try.
  await typeAtEnd(page, '#note-textarea', ' four');
  await page.clock.runFor(401);
  await page.waitForFunction(() => window.__answers.length === 1);
  await answerWrite(false);
  await page.waitForFunction(() => document.getElementById('save-text').textContent === 'Not saved');
  await toastShown(page, SAVE_FAILED);
  assert.equal(await writesWaiting(), 0);
  await page.clock.runFor(5000);
  await page.waitForFunction(() => window.__answers.length === 1);
  await answerWrite(true);
  await page.waitForFunction(() => document.getElementById('save-text').textContent === 'Saved');
  assert.equal((await storedNotes(page)).note_a.content, 'alpha body one two three four');
});

test('with the real store and modules: New Note, typing, a switch back and a reload keep every text', async () => {
  const { page, errors } = await session.open({ realStorage: true });
  await page.waitForFunction(() => document.getElementById('note-title-input').value !== '');
  const firstId = await page.evaluate(() => window.QorStorage.getActiveNoteId());
  await typeAtEnd(page, '#note-textarea', ' first note text');
  await page.click('#btn-new-note');
  await page.waitForFunction(() => document.getElementById('note-textarea').value === '');
  await page.keyboard.type('Second title');
  await page.focus('#note-textarea');
  await page.keyboard.type('second note text');
  await page.click(`.note-item-card[data-note-id="${firstId}"]`);
  await page.waitForFunction(() => document.getElementById('note-textarea').value.endsWith(' first note text'));
  await page.waitForFunction(() => document.getElementById('save-text').textContent === 'Saved');
  await page.reload();
  await page.waitForFunction(() => document.getElementById('note-title-input').value !== '');
  const notes = await page.evaluate(() => window.QorStorage.getNotes());
  const second = notes.find((n) => n.title === 'Second title');
  assert.ok(second, 'the new note kept its title');
  assert.equal(second.content, 'second note text');
  assert.ok(notes.find((n) => n.id === firstId).content.endsWith(' first note text'));
  assert.deepEqual(errors, []);
});

test('a reload right after typing in the Live view keeps the typing (real store and converter)', async () => {
  const { page } = await session.open({ realStorage: true });
  await page.waitForFunction(() => document.getElementById('note-title-input').value !== '');
  await page.click('#btn-mode-preview');
  await page.waitForFunction(() => document.getElementById('btn-mode-preview').classList.contains('active')
    && document.getElementById('preview-content').textContent.trim() !== '');
  await typeAtEnd(page, '#preview-content', 'typed just before leaving');
  await page.reload();
  await page.waitForFunction(() => document.getElementById('note-title-input').value !== '');
  assert.match(await page.inputValue('#note-textarea'), /typed just before leaving/);
});

// Keys 100 ms apart never leave the 400 ms pause the auto-save waits for;
// the note is saved at most 2 s after the first unsaved key all the same.
test('typing without a pause is saved every 2 s in Raw and Live mode, and in full after the pause', async (t) => {
  for (const [mode, target] of [['btn-mode-edit', '#note-textarea'], ['btn-mode-preview', '#preview-content']]) {
    const { page, errors } = await session.open(Object.assign({ realStorage: true }, withFakeClock));
    await pauseClock(page);
    t.after(() => page.clock.resume());
    await waitForNote(page);
    await page.click('#' + mode);
    await page.click('#btn-new-note');
    await page.clock.runFor(50);
    await page.waitForFunction(() => document.getElementById('note-title-input').value === '');
    const id = await page.evaluate(() => window.QorStorage.getActiveNoteId());
    const stored = () => page.evaluate((noteId) => JSON.parse(localStorage.getItem('qornote_notes')).find((n) => n.id === noteId).content, id);
    await page.focus(target);
    const typed = 'steady typing with no pause at all';
    for (let i = 0; i < 30; i++) {
      await page.keyboard.type(typed[i]);
      await page.clock.runFor(100);
    }
    // 3 s of keys: the save 2 s after the first holds what came before it.
    const during = await stored();
    assert.ok(typed.startsWith(during) && during.length >= 19, `${mode}: stored ${JSON.stringify(during)} while typing`);
    await page.keyboard.type(typed.slice(30));
    // The store's own timers run on the same clock.
    for (let ms = 0; ms < 5000 && await page.textContent('#save-text') !== 'Saved'; ms += 100) await page.clock.runFor(100);
    assert.equal(await stored(), typed, mode);
    assert.deepEqual(errors, [], mode);
    await page.close();
  }
});

test('the reading position carries over: Split couples both panes, and Raw at half opens Live at half', async () => {
  const long = Array.from({ length: 400 }, (_, i) => 'line ' + i).join('\n');
  const { page } = await openEditor(session, { settings: { editorMode: 'split' },
    extraNotes: [{ id: 'note_long', title: 'Long', content: long, tags: [] }] });
  await waitForNote(page, 'Alpha');
  await openNote(page, 'note_long');
  const ratioOf = (i) => {
    const el = document.getElementById(i);
    return el.scrollTop / (el.scrollHeight - el.clientHeight);
  };
  const ratio = (id) => page.evaluate(ratioOf, id);
  const near = (id, r, within) => page.waitForFunction(([f, i, want, d]) =>
    Math.abs(new Function('return ' + f)()(i) - want) < d, [ratioOf.toString(), id, r, within], { timeout: scaled(5000) }).catch(() => undefined);
  // Both panes hold the long note before it is scrolled.
  await page.waitForFunction(() => document.getElementById('preview-content').scrollHeight > 2 * document.getElementById('preview-content').clientHeight);
  // Scroll the Raw text to half, again while a coupling from the first
  // drawing still holds the Live view, until the Live view has followed.
  await page.waitForFunction(() => {
    const ta = document.getElementById('note-textarea');
    const pv = document.getElementById('preview-content');
    const half = Math.round((ta.scrollHeight - ta.clientHeight) / 2);
    if (Math.abs(pv.scrollTop / (pv.scrollHeight - pv.clientHeight) - 0.5) < 0.02 && Math.abs(ta.scrollTop - half) <= 1) return true;
    ta.scrollTop = ta.scrollTop === half ? half - 1 : half;
    return false;
  }, null, { polling: 100, timeout: scaled(5000) }).catch(() => undefined);
  assert.ok(Math.abs(await ratio('preview-content') - 0.5) < 0.02, 'the Live view follows the Raw text');
  assert.ok(Math.abs(await ratio('note-textarea') - 0.5) < 0.02, 'and its echo does not move the Raw text back');
  await page.click('#btn-mode-edit');
  await page.waitForFunction(() => document.getElementById('btn-mode-edit').classList.contains('active'));
  await page.click('#btn-mode-preview');
  await near('preview-content', 0.5, 0.03);
  assert.ok(Math.abs(await ratio('preview-content') - 0.5) < 0.03, `Live opens at half: ${await ratio('preview-content')}`);
});
