'use strict';
// First-start data and the migrations of older stored copies: what a new
// store holds, that later reads write nothing, that emptied collections stay
// empty, and that the user's own text is never lost.
const test = require('node:test');
const assert = require('node:assert/strict');
const { openStore } = require('../helpers/store-env');

const same = (a, b, m) => assert.deepEqual(JSON.parse(JSON.stringify(a)), JSON.parse(JSON.stringify(b)), m);
const GUIDE_IDS = ['welcome-note-1', 'welcome-note-raw', 'welcome-note-live'];

// Records every key a page writes to local storage.
function recordWrites(window, log) {
  const set = window.Storage.prototype.setItem;
  window.Storage.prototype.setItem = function (key, value) { log.push(key); return set.call(this, key, value); };
}

function storeWith(values, log) {
  const local = {};
  for (const [k, v] of Object.entries(values)) local[k] = JSON.stringify(v);
  return openStore({ local, beforeScripts: log ? (w) => recordWrites(w, log) : undefined });
}

// Reads every collection that seeds or migrates, and waits for its writes.
async function readAll(S) {
  const found = { notes: await S.getNotes(), tasks: await S.getTasks(), folders: await S.getFolders(), lists: await S.getTaskLists() };
  await S.whenPersisted();
  return found;
}

async function guides(S) {
  const notes = await S.getNotes();
  return GUIDE_IDS.map((id) => notes.find((n) => n.id === id));
}

test('a new store holds the guides, the samples, the folders and lists; a second start writes nothing', async () => {
  const env = openStore();
  const { S } = env;
  const first = await readAll(S);
  same(first.notes.map((n) => [n.id, n.pinned, n.tags, n.folder, n.folderId, n.createdAt === n.updatedAt]), [
    ['welcome-note-1', true, ['welcome', 'features', 'guide', 'overview', 'desktop'], 'General', 'general', true],
    ['welcome-note-raw', false, ['raw-mode', 'markdown', 'syntax', 'guide'], 'General', 'general', true],
    ['welcome-note-live', false, ['live-mode', 'interactive', 'guide', 'editing'], 'General', 'general', true],
  ]);
  same(first.notes.map((n) => n.title), [
    'Welcome to Pendyx Desktop - Features & Capabilities ✨',
    'How to Type in Raw Mode (Markdown Guide) 📝',
    'How to Type in Live Mode (Interactive Guide) ⚡',
  ]);
  const [welcome, raw, live] = first.notes;
  same([welcome.createdAt - raw.createdAt, raw.createdAt - live.createdAt], [1000, 1000], 'the welcome note is the newest');
  const stored = JSON.parse(env.local().qornote_notes);
  same(stored.map((n) => ['isLocked', 'lockMetadata', 'sourceUrl', 'sourceTitle'].filter((f) => f in n)), [[], [], []]);
  assert.equal(await S.getActiveNoteId('sidepanel'), 'welcome-note-1');

  same(first.tasks.map((t) => [t.id, t.completed, t.priority, t.completedAt === null]), [
    ['task-sample-1', true, null, false],
    ['task-sample-2', false, 'high', true],
    ['task-sample-3', false, null, true],
    ['task-sample-4', false, 'medium', true],
    ['task-sample-5', false, null, true],
  ]);
  same([first.tasks[0].createdAt - first.tasks[1].createdAt, first.tasks[0].completedAt - first.tasks[0].createdAt], [-600000, 1800000]);
  same(first.folders.map((f) => f.name), ['General', 'Project', 'Work']);
  same(first.lists.map((l) => l.name), ['General', 'Work', 'Personal']);

  const writes = [];
  const again = env.restart({ beforeScripts: (w) => recordWrites(w, writes) });
  const second = await readAll(again.S);
  same(writes, [], 'nothing is written on the next start');
  same(second.notes, first.notes);
  same(second.tasks, first.tasks);
});

test('collections the user emptied stay empty; a stored null holds nothing', async () => {
  for (const notes of [[], null]) {
    const writes = [];
    const { S } = storeWith({ qornote_notes: notes, qornote_tasks: [], qornote_tasks_initialized: true }, writes);
    writes.length = 0;
    const found = await readAll(S);
    same([found.notes, found.tasks], [[], []], JSON.stringify(notes));
    same(writes.filter((k) => k === 'qornote_notes' || k === 'qornote_tasks'), []);
  }
  // Tasks once had and then removed (the flag set, the key gone) are not seeded again.
  const { S } = storeWith({ qornote_notes: [], qornote_tasks_initialized: true });
  same(await S.getTasks(), []);
});

test('without the guides a fresh store starts empty and writes no notes, so a start with them still seeds them', async () => {
  const writes = [];
  const env = openStore({ withoutGuides: true, beforeScripts: (w) => recordWrites(w, writes) });
  const first = await readAll(env.S);
  same(first.notes, []);
  same(writes.filter((k) => k === 'qornote_notes' || k === 'qornote_guides_added'), []);
  same(first.tasks.length > 0, true, 'the sample tasks do not wait on the guides');
  const later = env.restart({ withoutGuides: false });
  same((await later.S.getNotes()).map((n) => n.id), GUIDE_IDS);
  // Stored guides are left as they are while the texts are missing.
  const stale = [{ id: 'welcome-note-1', title: 'Old', content: 'v1.3.0 notes', tags: [] }];
  const bare = openStore({ withoutGuides: true, local: { qornote_notes: JSON.stringify(stale) } });
  same((await readAll(bare.S)).notes.map((n) => [n.id, n.content]), [['welcome-note-1', 'v1.3.0 notes']]);
});

const CURRENT = {};
test('the current guide texts keep every marker, name no Windows-only place, and render', async () => {
  const { S, window } = openStore();
  const notes = await guides(S);
  for (const n of notes) CURRENT[n.id] = n.content;
  for (const n of notes) {
    assert.doesNotMatch(n.content, /Windows|v1\.[0-9]|What's New in/, n.id);
    const html = window.QorMarkdown.render(n.content);
    assert.ok(html.length > n.content.length / 2, n.id);
  }
  assert.match(CURRENT['welcome-note-1'], /taskbar or dock/);
  // Their own rules see them as current: rewriting leaves them alone.
  const writes = [];
  const env = storeWith({ qornote_notes: notes, qornote_guides_added: true }, writes);
  writes.length = 0;
  await readAll(env.S);
  same(writes.filter((k) => /^qornote_(notes|trash|guides)/.test(k)), []);
});

const guideNote = (id, content, extra) => Object.assign({
  id, title: 'Old title', content, pinned: false, tags: ['old'], folder: 'General', folderId: 'general', createdAt: 1, updatedAt: 1,
}, extra);

// [guide id, stored content, rewritten?]
const REWRITE_ROWS = [
  // A guide the user emptied or edited (markers gone) is theirs.
  ['welcome-note-1', '', false],
  ['welcome-note-1', 'What is new in v1.2.5 …', true],
  ['welcome-note-1', () => CURRENT['welcome-note-1'] + '\n\n## What\'s New in 2', true],
  ['welcome-note-1', () => CURRENT['welcome-note-1'].split('Native Desktop Architecture').join('Desktop'), false],
  ['welcome-note-1', () => 'My own words.\n' + CURRENT['welcome-note-1'], false],
  ['welcome-note-raw', 'Type `red text` or `red text` for colour', true],
  ['welcome-note-raw', () => CURRENT['welcome-note-raw'].split('==Classic yellow highlight==').join('==yellow=='), false],
  ['welcome-note-raw', () => CURRENT['welcome-note-raw'] + '\nmine', false],
  ['welcome-note-live', '**Live** *(v1.3.0)***', true],
  ['welcome-note-live', () => CURRENT['welcome-note-live'].split('Selection Bubble').join('Bubble'), false],
  ['welcome-note-live', () => CURRENT['welcome-note-live'] + '\nmine', false],
];

test('older guide texts are rewritten once; the replaced text goes to the trash; a guide the user edited keeps the edit', async () => {
  for (const [id, given, rewritten] of REWRITE_ROWS) {
    const content = typeof given === 'function' ? given() : given;
    const others = GUIDE_IDS.filter((g) => g !== id).map((g) => guideNote(g, CURRENT[g], { title: 'kept' }));
    const env = storeWith({ qornote_notes: [guideNote(id, content)].concat(others), qornote_guides_added: true });
    const label = id + ': ' + content.slice(0, 40);
    const note = (await readAll(env.S)).notes.find((n) => n.id === id);
    if (!rewritten) {
      same([note.content, note.title], [content, 'Old title'], label);
      continue;
    }
    same([note.content, note.tags.includes('guide'), note.title !== 'Old title'], [CURRENT[id], true, true], label);
    const trash = await env.S.getTrash();
    same(trash.map((e) => e.content), content ? [content] : [], label + ': the old text is in the trash');
    if (content) assert.notEqual(trash[0].id, id);
    const writes = [];
    const again = env.restart({ beforeScripts: (w) => recordWrites(w, writes) });
    await readAll(again.S);
    same(writes, [], label + ': a second start writes nothing');
  }
});

test('locked guides are never rewritten; a missing welcome note is not added back', async () => {
  const locked = guideNote('welcome-note-1', '', { isLocked: true, lockMetadata: { iv: 'x', cipherText: 'y', lockedAt: 1 } });
  const { S } = storeWith({ qornote_notes: [locked, guideNote('welcome-note-raw', CURRENT['welcome-note-raw'])] });
  const notes = (await readAll(S)).notes;
  same(notes.map((n) => [n.id, n.content]), [['welcome-note-1', ''], ['welcome-note-raw', CURRENT['welcome-note-raw']],
    ['welcome-note-live', CURRENT['welcome-note-live']]], 'an older store gets the companion it never had');

  const without = storeWith({ qornote_notes: [guideNote('n1', 'mine')] });
  same((await readAll(without.S)).notes.map((n) => n.id), ['n1']);
});

test('a companion guide is added to an older store once; one the user deleted stays deleted', async () => {
  const env = storeWith({ qornote_notes: [guideNote('welcome-note-1', CURRENT['welcome-note-1']), guideNote('mine', 'x')] });
  same((await readAll(env.S)).notes.map((n) => n.id), ['welcome-note-1', 'mine', 'welcome-note-raw', 'welcome-note-live']);
  await env.S.deleteNote('welcome-note-live');
  const again = env.restart();
  same((await readAll(again.S)).notes.map((n) => n.id), ['welcome-note-1', 'mine', 'welcome-note-raw']);
  same((await again.S.getTrash()).map((e) => e.id), ['welcome-note-live']);
});

const SAMPLE_TEXTS = [
  'Click this checkbox to mark your first task as done ✨',
  'Click the Pin icon in the titlebar (or Alt+P) to keep Pendyx Always-on-Top',
  'Explore the Side-by-Side Dual-Pane workspace on desktop #desktop',
  'Set task due alarms with audio reminders or configure local PC backups',
  'Create custom task lists or sync checklists from your notes #tips',
];
const sample = (i, extra) => Object.assign({ id: 'task-sample-' + (i + 1), text: SAMPLE_TEXTS[i], completed: false, priority: null, createdAt: 1, completedAt: null }, extra);
const SAMPLE_PRIORITIES = [null, 'high', null, 'medium', null];
const current = () => SAMPLE_TEXTS.map((_, i) => sample(i, { priority: SAMPLE_PRIORITIES[i] }));

// [name, stored tasks, migrated?]
const SAMPLE_ROWS = [
  ['priorities of samples 2 and 4 lost', () => SAMPLE_TEXTS.map((_, i) => sample(i, { completed: i === 1, completedAt: i === 1 ? 77 : null })), true],
  ['a priority word still in a text', () => current().map((t, i) => (i === 2 ? Object.assign(t, { text: t.text + ' !HIGH' }) : t)), true],
  ['current samples', current, false],
  ['another text, priorities kept', () => current().map((t, i) => (i === 0 ? Object.assign(t, { text: 'mine' }) : t)), false],
  ['four samples', () => current().slice(0, 4).map((t) => Object.assign(t, { priority: null })), false],
  ['a task of the user among them', () => current().map((t, i) => (i === 4 ? Object.assign(t, { id: 'task_1' }) : t)).map((t) => Object.assign(t, { priority: null })), false],
];

test('older sample tasks are brought up to date once, keeping their completion', async () => {
  for (const [name, stored, migrated] of SAMPLE_ROWS) {
    const given = stored();
    const env = storeWith({ qornote_notes: [], qornote_tasks: given, qornote_tasks_initialized: true });
    const tasks = (await readAll(env.S)).tasks;
    if (!migrated) {
      same(tasks.map((t) => [t.id, t.priority]), given.map((t) => [t.id, t.priority]), name);
      continue;
    }
    same(tasks.map((t) => [t.id, t.text, t.priority]), SAMPLE_TEXTS.map((text, i) => ['task-sample-' + (i + 1), text, SAMPLE_PRIORITIES[i]]), name);
    same(tasks.map((t) => [t.completed, t.completedAt]), given.map((t) => [t.completed, t.completedAt]), name + ': completion kept');
  }
});

test('the old always-on-top key in a stored sample and guide is put right once, keeping the rest', async () => {
  const oldGuide = CURRENT['welcome-note-1'].split('[[Alt+P]]').join('[[Ctrl+P]]') + '\nmine';
  const oldSample = sample(1, { text: SAMPLE_TEXTS[1].replace('Alt+P', 'Ctrl+P'), completed: true, completedAt: 9 });
  const locked = guideNote('welcome-note-1', oldGuide, { isLocked: true });
  const env = storeWith({ qornote_notes: [guideNote('welcome-note-1', oldGuide)], qornote_guides_added: true,
    qornote_tasks: [{ id: 'task_1', text: oldSample.text, completed: false }, oldSample], qornote_tasks_initialized: true, qornote_sample_tasks_checked: true });
  const found = await readAll(env.S);
  assert.notEqual(oldGuide, CURRENT['welcome-note-1'] + '\nmine');
  same(found.notes[0].content, CURRENT['welcome-note-1'] + '\nmine');
  same(found.tasks.map((t) => [t.id, t.text, t.completed]), [['task_1', oldSample.text, false], ['task-sample-2', SAMPLE_TEXTS[1], true]]);
  const writes = [];
  const again = env.restart({ beforeScripts: (w) => recordWrites(w, writes) });
  await readAll(again.S);
  same(writes, [], 'a second start writes nothing');
  const lockedEnv = storeWith({ qornote_notes: [locked], qornote_guides_added: true });
  same((await readAll(lockedEnv.S)).notes[0].content, oldGuide, 'a locked guide is left alone');
});

test('a sample priority the user cleared stays cleared', async () => {
  const env = openStore();
  await readAll(env.S);
  await env.S.updateTaskPriority('task-sample-2', null);
  const again = env.restart();
  same((await readAll(again.S)).tasks.map((t) => t.priority), [null, null, null, 'medium', null]);
  // An older store is looked at once: after that its own edits stay too.
  const older = storeWith({ qornote_notes: [], qornote_tasks: current(), qornote_tasks_initialized: true });
  await readAll(older.S);
  await older.S.updateTaskPriority('task-sample-4', null);
  const later = older.restart();
  same((await readAll(later.S)).tasks.map((t) => t.priority), [null, 'high', null, null, null]);
});

test('a save that comes first keeps its change, and the old guide text still reaches the trash', async () => {
  const old = 'v1.4.0 welcome, edited by me';
  const env = storeWith({ qornote_notes: [guideNote('welcome-note-1', old)], qornote_guides_added: true });
  const saved = await env.S.saveNote({ title: 'Mine', content: 'my words' });
  await env.S.whenPersisted();
  const again = env.restart();
  const notes = (await readAll(again.S)).notes;
  same(notes.map((n) => n.id), [saved.id, 'welcome-note-1']);
  same(notes[1].content, CURRENT['welcome-note-1']);
  same((await again.S.getTrash()).map((e) => e.content), [old]);
});
