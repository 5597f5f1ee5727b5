'use strict';
// The browser tests' stand-ins for the store and the Markdown module, run
// beside the real modules on the same inputs: a test that runs on a
// stand-in checks what the real page would do only while these agree.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { createPage, jsdomRangeToString } = require('../helpers/page-env');
const { implForWrapper } = require('jsdom/lib/jsdom/living/generated/utils.js');
const { openStore } = require('../helpers/store-env');

const fixture = (name) => fs.readFileSync(path.join(__dirname, '../fixtures', name), 'utf8');
const plain = (v) => JSON.parse(JSON.stringify(v));

const T = Date.UTC(2026, 0, 1);
const NOTES = [
  { id: 'note_a', title: 'Alpha', content: 'alpha body #one', tags: ['one'], folder: 'General', folderId: 'general',
    isLocked: false, lockMetadata: null, pinned: false, createdAt: T, updatedAt: T },
  { id: 'note_b', title: 'Beta', content: 'beta body', tags: [], folder: 'General', folderId: 'general',
    isLocked: false, lockMetadata: null, pinned: false, createdAt: T, updatedAt: T },
];

// The stand-in store over the notes as a browser test seeds them.
function standInStore(notes) {
  const page = createPage([], {
    beforeScripts(window) {
      if (notes) window.localStorage.setItem('test_store', JSON.stringify({ notes, settings: {}, active: {} }));
    },
  });
  page.window.eval(fixture('fake-storage.js'));
  return { S: page.window.QorStorage, close: () => page.close() };
}

function realStore(notes) {
  const env = openStore({ local: notes ? { qornote_notes: JSON.stringify(notes) } : {} });
  return { S: env.S, close: () => env.page.close() };
}

// What the page reads of a note.
const seen = (n) => n && { id: n.id, title: n.title, content: n.content, tags: n.tags, folder: n.folder, folderId: n.folderId,
  isLocked: n.isLocked, pinned: n.pinned };

// Each step over a store; the two stores must answer each alike.
const STEPS = [
  ['notes as stored', (S) => S.getNotes().then((list) => list.map(seen))],
  ['the active note a context set', async (S) => { await S.setActiveNoteId('note_b', 'sidepanel'); return [await S.getActiveNoteId('sidepanel'), await S.getActiveNoteId()]; }],
  ['the view context for calls that name none', async (S) => {
    S.setViewContext('popup');
    await S.setActiveNoteId('note_a');
    S.setViewContext(null);
    return [await S.getActiveNoteId('popup'), await S.getActiveNoteId('sidepanel'), await S.getActiveNoteId()];
  }],
  ['an edit keeps the place, trims the title, takes the tags', async (S) => {
    const saved = await S.saveNote({ id: 'note_a', title: '  Alpha two ', content: 'new text #Two #two' });
    return { saved: seen(saved), later: saved.updatedAt > T, list: (await S.getNotes()).map(seen) };
  }],
  ['a new note goes first with the defaults', async (S) => {
    const saved = await S.saveNote({ title: 'Gamma', content: 'g' });
    const list = await S.getNotes();
    return { first: list[0].id === saved.id, seen: Object.assign(seen(saved), { id: null }), count: list.length };
  }],
  ['settings defaults, then a change', async (S) => {
    const before = await S.getSettings();
    await S.saveSettings({ theme: 'sepia' });
    return [before.theme, before.editorMode, (await S.getSettings()).theme];
  }],
  ['folders', (S) => S.getFolders().then((list) => list.map((f) => [f.id, f.name, f.parentId || null]))],
  // Word tags, as the tests write them (the stand-in takes no tag that starts with a digit).
  ['tags and ids', (S) => [S.extractTags('#Idea and #idea, a#b #2 #to-do'), S.sameId(1, '1'), S.sameId(null, null), S.sameId('a', 'b')]],
];

test('the stand-in store answers as the real store over the same stored notes', async (t) => {
  const stand = standInStore(plain(NOTES));
  const real = realStore(plain(NOTES));
  t.after(() => { stand.close(); real.close(); });
  for (const [name, step] of STEPS) {
    assert.deepEqual(plain(await step(stand.S)), plain(await step(real.S)), name);
  }
});

// Plain text, as the editor and history tests type it. The stand-in gives
// each line a paragraph where the real module breaks a paragraph's lines:
// the text shown and the Markdown read back are the same.
const LINES = ['alpha body', 'alpha bodyabc', 'one\ntwo', 'Alpha para.\n\nBeta para.', 'a\n\n\nb', 'x  y', '1 < 2 & 3 > 2'];

test('the stand-in Markdown shows plain text as the real one does, and reads back the same Markdown', () => {
  const stand = createPage([]);
  stand.window.eval(fixture('fake-markdown.js'));
  const real = createPage(['shared/markdown.js']);
  const view = (page, md) => {
    const box = page.document.createElement('div');
    box.innerHTML = page.window.QorMarkdown.render(md);
    return box;
  };
  for (const md of LINES) {
    const a = view(stand, md);
    const b = view(real, md);
    const text = (box) => Array.from(box.children, (c) => c.textContent).join('');
    assert.equal(text(a), text(b), `the text of ${JSON.stringify(md)}`);
    assert.equal(stand.window.QorMarkdown.htmlToMarkdown(a), md, `back from ${JSON.stringify(md)}`);
    assert.equal(real.window.QorMarkdown.htmlToMarkdown(b), md, `back from ${JSON.stringify(md)}`);
    const stats = (page) => plain(page.window.QorMarkdown.getStats(md));
    const { words, chars, readingTimeMinutes } = stats(real);
    assert.deepEqual(stats(stand), { words, chars, readingTimeMinutes }, `the stats of ${JSON.stringify(md)}`);
  }
  stand.close();
  real.close();
});

test('the page tests\' range text is jsdom\'s own for every pair of boundary points', () => {
  const { window, document } = createPage([], {
    html: '<body><div id="v"><p>ab<b>c<i></i>d</b></p><!--note--><ul><li>e</li><li></li></ul>f<span><span>gh</span></span></div></body>',
  });
  const view = document.getElementById('v');
  const points = [];
  const walker = document.createTreeWalker(document.body, 0xFFFF);
  for (let n = walker.currentNode; n; n = walker.nextNode()) {
    const size = n.nodeType === 1 ? n.childNodes.length : n.data.length;
    for (let i = 0; i <= size; i++) points.push([n, i]);
  }
  const range = document.createRange();
  for (const [a, i] of points) {
    for (const [b, j] of points) {
      range.setStart(a, i);
      range.setEnd(b, j);
      const at = `${a.nodeName} ${i} to ${b.nodeName} ${j}`;
      assert.equal(range.toString(), jsdomRangeToString.call(implForWrapper(range)), at);
    }
  }
  window.getSelection().selectAllChildren(view);
  assert.equal(window.getSelection().toString(), 'abcdefgh');
});
