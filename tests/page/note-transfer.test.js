'use strict';
// Note export file names and note import over the real store.
const test = require('node:test');
const assert = require('node:assert/strict');
const { openStore, plain } = require('../helpers/store-env');
const { EDITOR_UI_SCRIPTS } = require('../helpers/page-env');

function transferPage(options = {}) {
  return openStore({
    ...options,
    scripts: ['shared/dialog-layer.js', ...EDITOR_UI_SCRIPTS],
    beforeScripts(window) {
      window.TextEncoder = TextEncoder;
      window.TextDecoder = TextDecoder;
    },
  });
}

// A file as the page gets it from the chooser or a drop.
function file(name, content) {
  const bytes = typeof content === 'string' ? Buffer.from(content, 'utf8') : Buffer.from(content);
  return { name, size: bytes.length, arrayBuffer: async () => bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length) };
}

test('export file names are safe on every desktop file system and unique within one export', () => {
  const { window } = transferPage();
  const names = (titles, ext = '.md') => window.QorEditorUIController.exportFileNames(titles, ext);
  const cases = [
    ['Q3: plan/notes?', 'Q3- plan-notes-.md'],
    ['///', '---.md'],
    ['', 'note.md'],
    ['..', 'note.md'],
    ['../../etc/passwd', '-..-etc-passwd.md'],
    ['.hidden', 'hidden.md'],
    ['tab\there\nnew\u0000line', 'tab-here-new-line.md'],
    ['CON', 'CON-note.md'],
    ['nul.txt', 'nul.txt-note.md'],
    ['ends with dots...', 'ends with dots.md'],
    ['a\\b|c"d<e>f*g%h', 'a-b-c-d-e-f-g-h.md'],
    ['🙂 smile', '🙂 smile.md'],
  ];
  for (const [title, expected] of cases) assert.equal(names([title])[0], expected, JSON.stringify(title));

  const long = names(['x'.repeat(300), '🙂'.repeat(300)]);
  assert.equal(long[0], 'x'.repeat(200) + '.md');
  assert.equal(long[1], '🙂'.repeat(50) + '.md', 'cut at whole characters, 200 bytes');
  assert.ok(Buffer.byteLength(long[1]) <= 255);

  assert.deepEqual(names(['Plan', 'plan', 'Plan', 'Other', 'Plan (2)'], '.txt'),
    ['Plan.txt', 'plan (2).txt', 'Plan (3).txt', 'Other.txt', 'Plan (2) (2).txt']);
});

test('import: front matter, first heading, CR LF, BOM, empty file, refused files', async () => {
  const env = transferPage();
  const { window, S } = env;
  const before = (await S.getNotes()).length;
  const toasts = [];
  window.QorEditorUIController.initImportModal({}, { showToast: (t) => toasts.push(t) });
  const files = [
    file('front.md', '---\ntitle: From Front Matter\ntags: [alpha, beta]\n---\nBody with #gamma\n'),
    file('heading.md', '# First Heading\r\n\r\nline one\r\nline two\r\n'),
    file('bom.txt', '\uFEFFPlain text with a BOM'),
    file('empty.markdown', ''),
    file('binary.md', [0x89, 0x50, 0x4e, 0x47, 0x00, 0x01]),
    file('latin1.md', [0x63, 0x61, 0x66, 0xe9]),
    file('picture.pdf', 'not imported'),
  ];
  const result = await window.QorEditorUIController.processImportFiles(files);
  const notes = await S.getNotes();
  assert.equal(notes.length, before + 4);
  const byTitle = (t) => plain(notes.find((n) => n.title === t));
  assert.deepEqual([byTitle('From Front Matter').content, byTitle('From Front Matter').tags.sort()], ['Body with #gamma', ['alpha', 'beta', 'gamma']]);
  assert.equal(byTitle('First Heading').content, 'line one\nline two', 'CR LF becomes LF, the heading becomes the title');
  assert.equal(byTitle('bom').content, 'Plain text with a BOM', 'the BOM is dropped');
  assert.equal(byTitle('empty').content, '');
  assert.deepEqual(plain(result.skipped), ['binary.md (not a text file)', 'latin1.md (not UTF-8 text)']);
  assert.equal(toasts.at(-1), 'Imported 4 notes. Skipped: binary.md (not a text file), latin1.md (not UTF-8 text)');
  assert.equal(await S.getActiveNoteId(), byTitle('empty').id, 'the last imported note is the active one');
});

test('import adds every note in one store write, or none when the write is refused', async () => {
  const env = transferPage();
  const { window, S } = env;
  const before = plain(await S.getNotes());
  const toasts = [];
  window.QorEditorUIController.initImportModal({}, { showToast: (t) => toasts.push(t) });
  const files = Array.from({ length: 50 }, (_, i) => file('n' + i + '.md', 'body ' + i));

  const store = S.store;
  const realSet = store.set.bind(store);
  let writes = 0;
  // Writes that carry imported notes; the store may also finish its own start-up repairs.
  const imported = (notes) => notes.some((n) => /^n\d+$/.test(n.title));
  store.set = (items, ...rest) => { if (items.qornote_notes && imported(items.qornote_notes)) writes += 1; return realSet(items, ...rest); };
  await window.QorEditorUIController.processImportFiles(files);
  assert.equal(writes, 1, 'one write for the whole batch');
  assert.equal((await S.getNotes()).length, before.length + 50);

  // A refused write adds none, and says so.
  const after = plain(await S.getNotes());
  store.set = async (items, ...rest) => (items.qornote_notes && items.qornote_notes.length > after.length ? false : realSet(items, ...rest));
  await window.QorEditorUIController.processImportFiles([file('x.md', 'x'), file('y.md', 'y')]);
  assert.deepEqual(plain(await S.getNotes()), after);
  assert.equal(toasts.at(-1), 'No notes were imported: The notes could not be stored; none were added.');
  const restarted = await env.restart();
  assert.equal((await restarted.S.getNotes()).length, after.length, 'nothing half-added after a restart');
});

// The store's one limit for a text: a file whose text is longer is refused
// by name (one too large to hold it, unread), the rest of the batch imported.
test('a file over the text limit is refused by name, the rest of the batch imported', async () => {
  const { window, S } = transferPage();
  const toasts = [];
  window.QorEditorUIController.initImportModal({}, { showToast: (t) => toasts.push(t) });
  const limit = S.MAX_TEXT_LENGTH;
  const big = { name: 'huge.md', size: 3 * limit + 1, arrayBuffer: async () => { throw new Error('must not be read'); } };
  const long = file('long.md', 'a'.repeat(limit + 1));
  const result = await window.QorEditorUIController.processImportFiles([big, long, file('small.md', 'fine')]);
  const skipped = ['huge.md (larger than a note can hold)', 'long.md (it holds 8,388,609 characters, more than the 8,388,608 a note can hold)'];
  assert.deepEqual(plain(result.skipped), skipped);
  assert.ok((await S.getNotes()).some((n) => n.title === 'small'));
  assert.equal(toasts.at(-1), 'Imported 1 note. Skipped: ' + skipped.join(', '));
});

// Files are read joined and cut apart by their sizes; a joined read that
// fails is read again file by file, so only the unreadable file is refused.
test('import reads many files at once and cuts each one back out exactly', async () => {
  const { window, S } = transferPage();
  window.QorEditorUIController.initImportModal({}, { showToast() {} });
  const real = (name, content) => {
    const f = new window.File([Buffer.from(content)], name);
    // Read alone, these files fail: only the joined read can give their text.
    f.arrayBuffer = async () => { throw new Error('read alone'); };
    return f;
  };
  const contents = { 'a.md': '# Ünïcödé 😀\n\nmulti-byte ✓', 'b.md': '\uFEFFBOM here', 'c.md': '', 'd.md': 'plain last' };
  const files = Object.entries(contents).map(([name, text]) => real(name, text));
  files.splice(2, 0, real('nul.md', 'a\u0000b'));
  const result = await window.QorEditorUIController.processImportFiles(files);
  assert.deepEqual(plain(result.skipped), ['nul.md (not a text file)']);
  assert.deepEqual(plain(result.imported.map((n) => [n.title, n.content])),
    [['Ünïcödé 😀', 'multi-byte ✓'], ['b', 'BOM here'], ['c', ''], ['d', 'plain last']]);

  // One file the joined read cannot take: the rest are read alone.
  const alone = (name, text) => file(name, text);
  const unreadable = { name: 'gone.md', size: 4, arrayBuffer: async () => { throw new Error('could not be read'); } };
  const again = await window.QorEditorUIController.processImportFiles([alone('e.md', 'fine'), unreadable, alone('f.md', 'also')]);
  assert.deepEqual(plain(again.skipped), ['gone.md (could not be read)']);
  assert.deepEqual(plain(again.imported.map((n) => n.content)), ['fine', 'also']);
  assert.ok((await S.getNotes()).some((n) => n.title === 'f'));
});
