'use strict';
// Damaged and hostile note files through the real import: binary bytes, huge
// lines, broken front matter, NUL, lone surrogates, deep nesting, giant tag
// lists and names with path separators. The import never throws, says which
// files it added and which it refused, adds the accepted ones whole (or none,
// when the store refuses the write) and leaves every stored note as it was.
// Seeded: see tests/helpers/fuzz.js for replaying a run.
const test = require('node:test');
const assert = require('node:assert/strict');
const { openStore, plain } = require('../helpers/store-env');
const { EDITOR_UI_SCRIPTS } = require('../helpers/page-env');
const { libraryRecords, BACKUP_KEYS } = require('../helpers/backup-fixture');
const { fuzzRun } = require('../helpers/fuzz');

// The store's one limit for a text; a file of more bytes than three per
// character is refused unread.
const MAX_CHARS = 8 * 1024 * 1024;
const NOTE_NAME = /\.(md|markdown|txt)$/i;

function importPage() {
  const env = openStore({
    scripts: ['shared/dialog-layer.js', ...EDITOR_UI_SCRIPTS],
    beforeScripts(window) {
      window.TextEncoder = TextEncoder;
      window.TextDecoder = TextDecoder;
    },
  });
  env.toasts = [];
  env.window.QorEditorUIController.initImportModal({}, { showToast: (t) => env.toasts.push(t) });
  return env;
}

// A file as the page gets it from the chooser or a drop.
function file(name, content) {
  const bytes = typeof content === 'string' ? Buffer.from(content, 'utf8') : Buffer.from(content);
  return { name, size: bytes.length, bytes, arrayBuffer: async () => bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length) };
}

function makeFiles(f) {
  const { int, pick, chance, text } = f;
  // Words without NUL, so that only the NUL kind is refused for one.
  const words = (n) => Array.from({ length: n }, () => text(8).replace(/\0/g, '')).join(' ');
  const contents = {
    binary: () => Buffer.from(Array.from({ length: int(3000) }, () => (chance(0.5) ? 1 + int(255) : int(256)))),
    hugeLine: () => pick(['', '# ', 'title: ', '---\ntitle: ']) + 'x'.repeat(pick([100000, 1000000, MAX_CHARS - 10, MAX_CHARS + 1])),
    brokenFrontMatter: () => pick([
      '---', '---\n', '---\n---', '---\n---\n---\n', '---\r\n---\r\n', '---\ntitle:', '---\ntitle: "\n---\n',
      '---\ntitle: "x\ntags: [a, b\n---\nbody', '---\ntitle: open front matter\n' + words(5),
      '---\ntags:\n  - one\n  -\n  - #two\n---\n', '---\ntitle: [1, 2]\ntags: {a: 1}\n---\n# Heading\n',
      '---\n: no key\n---\nstays', '---\ntitle: ' + words(3) + '\n---', '\ufeff---\ntitle: bom\n---\nb',
      '---\r\ntitle: crlf\r\ntags: [x]\r\n---\r\nbody\r\n', '---\n' + 'k: v\n'.repeat(5000) + '---\n',
    ]) + (chance(0.5) ? '\n' + words(int(20)) : ''),
    nul: () => words(int(10)) + '\u0000' + words(int(10)),
    loneSurrogate: () => (chance(0.5)
      ? Buffer.concat([Buffer.from('# half '), Buffer.from([0xed, 0xa0, 0x80]), Buffer.from(' pair')])
      : '# ' + words(2) + '\ud800 and \udc00' + words(2)),
    deepNesting: () => {
      const depth = pick([100, 2000, 20000]);
      return pick([
        () => '> '.repeat(depth) + 'quoted',
        () => Array.from({ length: depth }, (_, i) => ' '.repeat(i % 200) + '- item').join('\n'),
        () => '['.repeat(depth) + 'x' + ']'.repeat(depth) + '(' + '('.repeat(depth),
        () => '<div>'.repeat(depth) + 'x',
        () => '**'.repeat(depth) + '~~' + '||'.repeat(depth),
        () => '```\n'.repeat(depth),
      ])();
    },
    giantTags: () => {
      const n = pick([1000, 10000]);
      const tags = Array.from({ length: n }, (_, i) => 't' + (i % 500) + (chance(0.1) ? text(4) : ''));
      return chance(0.5)
        ? '---\ntags: [' + tags.join(', ') + ']\n---\nbody'
        : tags.map((t) => '#' + t).join(' ');
    },
    markdownish: () => Array.from({ length: int(30) }, () => pick([
      '# ', '## ', '- [ ] ', '- ', '1. ', '> ', '```', '|', '---', '#tag', '[[x]]', '**', '\r\n', '\n', '\r', '\t',
    ]) + words(int(6))).join(pick(['\n', '\r\n', ''])),
  };
  const names = [
    'note.md', 'Plans.MD', 'x.markdown', 'list.txt', '../../etc/passwd.md', 'a/b/c.md', 'a\\b\\c.md', '/abs/path.md',
    '.md', ' .txt', 'CON.md', 'nul\u0000name.md', 'half\ud800.md', '😀.md', 'n'.repeat(2000) + '.md', '<b>x</b>.md',
    'picture.png', 'archive.md.zip', 'noext', '',
  ];
  return () => {
    const kind = pick(Object.keys(contents));
    return { kind, file: file(chance(0.3) ? text(20) + pick(['.md', '.txt', '']) : pick(names), contents[kind]()) };
  };
}

// What the store must refuse: too big, a NUL, or not UTF-8.
function refusable(bytes) {
  if (bytes.length > 3 * MAX_CHARS || bytes.includes(0)) return true;
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes).length > MAX_CHARS;
  } catch {
    return true;
  }
}

const normalized = (bytes) => new TextDecoder().decode(bytes).replace(/^\ufeff/, '').replace(/\r\n?/g, '\n');

function checkImported(note, source, label) {
  assert.equal(typeof note.title, 'string', label);
  assert.ok(note.title.trim() !== '' && !note.title.includes('\n'), label + ': one line of title, got ' + JSON.stringify(note.title.slice(0, 80)));
  assert.equal(typeof note.content, 'string', label);
  assert.ok(normalized(source.bytes).includes(note.content), label + ': the note holds the file\'s own text');
  assert.ok(Array.isArray(note.tags) && note.tags.every((t) => typeof t === 'string' && t !== ''), label + ': tags are text');
  assert.equal(note.isLocked, false, label);
}

const sansNotes = BACKUP_KEYS.filter((k) => k !== 'qornote_notes' && k !== 'qornote_settings');

test('hostile note files never throw; refused ones add nothing, and stored notes stay as they were', async (t) => {
  const env = importPage();
  const { window, S } = env;
  const f = fuzzRun(t, 60);
  const nextFile = makeFiles(f);
  const realSet = S.store.set.bind(S.store);
  const consoleErrors = [];
  window.console.error = (...args) => consoleErrors.push(args.join(' '));
  const tally = { added: 0, refused: 0, storeRefused: 0 };
  for (let n = 0; n < f.cases; n += 1) {
    await S.storageSet(libraryRecords());
    const batch = Array.from({ length: 1 + f.int(5) }, nextFile);
    const label = `case ${n} (${batch.map((b) => b.kind).join(', ')}; seed ${f.seed})`;
    const files = batch.map((b) => b.file);
    const before = plain(await S.getNotes());
    const others = plain(await S.storageGet(sansNotes));
    const storeRefuses = f.chance(0.1);
    S.store.set = storeRefuses
      ? async (items, ...rest) => (items.qornote_notes && items.qornote_notes.length > before.length ? false : realSet(items, ...rest))
      : realSet;
    consoleErrors.length = 0;
    let result;
    try {
      result = await window.QorEditorUIController.processImportFiles(files);
    } catch (err) {
      assert.fail(label + ': the import threw ' + (err && err.stack));
    } finally {
      S.store.set = realSet;
    }
    const notes = plain(await S.getNotes());
    const byId = new Map(notes.map((x) => [x.id, x]));
    for (const old of before) assert.deepEqual(byId.get(old.id), old, label + ': stored note ' + old.id + ' unchanged');
    assert.deepEqual(plain(await S.storageGet(sansNotes)), others, label + ': nothing else changed');

    const offered = files.filter((x) => NOTE_NAME.test(x.name));
    const wanted = offered.filter((x) => !refusable(x.bytes));
    assert.deepEqual(plain(result.skipped).map((s) => s.slice(0, s.lastIndexOf(' ('))),
      offered.filter((x) => refusable(x.bytes)).map((x) => x.name), label + ': the refused files, by name');
    if (storeRefuses && wanted.length) {
      tally.storeRefused += 1;
      assert.equal(result.imported.length, 0, label);
      assert.equal(notes.length, before.length, label + ': a refused write adds none');
      assert.match(env.toasts.at(-1), /^No notes were imported/, label);
      continue;
    }
    assert.deepEqual(consoleErrors, [], label);
    assert.equal(result.imported.length, wanted.length, label + ': every readable file added');
    assert.equal(notes.length, before.length + wanted.length, label + ': no partial write');
    result.imported.forEach((note, i) => {
      const stored = byId.get(note.id);
      assert.ok(stored, label + ': imported note stored');
      checkImported(stored, wanted[i], label + ' file ' + JSON.stringify(wanted[i].name.slice(0, 60)));
    });
    tally.added += wanted.length;
    tally.refused += result.skipped.length;
  }
  t.diagnostic('files added ' + tally.added + ', refused ' + tally.refused + ', batches the store refused ' + tally.storeRefused);
});

// Faults the fuzz found, as fixed rows: file name | content | title | content after.
const FOUND = [
  ['a line break in the name stays out of the title', 'two\nlines.md', 'body', 'two lines', 'body'],
  ['controls in the name stay out of the title', 'tab\there\u0000\u001b.txt', '', 'tab here', ''],
];

test('rows the fuzz found: titles taken from file names are one line of text', async () => {
  const { window, S } = importPage();
  for (const [why, name, content, title, body] of FOUND) {
    const result = await window.QorEditorUIController.processImportFiles([file(name, content)]);
    const stored = plain((await S.getNotes()).find((n) => n.id === result.imported[0].id));
    assert.deepEqual([stored.title, stored.content], [title, body], why);
  }
});
