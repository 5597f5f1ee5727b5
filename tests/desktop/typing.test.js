'use strict';
// Typing in the real program: in Split mode the Live view, which re-renders
// only the blocks an edit reaches, equals a full render of the Raw text; in
// Live mode the conversion back, which converts only changed blocks, equals
// a whole conversion and is saved.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { makeDirs, startApp, sharedProgram, clickOn, waitUntil, scaled } = require('../helpers/desktop');

const NOTE = '# Plan\n\nfirst paragraph\n\n- [ ] task one\n- [x] task two\n\n```js\nconst a = 1;\n```\n\n| a | b |\n| --- | --- |\n| 1 | 2 |\n\nlast line';

// The tests share one program, started afresh in place for each.
const program = sharedProgram(test);

async function openNote(app) {
  await app.waitFor("return document.getElementById('note-title-input').value !== ''", { timeout: 15000 });
  await app.eval(`const ta = document.getElementById('note-textarea');
    ta.focus(); ta.value = ${JSON.stringify(NOTE)}; ta.dispatchEvent(new Event('input'));
    document.getElementById('btn-mode-split').click(); return true;`);
}

test('typing in the Raw text in Split mode keeps the Live view equal to a full render', async () => {
  const app = await program.fresh();
  await openNote(app);
  // Edits that split a paragraph, add a checklist item and open and close a fence.
  const edits = [['first', 'first\n\n- [ ] new task\n\nsplit'], ['last line', '```\nlast line'], ['```\nlast', 'last']];
  for (const [from, to] of edits) {
    await app.eval(`const ta = document.getElementById('note-textarea');
      ta.focus(); ta.value = ta.value.replace(${JSON.stringify(from)}, ${JSON.stringify(to)});
      ta.dispatchEvent(new Event('input')); return true;`);
    await app.waitFor(`const ta = document.getElementById('note-textarea');
      const scratch = document.createElement('div');
      scratch.innerHTML = window.QorMarkdown.render(ta.value);
      for (const ol of scratch.querySelectorAll('ol')) window.QorEditorCore.renumberOrderedList(ol);
      const chunks = document.querySelectorAll('#preview-content > .md-split-chunk');
      // The blocks' marks of their Markdown aside, which must convert back to the Raw text.
      const view = document.createElement('div');
      view.innerHTML = Array.from(chunks, (c) => c.innerHTML).join('');
      if (window.QorMarkdown.htmlToMarkdown(view) !== ta.value) return false;
      for (const el of view.querySelectorAll('[data-md-source]')) window.QorMarkdown.forgetBlockSource(el);
      return chunks.length > 0 && scratch.innerHTML === view.innerHTML;`,
    { timeout: 10000, message: `Live view (in its wrappers) after replacing ${from}` });
  }
  // A click on a box in the wrapped view ticks that box in the Raw text.
  const want = (await app.eval("return document.getElementById('note-textarea').value")).replace('- [ ] new task', '- [x] new task');
  await clickOn(app, '#preview-content .md-task-checkbox');
  await app.waitFor(`return document.getElementById('note-textarea').value === ${JSON.stringify(want)}`,
    { timeout: 10000, message: 'the ticked box in the Raw text' });
  assert.equal(await app.eval("return document.querySelectorAll('#preview-content .md-split-chunk').length"), 0);
});

test('typing in the Live view converts back into the Raw text as a whole conversion does, and saves', async () => {
  const app = await program.fresh();
  await openNote(app);
  await app.eval(`document.getElementById('btn-mode-preview').click();
    const live = document.getElementById('preview-content');
    const p = Array.from(live.querySelectorAll('p')).pop();
    live.focus();
    const r = document.createRange(); r.selectNodeContents(p); r.collapse(false);
    getSelection().removeAllRanges(); getSelection().addRange(r);
    document.execCommand('insertText', false, ' typed in Live');
    return true;`);
  await app.waitFor("return document.getElementById('note-textarea').value.endsWith('last line typed in Live')", { timeout: 10000 });
  const same = await app.eval(`const live = document.getElementById('preview-content');
    return window.QorMarkdown.htmlToMarkdown(live).replace(/\\u200B/g, '') === document.getElementById('note-textarea').value;`);
  assert.equal(same, true);
  await app.waitFor("return document.getElementById('save-text').textContent === 'Saved'", { timeout: 10000 });

  // Typing again is converted and saved without writing the hidden Raw
  // text; Raw mode then shows it.
  const shownRaw = "Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').get.call(document.getElementById('note-textarea'))";
  await app.eval(`const live = document.getElementById('preview-content');
    const p = Array.from(live.querySelectorAll('p')).pop();
    const r = document.createRange(); r.selectNodeContents(p); r.collapse(false);
    getSelection().removeAllRanges(); getSelection().addRange(r);
    document.execCommand('insertText', false, ' and more');
    return true;`);
  await app.waitFor(`return document.getElementById('preview-content').__qorLiveSession.text().endsWith('typed in Live and more')
    && document.getElementById('save-text').textContent === 'Saved'`, { timeout: 10000 });
  assert.equal(await app.eval(`return ${shownRaw}.endsWith('and more');`), false);
  await app.eval("document.getElementById('btn-mode-edit').click(); return true;");
  assert.equal(await app.eval(`return ${shownRaw}.endsWith('last line typed in Live and more');`), true);
});

test('in Live mode typing far down a long note converts back and measures the caret as a whole reading does', async () => {
  const app = await program.fresh();
  await openNote(app);
  const long = Array.from({ length: 300 }, (_, i) => `paragraph ${i} with a few words`).join('\n\n');
  await app.eval(`const ta = document.getElementById('note-textarea');
    ta.value = ${JSON.stringify(long)}; ta.dispatchEvent(new Event('input'));
    document.getElementById('btn-mode-preview').click(); return true;`);
  await app.waitFor("return document.querySelectorAll('#preview-content p').length === 300", { timeout: 10000 });
  await app.eval(`const live = document.getElementById('preview-content');
    const p = live.querySelectorAll('p')[250];
    live.focus();
    const r = document.createRange(); r.selectNodeContents(p); r.collapse(false);
    getSelection().removeAllRanges(); getSelection().addRange(r);
    document.execCommand('insertText', false, ' typed far down');
    return true;`);
  await app.waitFor("return document.getElementById('note-textarea').value.includes('paragraph 250 with a few words typed far down')",
    { timeout: 10000 });
  // The kept parts and the caret measure went through typing far from the start.
  const same = await app.eval(`const live = document.getElementById('preview-content');
    return window.QorMarkdown.htmlToMarkdown(live).replace(/\\u200B/g, '') === document.getElementById('note-textarea').value;`);
  assert.equal(same, true);
  const caret = await app.eval(`const live = document.getElementById('preview-content');
    const c = window.QorEditorCore.getPreviewCaretOffset(live);
    return JSON.stringify(c) === JSON.stringify(live.__qorLiveSession.caretOffset());`);
  assert.equal(caret, true, 'the kept caret measure equals a whole one');
});

// A mode button, the palette or the To-Do tab takes the focus and leaves the selection in
// the Live view it hides; the next keys must go into the editor now shown, at
// the caret's place, or nowhere, and never into the hidden view.
const MODE_NOTE = 'First para here.\n\nSecond para. alpha\n\nThird para end.';
const TARGET = '[data-test-caret]';
// The caret at the end of a block's text: in the Live view by a click on the
// block and End, in the Raw text by a click in it and the caret put after the text.
const CARET_IN = {
  live: async (app, text) => {
    await app.eval(`const el = Array.from(document.querySelectorAll('#preview-content p, #preview-content li'))
      .find((b) => b.textContent.replace(/\u200B/g, '') === arguments[0]);
    el.setAttribute('data-test-caret', ''); return true;`, text);
    await clickOn(app, TARGET);
    await app.waitFor(`const s = getSelection(); const el = document.querySelector('${TARGET}');
      return s.rangeCount > 0 && !!el && el.contains(s.anchorNode);`, { timeout: 5000, message: 'the caret in the clicked block' });
    await app.xdotool('key', 'End');
  },
  raw: async (app, text) => {
    // The caret is put once the click has placed its own.
    await app.eval(`window.__rawClicked = false;
      document.getElementById('note-textarea').addEventListener('click', () => { window.__rawClicked = true; }, { once: true });
      return true;`);
    await clickOn(app, '#note-textarea');
    await app.waitFor('return window.__rawClicked', { timeout: 5000, message: 'the click in the Raw text' });
    await app.eval(`const ta = document.getElementById('note-textarea');
      const at = ta.value.indexOf(arguments[0]) + arguments[0].length; ta.setSelectionRange(at, at); return true;`, text);
  },
};
const typedAtCaret = MODE_NOTE.replace('alpha', 'alpha more text');
const MARKED = '# Title\n\nSome **bold** text here\n\n- item one\n- item two\n\nend';
// How the user leaves: a real click on a button or tab, or the palette.
const by = (selector) => (app) => clickOn(app, selector);
const byPalette = (query, title) => async (app) => {
  await app.xdotool('key', 'ctrl+k');
  await app.waitFor("return document.activeElement && document.activeElement.id === 'command-palette-input'",
    { timeout: 5000, message: 'the palette open' });
  await app.xdotool('type', '--delay', '30', query);
  await app.waitFor(`const row = document.querySelector('.command-palette-item.is-selected');
    return !!row && row.textContent.includes(${JSON.stringify(title)});`, { timeout: 5000, message: `${title} chosen` });
  await app.xdotool('key', 'Return');
};
const MODE_CASES = [
  // name, note, mode, [caret in, after the text], how the user leaves, keys typed, the note after
  ['Live, Raw button, Backspace', MODE_NOTE, 'preview', ['live', 'Second para. alpha'], by('#btn-mode-edit'), [['key', 'BackSpace']], MODE_NOTE.replace('alpha', 'alph')],
  ['Live, Raw button, letters', MODE_NOTE, 'preview', ['live', 'Second para. alpha'], by('#btn-mode-edit'), [['type', ' more text']], typedAtCaret],
  ['Split with the caret in Live, Raw button, Backspace', MODE_NOTE, 'split', ['live', 'Second para. alpha'], by('#btn-mode-edit'), [['key', 'BackSpace']], MODE_NOTE.replace('alpha', 'alph')],
  ['Split with the caret in Live, Live button, letters', MODE_NOTE, 'split', ['live', 'Second para. alpha'], by('#btn-mode-preview'), [['type', ' more text']], typedAtCaret],
  ['Live, Split button, letters', MODE_NOTE, 'preview', ['live', 'Second para. alpha'], by('#btn-mode-split'), [['type', ' more text']], typedAtCaret],
  ['Split with the caret in Raw, Live button, letters', MODE_NOTE, 'split', ['raw', 'Second para. alpha'], by('#btn-mode-preview'), [['type', ' more text']], typedAtCaret],
  ['Raw, Live button, letters', MODE_NOTE, 'edit', ['raw', 'Second para. alpha'], by('#btn-mode-preview'), [['type', ' more text']], typedAtCaret],
  ['Live, the palette\'s Raw Mode, letters', MODE_NOTE, 'preview', ['live', 'Second para. alpha'], byPalette('editor: raw', 'Editor: Raw Mode'), [['type', ' more text']], typedAtCaret],
  ['marked up: Live in a list item, Raw button', MARKED, 'preview', ['live', 'item one'], by('#btn-mode-edit'), [['type', 'X']],
    MARKED.replace('item one', 'item oneX')],
  ['marked up: Raw after bold, Live button', MARKED, 'edit', ['raw', 'Some **bold** text here'], by('#btn-mode-preview'), [['type', 'X']],
    MARKED.replace('here', 'hereX')],
  ['marked up: Raw in a list item, Live button', MARKED, 'edit', ['raw', '- item one'], by('#btn-mode-preview'), [['type', 'X']],
    MARKED.replace('item one', 'item oneX')],
  ['Live, To-Do tab, Backspace and letters', MODE_NOTE, 'preview', ['live', 'Second para. alpha'], by('#tab-btn-tasks'), [['key', 'BackSpace'], ['type', 'xy']], MODE_NOTE],
];

test('after a switch by a mode button, the palette or the To-Do tab, the next keys go into the editor shown, at the caret, or nowhere', async (t) => {
  const app = await program.fresh();
  await app.waitFor("return document.getElementById('note-title-input').value !== ''", { timeout: 15000 });
  await app.eval(`window.__keysSeen = 0;
    document.addEventListener('keydown', () => { window.__keysSeen += 1; }, true); return true;`);
  await app.xdotool('windowactivate', '--sync', '%w');
  const noteId = await app.evalAsync('return await window.QorStorage.getActiveNoteId();');
  const stored = () => app.evalAsync(`return ((await window.QorStorage.getNotes())
    .find((n) => String(n.id) === String(args[0])) || {}).content;`, noteId);
  const rawText = "return document.getElementById('note-textarea').value";
  for (const [name, note, mode, [caretIn, caretAfter], leave, keys, want] of MODE_CASES) {
    await t.test(name, async () => {
      await app.eval(`document.getElementById('tab-btn-notes').click();
        document.getElementById('btn-mode-edit').click();
        const ta = document.getElementById('note-textarea');
        ta.value = arguments[0]; ta.dispatchEvent(new Event('input'));
        document.getElementById('btn-mode-' + arguments[1]).click(); return true;`, note, mode);
      await waitUntil(async () => (await stored()) === note, { timeout: 10000, message: 'the note stored before the case' });
      await CARET_IN[caretIn](app, caretAfter);
      await leave(app);
      const seen = await app.eval('return window.__keysSeen');
      let count = 0;
      for (const [how, what] of keys) {
        if (how === 'key') await app.xdotool('key', what);
        else await app.xdotool('type', '--delay', '30', what);
        count += how === 'key' ? 1 : [...what].length;
      }
      await app.waitFor(`return window.__keysSeen >= ${seen + count}`, { timeout: 5000, message: 'the keys seen' });
      // Whatever the keys did has been converted and saved.
      await app.waitFor(`return !document.getElementById('preview-content').__qorLiveSession.hasPendingSync()
        && document.getElementById('save-text').textContent === 'Saved'`, { timeout: 10000, message: 'settled' });
      assert.equal(await app.eval(rawText), want, 'the Raw text');
      assert.equal(await stored(), want, 'the stored note');
    });
  }
});

test('in Live mode, real keys typed into a block that was off screen in a long note land there and are saved', async (t) => {
  // It restarts its own program on its own folders: the shared one goes first.
  await program.stop();
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  let app = await startApp({ dirs });
  t.after(() => app.stop());
  await openNote(app);
  // A long note of mixed blocks, so that the Live view holds thousands of them.
  const section = (i) => `## Part ${i}\n\nparagraph ${i} with a few words\n\n- [ ] task ${i}\n- [x] done ${i}\n\n> quote ${i}`;
  const long = Array.from({ length: 400 }, (_, i) => section(i)).join('\n\n');
  await app.eval(`const ta = document.getElementById('note-textarea');
    ta.value = arguments[0]; ta.dispatchEvent(new Event('input'));
    document.getElementById('btn-mode-preview').click(); return true;`, long);
  await app.waitFor("return document.querySelectorAll('#preview-content p.md-p').length >= 800", { timeout: 30000 });
  const target = 'paragraph 321 with a few words';
  const selector = '#preview-content p.md-p[data-test-target]';
  const offScreen = await app.eval(`const live = document.getElementById('preview-content');
    const p = Array.from(live.querySelectorAll('p.md-p')).find((el) => el.textContent === arguments[0]);
    p.setAttribute('data-test-target', '');
    const box = p.getBoundingClientRect(), view = live.getBoundingClientRect();
    return box.top > view.bottom;`, target);
  assert.equal(offScreen, true, 'the block starts off screen');
  // The user scrolls down to it and clicks into it.
  // The switch to Live puts the view back at its place for a few frames
  // after it: scroll again until the block stays in view.
  await app.waitFor(`const p = document.querySelector(${JSON.stringify(selector)});
    const b = p.getBoundingClientRect();
    const seen = b.top >= 0 && b.bottom <= innerHeight;
    const settled = seen && window.__offScreenSeen === true;
    window.__offScreenSeen = seen;
    if (!seen) p.scrollIntoView({ block: 'center' });
    return settled;`, { timeout: 10000, interval: 200, message: 'the block scrolled into view' });
  await clickOn(app, selector);
  await app.waitFor(`const s = getSelection();
    return s.rangeCount > 0 && document.querySelector(${JSON.stringify(selector)}).contains(s.anchorNode);`,
  { timeout: 5000, message: 'the caret in the clicked block' });
  await app.xdotool('key', 'End');
  await app.xdotool('type', '--delay', '30', ' typed far down');
  const typed = `${target} typed far down`;
  await app.waitFor(`return document.querySelector(${JSON.stringify(selector)}).textContent === ${JSON.stringify(typed)}`,
    { timeout: 10000, message: 'the typed text in the clicked block' });
  // Typing put the long view's blocks into groups; the block typed into sits in one.
  assert.equal(await app.eval("return !!document.querySelector('#preview-content > .md-split-chunk > p.md-p[data-test-target]')"), true);
  await app.waitFor(`return document.getElementById('preview-content').__qorLiveSession.text().includes(${JSON.stringify(typed)})
    && document.getElementById('save-text').textContent === 'Saved'`, { timeout: 15000, message: 'the typing saved' });
  const want = long.replace(target, typed);
  await app.stop();
  app = await startApp({ dirs });
  await app.waitFor("return document.getElementById('note-title-input').value !== ''", { timeout: 15000 });
  const stored = await app.evalAsync(`const notes = await window.QorStorage.getNotes();
    return notes.map((n) => n.content).find((c) => c.includes('## Part 399')) || null;`);
  assert.equal(stored, want, 'the stored note holds the typing in its block and nothing else changed');
});

// READMEs of the installed packages: Markdown written elsewhere, read at test
// time. Files with CR LF line ends are left out (the Live view reads them
// with LF).
const ELSEWHERE = ['jsdom', 'marked', 'markdown-it', 'playwright-core', 'parse5', 'ws', 'debug', 'entities', 'linkify-it',
  'fake-indexeddb', 'iconv-lite', 'tough-cookie', 'commonmark-spec']
  .map((name) => ['README.md', 'readme.md'].map((f) => path.join(__dirname, '../../node_modules', name, f)).find((f) => fs.existsSync(f)))
  .filter(Boolean).map((f) => [path.relative(path.join(__dirname, '../../node_modules'), f), fs.readFileSync(f, 'utf8')])
  .filter(([, md]) => !md.includes('\r'));

test('a word typed at the end of Markdown written elsewhere, shown in Live, changes the stored note only in its last block', async () => {
  assert.ok(ELSEWHERE.length >= 10, `${ELSEWHERE.length} documents found`);
  const app = await program.fresh();
  await openNote(app);
  const changed = [];
  for (const [n, [name, md]] of ELSEWHERE.entries()) {
    const word = 'zqword' + n;
    const lastSource = await app.eval(`const ta = document.getElementById('note-textarea');
      document.getElementById('btn-mode-edit').click();
      ta.focus(); ta.value = arguments[0]; ta.dispatchEvent(new Event('input'));
      document.getElementById('btn-mode-preview').click();
      const live = document.getElementById('preview-content');
      live.focus();
      const blocks = window.QorEditorCore.topLevelBlocks(live);
      return blocks[blocks.length - 1].getAttribute('data-md-source');`, md);
    await app.xdotool('key', '--clearmodifiers', 'ctrl+End');
    await app.xdotool('type', '--delay', '30', ' ' + word);
    let stored = null;
    const until = Date.now() + scaled(20000);
    while (stored === null) {
      assert.ok(Date.now() < until, name + ': the typing is stored');
      await app.waitFor("return document.getElementById('save-text').textContent === 'Saved'", { timeout: 15000 });
      stored = await app.evalAsync(`const notes = await window.QorStorage.getNotes();
        return notes.map((n) => n.content).find((c) => c.includes(arguments[0])) || null;`, word);
    }
    const cut = lastSource === null ? -1 : md.lastIndexOf(lastSource);
    const kept = cut > 0 && stored.slice(0, cut) === md.slice(0, cut) && stored.slice(cut).replace(/\s/g, '').includes(word);
    if (!kept) {
      let i = 0;
      while (i < md.length && md[i] === stored[i]) i++;
      changed.push(`${name}: first change at ${i} of ${md.length}: ${JSON.stringify(stored.slice(Math.max(0, i - 30), i + 50))}`);
    }
    // The next document replaces this one.
    await app.eval(`document.getElementById('preview-content').blur(); return true;`);
  }
  assert.deepEqual(changed, []);
});

const FORMS = require('../fixtures/source-forms');

// The forms, each edited once in the middle with real keys: [name, the
// block's text to click into (its selector's text), keys, what the source
// had, what it has after].
const FORM_EDITS = [
  ['a word in a paragraph', 'p.md-p', 'Intro', [['type', ' word']], 'a\ttab.', 'a\ttab. word'],
  ['a word in a * item', 'li', 'star two', [['type', ' more']], '* star two', '* star two more'],
  ['Enter at the end of a + item', 'li', 'plus one', [['key', 'Return'], ['type', 'new']], '+ plus one\n', '+ plus one\n+ new\n'],
  ['a word in a list numbered 1. throughout', 'li', 'one again', [['type', ' x']], '1. one again', '1. one again x'],
  ['a box ticked', 'tick', 'open two', [], '* [ ] open two', '* [x] open two'],
  ['a word in a padded table cell', 'td', 'kiwi', [['type', 's']], '| kiwi  |', '| kiwis  |'],
  ["a word in an item's indented paragraph", 'p.md-p', 'Second paragraph of the item.', [['type', ' more']],
    '    Second paragraph of the item.', '    Second paragraph of the item. more'],
  ['a word in a four-backtick fence', 'code', 'four backticks', [['type', '!']], 'four backticks\n', 'four backticks!\n'],
];

// Markdown of its own shown in Live, and a selector for the element holding `text`.
async function showInLive(app, md, tag, text) {
  return app.eval(`const ta = document.getElementById('note-textarea');
    document.getElementById('btn-mode-edit').click();
    ta.focus(); ta.value = arguments[0]; ta.dispatchEvent(new Event('input'));
    document.getElementById('btn-mode-preview').click();
    const live = document.getElementById('preview-content');
    live.querySelectorAll('[data-test-target]').forEach((e) => e.removeAttribute('data-test-target'));
    const el = Array.from(live.querySelectorAll(arguments[1])).find((e) => e.textContent.trim().startsWith(arguments[2]));
    if (!el) return null;
    el.setAttribute('data-test-target', '');
    return true;`, md, tag, text);
}

// The switch to Live puts the view back at its place for a few frames
// after it: scroll again until the target stays in view.
async function inView(app) {
  await app.waitFor(`const el = document.querySelector('#preview-content [data-test-target]');
    const b = el.getBoundingClientRect();
    const status = document.querySelector('.editor-statusbar').getBoundingClientRect();
    const seen = b.top >= 0 && b.bottom <= status.top;
    const settled = seen && window.__targetSeen === true;
    window.__targetSeen = seen;
    if (!seen) el.scrollIntoView({ block: 'center' });
    return settled;`, { timeout: 10000, interval: 200, message: 'the target scrolled into view' });
  return true;
}

// Once the note shown is stored as `md`.
async function storedAs(app, md) {
  await waitUntil(() => app.evalAsync(`const notes = await window.QorStorage.getNotes();
    return document.getElementById('save-text').textContent === 'Saved' && notes.some((n) => n.content === arguments[0]);`, md),
  { timeout: 15000, message: 'the note shown stored' });
}

// The stored note holding `words`, once it differs from `md` and is saved.
async function storedEdit(app, words, md) {
  let stored = null;
  await waitUntil(async () => {
    stored = await app.evalAsync(`const notes = await window.QorStorage.getNotes();
      return document.getElementById('save-text').textContent === 'Saved'
        && notes.map((n) => n.content).find((c) => c.includes(arguments[0])) || null;`, words);
    return typeof stored === 'string' && stored !== md;
  }, { timeout: 15000, message: 'the edit stored' });
  return stored;
}

test('one edit with real keys in the middle of Markdown written elsewhere changes only the edited item, row or line', async (t) => {
  const app = await program.fresh();
  await openNote(app);
  const target = '#preview-content [data-test-target]';
  for (const [name, tag, text, keys, before, after] of FORM_EDITS) {
    await t.test(name, async () => {
      assert.equal(await showInLive(app, FORMS, tag === 'tick' ? 'li' : tag, text), true, 'the block shown');
      await storedAs(app, FORMS);
      await inView(app);
      if (tag === 'tick') {
        await clickOn(app, target + ' input[type="checkbox"]');
      } else {
        await clickOn(app, target);
        await app.xdotool('key', 'End');
      }
      for (const [kind, what] of keys) {
        if (kind === 'key') await app.xdotool('key', what); else await app.xdotool('type', '--delay', '30', what);
      }
      const want = FORMS.replace(before, after);
      const stored = await storedEdit(app, 'Closing paragraph.', FORMS);
      assert.equal(stored, want);
      await app.eval(`document.getElementById('preview-content').blur(); return true;`);
    });
  }
  // A word added at the end of a one-line item or paragraph in the middle of each README.
  const changed = [];
  let edited = 0;
  for (const [n, [name, md]] of ELSEWHERE.entries()) {
    const word = 'zqmid' + n;
    const tail = await app.eval(`const ta = document.getElementById('note-textarea');
      const md = arguments[0];
      document.getElementById('btn-mode-edit').click();
      ta.focus(); ta.value = md; ta.dispatchEvent(new Event('input'));
      document.getElementById('btn-mode-preview').click();
      const live = document.getElementById('preview-content');
      live.querySelectorAll('[data-test-target]').forEach((e) => e.removeAttribute('data-test-target'));
      const blocks = Array.from(live.querySelectorAll('p.md-p, li.md-li, li.md-oli')).filter((e) => !e.querySelector('ul, ol, a, code, img, br'));
      const el = blocks.slice(Math.floor(blocks.length / 3)).find((e) => {
        const t = e.textContent;
        const line = parseFloat(getComputedStyle(e).lineHeight) || 24;
        return t.length >= 12 && /[A-Za-z.]$/.test(t) && e.getBoundingClientRect().height < line * 1.5 && md.split(t.slice(-12) + '\\n').length === 2;
      });
      if (!el) return null;
      el.setAttribute('data-test-target', '');
      return el.textContent.slice(-12);`, md);
    if (tail === null) continue;
    edited++;
    await storedAs(app, md);
    await inView(app);
    await clickOn(app, target);
    await app.xdotool('key', 'End');
    await app.xdotool('type', '--delay', '30', ' ' + word);
    const want = md.replace(tail + '\n', tail + ' ' + word + '\n');
    const stored = await storedEdit(app, word, md);
    if (stored !== want) {
      let i = 0;
      while (i < md.length && md[i] === (stored || '')[i]) i++;
      changed.push(`${name}: first change at ${i} of ${md.length}: ${JSON.stringify((stored || '').slice(Math.max(0, i - 30), i + 50))}`);
    }
    await app.eval(`document.getElementById('preview-content').blur(); return true;`);
  }
  assert.ok(edited >= 10, edited + ' documents edited');
  assert.deepEqual(changed, []);
});
